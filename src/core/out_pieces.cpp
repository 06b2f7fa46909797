// The output piece list: text blocks, borrowed slices, owned blocks.
#include "core/out_pieces.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/out_buf.h"

namespace sx {

// Builds a document as a list of pointer and length pairs over memory that the list owns or
// borrows. Generated text and short slices are copied into the current chunk, longer bytes are
// listed where they lie, and both routes end in push. Blocks to be released with the list are
// recorded by own, or moved over in bulk by pieces_append. When memory runs out, fail empties the
// list, and later appends add nothing until pieces_reset.
out_pieces::~out_pieces() { pieces_reset(*this); }

// chunk needs no release of its own, since it is one of the owned blocks freed by the loop.
void pieces_reset(out_pieces &o) noexcept {
  for (std::int64_t i = 0; i < o.owned_count; ++i) mem_free(o.owned[i]);
  mem_free(o.owned);
  mem_free(o.items);
  o.items = nullptr;
  o.owned = nullptr;
  o.chunk = nullptr;
  o.count = o.cap = o.owned_count = o.owned_cap = 0;
  o.chunk_len = o.chunk_cap = 0;
  o.len = 0;
  o.text_cap = 0;
  o.failed = false;
}

namespace {

// The flag is set after the reset, which would otherwise clear it.
void fail(out_pieces &o) noexcept {
  pieces_reset(o);
  o.failed = true;
}

// On false the block is not recorded, so releasing it stays with the caller.
bool own(out_pieces &o, std::uint8_t *block) noexcept {
  if (o.owned_count == o.owned_cap) {
    std::int64_t ncap = o.owned_cap == 0 ? 64 : 2 * o.owned_cap;
    void *q = mem_realloc(o.owned, static_cast<std::size_t>(ncap) * sizeof(std::uint8_t *));
    if (!q) return false;
    o.owned = static_cast<std::uint8_t **>(q);
    o.owned_cap = ncap;
  }
  o.owned[o.owned_count++] = block;
  return true;
}

bool push(out_pieces &o, const std::uint8_t *p, std::uint64_t n) noexcept {
  if (o.count > 0) {
    out_pieces::piece &last = o.items[o.count - 1];
    // Bytes that continue the last piece in memory extend it: texts of 10 and 5 bytes written back
    // to back in one chunk make one piece of 15.
    if (last.p + last.n == p) {
      last.n += n;
      o.len += n;
      return true;
    }
  }
  if (o.count == o.cap) {
    std::int64_t ncap = o.cap == 0 ? 256 : 2 * o.cap;
    void *q = mem_realloc(o.items, static_cast<std::size_t>(ncap) * sizeof(out_pieces::piece));
    if (!q) return false;
    o.items = static_cast<out_pieces::piece *>(q);
    o.cap = ncap;
  }
  o.items[o.count++] = {p, n};
  o.len += n;
  return true;
}

// Slices up to this size are cheaper copied than listed.
constexpr std::uint64_t kCopyBelow = 256;

}  // namespace

std::uint64_t text_block_size(std::uint64_t text_so_far, std::uint64_t least) noexcept {
  // Comparing with half the maximum also keeps the doubling from overflowing. The first block,
  // with text_so_far 0, gets exactly least.
  std::uint64_t cap = text_so_far < kTextBlockMax / 2 ? 2 * text_so_far : kTextBlockMax;
  return cap > least ? cap : least;
}

void pieces_text(out_pieces &o, const void *p, std::int64_t n) noexcept {
  if (o.failed || n <= 0) return;
  auto un = static_cast<std::uint64_t>(n);
  // A text is never split over two chunks, which pieces_copy relies on; what is left of the old
  // chunk stays unused.
  if (!o.chunk || o.chunk_cap - o.chunk_len < un) {
    std::uint64_t least = un > kBufFirstBlock ? un : kBufFirstBlock;
    std::uint64_t cap = text_block_size(o.text_cap, least);
    auto *c = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(cap)));
    // When the larger block cannot be had, one just big enough is tried before the list fails.
    if (!c && cap > least) {
      cap = least;
      c = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(cap)));
    }
    if (!c || !own(o, c)) {
      mem_free(c);
      fail(o);
      return;
    }
    o.chunk = c;
    o.chunk_len = 0;
    o.chunk_cap = cap;
    o.text_cap += cap;
  }
  std::uint8_t *at = o.chunk + o.chunk_len;
  std::memcpy(at, p, static_cast<std::size_t>(un));
  o.chunk_len += un;
  if (!push(o, at, un)) fail(o);
}

