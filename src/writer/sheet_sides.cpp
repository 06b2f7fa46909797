// One sheet side: its page object, the forms of the pages placed on it and
// the content stream that scales each form into its half of the sheet.
#include "writer/sheet_sides.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "core/alloc.h"
#include "core/last_error.h"
#include "writer/page_forms.h"
#include "writer/placeholders.h"
#include "writer/placement.h"
#include "writer/shared_forms.h"
#include "writer/trim_marks.h"
#include "reader/page_tree.h"

namespace sx {

namespace {

// A page prepared for one half: its own copy of the page record with the
// effective rotation, and the form built for it.
struct half {
  pageinfo pi{};
  form_parts form;
  std::int64_t num = 0;  // the form's output number
  bool write = true;     // false when an earlier form is drawn instead
  bool by_bytes = false;  // decoded content: shared forms compare its bytes
  // A page with printable annotations: the placed form that draws the
  // content form and the appearances; form is then the content form, to be
  // written (once) under the number its marks give it.
  page_marks *marks = nullptr;
  mem_ptr<std::uint8_t> placed;
  std::uint64_t placed_len = 0;
  bool write_content = false;
  bool content_done = false;  // an earlier cell of the side writes it
};

// Decoded content without the slack of its decode buffer, before anything
// points at it; a block that cannot be trimmed stays as it is.
void trim_content(half &h) noexcept {
  stream_bytes &c = h.form.content;
  if (!c.owned || c.len <= 0) return;
  if (void *q = mem_realloc(const_cast<std::uint8_t *>(c.data), static_cast<std::size_t>(c.len)))
    c.data = static_cast<const std::uint8_t *>(q);
}

page_marks *marks_of(doc_marks *marks, std::int64_t page) noexcept {
  return marks && marks->pages && page > 0 && page - 1 < marks->page_count ? &marks->pages[page - 1] : nullptr;
}

// The renumbered " /Group ..." of a page ("" without one), or null when
// memory ran out.
char *group_entry(doc_marks *marks, std::int64_t page, const renum_table &t) noexcept {
  page_marks *pm = marks_of(marks, page);
  return marks_entry("Group", pm ? pm->group : value{}, t);
}

// The page's record with its effective rotation; false when its object
// is missing.
bool page_turned(const doc &d, std::int64_t page, pageinfo &out, const obj_entry **entry) noexcept {
  if (page < 1 || page > d.pages.count) return false;
  const pageinfo &src = d.pages.items[page - 1];
  const obj_entry *e = doc_find(d, src.obj_num);
  if (!e) return false;
  out = src;
  std::int64_t own = obj_rotate_own(d, *e);
  std::int64_t r = own >= 0 ? own : src.inherited_rotate;
  out.rotate = ((r % 360) + 360) % 360;
  if (entry) *entry = e;
  return true;
}

// group: the " /Group ..." entry for the page's own form, or null. With
// bleed the forms show the page's bleed box.
// build_content: whether this place writes the content form of a page
// that draws annotations (its first place in the booklet does).
bool prepare(const doc &d, std::int64_t page, const renum_table &t, resources_cache *cache, bool kept,
             doc_marks *marks, const char *group, bool bleed, bool build_content, half &out) noexcept {
  const obj_entry *e = nullptr;
  if (!page_turned(d, page, out.pi, &e)) return false;
  page_marks *pm = marks_of(marks, page);
  if (!pm || pm->content_form <= 0) {
    if (!build_form_parts(d, *e, out.pi, t, page, cache, kept, out.form, group, bleed)) return false;
    out.by_bytes = out.form.content.owned != 0;
    return true;
  }
  // The content form is unturned: the placed form's matrix turns both the
  // content and the annotations, which lie in the same page space.
  out.marks = pm;
  if (build_content) {
    pageinfo flat = out.pi;
    flat.rotate = 0;
    if (!build_form_parts(d, *e, flat, t, page, cache, kept, out.form, group, bleed)) return false;
    out.write_content = true;
  }
  out.placed.reset(build_annotated_form(out.pi, *pm, t, &out.placed_len, bleed));
  if (!out.placed) {
    set_error("out of memory");
    return false;
  }
  return true;
}

// Draws an identical form written before instead of this one. Forms with
// printed marks are never shared (their forms are built per place).
void share(const form_share *s, half &h) noexcept {
  if (!s || h.marks) return;
  std::int64_t earlier = share_find(*s, h.form, h.by_bytes);
  if (earlier > 0) {
    h.num = earlier;
    h.write = false;
  }
}

// Lists a form to be written for the pages that follow. Memory running out
// here costs only the sharing.
void remember(form_share *s, const half &h) noexcept {
  if (!s || h.marks || !h.write) return;
  share_add(*s, h.form, h.by_bytes, h.num);
}

// The resource name of cell i of n: the halves of a saddle sheet are FmL
// and FmR, as they always were; other grids number their cells from 1 in
// reading order of the side (rows from the top, each from the left).
void form_name(char out[8], std::int32_t i, std::int32_t n) noexcept {
  if (n == 2) {
    std::memcpy(out, i ? "FmR" : "FmL", 4);
    return;
  }
  std::int32_t v = i + 1;
  out[0] = 'F';
  out[1] = 'm';
  int k = 2;
  if (v >= 10) out[k++] = static_cast<char>('0' + v / 10);
  out[k++] = static_cast<char>('0' + v % 10);
  out[k] = 0;
}

void put_ref(out_pieces &out, std::int64_t num) noexcept {
  pieces_long(out, num);
  pieces_text(out, " 0 R", 4);
}

void put_obj(out_pieces &out, std::int64_t *offsets, std::int64_t num) noexcept {
  offsets[num] = static_cast<std::int64_t>(out.len);
  pieces_long(out, num);
  pieces_text(out, " 0 obj\n", 7);
}

void put_parts(out_pieces &out, std::int64_t *offsets, std::int64_t num, form_parts &form) noexcept {
  put_obj(out, offsets, num);
  // Copied, not handed over: a shared form is listed by its dictionary
  // after it is written.
  pieces_text(out, form.head.get(), static_cast<std::int64_t>(form.head_len));
  stream_bytes &c = form.content;
  if (c.owned) {
    // Decoded content (trimmed to its length when it was made) is handed
    // to the output, which writes it where it lies and keeps it until the
    // booklet is written: a form listed for sharing points at these bytes,
    // which a later page may compare with its own.
    auto *block = const_cast<std::uint8_t *>(c.data);
    const std::int64_t n = c.len;
    c.owned = 0;
    pieces_keep(out, block);
    pieces_borrow(out, block, n);
  } else {
    pieces_slice(out, c.data, c.len);
  }
  pieces_text(out, "\nendstream\nendobj\n", 18);
}

void put_form(out_pieces &out, std::int64_t *offsets, half &h) noexcept {
  if (!h.write) return;
  if (!h.marks) {
    put_parts(out, offsets, h.num, h.form);
    return;
  }
  put_obj(out, offsets, h.num);
  pieces_block(out, h.placed.release(), static_cast<std::int64_t>(h.placed_len));
  pieces_text(out, "\nendobj\n", 8);
  // A page placed on two cells of one side prepared its content form
  // twice; the first one written is the one.
  if (h.write_content && !h.content_done) {
    put_parts(out, offsets, h.marks->content_form, h.form);
    h.marks->content_written = true;
  }
}

// The trim of cell i: where its page (a blank cell: the reference page,
// in thought only) lies once placed.
trim_cell trim_of(const sheet_layout &l, const side_cells &sc, std::int32_t i, const pageinfo &p) noexcept {
  const cell &c = sc.cells[i];
  const cell_place &place = sc.places[i];
  trim_cell t;
  t.trim = placed_rect(p, cell_placement(p, l, sc, i));
  t.box = place.box;
  for (int e = 0; e < 4; ++e) t.edge[e] = place.edge[e];
  t.first_leaf = c.slot == 1;
  t.signature = c.signature;
  return t;
}

rect meet(const rect &a, const rect &b) noexcept {
  double x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
  double x1 = a.x + a.w < b.x + b.w ? a.x + a.w : b.x + b.w, y1 = a.y + a.h < b.y + b.h ? a.y + a.h : b.y + b.h;
  return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// With bleed, the page prints up to its bleed rectangle (and no further
// than its cell lets an overrunning page print, grown the same way).
placement with_bleed(placement p, const trim_cell &c, double bleed) noexcept {
  if (!(bleed > 0)) return p;
  rect r = bleed_rect(c, bleed);
  if (p.clip) {
    trim_cell a = c;
    a.trim = p.area;
    r = meet(r, bleed_rect(a, bleed));
  }
  p.clip = true;
  p.area = r;
  return p;
}

void put_box(out_pieces &out, const char *key, const rect &r) noexcept {
  char t[4 * 64];
  box_text(t, r);
  pieces_str(out, key);
  pieces_str(out, t);
  pieces_text(out, "]", 1);
}

void put_resource(out_pieces &out, const char *kind, const char *name, std::int64_t num) noexcept {
  pieces_str(out, kind);
  pieces_str(out, name);
  pieces_text(out, " ", 1);
  put_ref(out, num);
  pieces_str(out, " >>");
}

// A dummy's cell: the placeholder of its page (a blank of the reference
// page's size), told its side, sheet and where the spine is.
bool prepare_placeholder(const doc &d, const side_cells &sc, std::int32_t i, dummy_setup &dummy,
                         half &out) noexcept {
  const cell &c = sc.cells[i];
  if (c.page > 0) {
    if (!page_turned(d, c.page, out.pi, nullptr)) return false;
  } else {
    out.pi = dummy.reference;
  }
  placeholder p;
  p.page = c.page;
  p.back = sc.back;
  // The booklet sheet the cell belongs to: with up, the rows of one press
  // sheet are different sheets once cut, and the number tells the dummy's
  // maker which pile goes where.
  p.sheet = c.sheet + 1;
  // The cell's spine edge, seen from the page, which a turned cell turns.
  const cell_place &place = sc.places[i];
  static const spine_edge kEdges[4] = {spine_edge::left, spine_edge::right, spine_edge::top, spine_edge::bottom};
  static const spine_edge kTurned[4] = {spine_edge::right, spine_edge::left, spine_edge::bottom, spine_edge::top};
  for (int e = 0; e < 4; ++e)
    if (place.edge[e] == edge_kind::spine) p.spine = c.turned ? kTurned[e] : kEdges[e];
  if (!placeholder_form(out.pi, p, dummy, out.form)) {
    set_error("out of memory");
    return false;
  }
  out.by_bytes = true;
  return true;
}

}  // namespace

std::int32_t side_trim_cells(const doc &d, const sheet_layout &l, const side_cells &sc, const pageinfo &reference,
                             trim_cell *out) noexcept {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < sc.count; ++i) {
    const cell &c = sc.cells[i];
    if (c.sheet < 0) continue;
    pageinfo p = reference;
    if (c.page > 0 && !page_turned(d, c.page, p, nullptr)) return -1;
    out[n++] = trim_of(l, sc, i, p);
  }
  return n;
}

bool placed_page(const doc &d, std::int64_t page, pageinfo &out) noexcept {
  return page_turned(d, page, out, nullptr);
}

placement cell_placement(const pageinfo &pi, const sheet_layout &l, const side_cells &sc, std::int32_t i) noexcept {
  const cell &c = sc.cells[i];
  return place_in_cell(pi, l, sc.places[i], c.turned, creep_shift(l, c.depth, c.depth_of));
}

void place_form(buf &content, const char *name, double s, double tx, double ty) noexcept {
  place_form(content, name, placement{s, tx, ty, false, {}, false});
}

void place_form(buf &content, const char *name, const placement &p, const char *clip) noexcept {
  char fs[64], ftx[64], fty[64];
  fmt_f(fs, p.turned ? -p.s : p.s);
  fmt_f(ftx, p.tx);
  fmt_f(fty, p.ty);
  buf_bytes(content, "q ", 2);
  if (p.clip) {
    // The clip is set before the form's matrix, in the side's own space.
    char own[kLayoutTextSize];
    if (!clip || !*clip) {
      clip_text(own, p.area);
      clip = own;
    }
    buf_str(content, clip);
  }
  buf_str(content, fs);
  buf_bytes(content, " 0 0 ", 5);
  buf_str(content, fs);
  buf_bytes(content, " ", 1);
  buf_str(content, ftx);
  buf_bytes(content, " ", 1);
  buf_str(content, fty);
  buf_bytes(content, " cm /", 5);
  buf_str(content, name);
  buf_bytes(content, " Do Q\n", 6);
}

namespace {

}  // namespace

// A side between its steps: its cells' pages read and their forms built.
struct side_draft {
  const doc *d = nullptr;
  cell_numbers nums{};
  const sheet_layout *l = nullptr;
  side_cells sc{};
  const print_setup *ps = nullptr;
  dummy_setup *dummy = nullptr;
  std::int32_t n = 0;
  bool any = false;
  half *cells = nullptr;         // n of them
  mem_ptr<char> *groups = nullptr;  // n of them
  const char *side_group = "";

