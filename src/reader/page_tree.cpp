// The page tree walk: /Kids in order, depth first, into the page list.
//
// Every key is read from the object's own dictionary (a /Rotate or a
// /Contents of a nested dictionary is not the page's). /Rotate, /MediaBox
// and /CropBox are inheritable: each is taken from the page, else from the
// nearest /Pages ancestor that has a usable one. The walk keeps its own
// stack, bounded by kMaxPageTreeDepth, so no tree can exhaust the machine
// stack.
#include "reader/page_tree.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "core/alloc.h"
#include "core/bounds.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

std::int64_t reduce_rotation(std::int64_t r) noexcept { return ((r % 360) + 360) % 360; }

// A page box: four corners, the lower-left made the smaller.
struct box {
  bool found = false;
  double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The first usable box under the own key name of the dictionary, trying
// its own occurrences from first on; each, and each of its numbers, may be
// given by reference.
box read_box(const doc &d, const value &dict, const char *name, const value &first) noexcept {
  box b;
  for (value k = first; k.key >= 0; k = dict_get_next(dict, k, name)) {
    const value a = resolve(d, k);
    if (a.kind != value_kind::array) continue;
    const u8 *t = a.text;
    const i64 e = a.end;
    i64 p = skip_ws(t, a.start + 1, e);
    if (p >= e) continue;
    double v[4];
    int got = 0;
    while (p < e && got < 4) {
      if (t[p] == ']') break;
      double x;
      if (is_digit(t[p])) {
        // An element given by reference ([0 0 5 0 R 792]) is the number
        // of the object it names.
        const value el = value_at(t, p, e);
        if (el.kind == value_kind::ref) {
          if (value_real(resolve(d, el), &x)) v[got++] = x;
          p = skip_ws(t, el.end, e);
          continue;
        }
      }
      if (parse_real_at(t, e, &p, &x))
        v[got++] = x;
      else
        p++;
      p = skip_ws(t, p, e);
    }
    if (got != 4) continue;
    double llx = v[0] < v[2] ? v[0] : v[2];
    double urx = v[0] < v[2] ? v[2] : v[0];
    double lly = v[1] < v[3] ? v[1] : v[3];
    double ury = v[1] < v[3] ? v[3] : v[1];
    double w = urx - llx, h = ury - lly;
    // Digit runs long enough to overflow a double are damage, not a box.
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) continue;
    b.found = true;
    b.llx = llx;
    b.lly = lly;
    b.urx = urx;
    b.ury = ury;
    return b;
  }
  return b;
}

// A /Rotate value (given by reference too), reduced, or -1 when absent or
// unreadable.
std::int64_t rotate_of(const doc &d, const value &v) noexcept {
  std::int64_t r = 0;
  if (!v.present() || !int_at(&d, v.text, v.start, v.limit, &r)) return -1;
  return reduce_rotation(r);
}

// One /Pages node being walked.
struct frame {
  std::int64_t num = 0;
  mem_ptr<std::int64_t> kids;
  std::int64_t nkids = 0;
  std::int64_t next = 0;
  std::int64_t rotation = 0;  // this node's rotation, handed to its kids
  box crop, media;            // inherited by its kids
};

// Growable kids list with the fixed ceiling of the node's size.
struct kids_list {
  mem_ptr<std::int64_t> items;
  std::int64_t n = 0;
  std::int64_t cap = 0;
  std::int64_t limit = 0;
  bool failed = false;

  void add(std::int64_t k) noexcept {
    if (n >= limit) return;  // beyond the ceiling: dropped
    if (n == cap) {
      std::int64_t ncap = cap == 0 ? 64 : cap * 2;
      if (ncap > limit) ncap = limit;
      void *q = mem_realloc(items.get(), static_cast<std::size_t>(ncap) * sizeof(std::int64_t));
      if (!q) {
        failed = true;
        return;
      }
      items.release();
      items.reset(static_cast<std::int64_t *>(q));
      cap = ncap;
    }
    items.get()[n++] = k;
  }
};

std::int64_t kids_limit(const obj_entry &e) noexcept {
  if (e.in_objstm) return e.text_len / 4 + kKidsSlack;
  if (e.endobj_pos > e.hdr_pos) return (e.endobj_pos - e.hdr_pos) / 4 + kKidsSlack;
  return kKidsSlack;
}

// The position after the string that opens at p: a literal string with
// balanced parentheses and backslash escapes, or a hexadecimal string; e
// when it does not end inside the region.
i64 skip_string(const u8 *t, i64 p, i64 e) noexcept {
  if (t[p] == '<') {
    while (p < e && t[p] != '>') p++;
    return p < e ? p + 1 : e;
  }
  i64 nest = 0;
  while (p < e) {
    u8 c = t[p++];
    if (c == '\\') {
      p++;
    } else if (c == '(') {
      nest++;
    } else if (c == ')') {
      if (--nest == 0) return p;
    }
  }
  return e;
}

