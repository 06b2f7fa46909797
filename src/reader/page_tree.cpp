// The page tree walk: /Kids in order, depth first, into the page list.
//
// Every key is read from the object's own dictionary (a /Rotate or a
// /Contents of a nested dictionary is not the page's). /Rotate and the
// page boxes are inheritable: each is taken from the page, else from the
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

// The inheritable boxes of a node or page: /CropBox and /MediaBox always,
// /TrimBox, /BleedBox and /ArtBox when the document is loaded for one of
// them (files do give those in /Pages nodes, by reference too, so they are
// inherited in the same way).
struct boxes {
  box crop, media, trim, bleed, art;
};

constexpr const char *kBoxNames[] = {"CropBox", "MediaBox", "TrimBox", "BleedBox", "ArtBox"};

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
  boxes inherited;            // handed to its kids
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

bool extra_boxes(const doc &d) noexcept { return d.box != page_box::crop && d.box != page_box::media; }

// The dictionary's own boxes over the inherited ones.
boxes own_boxes(const doc &d, const value &dict, const value *at, const boxes &up) noexcept {
  boxes b = up;
  box *slot[] = {&b.crop, &b.media, &b.trim, &b.bleed, &b.art};
  const int n = extra_boxes(d) ? 5 : 2;
  for (int i = 0; i < n; ++i) {
    box own = read_box(d, dict, kBoxNames[i], at[i]);
    if (own.found) *slot[i] = own;
  }
  return b;
}

// The part of b on the media box m; not found when they miss each other.
box on_media(const box &b, const box &m) noexcept {
  if (!b.found || !m.found) return b;
  box r;
  r.llx = b.llx > m.llx ? b.llx : m.llx;
  r.lly = b.lly > m.lly ? b.lly : m.lly;
  r.urx = b.urx < m.urx ? b.urx : m.urx;
  r.ury = b.ury < m.ury ? b.ury : m.ury;
  r.found = r.urx > r.llx && r.ury > r.lly;
  return r;
}

void set_box(pageinfo &pi, const box &b) noexcept {
  pi.llx = b.llx;
  pi.lly = b.lly;
  pi.urx = b.urx;
  pi.ury = b.ury;
}

void set_bleed(pageinfo &pi, const box &b) noexcept {
  pi.bleed_llx = b.llx;
  pi.bleed_lly = b.lly;
  pi.bleed_urx = b.urx;
  pi.bleed_ury = b.ury;
}

pageinfo page_of(const doc &d, const obj_entry &e, std::int64_t num, std::int64_t parent, std::int64_t rotation,
                 const boxes &inherited) noexcept {
  pageinfo pi;
  pi.obj_num = num;
  pi.parent_num = parent;
  pi.inherited_rotate = reduce_rotation(rotation);
  boxes b = inherited;
  const value dict = obj_dict(d, e);
  if (dict.kind == value_kind::dict) {
    value at[5];
    dict_get_many(dict, kBoxNames, extra_boxes(d) ? 5 : 2, at);
    b = own_boxes(d, dict, at, inherited);
  }
  const box &c = b.crop, &m = b.media;
  // What a viewer shows is the part of the crop box that lies on the
  // media: a crop box larger than the media box, or reaching past it, is
  // clipped to it. One that misses the media box altogether crops nothing
  // sensible, and the media box is shown.
  box shown = c.found && m.found ? on_media(c, m) : box{};
  const box *use = shown.found ? &shown : c.found && !m.found ? &c : m.found ? &m : nullptr;
  box crop;
  if (use) {
    crop = *use;
  } else {
    crop.found = true;
    crop.llx = 0;
    crop.lly = 0;
    crop.urx = 595;
    crop.ury = 842;
  }
  // The other boxes are clipped to the media box too, and one that is
  // missing, or lies off the media, is the crop box (ISO 32000 14.11.2).
  auto or_crop = [&](const box &x) noexcept {
    box r = on_media(x, m);
    return r.found ? r : crop;
  };
  box placed = crop, bleed = crop;
  switch (d.box) {
    case page_box::crop:
      break;
    case page_box::media:
      placed = m.found ? m : crop;
      bleed = placed;
      break;
    case page_box::trim:
      placed = or_crop(b.trim);
      // What the page has beyond its trim: its bleed box, which holds the
      // trim even when a file says otherwise.
      bleed = or_crop(b.bleed);
      if (placed.llx < bleed.llx) bleed.llx = placed.llx;
      if (placed.lly < bleed.lly) bleed.lly = placed.lly;
      if (placed.urx > bleed.urx) bleed.urx = placed.urx;
      if (placed.ury > bleed.ury) bleed.ury = placed.ury;
      break;
    case page_box::bleed:
      placed = or_crop(b.bleed);
      bleed = placed;
      break;
    case page_box::art:
      placed = or_crop(b.art);
      bleed = placed;
      break;
  }
  set_box(pi, placed);
  set_bleed(pi, bleed);
  pi.rotate = 0;
  return pi;
}