  bool drawn(std::int32_t i) const noexcept { return sc.cells[i].page > 0 || (dummy && sc.cells[i].sheet >= 0); }
};

namespace {

// Room for a draft and its n cells in one block.
constexpr std::size_t kDraftAlign = alignof(std::max_align_t);
constexpr std::size_t round_up(std::size_t v) noexcept { return (v + kDraftAlign - 1) / kDraftAlign * kDraftAlign; }

side_draft *draft_new(std::int32_t n) noexcept {
  const std::size_t at_cells = round_up(sizeof(side_draft));
  const std::size_t at_groups = at_cells + round_up(sizeof(half) * static_cast<std::size_t>(n));
  void *block = mem_alloc(at_groups + sizeof(mem_ptr<char>) * static_cast<std::size_t>(n));
  if (!block) return nullptr;
  auto *base = static_cast<std::uint8_t *>(block);
  auto *dr = new (block) side_draft();
  dr->cells = reinterpret_cast<half *>(base + at_cells);
  dr->groups = reinterpret_cast<mem_ptr<char> *>(base + at_groups);
  for (std::int32_t i = 0; i < n; ++i) {
    new (&dr->cells[i]) half();
    new (&dr->groups[i]) mem_ptr<char>();
  }
  dr->n = n;
  return dr;
}

}  // namespace

void side_free(side_draft *dr) noexcept {
  if (!dr) return;
  for (std::int32_t i = 0; i < dr->n; ++i) {
    dr->cells[i].~half();
    dr->groups[i].~mem_ptr<char>();
  }
  dr->~side_draft();
  mem_free(dr);
}

side_draft *side_prepare(const doc &d, const cell_numbers &nums, const sheet_layout &l, const side_cells &sc,
                         const renum_table &t, resources_cache *cache, bool kept, doc_marks *marks,
                         const print_setup *ps, dummy_setup *dummy, const std::uint8_t *builds) noexcept {
  const std::int32_t n = sc.count;
  if (n < 0 || n > kMaxSideCells) return nullptr;
  side_draft *dr = draft_new(n);
  if (!dr) {
    set_error("out of memory");
    return nullptr;
  }
  dr->d = &d;
  dr->nums = nums;
  dr->nums.forms = nullptr;
  dr->l = &l;
  dr->sc = sc;
  dr->ps = ps;
  dr->dummy = dummy;
  auto fail = [dr]() noexcept {
    side_free(dr);
    return nullptr;
  };
  // Everything that can fail happens before the first byte goes out, so a
  // failed side leaves the output as it was.
  auto page_at = [&](std::int32_t i) noexcept { return sc.cells[i].page; };
  for (std::int32_t i = 0; i < n; ++i) dr->any = dr->any || dr->drawn(i);

  // A page group goes to the side's page when the cells do not disagree
  // on it: a page group of the side is what each source page had, since
  // the cells do not overlap, and readers composite a page group straight
  // onto the sheet, where a group on a form is drawn through an offscreen
  // image that low resolutions render visibly softer. Different groups
  // stay with their forms.
  mem_ptr<char> *groups = dr->groups;
  const char *side_group = "";
  bool agree = true;
  for (std::int32_t i = 0; i < n; ++i) {
    groups[i].reset(group_entry(marks, page_at(i) > 0 ? page_at(i) : 0, t));
    if (!groups[i]) {
      set_error("out of memory");
      return fail();
    }
    const char *g = groups[i].get();
    if (!*g) continue;
    if (!*side_group)
      side_group = g;
    else if (std::strcmp(side_group, g) != 0)
      agree = false;
  }
  dr->side_group = agree ? side_group : "";

  const double bleed = ps ? ps->bleed : 0;
  half *cells = dr->cells;
  for (std::int32_t i = 0; i < n; ++i) {
    cells[i].num = nums.forms ? nums.forms[i] : nums.first_form + i;
    if (dummy) {
      if (dr->drawn(i) && !prepare_placeholder(d, sc, i, *dummy, cells[i])) return fail();
      trim_content(cells[i]);
      continue;
    }
    if (page_at(i) <= 0) continue;
    page_marks *pm = marks_of(marks, page_at(i));
    const bool build = builds ? builds[i] != 0 : !(pm && pm->content_written);
    if (!prepare(d, page_at(i), t, cache, kept, marks, agree ? nullptr : groups[i].get(), bleed > 0, build,
                 cells[i]))
      return fail();
    trim_content(cells[i]);
  }
  return dr;
}

void side_share(side_draft &dr, form_share *shared) noexcept {
  if (!shared) return;
  half *cells = dr.cells;
  auto page_at = [&](std::int32_t i) noexcept { return dr.sc.cells[i].page; };
  for (std::int32_t i = 0; i < dr.n; ++i)
    if (page_at(i) > 0) share(shared, cells[i]);
  // The cells of one side may draw the same form too.
  for (std::int32_t i = 1; i < dr.n; ++i) {
    half &b = cells[i];
    if (page_at(i) <= 0 || !b.write || b.marks) continue;
    for (std::int32_t j = 0; j < i; ++j) {
      const half &a = cells[j];
      if (page_at(j) <= 0 || !a.write || a.marks || a.by_bytes != b.by_bytes || !forms_same(a.form, b.form, a.by_bytes))
        continue;
      b.num = a.num;
      b.write = false;
      break;
    }
  }
  // Listed now, for the sides that follow: the bytes they point at stay
  // where they are until the booklet is written.
  for (std::int32_t i = 0; i < dr.n; ++i)
    if (dr.drawn(i)) remember(shared, cells[i]);
}

namespace {

// A side's records are held on the stack for the cells it has: a saddle
// side does not clear room for the most cells a layout and up can give
// (that cost the booklet of a long document several percent of its
// instructions), and the largest sides still have room for every cell.
template <std::int32_t Cap>
std::int64_t write_cells(side_draft &dr, out_pieces &out, std::int64_t *offsets, marks_cache *mark_texts) noexcept {
  const sheet_layout &l = *dr.l;
  const side_cells &sc = dr.sc;
  const print_setup *ps = dr.ps;
  const cell_numbers &nums = dr.nums;
  half *cells = dr.cells;
  const double w = l.w, h = l.h;
  const std::int32_t n = dr.n;
  if (n < 0 || n > Cap) return -1;
  auto page_at = [&](std::int32_t i) noexcept { return sc.cells[i].page; };
  auto drawn = [&](std::int32_t i) noexcept { return dr.drawn(i); };
  const bool any = dr.any;
  const double bleed = ps ? ps->bleed : 0;

  // A correction, a turn and a placing line of at most six numbers per
  // cell, 63 bytes apiece at most.
  buf content;
  buf_first(content, 1024);
  // For the print shop: the trim of every cell of a sheet (a band left
  // empty has none), which the bleed and the marks go by.
  trim_cell trims[Cap];
  std::int32_t trim_of_cell[Cap];
  std::int32_t ntrims = 0;
  if (ps) {
    for (std::int32_t i = 0; i < n; ++i) {
      trim_of_cell[i] = -1;
      if (sc.cells[i].sheet < 0) continue;
      trim_of_cell[i] = ntrims;
      trims[ntrims++] = trim_of(l, sc, i, page_at(i) > 0 ? cells[i].pi : ps->reference);
    }
  }
  const bool draws_marks = ps && ps->marks && ntrims > 0;
  if (sc.back && (any || draws_marks)) {
    // A printer that flips the sheet on a horizontal edge prints the back
    // upside down relative to the front; turning the content (not the
    // page, whose /Rotate some printing paths ignore) puts it the right
    // way up. The correction of the printer's registration comes first,
    // so that it acts in the back's own axes, after the turn.
    char own[2 * kLayoutTextSize];
    buf_str(content, back_prefix(l, sc.turned, own));
  }
  char names[Cap][8];
  for (std::int32_t i = 0; i < n; ++i) form_name(names[i], i, n);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!drawn(i)) continue;
    // The two halves of a saddle sheet have their clips written once per
    // booklet; other cells write theirs when a page needs one.
    // A bleed clip is the page's own.
    const char *clip = n == 2 ? l.clip_text[i] : nullptr;
    char own[kLayoutTextSize];
    placement pl = cell_placement(cells[i].pi, l, sc, i);
    if (bleed > 0 && trim_of_cell[i] >= 0) {
      pl = with_bleed(pl, trims[trim_of_cell[i]], bleed);
      bleed_clip_text(own, pl.area);
      clip = own;
    }
    place_form(content, names[i], pl, clip);
  }
  if (draws_marks) {
    side_marks sm;
    sm.cells = trims;
    sm.count = ntrims;
    sm.marks = ps->marks;
    sm.bleed = bleed;
    sm.back = sc.back;
    sm.name = ps->name;
    for (std::int32_t i = 0; i < n; ++i) {
      if (sc.cells[i].sheet < 0) continue;
      sm.signature = sc.cells[i].signature + 1;
      break;
    }
    sm.sheet = sc.press_sheet + 1;
    sm.sheets = ps->sheets;
    marks_cache *mc = mark_texts ? mark_texts : ps->cache;
    marks_content(content, sm, mc ? &mc[sc.back ? 1 : 0] : nullptr);
  } else if (!any) {
    buf_bytes(content, "% blank sheet\n", 14);
  }
  if (!content.data) return -1;

