#include "writer/objects_to_copy.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/last_error.h"
#include "core/work_pool.h"
#include "reader/syntax.h"
#include "reader/values.h"
#include "writer/page_forms.h"
#include "writer/resource_objects.h"

namespace sx {

namespace {

void release(copy_set &s) noexcept {
  mem_free(s.list);
  mem_free(s.new_nums);
  mem_free(s.map);
  mem_free(s.far_keys);
  mem_free(s.far_vals);
  s.list = s.new_nums = s.map = s.far_keys = s.far_vals = nullptr;
  s.count = s.map_len = s.far_cap = s.far_count = s.list_cap = 0;
  s.missing = 0;
  s.missing_kinds = 0;
  s.decodes = false;
}

// Numbers beyond the dense map only come from references to objects that do
// not exist, but a hostile file can hold any amount of them: a hash keeps
// their membership test constant time too.
void far_put(std::int64_t *keys, std::int64_t *vals, std::int64_t cap, std::int64_t key,
             std::int64_t val) noexcept {
  std::int64_t i = far_slot(key, cap);
  while (keys[i] != -1) i = (i + 1) & (cap - 1);
  keys[i] = key;
  vals[i] = val;
}

bool far_has(const copy_set &s, std::int64_t key) noexcept {
  if (s.far_cap == 0) return false;
  for (std::int64_t i = far_slot(key, s.far_cap);; i = (i + 1) & (s.far_cap - 1)) {
    if (s.far_keys[i] == key) return true;
    if (s.far_keys[i] == -1) return false;
  }
}

bool far_insert(copy_set &s, std::int64_t key, std::int64_t val) noexcept {
  // Kept at most half full, so probes stay short and always find a hole.
  if (2 * (s.far_count + 1) > s.far_cap) {
    std::int64_t ncap = s.far_cap == 0 ? 16 : 2 * s.far_cap;
    auto n = static_cast<std::size_t>(ncap);
    auto *keys = static_cast<std::int64_t *>(mem_alloc(n * sizeof(std::int64_t)));
    auto *vals = static_cast<std::int64_t *>(mem_alloc(n * sizeof(std::int64_t)));
    if (!keys || !vals) {
      mem_free(keys);
      mem_free(vals);
      return false;
    }
    for (std::int64_t i = 0; i < ncap; i++) keys[i] = -1;
    for (std::int64_t i = 0; i < s.far_cap; i++)
      if (s.far_keys[i] != -1) far_put(keys, vals, ncap, s.far_keys[i], s.far_vals[i]);
    mem_free(s.far_keys);
    mem_free(s.far_vals);
    s.far_keys = keys;
    s.far_vals = vals;
    s.far_cap = ncap;
  }
  far_put(s.far_keys, s.far_vals, s.far_cap, key, val);
  s.far_count++;
  return true;
}

struct collector {
  const doc &d;
  copy_set &s;
  std::int64_t base;  // output number of list entry 0

  // Lists num unless it is listed already; false when memory runs out.
  bool add(std::int64_t num) noexcept {
    if (!s.map) {
      std::int64_t top = d.max_num < 0 ? 0 : (d.max_num > kMaxObjectNumber ? kMaxObjectNumber : d.max_num);
      s.map = static_cast<std::int64_t *>(mem_calloc(static_cast<std::size_t>(top + 1), sizeof(std::int64_t)));
      if (!s.map) return false;
      s.map_len = top + 1;
    }
    if (num < s.map_len ? s.map[num] != 0 : far_has(s, num)) return true;
    if (s.count == s.list_cap) {
      if (s.list_cap > INT64_MAX / 16) return false;
      std::int64_t ncap = s.list_cap == 0 ? 64 : 2 * s.list_cap;
      auto bytes = static_cast<std::size_t>(ncap) * sizeof(std::int64_t);
      void *l = mem_realloc(s.list, bytes);
      if (!l) return false;
      s.list = static_cast<std::int64_t *>(l);
      void *n = mem_realloc(s.new_nums, bytes);
      if (!n) return false;
      s.new_nums = static_cast<std::int64_t *>(n);
      s.list_cap = ncap;
    }
    std::int64_t out_num = base + s.count;
    s.list[s.count] = num;
    s.new_nums[s.count] = out_num;
    s.count++;
    if (num < s.map_len) {
      s.map[num] = out_num;
      return true;
    }
    return far_insert(s, num, out_num);
  }

