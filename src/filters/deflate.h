// zlib (RFC 1950) and DEFLATE (RFC 1951) encoding into a caller's buffer.
#pragma once

#include <cstdint>

namespace sx {

// The most input one call takes: positions are 32-bit, and our own decoder
// takes no stream that expands beyond a gibibyte.
inline constexpr std::uint64_t kDeflateMaxInput = 1073741824;

// Levels: 1 is greedy matching on short hash chains, the fastest; higher
// levels search longer chains and, from 4 on, look one byte ahead before
// they take a match (lazy matching). 0 writes stored blocks only.
inline constexpr int kDeflateMaxLevel = 9;

// Scratch memory of an encoder: the hash heads, the chains and the symbols
// of one block. Kept between calls so that many small streams cost one
// allocation; not shared between threads.
struct deflate_scratch {
  std::uint32_t *head = nullptr;
  std::uint32_t *prev = nullptr;
  std::uint32_t *items = nullptr;

  deflate_scratch() = default;
  deflate_scratch(const deflate_scratch &) = delete;
  deflate_scratch &operator=(const deflate_scratch &) = delete;
  ~deflate_scratch();
};

// Room enough for the zlib stream of n input bytes whatever they hold.
std::uint64_t deflate_bound(std::uint64_t n) noexcept;

// Compresses n bytes into a zlib stream (header, blocks, Adler-32) at
// out, whose capacity cap should be deflate_bound(n). Each block is written
// as the smallest of its dynamic Huffman, fixed Huffman and stored forms.
// 0 with *out_len set; -1 when the scratch cannot be allocated, n is above
// kDeflateMaxInput or cap is too small (then *out_len is 0).
int deflate_compress(deflate_scratch &s, const std::uint8_t *in, std::uint64_t n, std::uint8_t *out,
                     std::uint64_t cap, int level, std::uint64_t *out_len) noexcept;

// Adler-32 of n bytes, continuing from a (1 for a fresh sum).
std::uint32_t adler32_update(std::uint32_t a, const std::uint8_t *p, std::uint64_t n) noexcept;

namespace deflate_detail {

// Huffman code lengths of n symbols (n at most 288) from their
// frequencies, none above max_len (at most 15): a minimum-redundancy code
// under that limit, complete whenever two or more symbols occur. Symbols
// that never occur get 0; a lone symbol gets length 1.
void code_lengths(const std::uint32_t *freq, int n, int max_len, std::uint8_t *lens) noexcept;

}  // namespace deflate_detail

}  // namespace sx
