#include "writer/resources.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/out_buf.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

constexpr bool is_delim(u8 c) noexcept {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// Bytes that belong to a token (a number, keyword or the body of a name):
// neither white space nor a delimiter. A table, since the reference scan
// asks it of nearly every byte it passes.
struct regular_table {
  bool v[256];
  constexpr regular_table() : v() {
    for (int c = 0; c < 256; c++) v[c] = !is_ws(static_cast<u8>(c)) && !is_delim(static_cast<u8>(c));
  }
};
constexpr regular_table kRegular;

inline bool is_regular(u8 c) noexcept { return kRegular.v[c]; }

// From the "(" at p: the position just past the balancing ")", or len when
// the string does not close.
i64 skip_literal(const u8 *t, i64 len, i64 p) noexcept {
  int depth = 1;
  p++;
  while (p < len) {
    u8 c = t[p];
    if (c == '\\') {
      p += 2;
      continue;
    }
    p++;
    if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (--depth == 0) return p;
    }
  }
  return len;
}

char *copy_span(const u8 *t, i64 s, i64 e, i64 *len) noexcept {
  auto n = static_cast<std::size_t>(e - s);
  *len = e - s;
  auto *out = static_cast<char *>(mem_alloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, t + s, n);
  out[n] = 0;
  return out;
}

// An object's own dictionary, and whether the object has a dictionary
// region at all (an object-stream member always has one).
struct dict_view {
  value dict;
};

bool view_of(const doc &d, const obj_entry &e, dict_view *v) noexcept {
  const u8 *t;
  i64 s, end;
  if (!obj_dict_region(d, e, &t, &s, &end)) return false;
  v->dict = obj_dict(d, e);
  return true;
}

// The usable /Resources of one dictionary: a dictionary given directly or
// by reference, or null (absent or unusable; *oom set when only memory was
// missing). *len receives the length of the copy, which may hold NUL bytes
// of the source.
char *own_resources(const doc &d, const dict_view &v, bool *oom, i64 *len) noexcept {
  const value r = dict_lookup(d, v.dict, "Resources");
  if (r.kind != value_kind::dict || !value_closed(r)) return nullptr;
  char *out = copy_span(r.text, r.start, r.end, len);
  if (!out) *oom = true;
  return out;
}

std::int64_t own_parent(const dict_view &v) noexcept {
  const value p = dict_get(v.dict, "Parent");
  return p.kind == value_kind::ref && p.ref_num >= 1 ? p.ref_num : -1;
}

}  // namespace

struct resources_cache::node {
  // What the node contributes to the walk, once read.
  enum state_t : u8 { unknown = 0, no_dict, read };
  state_t state;
  char *res;  // owned; null when the node has no usable /Resources
  i64 res_len;
  i64 parent;
};

resources_cache::~resources_cache() {
  if (nodes) {
    for (i64 i = 0; i < count; i++) mem_free(nodes[i].res);
  }
  mem_free(nodes);
}