// Steps 1 to 7 for a /Pages node entered with inherited rotation and boxes:
// fills the frame. Results as for resolve_pages; 1 means "walk its kids".
std::int64_t enter_node(const doc &d, const obj_entry &e, std::int64_t num, std::uint8_t *marks,
                        std::int64_t rotation, const boxes &up, frame &f) noexcept {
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
  static const char *const kNames[] = {"Kids", "Rotate", "CropBox", "MediaBox", "TrimBox", "BleedBox", "ArtBox"};
  value at[7];
  dict_get_many(dict, kNames, extra_boxes(d) ? 7 : 4, at);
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
  f.inherited = own_boxes(d, dict, at + 2, up);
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
  // Each box from the nearest node that has one.
  boxes inherited;
  box *slot[] = {&inherited.crop, &inherited.media, &inherited.trim, &inherited.bleed, &inherited.art};
  const int nboxes = extra_boxes(d) ? 5 : 2;
  std::int64_t next = parent_num;
  for (int i = 0; i < kMaxResourceWalk && next > 0; i++) {
    const obj_entry *n = doc_find(d, next);
    if (!n) break;
    const value nd = obj_dict(d, *n);
    if (nd.kind != value_kind::dict) break;
    if (rotation < 0) rotation = rotate_of(d, dict_get(nd, "Rotate"));
    for (int b = 0; b < nboxes; ++b)
      if (!slot[b]->found) *slot[b] = read_box(d, nd, kBoxNames[b], dict_get(nd, kBoxNames[b]));
    value up = dict_get(nd, "Parent");
    next = up.is(value_kind::ref) && up.ref_num != next ? up.ref_num : -1;
  }
  return page_of(d, e, e.num, parent_num, rotation < 0 ? 0 : rotation, inherited);
}

std::int64_t obj_rotate_own(const doc &d, const obj_entry &e) noexcept {
  return rotate_of(d, dict_get(obj_dict(d, e), "Rotate"));
}

std::int64_t resolve_pages(doc &d, std::int64_t root, std::uint8_t *marks, std::int64_t inherited_rotate) noexcept {
  if (d.objs.count == 0) return -1;
  const obj_entry *re = doc_find(d, root);
  if (!re) return -1;
  int ty = obj_type(d.data, d.len, *re, re->text, re->text_len);
  boxes none;
  if (ty == 1) {
    pagevec_push(d.pages, page_of(d, *re, root, -1, inherited_rotate, none));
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

  std::int64_t r0 = enter_node(d, *re, root, marks, inherited_rotate, none, frames[0]);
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
      pagevec_push(d.pages, page_of(d, *ke, k, f.num, f.rotation, f.inherited));
    } else if (kt == 2) {
      if (depth >= kMaxPageTreeDepth) return -1;
      std::int64_t rk = enter_node(d, *ke, k, marks, f.rotation, f.inherited, frames[depth]);
      if (rk < 0) return -1;
      if (rk == 1) depth++;
    } else {
      return -1;
    }
  }
  return d.pages.count;
}

}  // namespace sx
