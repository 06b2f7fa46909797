// The output buffer and number text.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/out_buf.h"

namespace {

constexpr std::uint64_t MiB = 1048576;

std::string f(double x) {
  char t[64];
  sx::fmt_f(t, x);
  return t;
}

TEST(Buf, FirstAppendTakesTheFirstBlockEvenForZeroBytes) {
  sx::buf b;
  sx::buf_bytes(b, "", 0);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.cap, sx::kBufFirstBlock);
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

TEST(BufStage, AppendsWhatWasStagedInOrder) {
  // Pieces that fill the room, cross its end, and outgrow it whole, with
  // numbers between: the buffer gets exactly their concatenation.
  const std::string big(3 * sx::buf_stage::kRoom, 'b');
  const struct {
    std::vector<std::string> pieces;
    const char *note;
  } cases[] = {
      {{"abc", "", "de"}, "short pieces, one empty"},
      {{std::string(sx::buf_stage::kRoom - 1, 'x'), "yz", "w"}, "a piece across the end of the room"},
      {{std::string(sx::buf_stage::kRoom, 'x'), "y"}, "a piece as large as the room"},
      {{"head ", big, " tail"}, "a piece larger than the room"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sx::buf b;
    std::string want;
    {
      sx::buf_stage s(b);
      for (const std::string &p : c.pieces) {
        sx::stage_text(s, p.data(), static_cast<std::int64_t>(p.size()));
        sx::stage_num(s, 0.25);
        sx::stage_long(s, -17);
        want += p + "0.2500-17";
      }
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.data), b.len), want);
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

// The text as std::to_chars makes it, which the fast path must reproduce:
// integral values below 1e15 as integers, everything else fixed with four
// decimals from the exact binary value.
std::string fixed4_reference(double x) {
  if (std::isfinite(x) && std::fabs(x) < 1e15) {
    auto t = static_cast<std::int64_t>(x);
    if (static_cast<double>(t) == x) return std::to_string(t);
  }
  if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char big[400];
  auto r = std::to_chars(big, big + sizeof big, x, std::chars_format::fixed, 4);
  return std::string(big, r.ptr).substr(0, 63);
}

// What a reader of the reference text gets.
double value_reference(double x) {
  std::string s = fixed4_reference(x);
  double v = x;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Every value of a class checked against the reference, text and value
// (bit for bit, so that the sign of zero counts), and the returned length.
void expect_like_reference(const std::vector<double> &xs) {
  int bad = 0;
  for (double x : xs) {
    char t[64];
    const int n = sx::fmt_f(t, x);
    const std::string want = fixed4_reference(x);
    const double v = sx::fmt_value(x);
    const double wv = value_reference(x);
    if (t != want || n != static_cast<int>(want.size()) ||
        std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(wv)) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%a", x);
      ADD_FAILURE() << hex << ": got " << t << " (" << n << ") value " << v << ", want " << want << " value " << wv;
      if (++bad == 10) return;
    }
  }
}

// The neighbours of x by up to four steps of its spacing either way.
void add_neighbours(std::vector<double> &xs, double x) {
  double lo = x, hi = x;
  xs.push_back(x);
  for (int i = 0; i < 4; ++i) {
    lo = std::nextafter(lo, -INFINITY);
    hi = std::nextafter(hi, INFINITY);
    xs.push_back(lo);
    xs.push_back(hi);
  }
}

TEST(FmtF, NearTiesRoundAsTheExactValue) {
  std::mt19937_64 rng(26);
  std::vector<double> xs;
  // Halfway between two four-decimal values, as the nearest double and its
  // neighbours, over magnitudes from 0 to past the fast path's end (1e11).
  const double scales[] = {1, 10, 1000, 1e5, 1e7, 1e9, 9.9e10, 1e12, 1e14};
  for (double scale : scales) {
    std::uniform_real_distribution<double> whole(0, scale);
    for (int i = 0; i < 4000; ++i) {
      const double k = std::floor(whole(rng) * 10000);
      const double x = (k + 0.5) / 10000;
      add_neighbours(xs, x);
      add_neighbours(xs, -x);
    }
  }
  // Ties that a double holds exactly, (2m + 1) / 20000 with 625 dividing
  // 2m + 1: the printed digit is the even one.
  for (std::int64_t q = 1; q < 40000; q += 2) {
    const double x = static_cast<double>(q * 625) / 20000;
    add_neighbours(xs, x);
    add_neighbours(xs, -x);
  }
  // Around the ends of the fast path and of the integers.
  for (double x : {1e11, 1e11 - 0.00005, 1e11 - 0.00015, 99999999999.99995, 1e8, 1e15, 1e15 - 0.5, 0.00005,
                   0.00015, 2.00005}) {
    add_neighbours(xs, x);
    add_neighbours(xs, -x);
  }
  expect_like_reference(xs);
}

TEST(FmtF, RandomValuesMatchTheReference) {
  std::mt19937_64 rng(2612);
  std::vector<double> xs;
  // Values as layouts make them: points with few decimals, shares of them.
  std::uniform_int_distribution<std::int64_t> hundredths(-10000000, 10000000);
  for (int i = 0; i < 200000; ++i) {
    const double x = static_cast<double>(hundredths(rng)) / 100;
    xs.push_back(x);
    xs.push_back(x * 0.32);
    xs.push_back(x / 3);
    xs.push_back(x * 72 / 25.4);
  }
  // Every magnitude from tiny to huge, and random bit patterns (subnormals,
  // infinities and NaNs among them).
  std::uniform_real_distribution<double> exponent(-30, 20), unit(-1, 1);
  for (int i = 0; i < 300000; ++i) xs.push_back(unit(rng) * std::pow(10.0, exponent(rng)));
  for (int i = 0; i < 100000; ++i) xs.push_back(std::bit_cast<double>(rng()));
  for (double x : std::initializer_list<double>{0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 0.00004999,
                                                -0.00005, INFINITY, -INFINITY, NAN, -NAN, 1.7976931348623157e308,
                                                -1.7976931348623157e308})
    xs.push_back(x);
  expect_like_reference(xs);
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
