/*
 * Keeps a loaded document's memory and answers lookups by object number. Entries and pages are
 * pushed into arrays that double when full, while decoded blocks collect in an arena that frees
 * them together. Once the object index is complete, doc_build_lookup turns it into a table, and
 * doc_find reads that table or falls back to a linear scan while there is none. An entry found
 * this way goes to obj_dict_region, which gives the bytes of its dictionary. doc_free ends the
 * cycle and leaves the record in a state where it can run again, as the destructor does.
 */
#include "core/doc.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/work_pool.h"

namespace sx {

objvec::objvec(objvec &&o) noexcept : items(o.items), count(o.count), cap(o.cap) {
  // The source must let go of the block, or both destructors would free it.
  o.items = nullptr;
  o.count = o.cap = 0;
}

objvec &objvec::operator=(objvec &&o) noexcept {
  if (this != &o) {
    mem_free(items);
    items = std::exchange(o.items, nullptr);
    count = std::exchange(o.count, 0);
    cap = std::exchange(o.cap, 0);
  }
  return *this;
}

objvec::~objvec() { mem_free(items); }

// Returns nothing, so a caller learns of a dropped entry only by comparing count before and after.
// Growth may move the array, which invalidates pointers to entries taken earlier.
void objvec_push(objvec &v, const obj_entry &e) noexcept {
  if (v.count == v.cap) {
    // Past this bound, doubling would overflow the 32-bit capacity.
    if (v.cap > INT32_MAX / 2) return;
    std::int32_t ncap = v.cap == 0 ? kObjvecFirstCap : v.cap * 2;
    void *p = mem_realloc(v.items, static_cast<std::size_t>(ncap) * sizeof(obj_entry));
    if (!p) return;
    v.items = static_cast<obj_entry *>(p);
    v.cap = ncap;
  }
  v.items[v.count++] = e;
}

arena::~arena() {
  for (std::int32_t i = 0; i < count; i++) mem_free(blocks[i]);
  mem_free(blocks);
}

namespace {

// Room for one more block in the arena's list.
bool arena_room(arena &a) noexcept {
  if (a.count < a.cap) return true;
  if (a.cap > INT32_MAX / 2) return false;
  std::int32_t ncap = a.cap == 0 ? kArenaFirstCap : a.cap * 2;
  void *p = mem_realloc(a.blocks, static_cast<std::size_t>(ncap) * sizeof(std::uint8_t *));
  if (!p) return false;
  a.blocks = static_cast<std::uint8_t **>(p);
  a.cap = ncap;
  return true;
}

}  // namespace

std::uint8_t *arena_alloc(arena &a, std::int64_t n) noexcept {
  if (n < 0 || static_cast<std::uint64_t>(n) > SIZE_MAX) return nullptr;
  auto *blk = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(n)));
  if (!blk) return nullptr;
  // The block exists before its slot is secured, so a full list has to give it back here.
  if (!arena_room(a)) {
    mem_free(blk);
    return nullptr;
  }
  a.blocks[a.count++] = blk;
  return blk;
}

bool arena_adopt(arena &a, std::uint8_t *blk) noexcept {
  if (!arena_room(a)) return false;
  a.blocks[a.count++] = blk;
  return true;
}

void arena_drop_last(arena &a, const std::uint8_t *p) noexcept {
  // Only the newest block can go; any other pointer leaves the arena as it is.
  if (a.count > 0 && a.blocks[a.count - 1] == p) {
    mem_free(a.blocks[a.count - 1]);
    a.blocks[--a.count] = nullptr;
  }
}

pagevec::~pagevec() { mem_free(items); }

void pagevec_push(pagevec &v, const pageinfo &p) noexcept {
  if (v.count == v.cap) {
    if (v.cap > INT32_MAX / 2) return;
    std::int32_t ncap = v.cap == 0 ? kPagevecFirstCap : v.cap * 2;
    void *q = mem_realloc(v.items, static_cast<std::size_t>(ncap) * sizeof(pageinfo));
    if (!q) return;
    v.items = static_cast<pageinfo *>(q);
    v.cap = ncap;
  }
  v.items[v.count++] = p;
}

int sx_rng_cmp(const void *a, const void *b) noexcept {
  const auto *x = static_cast<const sx_rng *>(a);
  const auto *y = static_cast<const sx_rng *>(b);
  // Compared rather than subtracted, since a 64-bit difference may not fit the int result. Ranges
  // with equal starts count as equal whatever their ends.
  if (x->start < y->start) return -1;
  if (x->start > y->start) return 1;
  return 0;
}

doc::~doc() { doc_free(*this); }

void doc_replace_data(doc &d, std::uint8_t *block, std::int64_t len) noexcept {
  // munmap needs the old length, so this comes before d.len is overwritten.
  if (d.mapped)
    munmap(d.data, static_cast<std::size_t>(d.len));
  else
    mem_free(d.data);
  d.data = block;
  d.len = len;
  d.mapped = false;
}

