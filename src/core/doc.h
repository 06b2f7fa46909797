// The loaded source document: file bytes, object index, decoded blocks,
// page list. Every position is a byte offset into the file bytes, -1 when
// absent; ranges are half open.
#pragma once

#include <cstdint>

#include "core/options.h"

namespace sx {

class work_pool;

// One source object, identified by its number alone.
struct obj_entry {
  std::int64_t num = 0;
  std::int64_t hdr_pos = -1;     // first digit of "N G obj"; -1 inside an object stream
  std::int64_t dict_pos = -1;    // '<' opening the top-level dictionary
  std::int64_t stream_pos = -1;  // keyword "stream" after that dictionary
  std::int64_t data_start = -1;  // first byte of stream data
  std::int64_t data_end = -1;    // one past the last byte of stream data
  std::int64_t endobj_pos = -1;  // keyword "endobj" (or its substitute)
  std::int32_t has_stream = 0;
  std::int32_t in_objstm = 0;
  const std::uint8_t *text = nullptr;  // object-stream member: its text (borrowed from the arena)
  std::int64_t text_len = 0;
  // Object-stream member: hdr_pos of the object stream that holds it, the
  // place in the file where this definition was written; -1 otherwise.
  std::int64_t container_pos = -1;
};

// Growable array of entries; a failed growth keeps it unchanged and drops
// the new entry.
struct objvec {
  obj_entry *items = nullptr;
  std::int32_t count = 0;
  std::int32_t cap = 0;

  objvec() = default;
  objvec(const objvec &) = delete;
  objvec &operator=(const objvec &) = delete;
  objvec(objvec &&o) noexcept;
  objvec &operator=(objvec &&o) noexcept;
  ~objvec();
};

void objvec_push(objvec &v, const obj_entry &e) noexcept;

// Heap blocks released with the document; blocks never move.
struct arena {
  std::uint8_t **blocks = nullptr;
  std::int32_t count = 0;
  std::int32_t cap = 0;

  arena() = default;
  arena(const arena &) = delete;
  arena &operator=(const arena &) = delete;
  ~arena();
};

// A fresh block of n bytes recorded in the arena, or null (nothing changed).
std::uint8_t *arena_alloc(arena &a, std::int64_t n) noexcept;

// Records blk, a block from mem_alloc, as the arena's newest block; false
// (nothing changed, blk still the caller's) when the list cannot grow.
bool arena_adopt(arena &a, std::uint8_t *blk) noexcept;

// Releases the most recently allocated block, which must be p. Used to give
// back the block of a failed decode at once instead of keeping it.
void arena_drop_last(arena &a, const std::uint8_t *p) noexcept;

// One resolved page. The box is the one the document was loaded for (see
// doc::box): the part of the page that is placed. The bleed box is what
// the page has beyond it that bleed may show; it holds the box, and is the
// box itself unless the trim box was asked for.
struct pageinfo {
  std::int64_t obj_num = 0;
  std::int64_t parent_num = -1;
  std::int64_t inherited_rotate = 0;
  double llx = 0, lly = 0, urx = 595, ury = 842;
  std::int64_t rotate = 0;
  double bleed_llx = 0, bleed_lly = 0, bleed_urx = 595, bleed_ury = 842;
};

struct pagevec {
  pageinfo *items = nullptr;
  std::int32_t count = 0;
  std::int32_t cap = 0;

  pagevec() = default;
  pagevec(const pagevec &) = delete;
  pagevec &operator=(const pagevec &) = delete;
  ~pagevec();
};

void pagevec_push(pagevec &v, const pageinfo &p) noexcept;

// Range record used to sort stream extents by start.
struct sx_rng {
  std::int64_t start;
  std::int64_t end;
};

int sx_rng_cmp(const void *a, const void *b) noexcept;

// Numbers that doc_find was asked for and did not find, for a loader that
// reads objects on demand and runs its readers again once it has them;
// only while doc::misses points at one. Each number is listed once; those
// beyond kCap are dropped and counted in more.
struct miss_log {
  static constexpr std::int32_t kCap = 256;
  std::int64_t nums[kCap];
  std::int32_t count = 0;
  std::int64_t more = 0;
};

struct doc {
  std::uint8_t *data = nullptr;  // whole input file, owned
  std::int64_t len = 0;
  // data is a private mapping of the file (released with munmap; a write
  // would only change our copy of a page), else a mem_alloc block.
  bool mapped = false;
  std::int64_t root_num = -1;
  std::int32_t encrypted = 0;
  // The object taken as the catalog, -1 before the loader chose one.
  std::int64_t catalog_num = -1;
  // Pages taken from the scan because the page tree could not be read; 0
  // when the tree gave the page list.
  std::int64_t recovered_pages = 0;
  // The file ends early: no "startxref" and offset at its end, or the scan
  // met an object cut off by the end of the file. Objects its pages name may
  // then be lost rather than left out on purpose.
  bool ends_early = false;
  bool cut_off = false;  // set by the scan: a stream object runs into the end
  // The path the document was loaded from (borrowed from the caller, for
  // messages); null before a load.
  const char *path = nullptr;
  objvec objs;
  arena arn;  // decoded object-stream blocks
  pagevec pages;
  std::int64_t max_num = 0;
  // Lookup table built once the index is final: first_of[n] is the index in
  // objs of the first entry numbered n, or -1. Null when it could not be
  // allocated; lookups then scan objs linearly with the same result.
  std::int32_t *first_of = nullptr;
  std::int64_t first_of_len = 0;
  // Bytes that decoding may still produce in this call (content streams and
  // object streams, every filter stage). Mutable: the writer, which holds
  // the document read-only, spends it too. Unbounded until a load sets it.
  mutable std::int64_t decode_left = INT64_MAX;
  // An object stream was passed over because the budget ran out: what the
  // loader misses may be there rather than lost from the file.
  bool objstm_over_budget = false;
  // Threads the loading may use, the calling one included (1: none started).
  std::int32_t threads = 1;
  // The call's threads, made by the load when it may use more than one and
  // kept for the writer, so that one set serves the whole call; null
  // otherwise (whoever needs threads then starts its own). doc_free stops
  // them.
  work_pool *pool = nullptr;
  // The box the page list records for every page; set before the pages are
  // resolved.
  page_box box = page_box::crop;
  // While set, doc_find lists what it does not find (see miss_log).
  mutable miss_log *misses = nullptr;

  doc() = default;
  doc(const doc &) = delete;
  doc &operator=(const doc &) = delete;
  ~doc();
};

// Releases everything the record holds and zeroes it; harmless when repeated.
void doc_free(doc &d) noexcept;

// Replaces the file bytes by block (a mem_alloc block of len bytes, owned
// from now on), releasing the old ones whichever way they were taken.
void doc_replace_data(doc &d, std::uint8_t *block, std::int64_t len) noexcept;

// (Re)builds d.first_of from d.objs (first match wins per number).
void doc_build_lookup(doc &d) noexcept;

// The first entry of the index whose number is num, or null.
const obj_entry *doc_find(const doc &d, std::int64_t num) noexcept;

// Linear first-match search over any entry array (used while the index is
// still a candidate list, and as the fallback of doc_find).
const obj_entry *objvec_find(const objvec &v, std::int64_t num) noexcept;

// The dictionary region of an entry: [*start, *end) in *text (the file bytes
// or the member's own text). False when the entry has none.
bool obj_dict_region(const doc &d, const obj_entry &e, const std::uint8_t **text,
                     std::int64_t *start, std::int64_t *end) noexcept;

}  // namespace sx
