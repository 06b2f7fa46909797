// The output document as a list of pieces: generated text kept in fixed
// blocks, and slices of other memory (the input file, decoded blocks) that
// go out unchanged. Nothing is gathered into one contiguous buffer, so the
// input's streams are never copied before they are written.
#pragma once

#include <cstdint>

namespace sx {

// A failed list holds nothing (every block released, no pieces) and ignores
// later appends; len then no longer matters.
struct out_pieces {
  struct piece {
    const std::uint8_t *p;
    std::uint64_t n;
  };
  piece *items = nullptr;
  std::int64_t count = 0;
  std::int64_t cap = 0;
  std::uint8_t **owned = nullptr;  // blocks released with the list
  std::int64_t owned_count = 0;
  std::int64_t owned_cap = 0;
  std::uint8_t *chunk = nullptr;  // current text block (one of owned)
  std::uint64_t chunk_len = 0;
  std::uint64_t chunk_cap = 0;
  std::uint64_t text_cap = 0;  // bytes of all text blocks taken so far
  std::uint64_t len = 0;  // bytes of the document so far
  bool failed = false;

  out_pieces() = default;
  out_pieces(const out_pieces &) = delete;
  out_pieces &operator=(const out_pieces &) = delete;
  ~out_pieces();
};

// The size of the next text block, for least bytes at least when the blocks
// taken so far hold text_so_far: twice that, up to kTextBlockMax. A large
// booklet then lies in a few blocks, the last one most of its text, and the
// allocator keeps blocks of that size for the next call instead of handing
// many small ones back to the system, whose pages the next call would
// fault in afresh (a third of a decoded booklet's time when one process
// makes many). Only the bytes written are ever touched.
std::uint64_t text_block_size(std::uint64_t text_so_far, std::uint64_t least) noexcept;

// Copies n bytes of generated text.
void pieces_text(out_pieces &o, const void *p, std::int64_t n) noexcept;
// As pieces_text, and tells where the copy lies: in one piece, which stays
// where it is until the list is released. Null when n is not positive or
// the list has failed.
const std::uint8_t *pieces_copy(out_pieces &o, const void *p, std::int64_t n) noexcept;
void pieces_str(out_pieces &o, const char *s) noexcept;
void pieces_long(out_pieces &o, std::int64_t v) noexcept;
// n bytes at p, borrowed: they must stay valid and unchanged until the list
// is written. Short slices are copied as text instead.
void pieces_slice(out_pieces &o, const void *p, std::int64_t n) noexcept;
// As pieces_slice, but listed whatever their length: for bytes already in
// another list that outlives this one, where a copy would only cost fresh
// pages (consecutive borrowed bytes join into one piece).
void pieces_borrow(out_pieces &o, const void *p, std::int64_t n) noexcept;
// n bytes of block, a mem_alloc block that the list takes over in every
// case (released at once when the list fails, and when it is short: then
// its bytes are copied as text).
void pieces_block(out_pieces &o, std::uint8_t *block, std::int64_t n) noexcept;
// Keeps a block alive until the list is released, without writing it (the
// bytes of a slice that points into it).
void pieces_keep(out_pieces &o, std::uint8_t *block) noexcept;
// Moves every piece of from to the end of o, with the blocks it owns, and
// empties from; o fails when either has failed or memory runs out (from is
// then released). A list made on another thread joins its document so.
void pieces_append(out_pieces &o, out_pieces &from) noexcept;
// Releases everything and returns the list to empty (not failed).
void pieces_reset(out_pieces &o) noexcept;

}  // namespace sx