void doc_free(doc &d) noexcept {
  // The call's threads end while the memory is given back.
  if (d.pool) d.pool->stop();
  doc_replace_data(d, nullptr, d.len);
  for (std::int32_t i = 0; i < d.arn.count; i++) mem_free(d.arn.blocks[i]);
  // The members' own destructors still run after ~doc, so each pointer freed here is also nulled
  // to prevent a second release.
  mem_free(d.arn.blocks);
  d.arn.blocks = nullptr;
  d.arn.count = d.arn.cap = 0;
  mem_free(d.objs.items);
  d.objs.items = nullptr;
  d.objs.count = d.objs.cap = 0;
  mem_free(d.pages.items);
  d.pages.items = nullptr;
  d.pages.count = d.pages.cap = 0;
  mem_free(d.first_of);
  d.first_of = nullptr;
  d.first_of_len = 0;
  d.decode_left = INT64_MAX;
  d.threads = 1;
  d.box = page_box::crop;
  d.path = nullptr;
  d.len = 0;
  d.root_num = 0;
  d.encrypted = 0;
  d.catalog_num = -1;
  d.recovered_pages = 0;
  d.ends_early = false;
  d.objstm_over_budget = false;
  d.cut_off = false;
  d.max_num = 0;
  d.misses = nullptr;
  work_pool_drop(d.pool);
  d.pool = nullptr;
}

void doc_build_lookup(doc &d) noexcept {
  // Dropping the old table first means a failed allocation leaves null, which sends doc_find to
  // the linear scan.
  mem_free(d.first_of);
  d.first_of = nullptr;
  d.first_of_len = 0;
  std::int64_t top = 0;
  for (std::int32_t i = 0; i < d.objs.count; i++)
    if (d.objs.items[i].num > top && d.objs.items[i].num <= kMaxObjectNumber) top = d.objs.items[i].num;
  auto n = static_cast<std::size_t>(top + 1);
  auto *t = static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t)));
  if (!t) return;
  // Entries numbered 5, 3, 5 give top 5 and six slots; the backward walk sets t[5] to 2, t[3] to
  // 1, then t[5] to 0. An empty index gives a single slot holding -1.
  for (std::size_t k = 0; k < n; k++) t[k] = -1;
  // Walk backwards so the first entry of each number is the one that stays.
  for (std::int32_t i = d.objs.count - 1; i >= 0; i--) {
    std::int64_t num = d.objs.items[i].num;
    if (num >= 0 && num <= top) t[num] = i;
  }
  d.first_of = t;
  d.first_of_len = top + 1;
}

const obj_entry *objvec_find(const objvec &v, std::int64_t num) noexcept {
  for (std::int32_t i = 0; i < v.count; i++)
    if (v.items[i].num == num) return &v.items[i];
  return nullptr;
}

namespace {

// A miss of doc_find, listed while a loader asks for it. Numbers that no
// index can hold are no miss.
const obj_entry *missed(const doc &d, std::int64_t num) noexcept {
  // The document is const here, but the log it points to is still written.
  miss_log *m = d.misses;
  if (!m || num <= 0 || num > kMaxObjectNumber) return nullptr;
  for (std::int32_t i = 0; i < m->count; i++)
    if (m->nums[i] == num) return nullptr;
  // Once the list is full, a number not in it raises more at every request, so more counts
  // requests rather than distinct numbers.
  if (m->count < miss_log::kCap)
    m->nums[m->count++] = num;
  else
    m->more++;
  return nullptr;
}

}  // namespace

// The result points into d.objs and lasts only until that array grows or is freed.
const obj_entry *doc_find(const doc &d, std::int64_t num) noexcept {
  if (!d.first_of) {
    const obj_entry *e = objvec_find(d.objs, num);
    return e ? e : missed(d, num);
  }
  // Numbers beyond the table are never in the index: the table covers every
  // number the index holds.
  if (num < 0 || num >= d.first_of_len) return missed(d, num);
  std::int32_t i = d.first_of[num];
  return i < 0 ? missed(d, num) : &d.objs.items[i];
}

bool obj_dict_region(const doc &d, const obj_entry &e, const std::uint8_t **text,
                     std::int64_t *start, std::int64_t *end) noexcept {
  // A member's offsets count from its own text, not from the file, so callers must read them
  // through *text.
  if (e.in_objstm) {
    if (!e.text || e.text_len <= 0) return false;
    *text = e.text;
    *start = 0;
    *end = e.text_len;
    return true;
  }
  if (e.dict_pos < 0) return false;
  *text = d.data;
  *start = e.dict_pos;
  // The nearest known keyword bounds the region: dict_pos 120, stream_pos 300 and endobj_pos 900
  // give [120, 300). With neither keyword it runs to the end of the file.
  if (e.stream_pos > 0)
    *end = e.stream_pos;
  else if (e.endobj_pos > 0)
    *end = e.endobj_pos;
  else
    *end = d.len;
  if (*end > d.len) *end = d.len;
  return true;
}

}  // namespace sx
