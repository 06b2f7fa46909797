// The output buffer and number text.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/out_buf.h"

namespace {

constexpr std::uint64_t MiB = 1048576;

std::string f(double x) {
  char t[64];
  sx::fmt_f(t, x);
  return t;
}

TEST(Buf, FirstAppendTakesOneMebibyteEvenForZeroBytes) {
  sx::buf b;
  sx::buf_bytes(b, "", 0);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.cap, MiB);
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(b.data[0], 0);
}

TEST(Buf, GrowsOnlyWhenTheTerminatorNoLongerFits) {
  sx::buf b;
  std::vector<char> fill(MiB - 6, 'x');
  sx::buf_bytes(b, fill.data(), static_cast<std::int64_t>(fill.size()));
  sx::buf_bytes(b, "abcde", 5);
  EXPECT_EQ(b.cap, MiB);
  sx::buf c;
  sx::buf_bytes(c, fill.data(), static_cast<std::int64_t>(fill.size()));
  sx::buf_bytes(c, "abcdef", 6);
  EXPECT_EQ(c.cap, 2 * MiB);
  EXPECT_EQ(c.len, MiB);
  EXPECT_EQ(c.data[c.len], 0);
}

TEST(Buf, BigFirstAppendDoublesToFit) {
  sx::buf b;
  std::vector<char> big(3 * MiB, 'y');
  sx::buf_bytes(b, big.data(), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(b.cap, 4 * MiB);
}

TEST(Buf, HoldsNulBytes) {
  sx::buf b;
  sx::buf_bytes(b, "a\0b", 3);
  sx::buf_bytes(b, "c", 1);
  EXPECT_EQ(b.len, 4u);
  EXPECT_EQ(std::memcmp(b.data, "a\0bc", 5), 0);
}

TEST(Buf, StaysFailedAfterAFailedGrowth) {
  sx::buf b;
  sx::buf_bytes(b, "abc", 3);
  std::vector<char> big(2 * MiB, 'z');
  sx::alloc_fail_after(1);
  sx::buf_bytes(b, big.data(), static_cast<std::int64_t>(big.size()));
  sx::alloc_fail_reset();
  EXPECT_TRUE(b.failed);
  EXPECT_EQ(b.data, nullptr);
  sx::buf_bytes(b, "more", 4);
  EXPECT_EQ(b.len, 0u);
  EXPECT_EQ(b.data, nullptr);
}

TEST(Buf, LongText) {
  struct {
    std::int64_t v;
    const char *text;
  } cases[] = {{0, "0"}, {-1, "-1"}, {1234567, "1234567"}, {INT64_MIN, "-9223372036854775808"},
               {INT64_MAX, "9223372036854775807"}};
  for (const auto &c : cases) {
    sx::buf b;
    sx::buf_long(b, c.v);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.data), b.len), c.text);
  }
}

struct FmtCase {
  double x;
  const char *text;
};

const FmtCase kFmtCases[] = {
    {612, "612"},
    {-3, "-3"},
    {-0.0, "0"},
    {792.0, "792"},
    {841.89, "841.8900"},
    {595.28, "595.2800"},
    {1190.55, "1190.5500"},
    {0.5, "0.5000"},
    {123456789012345.0, "123456789012345"},
    {1e15, "1000000000000000.0000"},
    {-1e-14, "-0.0000"},
    {0.00005, "0.0001"},   // the double lies just above the half
    {0.125, "0.1250"},
    {2.00005, "2.0000"},   // the double lies just below the half
    {-123.456789, "-123.4568"},
};

TEST(FmtF, Table) {
  for (const auto &c : kFmtCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f(c.x), c.text);
  }
}

TEST(FmtF, MatchesPrintfInTheCLocale) {
  // Our formatting must equal "%.4f" digit for digit (rounding included).
  double xs[] = {0.33333, 1.0 / 3, 2.0 / 3, 1e10 + 0.5, 3.14159265, 0.00049999, 99999.99995, 7.77775};
  for (double x : xs) {
    char want[64];
    std::snprintf(want, sizeof want, "%.4f", x);
    EXPECT_EQ(f(x), want) << x;
  }
}

TEST(FmtF, NotLocalisedInACommaLocale) {
  const char *old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 not installed";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the host's own formatting does use a comma
  EXPECT_EQ(f(595.28), "595.2800");
  EXPECT_EQ(f(-0.5), "-0.5000");
  sx::buf b;
  sx::buf_long(b, -1234567);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b.data), b.len), "-1234567");
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