  put_obj(out, offsets, nums.page);
  if (ps) {
    put_box(out, "<< /Type /Page /Parent 2 0 R /MediaBox [", ps->media);
  } else {
    char fw[64], fh[64];
    fmt_f(fw, w);
    fmt_f(fh, h);
    pieces_str(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
    pieces_str(out, fw);
    pieces_text(out, " ", 1);
    pieces_str(out, fh);
    pieces_text(out, "]", 1);
  }
  if (ps && ps->boxes && ntrims > 0) {
    // The trimmed pages and their bleed, on the page as written.
    rect trim = side_trim(trims, ntrims);
    trim_cell grown[Cap];
    for (std::int32_t i = 0; i < ntrims; ++i) {
      grown[i] = trims[i];
      grown[i].trim = bleed_rect(trims[i], bleed);
    }
    rect reach = side_trim(grown, ntrims);
    if (sc.back) {
      trim = back_rect(l, trim, sc.turned);
      reach = back_rect(l, reach, sc.turned);
    }
    // Within the sheet, whatever room the marks take around it.
    const rect sheet{0, 0, w, h};
    put_box(out, " /TrimBox [", meet(trim, sheet));
    put_box(out, " /BleedBox [", meet(reach, sheet));
  }
  pieces_str(out, " /Contents ");
  put_ref(out, nums.content);
  pieces_str(out, " /Resources << /XObject << ");
  for (std::int32_t i = 0; i < n; ++i) {
    if (!drawn(i)) continue;
    pieces_text(out, "/", 1);
    pieces_str(out, names[i]);
    pieces_text(out, " ", 1);
    put_ref(out, cells[i].num);
  }
  pieces_str(out, ">>");
  if (draws_marks && ps->colour_num > 0) put_resource(out, " /ColorSpace << /", kMarkColour, ps->colour_num);
  if (draws_marks && ps->font_num > 0) put_resource(out, " /Font << /", kMarkFont, ps->font_num);
  pieces_str(out, " >>");
  pieces_str(out, dr.side_group);
  pieces_str(out, " >>\nendobj\n");

  // A page placed on two cells of this side writes its content form from
  // the first of them.
  for (std::int32_t i = 1; i < n; ++i) {
    if (!cells[i].write_content) continue;
    for (std::int32_t j = 0; j < i && !cells[i].content_done; ++j)
      cells[i].content_done = cells[j].write_content && cells[j].marks == cells[i].marks;
  }
  for (std::int32_t i = 0; i < n; ++i)
    if (drawn(i)) put_form(out, offsets, cells[i]);

  put_obj(out, offsets, nums.content);
  pieces_str(out, "<< /Length ");
  pieces_long(out, static_cast<std::int64_t>(content.len));
  pieces_str(out, " >>\nstream\n");
  pieces_text(out, content.data, static_cast<std::int64_t>(content.len));
  pieces_str(out, "endstream\nendobj\n");
  return nums.page;
}

}  // namespace

