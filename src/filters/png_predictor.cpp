// PNG row filters (None, Sub, Up, Average, Paeth) undone in place.
//
// Rows of 1 + w bytes (filter type, then w filtered bytes) become rows of w
// bytes packed at the start of the buffer. Each row is decoded straight to
// its packed place in one forward pass: row k is read from k(w + 1) + 1 and
// written to kw, always below its source, so every filtered byte is read
// before anything lands on it, and the row above (the "b" and "c"
// neighbours) sits just below in its final form.
#include <cstring>

#include "filters/inflate.h"

namespace sx {
namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

constexpr u64 kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr u64 kHigh = 0x8080808080808080ull;

inline u64 load8(const u8 *p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

// Eight independent byte sums modulo 256 in one word.
inline u64 add_bytes(u64 x, u64 y) { return ((x & kLow7) + (y & kLow7)) ^ ((x ^ y) & kHigh); }

inline u8 paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<u8>(a);
  return static_cast<u8>(pb <= pc ? b : c);
}

// Up: dst[i] = src[i] + up[i]. Word-wise: each word is loaded before the
// store that may overlap later source bytes, which is safe since dst < src.
void unfilter_up(u8 *dst, const u8 *src, const u8 *up, u64 w) {
  u64 i = 0;
  for (; i + 8 <= w; i += 8) {
    const u64 v = add_bytes(load8(src + i), load8(up + i));
    std::memcpy(dst + i, &v, 8);
  }
  for (; i < w; ++i) dst[i] = static_cast<u8>(src[i] + up[i]);
}

}  // namespace

int inflate_png_unfilter(std::uint8_t *data, std::uint64_t n, std::int32_t w) noexcept {
  if (w <= 0) return -1;
  const u64 width = static_cast<u64>(w);
  const u64 stride = width + 1;
  if (n < stride) return 0;
  const u64 rows = n / stride;
  for (u64 k = 0; k < rows; ++k) {
    const u8 *src = data + k * stride + 1;
    u8 *dst = data + k * width;
    const u8 *up = k > 0 ? dst - width : nullptr;
    const u8 type = src[-1];
    if (type > 4) {
      // Leave the buffer as removing one filter byte per decoded row and
      // shifting the rest down would have: the unread input from this
      // filter byte on follows the decoded rows, and the k bytes freed at
      // the end repeat the last byte.
      const u8 last = data[n - 1];
      std::memmove(dst, src - 1, static_cast<std::size_t>(n - k * stride));
      std::memset(data + n - k, last, static_cast<std::size_t>(k));
      return -1;
    }
    switch (type) {
      case 0:
        std::memmove(dst, src, static_cast<std::size_t>(width));
        break;
      case 1:
        dst[0] = src[0];
        for (u64 i = 1; i < width; ++i) dst[i] = static_cast<u8>(src[i] + dst[i - 1]);
        break;
      case 2:
        if (up)
          unfilter_up(dst, src, up, width);
        else
          std::memmove(dst, src, static_cast<std::size_t>(width));
        break;
      case 3:
        if (up) {
          dst[0] = static_cast<u8>(src[0] + (up[0] >> 1));
          for (u64 i = 1; i < width; ++i) dst[i] = static_cast<u8>(src[i] + ((dst[i - 1] + up[i]) >> 1));
        } else {
          dst[0] = src[0];
          for (u64 i = 1; i < width; ++i) dst[i] = static_cast<u8>(src[i] + (dst[i - 1] >> 1));
        }
        break;
      default:
        if (up) {
          dst[0] = static_cast<u8>(src[0] + up[0]);
          for (u64 i = 1; i < width; ++i) dst[i] = static_cast<u8>(src[i] + paeth(dst[i - 1], up[i], up[i - 1]));
        } else {
          // With no row above, Paeth always picks the left neighbour.
          dst[0] = src[0];
          for (u64 i = 1; i < width; ++i) dst[i] = static_cast<u8>(src[i] + dst[i - 1]);
        }
        break;
    }
  }
  return 0;
}

}  // namespace sx