// PDF's delimiter characters, which end a name.
bool is_delimiter(u8 c) noexcept {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

// Reads the /Kids array of a node (given by reference too), trying the own
// keys from first on. 1: kids read (possibly none), -2: an inline
// dictionary, -1: the list could not grow. Comments and strings inside the
// array are passed over: a reference written in them ("% 9 0 R", "(9 0 R)")
// is no kid, and neither are the digits of a name.
int read_kids(const doc &d, const value &dict, const value &first, kids_list &kl) noexcept {
  value arr;
  for (value k = first; k.key >= 0; k = dict_get_next(dict, k, "Kids")) {
    arr = resolve(d, k);
    if (arr.kind == value_kind::array) break;
  }
  if (arr.kind != value_kind::array) return 1;
  // An array held by another object may be far larger than the node.
  if (arr.obj) {
    const std::int64_t own = (arr.end - arr.start) / 4 + kKidsSlack;
    if (own > kl.limit) kl.limit = own;
  }
  const u8 *t = arr.text;
  const i64 e = arr.end;
  const i64 open = arr.start;
  i64 p = skip_ws_comments(t, open + 1, e);
  while (p < e) {
    u8 b = t[p];
    if (b == ']') break;
    if (b == '<' && p + 1 < e && t[p + 1] == '<') return -2;
    if (is_digit(b)) {
      i64 v = parse_int_at(t, e, &p);
      if (v > 0) kl.add(v);
      if (kl.failed) return -1;
      p = skip_ws_comments(t, p, e);
      if (p < e && is_digit(t[p])) {
        parse_int_at(t, e, &p);
        p = skip_ws_comments(t, p, e);
      }
      if (p < e && t[p] == 'R') p = skip_ws_comments(t, p + 1, e);
    } else if (b == '%') {
      p = skip_ws_comments(t, p, e);
    } else if (b == '(' || b == '<') {
      p = skip_string(t, p, e);
    } else if (b == '/') {
      // A name such as /F1 or /null9: its digits are no object number.
      p++;
      while (p < e && !is_ws(t[p]) && !is_delimiter(t[p])) p++;
    } else {
      p++;
    }
  }
  return 1;
}

pageinfo page_of(const doc &d, const obj_entry &e, std::int64_t num, std::int64_t parent, std::int64_t rotation,
                 const box &crop, const box &media) noexcept {
  pageinfo pi;
  pi.obj_num = num;
  pi.parent_num = parent;
  pi.inherited_rotate = reduce_rotation(rotation);
  box c = crop, m = media;
  const value dict = obj_dict(d, e);
  if (dict.kind == value_kind::dict) {
    static const char *const kNames[] = {"CropBox", "MediaBox"};
    value at[2];
    dict_get_many(dict, kNames, 2, at);
    box own_c = read_box(d, dict, "CropBox", at[0]);
    box own_m = read_box(d, dict, "MediaBox", at[1]);
    if (own_c.found) c = own_c;
    if (own_m.found) m = own_m;
  }
  // What a viewer shows is the part of the crop box that lies on the
  // media: a crop box larger than the media box, or reaching past it, is
  // clipped to it. One that misses the media box altogether crops nothing
  // sensible, and the media box is shown.
  box shown;
  if (c.found && m.found) {
    shown.llx = c.llx > m.llx ? c.llx : m.llx;
    shown.lly = c.lly > m.lly ? c.lly : m.lly;
    shown.urx = c.urx < m.urx ? c.urx : m.urx;
    shown.ury = c.ury < m.ury ? c.ury : m.ury;
    shown.found = shown.urx > shown.llx && shown.ury > shown.lly;
  }
  const box *use = shown.found ? &shown : c.found && !m.found ? &c : m.found ? &m : nullptr;
  if (use) {
    pi.llx = use->llx;
    pi.lly = use->lly;
    pi.urx = use->urx;
    pi.ury = use->ury;
  } else {
    pi.llx = 0;
    pi.lly = 0;
    pi.urx = 595;
    pi.ury = 842;
  }
  pi.rotate = 0;
  return pi;
}

// Steps 1 to 7 for a /Pages node entered with inherited rotation and boxes:
// fills the frame. Results as for resolve_pages; 1 means "walk its kids".
std::int64_t enter_node(const doc &d, const obj_entry &e, std::int64_t num, std::uint8_t *marks,
                        std::int64_t rotation, const box &crop, const box &media, frame &f) noexcept {
  if (marks && d.max_num >= 0 && num >= 0 && num <= d.max_num) {
    if (marks[num]) return -1;
    marks[num] = 1;
  }
  kids_list kl;
  kl.limit = kids_limit(e);
  const u8 *rt;
  i64 rs, re;
  if (!obj_dict_region(d, e, &rt, &rs, &re)) return 0;
  const value dict = obj_dict(d, e);
  static const char *const kNames[] = {"Kids", "Rotate", "CropBox", "MediaBox"};
  value at[4];
  dict_get_many(dict, kNames, 4, at);
  int rk = read_kids(d, dict, at[0], kl);
  if (rk == -2) return -2;
  if (rk < 0) return -1;
  if (kl.n == 0) return 0;
  std::int64_t own = rotate_of(d, at[1]);
  f.num = num;
  f.kids = std::move(kl.items);
  f.nkids = kl.n;
  f.next = 0;
  f.rotation = own >= 0 ? own : rotation;
  box c = read_box(d, dict, "CropBox", at[2]);
  box m = read_box(d, dict, "MediaBox", at[3]);
  f.crop = c.found ? c : crop;
  f.media = m.found ? m : media;
  return 1;
}

}  // namespace

