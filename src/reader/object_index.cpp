// Consolidation: one entry per object number out of the candidate list.
//
// The newest definition of a number wins, and newest means written last in
// the file: incremental updates are appended, whether they define objects
// directly or inside object streams, so an update written as an object
// stream over a classic file replaces the classic definitions. A direct
// definition stands at its header, an object-stream member at the header of
// its object stream; members of one object stream are told apart by the
// order of its header pairs, which is their order in the list. The list
// order itself cannot decide: the nesting filter of the scan fills each gap
// with the list's last entry, which may carry a newer definition in front
// of an older one. Object streams themselves never appear.
#include "reader/object_index.h"

#include <algorithm>

#include "core/alloc.h"
#include "core/bounds.h"
#include "reader/name_index.h"
#include "reader/syntax.h"

namespace sx {

namespace {

// Dictionaries of stream candidates may enclose one another in a damaged
// file; the search for /ObjStm is shared between them (regions end at a
// stream keyword or at the end of the file).
struct objstm_test {
  const doc &d;
  name_finder names;
  explicit objstm_test(const doc &dd) noexcept : d(dd), names(dd.data, dd.len, "ObjStm", 2 * dd.len + 65536) {}

  bool operator()(const obj_entry &e) noexcept {
    if (e.in_objstm || !e.has_stream || e.dict_pos < 0) return false;
    i64 limit = e.stream_pos > 0 ? e.stream_pos : d.len;
    return names.find(e.dict_pos, limit) >= 0;
  }
};

// Where a definition was written.
inline i64 written_at(const obj_entry &e) noexcept { return e.in_objstm ? e.container_pos : e.hdr_pos; }

// Whether a (list position i) is a newer definition than b (position j):
// written later, or at the same place (members of one object stream) and
// later in the list.
inline bool newer(const obj_entry &a, std::int32_t i, const obj_entry &b, std::int32_t j) noexcept {
  i64 pa = written_at(a), pb = written_at(b);
  return pa != pb ? pa > pb : i > j;
}

// Keeps items[i] at items[*out] (i >= *out) and raises max_num.
inline void keep_at(doc &d, std::int32_t i, std::int32_t *out) noexcept {
  if (*out != i) d.objs.items[*out] = d.objs.items[i];
  if (d.objs.items[*out].num > d.max_num) d.max_num = d.objs.items[*out].num;
  (*out)++;
}

// The rule without a map by number: the list is sorted in place by number,
// then by age, and the last of each number is kept. Each entry's list
// position rides along in the position field that its kind leaves unused
// (container_pos of a direct definition, hdr_pos of a member), so that
// equal ages are decided as with the map and the kept entries go back to
// list order; the field is reset to -1 before the entry is kept.
void consolidate_by_sorting(doc &d) noexcept {
  objvec &v = d.objs;
  objstm_test is_objstm_container(d);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < v.count; i++) {
    const obj_entry &e = v.items[i];
    if (e.num < 0 || e.num > kMaxObjectNumber || is_objstm_container(e)) continue;
    v.items[n] = v.items[i];
    (e.in_objstm ? v.items[n].hdr_pos : v.items[n].container_pos) = i;
    n++;
  }
  auto seq = [](const obj_entry &e) { return e.in_objstm ? e.hdr_pos : e.container_pos; };
  std::sort(v.items, v.items + n, [&](const obj_entry &a, const obj_entry &b) {
    if (a.num != b.num) return a.num < b.num;
    i64 pa = written_at(a), pb = written_at(b);
    return pa != pb ? pa < pb : seq(a) < seq(b);
  });
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < n; i++)
    if (i + 1 == n || v.items[i + 1].num != v.items[i].num) v.items[kept++] = v.items[i];
  std::sort(v.items, v.items + kept, [&](const obj_entry &a, const obj_entry &b) { return seq(a) < seq(b); });
  v.count = kept;
  d.max_num = 0;
  for (std::int32_t i = 0; i < kept; i++) {
    obj_entry &e = v.items[i];
    (e.in_objstm ? e.hdr_pos : e.container_pos) = -1;
    if (e.num > d.max_num) d.max_num = e.num;
  }
}

}  // namespace

void objindex_consolidate_unmapped(doc &d) noexcept {
  consolidate_by_sorting(d);
  doc_build_lookup(d);
}

void objindex_consolidate(doc &d) noexcept {
  objvec &v = d.objs;
  d.max_num = 0;
  std::int64_t top = 0;
  for (std::int32_t i = 0; i < v.count; i++)
    if (v.items[i].num <= kMaxObjectNumber && v.items[i].num > top) top = v.items[i].num;

  // newest[n]: the list position of the newest definition of n so far. Once
  // the kept entries are moved together it holds their new positions, which
  // makes it the lookup table of the index.
  auto n = static_cast<std::size_t>(top + 1);
  mem_ptr<std::int32_t> map(static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t))));
  if (!map) {
    objindex_consolidate_unmapped(d);
    return;
  }
  std::int32_t *newest = map.get();
  for (std::size_t k = 0; k < n; k++) newest[k] = -1;
  objstm_test is_objstm_container(d);
  for (std::int32_t i = 0; i < v.count; i++) {
    const obj_entry &e = v.items[i];
    if (e.num < 0 || e.num > top || is_objstm_container(e)) continue;
    std::int32_t w = newest[e.num];
    if (w < 0 || newer(e, i, v.items[w], w)) newest[e.num] = i;
  }
  std::int32_t out = 0;
  for (std::int32_t i = 0; i < v.count; i++) {
    i64 num = v.items[i].num;
    if (num < 0 || num > top || newest[num] != i) continue;
    newest[num] = out;  // out <= i: no later entry can match it
    keep_at(d, i, &out);
  }
  v.count = out;
  mem_free(d.first_of);
  d.first_of = map.release();
  d.first_of_len = top + 1;
}

}  // namespace sx