namespace {

// One dictionary's own usable /Resources (a fresh copy), or null. *end is
// set when the walk must stop here: the object has no dictionary (a member
// without text excepted, which simply names no parent), or memory ran out
// while out_of_memory asks to hear of it.
char *resources_here(const doc &d, const obj_entry &e, bool *out_of_memory, bool *end) noexcept {
  dict_view v;
  if (!view_of(d, e, &v)) {
    *end = !e.in_objstm;
    return nullptr;
  }
  bool oom = false;
  i64 len = 0;
  char *r = own_resources(d, v, &oom, &len);
  if (!r && oom && out_of_memory) {
    *out_of_memory = true;
    *end = true;
  }
  return r;
}

char *walk_uncached(const doc &d, const obj_entry *page, std::int64_t parent_num,
                    bool *out_of_memory) noexcept {
  const obj_entry *cur = page;
  std::int64_t next = parent_num;
  for (int examined = 1;; examined++) {
    bool end = false;
    char *r = resources_here(d, *cur, out_of_memory, &end);
    if (r || end) return r;
    dict_view v;
    // The page's own /Parent is never read: the page-tree walk recorded the
    // node that really listed it. Above that, each node names its parent.
    if (examined >= kMaxResourceWalk || next < 1) return nullptr;
    cur = doc_find(d, next);
    if (!cur) return nullptr;
    if (!view_of(d, *cur, &v)) {
      if (!cur->in_objstm) return nullptr;
      next = -1;
    } else {
      next = own_parent(v);
    }
  }
}

// The cache's slot for an entry of d, or null when the cache cannot serve
// d (another document, or its table could not be had).
resources_cache::node *slot_of(resources_cache &c, const doc &d, const obj_entry *e) noexcept {
  if (c.unusable) return nullptr;
  if (!c.nodes) {
    if (c.frozen) return nullptr;
    if (d.objs.count <= 0 || !d.objs.items) return nullptr;
    c.nodes = static_cast<resources_cache::node *>(
        mem_calloc(static_cast<std::size_t>(d.objs.count), sizeof(resources_cache::node)));
    if (!c.nodes) {
      c.unusable = true;
      return nullptr;
    }
    c.owner = &d;
    c.count = d.objs.count;
  }
  if (c.owner != &d || c.count != d.objs.count) return nullptr;
  if (e < d.objs.items || e >= d.objs.items + c.count) return nullptr;
  return &c.nodes[e - d.objs.items];
}

// Above the page, a node's part in the walk depends on the node alone: no
// dictionary ends the walk with nothing (a member without text names no
// parent either), else its usable /Resources end it, else the walk goes on
// to the /Parent it names. Only the count of nodes read so far depends on
// the path, and the caller keeps that. The first read of a node fills its
// slot; a copy that cannot be made leaves the slot unread, so a later page
// tries again, as it would without the cache.
char *walk_cached(const doc &d, const obj_entry *page, std::int64_t parent_num, bool *out_of_memory,
                  resources_cache &c) noexcept {
  bool end = false;
  char *r = resources_here(d, *page, out_of_memory, &end);
  if (r || end) return r;
  dict_view v;
  std::int64_t next = parent_num;
  for (int examined = 1;; examined++) {
    if (examined >= kMaxResourceWalk || next < 1) return nullptr;
    const obj_entry *cur = doc_find(d, next);
    if (!cur) return nullptr;
    resources_cache::node *s = slot_of(c, d, cur);
    bool oom = false;
    if (s && s->state != resources_cache::node::unknown) {
      if (s->state == resources_cache::node::no_dict) return nullptr;
      if (s->res) {
        i64 n = 0;
        char *r = copy_span(reinterpret_cast<const u8 *>(s->res), 0, s->res_len, &n);
        if (r) return r;
        oom = true;
      }
      next = s->parent;
    } else {
      // A frozen cache is only read: the node is read as without it.
      if (c.frozen) s = nullptr;
      if (!view_of(d, *cur, &v)) {
        if (s) s->state = resources_cache::node::no_dict;
        return nullptr;
      }
      next = own_parent(v);
      i64 len = 0;
      char *r = own_resources(d, v, &oom, &len);
      if (r) {
        if (!s) return r;
        i64 n = 0;
        char *copy = copy_span(reinterpret_cast<const u8 *>(r), 0, len, &n);
        s->state = resources_cache::node::read;
        s->res = r;
        s->res_len = len;
        s->parent = next;
        if (copy) return copy;
        oom = true;
      } else if (s && !oom) {
        s->state = resources_cache::node::read;
        s->res = nullptr;
        s->parent = next;
      }
    }
    if (oom && out_of_memory) {
      *out_of_memory = true;
      return nullptr;
    }
  }
}

}  // namespace

char *get_resources_inherited(const doc &d, const obj_entry *page, std::int64_t parent_num,
                              bool *out_of_memory, resources_cache *cache) noexcept {
  if (out_of_memory) *out_of_memory = false;
  if (!page) return nullptr;
  if (!cache) return walk_uncached(d, page, parent_num, out_of_memory);
  return walk_cached(d, page, parent_num, out_of_memory, *cache);
}

char *page_own_resources(const doc &d, const obj_entry *page, bool *out_of_memory, bool *inherits) noexcept {
  *out_of_memory = false;
  *inherits = false;
  if (!page) return nullptr;
  bool end = false;
  char *r = resources_here(d, *page, out_of_memory, &end);
  *inherits = !r && !end;
  return r;
}

char *get_resources_inherited(const doc &d, const obj_entry *page, std::int64_t parent_num) noexcept {
  return get_resources_inherited(d, page, parent_num, nullptr);
}

