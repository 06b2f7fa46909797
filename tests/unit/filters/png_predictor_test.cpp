// PNG row predictors: the worked examples, and agreement with the plain
// method (remove each row's filter byte by moving the rest of the buffer
// down one place, then decode the row where it lands) on random rows,
// including the exact buffer left behind by a bad filter type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "filters/inflate.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The plain method, step by step.
int plain_unfilter(std::uint8_t *d, std::uint64_t n, std::int32_t w) {
  if (w <= 0) return -1;
  const std::uint64_t W = static_cast<std::uint64_t>(w);
  if (n < W + 1) return 0;
  const std::uint64_t rows = n / (W + 1);
  for (std::uint64_t k = 0; k < rows; ++k) {
    const std::uint64_t at = k * W;
    const int type = d[at];
    if (type > 4) return -1;
    std::memmove(d + at, d + at + 1, static_cast<std::size_t>(n - at - 1));
    for (std::uint64_t i = 0; i < W; ++i) {
      const int x = d[at + i];
      const int a = i > 0 ? d[at + i - 1] : 0;
      const int b = k > 0 ? d[at + i - W] : 0;
      const int c = i > 0 && k > 0 ? d[at + i - W - 1] : 0;
      int pred = 0;
      switch (type) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      d[at + i] = static_cast<std::uint8_t>(x + pred);
    }
  }
  return 0;
}

struct png_case {
  const char *note;
  std::int32_t w;
  bytes in;
  int want;
  bytes out;  // the first W x R bytes on 0; the whole buffer on -1
};

const png_case kCases[] = {
    {"two Up rows", 3, {2, 1, 2, 3, 2, 1, 1, 1}, 0, {1, 2, 3, 2, 3, 4}},
    {"None then Sub, a stray byte after", 3, {0, 9, 8, 7, 1, 1, 1, 1, 42}, 0, {9, 8, 7, 1, 2, 3}},
    {"Sub in row 0", 3, {1, 5, 1, 1}, 0, {5, 6, 7}},
    {"Average in row 0", 3, {3, 4, 4, 4}, 0, {4, 6, 7}},
    {"Paeth in row 0 acts as Sub", 3, {4, 5, 1, 1}, 0, {5, 6, 7}},
    {"Sub wraps modulo 256", 2, {1, 200, 100}, 0, {200, 44}},
    {"Average sums before halving", 2, {0, 200, 250, 3, 0, 0}, 0, {200, 250, 100, 175}},
    {"Paeth picks above", 2, {0, 10, 20, 4, 1, 1}, 0, {10, 20, 11, 21}},
    // Rows 0 and 1 decoded and packed; then the rest from the bad filter
    // byte on; then the last two places repeat the final byte.
    {"filter type 5 in the third row", 2, {0, 1, 2, 2, 1, 1, 5, 7, 8, 9}, -1, {1, 2, 2, 3, 5, 7, 8, 9, 9, 9}},
    {"filter type 5 in the first row", 2, {5, 1, 2}, -1, {5, 1, 2}},
    {"no whole row", 5, {1, 2, 3}, 0, {}},
};

TEST(PngPredictor, Examples) {
  for (const png_case &c : kCases) {
    SCOPED_TRACE(c.note);
    bytes d = c.in;
    EXPECT_EQ(sx::inflate_png_unfilter(d.data(), d.size(), c.w), c.want);
    if (c.want == 0) {
      const std::size_t rows = d.size() / static_cast<std::size_t>(c.w + 1);
      ASSERT_EQ(c.out.size(), rows * static_cast<std::size_t>(c.w));
      EXPECT_EQ(bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(c.out.size())), c.out);
    } else {
      EXPECT_EQ(d, c.out);
    }
  }
}

TEST(PngPredictor, LeavesTheBufferAloneWithoutAWholeRow) {
  bytes d = {7, 8, 9};
  EXPECT_EQ(sx::inflate_png_unfilter(d.data(), d.size(), 3), 0);
  EXPECT_EQ(d, (bytes{7, 8, 9}));
  EXPECT_EQ(sx::inflate_png_unfilter(nullptr, 0, 3), 0);
}

TEST(PngPredictor, RefusesWidthsBelowOne) {
  for (std::int32_t w : {0, -1, INT32_MIN}) {
    bytes d = {0, 1, 2, 3};
    EXPECT_EQ(sx::inflate_png_unfilter(d.data(), d.size(), w), -1);
    EXPECT_EQ(d, (bytes{0, 1, 2, 3}));
  }
}

TEST(PngPredictor, AgreesWithThePlainMethod) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::int32_t w = 1 + static_cast<std::int32_t>(rng() % (round % 10 == 0 ? 300 : 24));
    const std::size_t rows = rng() % 12;
    const std::size_t n = rows * static_cast<std::size_t>(w + 1) + rng() % static_cast<std::size_t>(w + 1);
    bytes d(n);
    for (auto &x : d) x = static_cast<std::uint8_t>(rng());
    for (std::size_t k = 0; k < rows; ++k) {
      const unsigned r = rng() % 100;
      d[k * static_cast<std::size_t>(w + 1)] = static_cast<std::uint8_t>(r < 98 ? r % 5 : 5 + rng() % 251);
    }
    bytes want = d;
    const int wr = plain_unfilter(want.data(), want.size(), w);
    bytes got = d;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(sx::inflate_png_unfilter(got.data(), got.size(), w), wr);
    if (wr == 0) {
      const std::size_t keep = rows * static_cast<std::size_t>(w);
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(keep), want.begin()));
    } else {
      ASSERT_EQ(got, want);  // the caller writes the whole buffer
    }
  }
}

}  // namespace