std::int64_t side_write(side_draft &dr, out_pieces &out, std::int64_t *offsets, marks_cache *mark_texts) noexcept {
  if (dr.n <= 2) return write_cells<2>(dr, out, offsets, mark_texts);
  if (dr.n <= kMaxLayoutCells) return write_cells<kMaxLayoutCells>(dr, out, offsets, mark_texts);
  return write_cells<kMaxSideCells>(dr, out, offsets, mark_texts);
}

std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const cell_numbers &nums,
                       const sheet_layout &l, const side_cells &sc, const renum_table &t, resources_cache *cache,
                       bool kept, form_share *shared, doc_marks *marks, const print_setup *ps,
                       dummy_setup *dummy) noexcept {
  side_draft *dr = side_prepare(d, nums, l, sc, t, cache, kept, marks, ps, dummy, nullptr);
  if (!dr) return -1;
  // Once the output has failed its text is gone, and with it the bytes
  // that listed forms point at: nothing is shared any more.
  side_share(*dr, out.failed ? nullptr : shared);
  const std::int64_t r = side_write(*dr, out, offsets, nullptr);
  side_free(dr);
  return r;
}

std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const side_numbers &nums,
                       const sheet_layout &l, const side_facts &f, std::int64_t left_page,
                       std::int64_t right_page, const renum_table &t, resources_cache *cache, bool kept,
                       form_share *shared, doc_marks *marks) noexcept {
  // The two halves of a saddle sheet; right-to-left reading puts the
  // plan's left page on the right half.
  if (l.bind_right) std::swap(left_page, right_page);
  cell_place places[2];
  saddle_places(l, places);
  cell cs[2];
  for (int i = 0; i < 2; ++i) {
    cs[i].page = i ? right_page : left_page;
    cs[i].place = i;
    cs[i].depth = f.sheet;
    cs[i].depth_of = f.sheets;
  }
  side_cells sc{cs, places, 2, f.back, f.back && l.duplex_long};
  const std::int64_t forms[2] = {nums.left_form, nums.right_form};
  cell_numbers cn{nums.page, nums.left_form, nums.content, forms};
  return emit_side(d, out, offsets, cn, l, sc, t, cache, kept, shared, marks);
}