const std::uint8_t *pieces_copy(out_pieces &o, const void *p, std::int64_t n) noexcept {
  pieces_text(o, p, n);
  if (o.failed || n <= 0) return nullptr;
  // The copy just made is the last n bytes of the chunk.
  return o.chunk + o.chunk_len - static_cast<std::uint64_t>(n);
}

void pieces_str(out_pieces &o, const char *s) noexcept {
  pieces_text(o, s, static_cast<std::int64_t>(std::strlen(s)));
}

void pieces_long(out_pieces &o, std::int64_t v) noexcept {
  char t[24];
  int n = fmt_long(t, v);
  pieces_text(o, t, n);
}

void pieces_slice(out_pieces &o, const void *p, std::int64_t n) noexcept {
  if (o.failed || n <= 0) return;
  // 256 bytes are copied, 257 are listed.
  if (static_cast<std::uint64_t>(n) <= kCopyBelow) {
    pieces_text(o, p, n);
    return;
  }
  if (!push(o, static_cast<const std::uint8_t *>(p), static_cast<std::uint64_t>(n))) fail(o);
}

void pieces_borrow(out_pieces &o, const void *p, std::int64_t n) noexcept {
  if (o.failed || n <= 0) return;
  if (!push(o, static_cast<const std::uint8_t *>(p), static_cast<std::uint64_t>(n))) fail(o);
}

void pieces_block(out_pieces &o, std::uint8_t *block, std::int64_t n) noexcept {
  if (o.failed || n <= 0 || static_cast<std::uint64_t>(n) <= kCopyBelow) {
    // Copies before the block is freed; on a failed list or for n <= 0 this does nothing and only
    // the release remains.
    pieces_text(o, block, n);
    mem_free(block);
    return;
  }
  if (!own(o, block)) {
    mem_free(block);
    fail(o);
    return;
  }
  // own has recorded the block by now, so fail releases it; freeing it here as well would be a
  // double free.
  if (!push(o, block, static_cast<std::uint64_t>(n))) fail(o);
}

void pieces_keep(out_pieces &o, std::uint8_t *block) noexcept {
  if (o.failed || !own(o, block)) {
    mem_free(block);
    fail(o);
  }
}

void pieces_append(out_pieces &o, out_pieces &from) noexcept {
  if (from.failed) {
    pieces_reset(from);
    fail(o);
    return;
  }
  if (o.failed) {
    pieces_reset(from);
    return;
  }
  // Room first, so that the blocks change hands all at once or not at all.
  if (o.owned_cap - o.owned_count < from.owned_count) {
    // With cap 64, 60 blocks held and 10 coming, the room of 4 is too small and ncap doubles to
    // 128.
    std::int64_t ncap = o.owned_cap == 0 ? 64 : o.owned_cap;
    while (ncap - o.owned_count < from.owned_count) ncap *= 2;
    void *q = mem_realloc(o.owned, static_cast<std::size_t>(ncap) * sizeof(std::uint8_t *));
    if (!q) {
      pieces_reset(from);
      fail(o);
      return;
    }
    o.owned = static_cast<std::uint8_t **>(q);
    o.owned_cap = ncap;
  }
  if (o.cap - o.count < from.count) {
    std::int64_t ncap = o.cap == 0 ? 256 : o.cap;
    while (ncap - o.count < from.count) ncap *= 2;
    void *q = mem_realloc(o.items, static_cast<std::size_t>(ncap) * sizeof(out_pieces::piece));
    if (!q) {
      pieces_reset(from);
      fail(o);
      return;
    }
    o.items = static_cast<out_pieces::piece *>(q);
    o.cap = ncap;
  }
  // o keeps its own chunk, so later text goes on filling that one and not the last chunk of from.
  for (std::int64_t i = 0; i < from.owned_count; ++i) o.owned[o.owned_count++] = from.owned[i];
  for (std::int64_t i = 0; i < from.count; ++i) o.items[o.count++] = from.items[i];
  o.len += from.len;
  // The blocks are o's now: from lets go of them without releasing any.
  from.owned_count = 0;
  // With the count at 0 this frees just the two arrays of from, not the blocks they listed.
  pieces_reset(from);
}

}  // namespace sx
