/*
 * Answers the inflate calls without reading input or writing output bytes: both decompress
 * functions fail with a length of 0, and the unfilter checks only the row width.
 */
#include "inflate.h"

namespace sx {

// out_len is written unconditionally, so it must not be null.
inflate_result inflate_decompress_ex(const std::uint8_t *, std::uint64_t, std::uint8_t *, std::uint64_t,
                                     std::uint64_t *out_len) noexcept {
  *out_len = 0;
  return inflate_result::bad_input;
}

int inflate_decompress(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out, std::uint64_t out_cap,
                       std::uint64_t *out_len) noexcept {
  return inflate_decompress_ex(in, in_len, out, out_cap, out_len) == inflate_result::ok ? 0 : -1;
}

int inflate_png_unfilter(std::uint8_t *, std::uint64_t, std::int32_t w) noexcept { return w > 0 ? 0 : -1; }

}  // namespace sx