std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const side_numbers &nums,
                       double w, double h, std::int64_t left_page, std::int64_t right_page,
                       const renum_table &t, resources_cache *cache, bool kept, form_share *shared,
                       doc_marks *marks) noexcept {
  sheet_layout l;
  l.w = w;
  l.h = h;
  return emit_side(d, out, offsets, nums, l, side_facts{}, left_page, right_page, t, cache, kept, shared,
                   marks);
}

std::int64_t emit_side(const doc &d, buf &out, std::int64_t *offsets, const side_numbers &nums,
                       const sheet_layout &l, const side_facts &f, std::int64_t left_page,
                       std::int64_t right_page, const renum_table &t, resources_cache *cache,
                       doc_marks *marks) noexcept {
  out_pieces p;
  p.len = out.len;
  std::int64_t r = emit_side(d, p, offsets, nums, l, f, left_page, right_page, t, cache, false, nullptr, marks);
  if (r < 0) return r;
  if (p.failed) {
    buf_reset(out);
    out.failed = true;
    return r;
  }
  for (std::int64_t i = 0; i < p.count; ++i)
    buf_bytes(out, p.items[i].p, static_cast<std::int64_t>(p.items[i].n));
  return r;
}

std::int64_t emit_side(const doc &d, buf &out, std::int64_t *offsets, const side_numbers &nums, double w,
                       double h, std::int64_t left_page, std::int64_t right_page, const renum_table &t,
                       resources_cache *cache, doc_marks *marks) noexcept {
  sheet_layout l;
  l.w = w;
  l.h = h;
  return emit_side(d, out, offsets, nums, l, side_facts{}, left_page, right_page, t, cache, marks);
}

}  // namespace sx