// Reference recognition. A reference is
//
//   N ws* [G ws*] R
//
// where N is a run of decimal digits that starts a token, G an optional
// generation of one or more digits (it needs white space before it, or it
// would be part of N), ws the PDF white space (NUL, TAB, LF, FF, CR, SP),
// and the R is not followed by a letter or digit. So "12 0 R", "12 0R",
// "12 R", "12R", "12\n0 R" and "12 10 R" all refer to object 12; "7 0 RG"
// refers to nothing. When the pattern fails, scanning resumes right after
// N's digits, so in "5 0 0 R" the reference is to 0.
//
// Digits that cannot be a number token are never candidates: names ("/F1"
// is a name, not the number 1), literal strings with their backslash
// escapes and nested parentheses, hexadecimal strings, comments up to the
// end of the line, and digits glued to other token bytes ("1.5", "x2").
// Real numbers end a candidate, so "1.5 0 R" refers to nothing.
bool ref_scan_next(const std::uint8_t *t, std::int64_t len, std::int64_t *pos,
                   ref_span *out) noexcept {
  i64 p = *pos < 0 ? 0 : *pos;
  while (p < len) {
    u8 c = t[p];
    if (c == '%') {
      while (p < len && t[p] != '\n' && t[p] != '\r') p++;
    } else if (c == '/') {
      p++;
      while (p < len && is_regular(t[p])) p++;
    } else if (c == '(') {
      p = skip_literal(t, len, p);
    } else if (c == '<') {
      if (p + 1 < len && t[p + 1] == '<') {
        p += 2;
      } else {
        p++;
        while (p < len && t[p] != '>') p++;
        if (p < len) p++;
      }
    } else if (!is_regular(c)) {
      p++;
    } else if (!is_digit(c)) {
      while (p < len && is_regular(t[p])) p++;
    } else {
      i64 start = p;
      i64 v = 0;
      for (; p < len && is_digit(t[p]); p++) {
        i64 dg = t[p] - '0';
        v = v > (INT64_MAX - dg) / 10 ? INT64_MAX : v * 10 + dg;
      }
      i64 after = p;
      i64 q = skip_ws(t, p, len);
      if (q < len && is_digit(t[q])) {
        while (q < len && is_digit(t[q])) q++;
        q = skip_ws(t, q, len);
      }
      if (q < len && t[q] == 'R' && (q + 1 == len || !is_word(t[q + 1]))) {
        out->num = v;
        out->start = start;
        out->end = q + 1;
        *pos = q + 1;
        return true;
      }
      p = after;
    }
  }
  *pos = len;
  return false;
}

std::int64_t far_slot(std::int64_t key, std::int64_t cap) noexcept {
  auto h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<std::int64_t>(h & static_cast<std::uint64_t>(cap - 1));
}

std::int64_t renum_lookup(const renum_table &t, std::int64_t old) noexcept {
  if (old < 0) return 0;
  if (t.map) {
    if (old < t.map_len) return t.map[old] > 0 ? t.map[old] : 0;
    if (t.far_cap <= 0 || !t.far_keys || !t.far_vals) return 0;
    for (i64 i = far_slot(old, t.far_cap), n = 0; n < t.far_cap; n++, i = (i + 1) & (t.far_cap - 1)) {
      if (t.far_keys[i] == old) return t.far_vals[i] > 0 ? t.far_vals[i] : 0;
      if (t.far_keys[i] == -1) return 0;
    }
    return 0;
  }
  if (!t.old_nums || !t.new_nums) return 0;
  for (i64 k = 0; k < t.count; k++)
    if (t.old_nums[k] == old) return t.new_nums[k] > 0 ? t.new_nums[k] : 0;
  return 0;
}

namespace {

struct grow_text {
  char *p = nullptr;
  i64 len = 0;
  i64 cap = 0;

  ~grow_text() { mem_free(p); }

  bool add(const void *src, i64 n) noexcept {
    if (n <= 0) return true;
    if (n > INT64_MAX / 4 - len) return false;
    if (len + n + 1 > cap) {
      i64 ncap = cap < 64 ? 64 : cap;
      while (ncap < len + n + 1) ncap *= 2;
      if (static_cast<std::uint64_t>(ncap) > SIZE_MAX) return false;
      void *q = mem_realloc(p, static_cast<std::size_t>(ncap));
      if (!q) return false;
      p = static_cast<char *>(q);
      cap = ncap;
    }
    std::memcpy(p + len, src, static_cast<std::size_t>(n));
    len += n;
    return true;
  }
};

}  // namespace

char *remap_res_n(const char *text, std::int64_t len, const renum_table &t, std::int64_t *out_len) noexcept {
  if (!text || len < 0) len = 0;
  const auto *u = reinterpret_cast<const u8 *>(text);
  grow_text g;
  // Renumbered text is rarely much longer than its source; start a little
  // above it and double when short references get long numbers.
  i64 first = len < INT64_MAX / 2 ? len + len / 8 + 64 : len;
  if (static_cast<std::uint64_t>(first) > SIZE_MAX) return nullptr;
  g.p = static_cast<char *>(mem_alloc(static_cast<std::size_t>(first)));
  if (!g.p) return nullptr;
  g.cap = first;
  i64 last = 0;
  if (t.count > 0) {
    i64 pos = 0;
    ref_span r;
    while (ref_scan_next(u, len, &pos, &r)) {
      i64 nv = renum_lookup(t, r.num);
      if (nv <= 0) continue;
      char num[24];
      int nl = fmt_long(num, nv);
      if (!g.add(u + last, r.start - last) || !g.add(num, nl) || !g.add(" 0 R", 4)) return nullptr;
      last = r.end;
    }
  }
  if (!g.add(u + last, len - last)) return nullptr;
  if (g.len + 1 > g.cap) {
    void *q = mem_realloc(g.p, static_cast<std::size_t>(g.len + 1));
    if (!q) return nullptr;
    g.p = static_cast<char *>(q);
    g.cap = g.len + 1;
  }
  g.p[g.len] = 0;
  if (out_len) *out_len = g.len;
  char *res = g.p;
  g.p = nullptr;
  return res;
}

}  // namespace sx
