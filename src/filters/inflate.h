// zlib/DEFLATE decoding into a caller's buffer, and the PNG row predictors.
#pragma once

#include <cstdint>

namespace sx {

// Detailed outcome of a decode, for callers that must tell a full output
// buffer (worth a retry with more room) from every other failure.
enum class inflate_result {
  ok,           // all blocks decoded, or a format error ended decoding early
  output_full,  // the output did not fit in the capacity
  bad_input,    // bad header, capacity above 2^30, input ran out, short stored block
};

inflate_result inflate_decompress_ex(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out,
                                     std::uint64_t out_cap, std::uint64_t *out_len) noexcept;

// 0 with *out_len set on success (including an early end after a format
// error, with the bytes decoded so far); -1 on failure with *out_len 0.
int inflate_decompress(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out,
                       std::uint64_t out_cap, std::uint64_t *out_len) noexcept;

// Undoes PNG row filters in place: rows of 1 + w bytes become rows of w
// bytes packed at the start. 0 when every whole row decoded, -1 when w is not
// positive or a row has a filter type above 4.
int inflate_png_unfilter(std::uint8_t *data, std::uint64_t n, std::int32_t w) noexcept;

}  // namespace sx