pageinfo page_outside_tree(const doc &d, const obj_entry &e) noexcept {
  const value dict = obj_dict(d, e);
  value parent = dict_get(dict, "Parent");
  std::int64_t parent_num = parent.is(value_kind::ref) && parent.ref_num > 0 && doc_find(d, parent.ref_num)
                                ? parent.ref_num
                                : -1;
  std::int64_t rotation = -1;
  box crop, media;
  std::int64_t next = parent_num;
  for (int i = 0; i < kMaxResourceWalk && next > 0; i++) {
    const obj_entry *n = doc_find(d, next);
    if (!n) break;
    const value nd = obj_dict(d, *n);
    if (nd.kind != value_kind::dict) break;
    if (rotation < 0) rotation = rotate_of(d, dict_get(nd, "Rotate"));
    if (!crop.found) crop = read_box(d, nd, "CropBox", dict_get(nd, "CropBox"));
    if (!media.found) media = read_box(d, nd, "MediaBox", dict_get(nd, "MediaBox"));
    value up = dict_get(nd, "Parent");
    next = up.is(value_kind::ref) && up.ref_num != next ? up.ref_num : -1;
  }
  return page_of(d, e, e.num, parent_num, rotation < 0 ? 0 : rotation, crop, media);
}

std::int64_t obj_rotate_own(const doc &d, const obj_entry &e) noexcept {
  return rotate_of(d, dict_get(obj_dict(d, e), "Rotate"));
}

std::int64_t resolve_pages(doc &d, std::int64_t root, std::uint8_t *marks, std::int64_t inherited_rotate) noexcept {
  if (d.objs.count == 0) return -1;
  const obj_entry *re = doc_find(d, root);
  if (!re) return -1;
  int ty = obj_type(d.data, d.len, *re, re->text, re->text_len);
  box none;
  if (ty == 1) {
    pagevec_push(d.pages, page_of(d, *re, root, -1, inherited_rotate, none, none));
    return 1;
  }
  if (ty != 2) return -1;

  // frames[0] is the root; a /Pages kid is entered one level deeper.
  mem_ptr<frame> store(static_cast<frame *>(mem_calloc(kMaxPageTreeDepth, sizeof(frame))));
  if (!store) return -1;
  frame *frames = store.get();
  for (int i = 0; i < kMaxPageTreeDepth; i++) new (&frames[i]) frame();
  struct cleanup {
    frame *f;
    ~cleanup() {
      for (int i = 0; i < kMaxPageTreeDepth; i++) f[i].~frame();
    }
  } guard{frames};

  std::int64_t r0 = enter_node(d, *re, root, marks, inherited_rotate, none, none, frames[0]);
  if (r0 != 1) return r0;
  int depth = 1;
  while (depth > 0) {
    frame &f = frames[depth - 1];
    if (f.next >= f.nkids) {
      f.kids.reset();
      depth--;
      continue;
    }
    std::int64_t k = f.kids.get()[f.next++];
    const obj_entry *ke = doc_find(d, k);
    if (!ke) return -1;
    int kt = obj_type(d.data, d.len, *ke, ke->text, ke->text_len);
    if (kt == 1) {
      pagevec_push(d.pages, page_of(d, *ke, k, f.num, f.rotation, f.crop, f.media));
    } else if (kt == 2) {
      if (depth >= kMaxPageTreeDepth) return -1;
      std::int64_t rk = enter_node(d, *ke, k, marks, f.rotation, f.crop, f.media, frames[depth]);
      if (rk < 0) return -1;
      if (rk == 1) depth++;
    } else {
      return -1;
    }
  }
  return d.pages.count;
}

}  // namespace sx