  bool add_refs(const std::uint8_t *t, std::int64_t len) noexcept {
    std::int64_t pos = 0;
    ref_span r;
    while (ref_scan_next(t, len, &pos, &r))
      if (!add(r.num)) return false;
    return true;
  }
};

// The text of an object in which its references are looked for: the
// dictionary up to the stream keyword (stream data is never scanned), or
// for an object without a dictionary its body after the "N G obj" header.
// This always covers the text that the writer copies for the object.
bool scan_text(const doc &d, const obj_entry &e, const std::uint8_t **t, std::int64_t *len) noexcept {
  if (e.in_objstm) {
    if (!e.text || e.text_len <= 0) return false;
    *t = e.text;
    *len = e.text_len;
    return true;
  }
  // The stream keyword ends the text only for an entry that has its stream;
  // otherwise the writer copies up to endobj, and so everything up to there
  // is scanned.
  std::int64_t end = e.has_stream && e.stream_pos > 0 ? e.stream_pos : (e.endobj_pos > 0 ? e.endobj_pos : d.len);
  if (end > d.len) end = d.len;
  std::int64_t start;
  if (e.dict_pos >= 0) {
    start = e.dict_pos;
  } else {
    if (e.hdr_pos < 0 || e.hdr_pos >= end) return false;
    std::int64_t p = skip_ws(d.data, e.hdr_pos, end);
    parse_int_at(d.data, end, &p);
    p = skip_ws(d.data, p, end);
    if (p < end && is_digit(d.data[p])) parse_int_at(d.data, end, &p);
    p = skip_ws(d.data, p, end);
    if (kw_at(d.data, p, end, "obj")) p = skip_ws(d.data, p + 3, end);
    start = p;
  }
  if (start >= end) return false;
  *t = d.data + start;
  *len = end - start;
  return true;
}

bool is_missing(const doc &d, std::int64_t num) noexcept { return num > 0 && !doc_find(d, num); }

// Whether the text [start, end) of t names an object the file lacks.
bool names_missing(const doc &d, const std::uint8_t *t, std::int64_t len) noexcept {
  std::int64_t pos = 0;
  ref_span r;
  while (ref_scan_next(t, len, &pos, &r))
    if (is_missing(d, r.num)) return true;
  return false;
}

bool value_names_missing(const doc &d, const value &v) noexcept {
  if (v.is(value_kind::ref)) return is_missing(d, v.ref_num);
  if (!v.present() || v.end <= v.start) return false;
  return names_missing(d, v.text + v.start, v.end - v.start);
}

// The kinds of the missing objects that a resource dictionary names: its
// fonts, and its images and forms (which one a lost object was, nothing
// tells any more).
unsigned resource_kinds(const doc &d, const value &res) noexcept {
  unsigned k = 0;
  if (!res.is(value_kind::dict)) return 0;
  if (value_names_missing(d, dict_get(res, "Font")) || value_names_missing(d, dict_lookup(d, res, "Font")))
    k |= kMissingFont;
  if (value_names_missing(d, dict_get(res, "XObject")) || value_names_missing(d, dict_lookup(d, res, "XObject")))
    k |= kMissingImage;
  return k;
}

// What the missing objects that e names were: parts of a font (descriptor,
// font file, widths, encoding) or of an image (its mask, its colours), and
// whatever the resources of a form or of a dictionary of resources name.
unsigned object_kinds(const doc &d, const obj_entry &e) noexcept {
  const value dict = obj_dict(d, e);
  if (!dict.is(value_kind::dict)) return 0;
  static const char *const kKeys[] = {"Type", "Subtype", "BaseFont", "FontName", "Resources"};
  value at[5];
  dict_get_many(dict, kKeys, 5, at);
  const value type = resolve(d, at[0]), subtype = resolve(d, at[1]);
  unsigned own = 0;
  if (value_name_is(type, "Font") || value_name_is(type, "FontDescriptor") || value_name_is(type, "Encoding") ||
      at[2].present() || at[3].present())
    own = kMissingFont;
  else if (value_name_is(subtype, "Image"))
    own = kMissingImage;
  unsigned k = resource_kinds(d, dict) | resource_kinds(d, resolve(d, at[4]));
  if (own) {
    const std::uint8_t *t;
    std::int64_t len;
    if (scan_text(d, e, &t, &len) && names_missing(d, t, len)) k |= own;
  }
  return k;
}

// A drawn page's content streams that the file lacks: counted into
// s.missing (a stream that the page before named too counts once).
void count_missing_contents(const doc &d, const obj_entry &page, std::int64_t *last, copy_set &s) noexcept {
  const value c = dict_get(obj_dict(d, page), "Contents");
  auto note = [&](const value &v) noexcept {
    if (!v.is(value_kind::ref) || !is_missing(d, v.ref_num) || v.ref_num == *last) return;
    *last = v.ref_num;
    s.missing++;
    s.missing_kinds |= kMissingContent;
  };
  if (c.is(value_kind::ref) && is_missing(d, c.ref_num)) {
    note(c);
    return;
  }
  const value arr = resolve(d, c);
  if (!arr.is(value_kind::array)) return;
  std::int64_t pos = 0;
  value el;
  while (array_next(arr, &pos, &el)) note(el);
}

}  // namespace

copy_set::~copy_set() { release(*this); }

renum_table copy_set::table() const noexcept {
  renum_table t;
  t.old_nums = list;
  t.new_nums = new_nums;
  t.count = count;
  t.map = map;
  t.map_len = map_len;
  t.far_keys = far_keys;
  t.far_vals = far_vals;
  t.far_cap = far_cap;
  return t;
}

namespace {

// Numbers of references found by one part of a run, in the order found.
struct ref_list {
  std::int64_t *nums = nullptr;
  std::int64_t count = 0;
  std::int64_t cap = 0;
  bool oom = false;
  bool decodes = false;  // a page of the part has its content decoded

