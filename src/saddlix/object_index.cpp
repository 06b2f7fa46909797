// Consolidation: one entry per object number out of the candidate list.
//
// The list order decides between duplicates: a definition written directly
// in the file beats any object-stream member of the same number, the last
// direct definition in the list wins (incremental updates append), and
// among members the last one wins. Object streams themselves never appear.
#include "object_index.h"

#include <utility>

#include "alloc.h"
#include "bounds.h"
#include "name_index.h"
#include "syntax.h"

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

void keep(objvec &out, doc &d, const obj_entry &e) noexcept {
  std::int32_t before = out.count;
  objvec_push(out, e);
  if (out.count > before && e.num > d.max_num) d.max_num = e.num;
}

// Without the maps: every direct definition stays (lookups find the first),
// and a member only when no direct entry has its number.
void unmapped(doc &d, objvec &out) noexcept {
  const objvec &in = d.objs;
  objstm_test is_objstm_container(d);
  for (std::int32_t i = 0; i < in.count; i++) {
    const obj_entry &e = in.items[i];
    if (e.num < 0 || e.num > kMaxObjectNumber) continue;
    if (!e.in_objstm) {
      if (!is_objstm_container(e)) keep(out, d, e);
      continue;
    }
    bool shadowed = false;
    for (std::int32_t j = 0; j < in.count && !shadowed; j++)
      if (j != i && !in.items[j].in_objstm && in.items[j].num == e.num) shadowed = true;
    if (!shadowed) keep(out, d, e);
  }
}

}  // namespace

void objindex_consolidate_unmapped(doc &d) noexcept {
  objvec out;
  d.max_num = 0;
  unmapped(d, out);
  d.objs = std::move(out);
  doc_build_lookup(d);
}

void objindex_consolidate(doc &d) noexcept {
  const objvec &in = d.objs;
  objvec out;
  d.max_num = 0;
  objstm_test is_objstm_container(d);
  std::int64_t top = 0;
  for (std::int32_t i = 0; i < in.count; i++)
    if (in.items[i].num <= kMaxObjectNumber && in.items[i].num > top) top = in.items[i].num;

  auto n = static_cast<std::size_t>(top + 1);
  mem_ptr<std::int32_t> direct(static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t))));
  mem_ptr<std::int32_t> member(static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t))));
  if (direct && member) {
    std::int32_t *dm = direct.get();
    std::int32_t *mm = member.get();
    for (std::size_t k = 0; k < n; k++) dm[k] = mm[k] = -1;
    for (std::int32_t i = 0; i < in.count; i++) {
      const obj_entry &e = in.items[i];
      if (e.num < 0 || e.num > top) continue;
      if (e.in_objstm)
        mm[e.num] = i;
      else if (!is_objstm_container(e))
        dm[e.num] = i;
    }
    for (std::int32_t i = 0; i < in.count; i++) {
      const obj_entry &e = in.items[i];
      if (e.num < 0 || e.num > kMaxObjectNumber) continue;
      if (e.in_objstm) {
        if (dm[e.num] == -1 && mm[e.num] == i) keep(out, d, e);
      } else if (dm[e.num] == i) {
        keep(out, d, e);  // containers never own a slot of the direct map
      }
    }
  } else {
    unmapped(d, out);
  }
  d.objs = std::move(out);
  doc_build_lookup(d);
}

}  // namespace sx