  ref_list() = default;
  ref_list(const ref_list &) = delete;
  ref_list &operator=(const ref_list &) = delete;
  ~ref_list() { mem_free(nums); }

  void scan(const std::uint8_t *t, std::int64_t len) noexcept {
    std::int64_t pos = 0;
    ref_span r;
    while (!oom && ref_scan_next(t, len, &pos, &r)) {
      if (count == cap) {
        std::int64_t ncap = cap ? 2 * cap : 256;
        void *q = mem_realloc(nums, static_cast<std::size_t>(ncap) * sizeof(std::int64_t));
        if (!q) {
          oom = true;
          return;
        }
        nums = static_cast<std::int64_t *>(q);
        cap = ncap;
      }
      nums[count++] = r.num;
    }
  }
};

// What a page seeds, read on any thread: its own resources (or that they
// are to be looked for above it, which goes through the cache on one
// thread) and the references of both, and of the filter entry its form
// carries, as spans of its part's list.
struct page_seed {
  char *res = nullptr;  // owned
  std::int64_t res_len = 0;
  bool walk = false;
  bool page = false;  // the page is drawn and has its object
  std::int64_t res_from = 0, res_to = 0, more_to = 0;
};

// The references of the filter entry that the page's form carries, kept or
// decoded; false when memory ran out.
bool scan_carried(const doc &d, const obj_entry &e, bool kept, ref_list &refs) noexcept {
  // A kept stream's filter entry goes out as written, so whatever it
  // refers to (a filter array, parameters, JBIG2 globals) is copied too.
  kept_stream ks;
  if (kept && kept_stream_of(d, e, &ks)) {
    if (ks.filter) refs.scan(ks.filter, ks.filter_len);
    if (ks.parms) refs.scan(ks.parms, ks.parms_len);
    return !refs.oom;
  }
  refs.decodes = true;
  // So does the entry of a stream that decoding may have to carry, with
  // the values it reads through a reference written in their place.
  bool entry_oom = false;
  mem_ptr<char> entry(decoded_carry_entry(d, e, &entry_oom));
  if (entry_oom) return false;
  if (entry)
    refs.scan(reinterpret_cast<const std::uint8_t *>(entry.get()), static_cast<std::int64_t>(std::strlen(entry.get())));
  return !refs.oom;
}

// Runs f(part, from, to) over [0, n) in parts, side by side with a pool.
template <class F>
void in_parts(work_pool *pool, std::int64_t n, std::int64_t parts, F &&f) noexcept {
  auto one = [&](std::int64_t j) noexcept { f(j, n * j / parts, n * (j + 1) / parts); };
  if (pool && parts > 1)
    pool->each(parts, one);
  else
    for (std::int64_t j = 0; j < parts; j++) one(j);
}

}  // namespace

int collect_objects(const doc &d, std::int64_t first_number, copy_set &out, resources_cache *cache,
                    bool kept, const std::uint8_t *drawn, const doc_marks *marks,
                    resource_objects *res_objs, work_pool *pool) noexcept {
  release(out);
  collector c{d, out, first_number};
  auto fail = [&out]() noexcept {
    release(out);
    set_error("out of memory");
    return 0;
  };
  const int threads = pool ? pool->threads() : 1;

  // Seeds: every page's effective resources, in page order. What each page
  // names is read side by side; the numbers are listed in page order.
  const std::int64_t n = d.pages.count;
  part_array<page_seed> seeds;
  const std::int64_t seed_parts = work_parts(n, threads);
  part_array<ref_list> seed_refs;
  if (!seeds.make(n) || !seed_refs.make(seed_parts)) return fail();
  struct seeds_guard {
    part_array<page_seed> &s;
    ~seeds_guard() {
      for (std::int64_t i = 0; i < s.size(); i++) mem_free(s[i].res);
    }
  } guard{seeds};
  in_parts(pool, n, seed_parts, [&](std::int64_t j, std::int64_t from, std::int64_t to) noexcept {
    ref_list &refs = seed_refs[j];
    for (std::int64_t i = from; i < to && !refs.oom; i++) {
      if (drawn && !drawn[i]) continue;
      const obj_entry *e = doc_find(d, d.pages.items[i].obj_num);
      if (!e) continue;
      page_seed &ps = seeds[i];
      ps.page = true;
      bool oom = false;
      ps.res = page_own_resources(d, e, &oom, &ps.walk);
      if (oom) {
        refs.oom = true;
        return;
      }
      ps.res_from = refs.count;
      if (ps.res) {
        ps.res_len = static_cast<std::int64_t>(std::strlen(ps.res));
        refs.scan(reinterpret_cast<const std::uint8_t *>(ps.res), ps.res_len);
      }
      ps.res_to = refs.count;
      if (!scan_carried(d, *e, kept, refs)) {
        refs.oom = true;
        return;
      }
      ps.more_to = refs.count;
    }
  });
  for (std::int64_t j = 0; j < seed_parts; j++) {
    if (seed_refs[j].oom) return fail();
    out.decodes = out.decodes || seed_refs[j].decodes;
  }

  std::int64_t last_missing_content = 0;
  for (std::int64_t j = 0; j < seed_parts; j++) {
    const ref_list &refs = seed_refs[j];
    for (std::int64_t i = n * j / seed_parts; i < n * (j + 1) / seed_parts; i++) {
      page_seed &ps = seeds[i];
      if (!ps.page) continue;
      const pageinfo &pg = d.pages.items[i];
      const obj_entry *e = doc_find(d, pg.obj_num);
      // Only a file that ends early can have lost a page's content; a sound
      // one is not asked for it.
      if (d.ends_early) count_missing_contents(d, *e, &last_missing_content, out);
      mem_ptr<char> res(ps.res);
      ps.res = nullptr;
      std::int64_t len = ps.res_len;
      if (ps.walk) {
        // Inherited: looked for above the page, through the cache.
        bool oom = false;
        res.reset(get_resources_inherited(d, e, pg.parent_num, &oom, cache));
        if (oom) return fail();
        len = res ? static_cast<std::int64_t>(std::strlen(res.get())) : 0;
      }
      if (res) {
        const auto *rt = reinterpret_cast<const std::uint8_t *>(res.get());
        if (d.ends_early) out.missing_kinds |= resource_kinds(d, value_at(rt, 0, len));
        if (ps.walk) {
          if (!c.add_refs(rt, len)) return fail();
        } else {
          for (std::int64_t k = ps.res_from; k < ps.res_to; k++)
            if (!c.add(refs.nums[k])) return fail();
        }
        if (res_objs && !res_objects_add(*res_objs, i, res.release(), len)) return fail();
      }
      for (std::int64_t k = ps.res_to; k < ps.more_to; k++)
        if (!c.add(refs.nums[k])) return fail();
    }
  }

  if (marks && !marks_seeds(*marks, drawn, [&c](const std::uint8_t *t, std::int64_t n) { return c.add_refs(t, n); }))
    return fail();

  // Closure, breadth first: the list doubles as the queue, so entries are
  // processed in the order they were listed and everything found is
  // appended behind them. Every number is listed once, which ends cycles.
  // A listed number without an object is one the pages reach but the file
  // lacks (object 0 never exists: naming it is a writer's slip, not a loss).
  // Each round's texts are scanned side by side and their numbers listed in
  // the order of the entries, which is the order one thread finds them in.
  for (std::int64_t lo = 0; lo < out.count;) {
    const std::int64_t hi = out.count;
    const std::int64_t parts = work_parts(hi - lo, threads);
    part_array<ref_list> refs;
    mem_ptr<std::int64_t> ends(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(hi - lo) * sizeof(std::int64_t))));
    if (!ends || !refs.make(parts)) return fail();
    in_parts(pool, hi - lo, parts, [&](std::int64_t j, std::int64_t from, std::int64_t to) noexcept {
      ref_list &r = refs[j];
      for (std::int64_t k = from; k < to; k++) {
        const obj_entry *e = doc_find(d, out.list[lo + k]);
        const std::uint8_t *t;
        std::int64_t len;
        if (e && scan_text(d, *e, &t, &len)) r.scan(t, len);
        ends.get()[k] = r.count;
      }
    });
    for (std::int64_t j = 0; j < parts; j++) {
      const ref_list &r = refs[j];
      if (r.oom) return fail();
      std::int64_t at = 0;
      for (std::int64_t k = (hi - lo) * j / parts; k < (hi - lo) * (j + 1) / parts; k++) {
        const std::int64_t num = out.list[lo + k];
        if (!doc_find(d, num) && num > 0) out.missing++;
        for (; at < ends.get()[k]; at++)
          if (!c.add(r.nums[at])) return fail();
      }
    }
    lo = hi;
  }
  // What the lost objects were, for the message that refuses the booklet or
  // the summary that warns of it: only worth a second look at what names
  // them when the file ends early.
  if (d.ends_early && out.missing > 0)
    for (std::int64_t k = 0; k < out.count; k++)
      if (const obj_entry *e = doc_find(d, out.list[k])) out.missing_kinds |= object_kinds(d, *e);
  return 1;
}

}  // namespace sx
