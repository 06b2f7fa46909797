// Assembling the booklet and putting it on disk.
//
// The document is made in memory as a list of pieces: generated text, and
// slices of the input (streams, object bodies) that are written where they
// lie instead of being copied into one buffer first. It reaches its path
// through a temporary file (file_target.h), so a failure at any point
// leaves whatever was at the path as it was; the pieces of a packed
// booklet that stay as they are go into that file while its object
// streams are being compressed.
#include "writer/output_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/alloc.h"
#include "core/bounds.h"
#include "writer/imposition.h"
#include "core/last_error.h"
#include "writer/objects_to_copy.h"
#include "writer/drawing.h"
#include "writer/placeholders.h"
#include "writer/packed_output.h"
#include "writer/placement.h"
#include "writer/printed_marks.h"
#include "core/out_buf.h"
#include "core/out_pieces.h"
#include "core/work_pool.h"
#include "writer/resources.h"
#include "writer/resource_objects.h"
#include "writer/shared_forms.h"
#include "writer/sheet_sides.h"
#include "writer/trim_marks.h"
#include "reader/page_tree.h"
#include "reader/syntax.h"

namespace sx {

namespace {

// ---------------------------------------------------------------------------
// Copied objects

// The body text of a copied object: what stands between "obj" and "endobj"
// (for a stream object, its dictionary up to the keyword stream). False
// when there is none.
bool body_text(const doc &d, const obj_entry &e, const std::uint8_t **text, std::int64_t *len) noexcept {
  if (e.in_objstm) {
    if (!e.text || e.text_len <= 0) return false;
    *text = e.text;
    *len = e.text_len;
    return true;
  }
  const std::uint8_t *t = d.data;
  if (e.has_stream) {
    if (e.dict_pos < 0 || e.stream_pos > d.len || e.stream_pos <= e.dict_pos) return false;
    *text = t + e.dict_pos;
    *len = e.stream_pos - e.dict_pos;
    return true;
  }
  if (e.hdr_pos < 0 || e.hdr_pos >= d.len) return false;
  std::int64_t p = e.hdr_pos;
  parse_int_at(t, d.len, &p);
  p = skip_ws(t, p, d.len);
  if (p < d.len && is_digit(t[p])) parse_int_at(t, d.len, &p);
  p = skip_ws(t, p, d.len);
  if (kw_at(t, p, d.len, "obj")) p = skip_ws(t, p + 3, d.len);
  std::int64_t start = p;
  if (start < 0 || start >= d.len) return false;
  std::int64_t end;
  if (e.endobj_pos > start && e.endobj_pos > 0 && e.endobj_pos <= d.len) {
    end = e.endobj_pos;
  } else {
    end = find_kw(t, d.len, start, "endobj");
    if (end < 0) end = d.len;
  }
  while (end > start) {
    std::uint8_t c = t[end - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    --end;
  }
  if (end <= start || end - start > kMaxBodyText) return false;
  *text = t + start;
  *len = end - start;
  return true;
}

// Writes one copied object; false when renumbering ran out of memory (the
// text must not go out with its source numbers).
// additions: entries that an appearance drawn as a form lacks (see
// marks_form_additions), put right after its dictionary's "<<".
bool put_copied(const doc &d, out_pieces &out, std::int64_t *offsets, std::int64_t src, std::int64_t num,
                const renum_table &t, const char *additions) noexcept {
  offsets[num] = static_cast<std::int64_t>(out.len);
  pieces_long(out, num);
  pieces_text(out, " 0 obj\n", 7);
  const obj_entry *e = doc_find(d, src);
  const std::uint8_t *text = nullptr;
  std::int64_t len = 0;
  // A number without an object (or an object without a body) still has to
  // be a valid object: a reference to it reads as null, which is what a
  // reader makes of a reference to a missing object anyway.
  if (!e || !body_text(d, *e, &text, &len)) {
    pieces_text(out, "null\nendobj\n", 12);
    return true;
  }
  std::int64_t rlen = 0;
  char *renum = remap_res_n(reinterpret_cast<const char *>(text), len, t, &rlen);
  if (!renum) return false;
  if (additions && *additions && rlen >= 2 && renum[0] == '<' && renum[1] == '<') {
    pieces_text(out, "<<", 2);
    pieces_str(out, additions);
    pieces_text(out, renum + 2, rlen - 2);
    mem_free(renum);
  } else {
    pieces_block(out, reinterpret_cast<std::uint8_t *>(renum), rlen);
  }
  if (e->has_stream && !e->in_objstm) {
    pieces_text(out, "\nstream\n", 8);
    if (e->data_start >= 0 && e->data_end > e->data_start && e->data_end <= d.len)
      pieces_slice(out, d.data + e->data_start, e->data_end - e->data_start);
    pieces_text(out, "\nendstream\nendobj\n", 18);
  } else {
    pieces_text(out, "\nendobj\n", 8);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Cross-reference table

// One 20-byte line: ten-digit offset (more digits if it ever needs them),
// the generation and the kind.
void put_xref_line(out_pieces &out, std::int64_t off, bool in_use) noexcept {
  char num[24];
  int n = fmt_long(num, off);
  char line[48];
  int w = 0;
  for (int i = n; i < 10; ++i) line[w++] = '0';
  std::memcpy(line + w, num, static_cast<std::size_t>(n));
  w += n;
  const char *tail = in_use ? " 00000 n \n" : " 65535 f \n";
  std::memcpy(line + w, tail, 10);
  w += 10;
  pieces_text(out, line, w);
}

void put_xref(out_pieces &out, const std::int64_t *offsets, std::int64_t m) noexcept {
  pieces_text(out, "xref\n0 ", 7);
  pieces_long(out, m + 1);
  pieces_text(out, "\n0000000000 65535 f \n", 21);
  for (std::int64_t k = 1; k <= m; ++k) {
    if (offsets[k] >= 0) {
      put_xref_line(out, offsets[k], true);
    } else {
      // Free lines carry the position of the object numbered one less (not
      // a free-list link); readers only look at the kind.
      std::int64_t v = k == 1 ? 0 : (offsets[k - 1] >= 0 ? offsets[k - 1] : 0);
      put_xref_line(out, v, false);
    }
  }
}

}  // namespace

std::uint64_t plain_file_length(std::uint64_t body_len, std::int64_t m) noexcept {
  char digits[24];
  const std::uint64_t size_digits = static_cast<std::uint64_t>(fmt_long(digits, m + 1));
  const std::uint64_t xref_digits =
      static_cast<std::uint64_t>(fmt_long(digits, static_cast<std::int64_t>(body_len)));
  // "xref\n0 " SIZE "\n" and the free head line, twenty bytes a line;
  // "trailer\n<< /Size " SIZE " /Root 1 0 R >>\nstartxref " OFFSET "\n%%EOF\n".
  const std::uint64_t xref = 7 + size_digits + 21 + 20 * static_cast<std::uint64_t>(m);
  const std::uint64_t trailer = 17 + size_digits + 26 + xref_digits + 7;
  return body_len + xref + trailer;
}

namespace {

// A count as a reader writes it: digits in groups of three ("1,412").
void count_text(char *out, std::size_t cap, std::int64_t n) noexcept {
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n < 0 ? 0 : n));
  std::size_t k = 0;
  for (int i = 0; i < len && k + 1 < cap; i++) {
    if (i > 0 && (len - i) % 3 == 0 && k + 2 < cap) out[k++] = ',';
    out[k++] = digits[i];
  }
  out[k] = '\0';
}

// A file cut short whose pages reach objects it lacks: the booklet would
// print without them (text without its fonts prints blank), so it is only
// made when asked for.
void missing_error(const doc &d, const copy_set &cs) noexcept {
  char count[32];
  count_text(count, sizeof count, cs.missing);
  char kinds[64] = "";
  static const struct {
    unsigned bit;
    const char *name;
  } kKinds[] = {{kMissingFont, "fonts"}, {kMissingImage, "images"}, {kMissingContent, "page content"}};
  for (const auto &k : kKinds) {
    if (!(cs.missing_kinds & k.bit)) continue;
    std::size_t at = std::strlen(kinds);
    std::snprintf(kinds + at, sizeof kinds - at, "%s%s", at ? ", " : " (", k.name);
  }
  if (kinds[0]) std::strncat(kinds, ")", sizeof kinds - std::strlen(kinds) - 1);
  const bool one = cs.missing == 1;
  set_error("%s seems cut short: %s object%s that its pages use %s missing%s; --recover makes the booklet anyway",
            d.path ? d.path : "the input", count, one ? "" : "s", one ? "is" : "are", kinds);
}

// ---------------------------------------------------------------------------
// For the print shop

// Lengths in messages: points with at most two decimals, and millimetres
// with at most one.
void length_text(char out[160], double pt) noexcept {
  char a[64], b[64];
  auto trimmed = [](char t[64], double v) noexcept {
    fmt_f(t, v);
    if (!std::strchr(t, '.')) return;
    std::size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == '0') t[--n] = 0;
    if (n > 0 && t[n - 1] == '.') t[--n] = 0;
  };
  trimmed(a, std::round(pt * 100) / 100);
  trimmed(b, std::round(pt * 25.4 / 72 * 10) / 10);
  std::size_t n = 0;
  for (const char *piece : {static_cast<const char *>(a), " pt (", static_cast<const char *>(b), " mm)"}) {
    std::size_t k = std::strlen(piece);
    std::memcpy(out + n, piece, k);
    n += k;
  }
  out[n] = 0;
}

const char *box_name(page_box b) noexcept {
  switch (b) {
    case page_box::media: return "media";
    case page_box::trim: return "trim";
    case page_box::bleed: return "bleed";
    case page_box::art: return "art";
    default: return "crop";
  }
}

// The file name of a path, for the slug line.
const char *base_name(const char *path) noexcept {
  if (!path) return nullptr;
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The page that stands, in thought, in a blank cell: the first page a
// written side draws (its rotate the effective one).
void reference_page(const doc &d, const sheet_plan &plan, pageinfo &out) noexcept {
  std::int64_t ref = 1;
  for (std::int64_t i = 0; plan.drawn && i < d.pages.count; ++i) {
    if (plan.drawn.get()[i]) {
      ref = i + 1;
      break;
    }
  }
  if (!placed_page(d, ref, out)) out = d.pages.items[ref - 1];
}

// Settles what the sides share for the print shop: refuses bleed without
// the trim box or without the margin to print it in, finds the reference
// page of blank cells, and the /MediaBox that holds the marks: the sheet
// itself when every side leaves them room, else (with sheet auto) the sheet
// grown by what is missing, and a named sheet that is too small is
// refused. 1, or 0 with a message.
int print_settle(const doc &d, const booklet_options &o, const sheet_plan &plan, const sheet_layout &l,
                 print_setup &ps) noexcept {
  char v[160], w[160];
  if (o.bleed > 0 && o.box != page_box::trim) {
    length_text(v, o.bleed);
    set_error("bad value for option 'bleed': %s needs box trim (the box is %s)", v, box_name(o.box));
    return 0;
  }
  // A hundredth of a point is no lack of room (3 mm of bleed with a margin
  // of 8.5 pt, say).
  if (o.bleed > l.margin + 0.01) {
    length_text(v, o.bleed);
    length_text(w, l.margin);
    set_error("bad value for option 'bleed': %s needs a margin at least as wide (the margin is %s)", v, w);
    return 0;
  }
  ps.marks = o.marks;
  ps.bleed = o.bleed;
  ps.boxes = true;
  ps.media = {0, 0, plan.w, plan.h};
  ps.name = base_name(d.path);
  ps.sheets = plan.press_sheets;
  // The first page that the booklet draws stands in for blank cells.
  reference_page(d, plan, ps.reference);
  if (!o.marks) return 1;

  // A page that fits its cell keeps the margin from the sheet's edges, so
  // the marks have their room when the margin is as wide. Otherwise the
  // sheet auto grows by what the margin lacks (a page that fits never
  // comes nearer to an edge than the margin), and a named sheet is asked
  // how near every side's trims come to its edges.
  const double room = marks_room(o.bleed);
  const bool named = o.custom_size || o.sheet >= 0;
  if (!(l.margin < room)) return 1;
  if (!named) {
    const double g = room - l.margin;
    ps.media = {-g, -g, plan.w + 2 * g, plan.h + 2 * g};
    return 1;
  }
  double least = INFINITY;
  trim_cell cells[kMaxSideCells];
  for (std::int64_t k = 0; k < plan.side_count; ++k) {
    const side_plan sp = plan_side(plan, k);
    const side_cells sc{plan.cells.get() + sp.first_cell, plan.place[sp.back ? 1 : 0], plan.side_cells, sp.back,
                        sp.turned};
    const std::int32_t n = side_trim_cells(d, l, sc, ps.reference, cells);
    if (n <= 0) continue;
    rect t = side_trim(cells, n);
    if (sp.back) t = back_rect(l, t, sp.turned);
    for (double g : {t.x, t.y, plan.w - (t.x + t.w), plan.h - (t.y + t.h)})
      if (g < least) least = g;
  }
  if (least < room) {
    length_text(v, room);
    length_text(w, least > 0 ? least : 0);
    set_error("bad value for option 'marks': they need %s outside the trim, but the sheet leaves %s "
              "(choose a larger sheet, a margin, or sheet auto, which grows the page to hold them)",
              v, w);
    return 0;
  }
  return 1;
}

}  // namespace

void output_xref(out_pieces &out, const std::int64_t *offsets, std::int64_t m) noexcept { put_xref(out, offsets, m); }

int print_of(const doc &d, const booklet_options &o, const sheet_plan &plan, const sheet_layout &l, print_setup &ps,
             bool *print) noexcept {
  *print = o.box == page_box::trim || o.bleed > 0 || o.marks;
  if (!*print) {
    ps.media = {0, 0, plan.w, plan.h};
    return 1;
  }
  return print_settle(d, o, plan, l, ps);
}

int booklet_doc(const doc &d, const char *out_path, int sheet_size) noexcept {
  booklet_options o;
  o.sheet = sheet_size;
  return booklet_doc(d, out_path, o, nullptr);
}

namespace {

// The clipped pages of sides from..to-1 counted into *count, and how far
// the most clipped one reaches out raised into *most.
void census_sides(const doc &d, const sheet_plan &plan, const sheet_layout &l, std::int64_t from, std::int64_t to,
                  std::int64_t *count, double *most) noexcept {
  for (std::int64_t k = from; k < to; ++k) {
    const side_plan sp = plan_side(plan, k);
    const side_cells sc{plan.cells.get() + sp.first_cell, plan.place[sp.back ? 1 : 0], plan.side_cells, sp.back,
                        sp.turned};
    for (std::int32_t i = 0; i < sc.count; ++i) {
      pageinfo pi;
      if (sc.cells[i].page <= 0 || !placed_page(d, sc.cells[i].page, pi)) continue;
      const placement pl = cell_placement(pi, l, sc, i);
      if (!pl.clip) continue;
      const rect b = placed_box(pi, pl);
      const rect &a = pl.area;
      const double out[4] = {a.x - b.x, a.y - b.y, b.x + b.w - (a.x + a.w), b.y + b.h - (a.y + a.h)};
      double reach = 0;
      for (double v : out)
        if (v > reach) reach = v;
      ++*count;
      if (reach > *most) *most = reach;
    }
  }
}

// The placed pages that reach out of their cell and are clipped to it (a
// scale that is no fit, creep, margins that leave less room than a page),
// and how far the most clipped one reaches out, in points: what a user
// wants to know before printing. A bleed is no clip: it is printed on
// purpose.
void clip_census(const doc &d, const sheet_plan &plan, const sheet_layout &l, work_pool &pool, std::int64_t *count,
                 double *most) noexcept {
  *count = 0;
  *most = 0;
  // The sides are counted in parts on the call's threads; a sum and a
  // largest value come out the same whichever way they are split.
  struct tally {
    std::int64_t count = 0;
    double most = 0;
  };
  const std::int64_t nparts = work_parts(plan.side_count, pool.threads(), kWorkSidesPerPart);
  part_array<tally> parts;
  if (!parts.make(nparts)) {
    // No room for the tallies: counted here, in one part.
    census_sides(d, plan, l, 0, plan.side_count, count, most);
    return;
  }
  pool.each(nparts, [&](std::int64_t j) noexcept {
    census_sides(d, plan, l, plan.side_count * j / nparts, plan.side_count * (j + 1) / nparts, &parts[j].count,
                 &parts[j].most);
  });
  for (std::int64_t j = 0; j < nparts; ++j) {
    *count += parts[j].count;
    if (parts[j].most > *most) *most = parts[j].most;
  }
}

}  // namespace

int booklet_doc(const doc &d, const char *out_path, const booklet_options &o,
                booklet_report *report) noexcept {
  sheet_plan plan;
  if (!plan_booklet(d, out_path, o, plan)) return 0;
  const std::int64_t n = d.pages.count;
  // Each pair of written sides takes a block of numbers: a side's page,
  // the forms of its cells and its content, twice, and two spare numbers,
  // which on a saddle sheet makes the block of ten that booklets have
  // always had. The copied objects come after the last block.
  const std::int64_t cells = plan.side_cells;
  const std::int64_t block = 2 * (cells + 2) + 2;
  const std::int64_t blocks = (plan.side_count + 1) / 2;
  auto side_base = [&](std::int64_t k) noexcept { return block * (k / 2) + 3 + (k % 2) * (cells + 2); };
  const sheet_layout layout = layout_of(o, plan.w, plan.h);
  if (!layout_check(layout, plan.place[0], plan.side_cells)) return 0;
  // Made for the print shop: placed by the trim box, with bleed or marks.
  print_setup ps;
  bool print = false;
  if (!print_of(d, o, plan, layout, ps, &print)) return 0;
  marks_cache mark_texts[2];
  ps.cache = mark_texts;

  // Pages under one node share what is read of it: without this, every
  // page would scan its parent's whole /Kids array again.
  resources_cache rc;
  doc_marks marks;
  // A dummy reads nothing of the pages but their boxes: no annotations,
  // no resources, no content.
  const bool dummy = o.dummy;
  // The parts of the work that do not depend on one another run side by
  // side on the threads the call allows; each is joined in order, so the
  // booklet is the same bytes whatever their number.
  work_pool own(d.pool ? 1 : d.threads);
  work_pool &pool = d.pool ? *d.pool : own;
  if (!dummy && !marks_collect(d, marks, &pool)) return 0;
  copy_set cs;
  // Kept forms name their page's resources, written once per distinct
  // dictionary: many pages under one large inherited dictionary would
  // otherwise repeat it in every form.
  const bool kept = o.content == content_mode::kept && !dummy;
  resource_objects ro;
  if (kept && !res_objects_begin(ro, n)) {
    set_error("out of memory");
    return 0;
  }
  if (!dummy &&
      !collect_objects(d, block * blocks + 1, cs, &rc, kept, plan.drawn.get(), &marks, kept ? &ro : nullptr,
                       &pool))
    return 0;
  // A reference to a missing object reads as null, which a sound file may
  // mean; in a file that ends early it is a loss.
  const std::int64_t lost = d.ends_early ? cs.missing : 0;
  if (lost > 0 && !o.recover) {
    missing_error(d, cs);
    return 0;
  }
  // From here on the pages' resources are only read, by several threads.
  rc.frozen = true;
  const renum_table t = cs.table();
  // The content forms of pages that draw annotations come after the copies,
  // and the resources of kept forms after them.
  marks_number(marks, block * blocks + cs.count + 1);
  const std::int64_t res_first = block * blocks + cs.count + marks.extra_objects + 1;
  res_objects_number(ro, res_first);
  if (kept) {
    rc.objects = ro.page_nums;
    rc.objects_len = ro.pages;
  }
  std::int64_t m = res_first - 1 + ro.written;
  // The marks' colour space and font come last.
  if (ps.marks) ps.colour_num = ++m;
  if (ps.marks & kMarkSlug) ps.font_num = ++m;
  // The dummy's font, after everything.
  dummy_setup dm;
  if (dummy) {
    dm.font_num = ++m;
    reference_page(d, plan, dm.reference);
    dm.last_num = m;
  }

  // The dummy's guides take their numbers after that as the sides draw
  // them; room for the most there can be.
  const std::int64_t room = m + 4 + (dummy ? kMaxDummyGuides : 0);
  mem_ptr<std::int64_t> offsets(static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(room) * sizeof(std::int64_t))));
  out_pieces out;
  static const std::uint8_t kHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n',
                                         0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
  pieces_text(out, kHeader, sizeof kHeader);
  if (!offsets || out.failed) {
    set_error("out of memory");
    return 0;
  }
  for (std::int64_t k = 0; k < room; ++k) offsets.get()[k] = -1;
  std::int64_t *off = offsets.get();

  off[1] = static_cast<std::int64_t>(out.len);
  if (marks.oc_properties.present()) {
    // Layers the source hides stay hidden: the content's /OC marks name the
    // same (copied) groups that these properties switch.
    mem_ptr<char> oc(marks_entry("OCProperties", marks.oc_properties, t));
    if (!oc) {
      set_error("out of memory");
      return 0;
    }
    pieces_str(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R");
    pieces_str(out, oc.get());
    pieces_str(out, " >>\nendobj\n");
  } else {
    pieces_str(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  }

  off[2] = static_cast<std::int64_t>(out.len);
  pieces_str(out, "2 0 obj\n<< /Type /Pages /Count ");
  pieces_long(out, plan.side_count);
  pieces_str(out, " /Kids [");
  for (std::int64_t k = 0; k < plan.side_count; ++k) {
    if (k > 0) pieces_text(out, " ", 1);
    pieces_long(out, side_base(k));
    pieces_text(out, " 0 R", 4);
  }
  pieces_str(out, "]>>\nendobj\n");

  // Kept forms are shared between pages that draw the same thing; decoded
  // ones are written once per page, as they always were, unless the
  // selection draws a page again: then its one form serves every place.
  const bool share_forms = (kept || plan.repeats) && !dummy;
  form_share shared;
  const std::int64_t sides = plan.side_count;
  // The content form of a page that draws annotations is written by the
  // first cell that places it.
  mem_ptr<std::uint8_t> builds;
  if (!dummy && marks.extra_objects > 0 && sides > 0) {
    builds.reset(static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(sides * cells), 1)));
    mem_ptr<std::uint8_t> claimed(static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(n > 0 ? n : 1), 1)));
    if (!builds || !claimed) {
      set_error("out of memory");
      return 0;
    }
    for (std::int64_t k = 0; k < sides; ++k) {
      const side_plan sp = plan_side(plan, k);
      for (std::int64_t i = 0; i < cells; ++i) {
        const std::int64_t page = plan.cells.get()[sp.first_cell + i].page;
        const page_marks *pm = page > 0 ? marks.page(page - 1) : nullptr;
        if (!pm || pm->content_form <= 0 || claimed.get()[page - 1]) continue;
        claimed.get()[page - 1] = 1;
        builds.get()[k * cells + i] = 1;
      }
    }
  }
  // Parts of the sides, then of the copied objects: each writes into its
  // own list, its offsets counted from its own start, shifted once its
  // list joins the document.
  struct part {
    out_pieces out;
    marks_cache mark_texts[2];
    std::int64_t failed = -1;  // the first item that failed
    bool own_message = false;
    char message[kErrorTextSize] = {};
  };
  auto note_failure = [](part &p, std::int64_t item, unsigned long before) noexcept {
    p.failed = item;
    p.own_message = error_serial() != before;
    if (p.own_message) std::snprintf(p.message, sizeof p.message, "%s", error_text());
  };
  // The first failure in the order of the items, as one thread meets it.
  auto first_failure = [](part_array<part> &parts) noexcept -> part * {
    part *first = nullptr;
    for (std::int64_t i = 0; i < parts.size(); ++i)
      if (parts[i].failed >= 0 && (!first || parts[i].failed < first->failed)) first = &parts[i];
    return first;
  };
  auto side_failure = [&](part &p) noexcept {
    if (p.own_message)
      set_error("%s", p.message);
    else
      set_error("failed to build output (damaged page tree or content)");
  };
  part_array<side_draft *> drafts;
  const std::int64_t side_parts = work_parts(sides, pool.threads(), kWorkSidesPerPart);
  part_array<part> parts;
  if (!drafts.make(sides) || !parts.make(side_parts)) {
    set_error("out of memory");
    return 0;
  }
  struct drafts_guard {
    part_array<side_draft *> &d;
    ~drafts_guard() {
      for (std::int64_t k = 0; k < d.size(); ++k) side_free(d[k]);
    }
  } drafts_guard{drafts};
  auto side_cells_of = [&](std::int64_t k) noexcept {
    const side_plan sp = plan_side(plan, k);
    side_cells sc{plan.cells.get() + sp.first_cell, plan.place[sp.back ? 1 : 0], plan.side_cells, sp.back, sp.turned};
    sc.press_sheet = sp.press_sheet;
    return sc;
  };
  auto part_from = [](std::int64_t total, std::int64_t nparts, std::int64_t i) noexcept { return total * i / nparts; };
  // Each side's pages read and their forms built, side by side, unless
  // content is decoded: decoding spends the call's budget, and where it
  // runs out must not depend on the threads, so the sides then take their
  // turns in order, as they always did. So do a dummy's, whose
  // placeholders number the guides of their shapes as they come.
  auto prepare_part = [&](std::int64_t j) noexcept {
    part &p = parts[j];
    for (std::int64_t k = part_from(sides, side_parts, j); k < part_from(sides, side_parts, j + 1); ++k) {
      const std::int64_t base = side_base(k);
      const cell_numbers nums{base, base + 1, base + 1 + cells};
      const unsigned long before = error_serial();
      drafts[k] = side_prepare(d, nums, layout, side_cells_of(k), t, &rc, kept, dummy ? nullptr : &marks,
                               print ? &ps : nullptr, dummy ? &dm : nullptr,
                               builds ? builds.get() + k * cells : nullptr);
      if (!drafts[k]) {
        note_failure(p, k, before);
        return;
      }
    }
  };
  if (!dummy && !cs.decodes) {
    pool.each(side_parts, prepare_part);
  } else {
    for (std::int64_t j = 0; j < side_parts && !first_failure(parts); ++j) prepare_part(j);
  }
  if (part *f = first_failure(parts)) {
    side_failure(*f);
    return 0;
  }
  // Which forms are drawn from identical ones, in the order of the sides.
  if (share_forms)
    for (std::int64_t k = 0; k < sides; ++k) side_share(*drafts[k], &shared);
  pool.each(side_parts, [&](std::int64_t j) noexcept {
    part &p = parts[j];
    for (std::int64_t k = part_from(sides, side_parts, j); k < part_from(sides, side_parts, j + 1); ++k) {
      const unsigned long before = error_serial();
      const std::int64_t r = side_write(*drafts[k], p.out, off, print ? p.mark_texts : nullptr);
      side_free(drafts[k]);
      drafts[k] = nullptr;
      if (r < 0) {
        note_failure(p, k, before);
        return;
      }
    }
  });
  if (part *f = first_failure(parts)) {
    side_failure(*f);
    return 0;
  }
  auto shift = [off](std::int64_t num, std::int64_t by) noexcept {
    if (off[num] >= 0) off[num] += by;
  };
  for (std::int64_t j = 0; j < side_parts; ++j) {
    const auto by = static_cast<std::int64_t>(out.len);
    for (std::int64_t k = part_from(sides, side_parts, j); k < part_from(sides, side_parts, j + 1); ++k) {
      for (std::int64_t num = side_base(k); num <= side_base(k) + cells + 1; ++num) shift(num, by);
      if (!builds) continue;
      for (std::int64_t i = 0; i < cells; ++i) {
        if (!builds.get()[k * cells + i]) continue;
        const std::int64_t page = plan.cells.get()[plan_side(plan, k).first_cell + i].page;
        shift(marks.pages[page - 1].content_form, by);
      }
    }
    pieces_append(out, parts[j].out);
  }

  if (dummy) m = dm.last_num;

  // The copied objects, side by side likewise.
  const std::int64_t first_copy = block * blocks + 1;
  const std::int64_t copy_parts = work_parts(cs.count, pool.threads());
  part_array<part> copies;
  if (!copies.make(copy_parts)) {
    set_error("out of memory");
    return 0;
  }
  pool.each(copy_parts, [&](std::int64_t j) noexcept {
    part &p = copies[j];
    for (std::int64_t k = part_from(cs.count, copy_parts, j); k < part_from(cs.count, copy_parts, j + 1); ++k) {
      const int lacks = marks_form_lacks(marks, cs.list[k]);
      mem_ptr<char> additions(lacks ? marks_form_additions(marks, lacks, t) : nullptr);
      if ((lacks && !additions) || !put_copied(d, p.out, off, cs.list[k], first_copy + k, t, additions.get())) {
        p.failed = k;
        return;
      }
    }
  });
  if (first_failure(copies)) {
    set_error("out of memory");
    return 0;
  }
  for (std::int64_t j = 0; j < copy_parts; ++j) {
    const auto by = static_cast<std::int64_t>(out.len);
    for (std::int64_t k = part_from(cs.count, copy_parts, j); k < part_from(cs.count, copy_parts, j + 1); ++k)
      shift(first_copy + k, by);
    pieces_append(out, copies[j].out);
  }

  // Text-field appearances built for the booklet (a document that leaves
  // them to the reader), for the pages that a written side draws.
  for (std::int64_t i = 0; i < marks.page_count; ++i) {
    if (plan.drawn && !plan.drawn.get()[i]) continue;
    const page_marks &pm = marks.pages[i];
    for (std::int64_t k = 0; k < pm.annot_count; ++k) {
      const annot_draw &a = pm.annots[k];
      if (!a.built || a.built_num <= 0) continue;
      std::uint64_t len = 0;
      std::uint8_t *body = marks_built_form(marks, a, t, &len);
      if (!body) {
        set_error("out of memory");
        return 0;
      }
      off[a.built_num] = static_cast<std::int64_t>(out.len);
      pieces_long(out, a.built_num);
      pieces_text(out, " 0 obj\n", 7);
      pieces_block(out, body, static_cast<std::int64_t>(len));
      pieces_text(out, "\nendobj\n", 8);
    }
  }

  for (std::int64_t k = 0; k < ro.count; ++k) {
    std::int64_t len = 0;
    std::int64_t num = 0;
    const char *text = res_objects_text(ro, k, &len, &num);
    if (num <= 0) continue;
    std::int64_t rlen = 0;
    char *r = remap_res_n(text, len, t, &rlen);
    if (!r) {
      set_error("out of memory");
      return 0;
    }
    off[num] = static_cast<std::int64_t>(out.len);
    pieces_long(out, num);
    pieces_text(out, " 0 obj\n", 7);
    pieces_block(out, reinterpret_cast<std::uint8_t *>(r), rlen);
    pieces_text(out, "\nendobj\n", 8);
  }

  for (std::int64_t num : {ps.colour_num, ps.font_num}) {
    if (num <= 0) continue;
    off[num] = static_cast<std::int64_t>(out.len);
    pieces_long(out, num);
    pieces_text(out, " 0 obj\n", 7);
    pieces_str(out, num == ps.colour_num ? kRegistrationColour : kSlugFont);
    pieces_text(out, "\nendobj\n", 8);
  }
  if (dm.font_num > 0) {
    off[dm.font_num] = static_cast<std::int64_t>(out.len);
    pieces_long(out, dm.font_num);
    pieces_text(out, " 0 obj\n", 7);
    pieces_str(out, kDrawFontDict);
    pieces_text(out, "\nendobj\n", 8);
  }
  for (std::int32_t k = 0; k < dm.guide_count; ++k) {
    const placeholder_guide &g = dm.guides[k];
    off[g.num] = static_cast<std::int64_t>(out.len);
    pieces_long(out, g.num);
    pieces_text(out, " 0 obj\n", 7);
    pieces_text(out, g.body.data, static_cast<std::int64_t>(g.body.len));
    pieces_text(out, "\nendobj\n", 8);
  }

  // auto packs the objects of a source that packs its own; for one that
  // does not, it keeps them plain unless the plain booklet would come out
  // larger than its source and the packed one does not.
  const bool automatic = o.objects == objects_mode::automatic;
  const bool packed = o.objects == objects_mode::packed || (automatic && source_has_object_streams(d));
  const std::uint64_t plain_len = plain_file_length(out.len, m);
  const bool pack_if_smaller = !packed && automatic && plain_len > static_cast<std::uint64_t>(d.len);
  // The plain pieces stay alive until the packed ones, which borrow their
  // streams, are written.
  out_pieces packed_out;
  bool write_packed = false;
  // A packed booklet starts on its way to the path while its object
  // streams are compressed; should the plain one be chosen after all, the
  // file starts again with it.
  output_file file;
  const bool opened = packed || pack_if_smaller;
  if (opened) {
    if (out.failed || out.len == 0) {
      set_error("failed to build output");
      return 0;
    }
    if (!output_open(out_path, o.reasons, file)) return 0;
    if (!pack_objects(out, off, m, packed_out, d.threads, &pool, &file)) {
      set_error("out of memory");
      return 0;
    }
    write_packed = packed || packed_out.len < plain_len;
  }
  if (write_packed) {
    if (!output_finish(file, packed_out)) return 0;
  } else {
    std::int64_t xref = static_cast<std::int64_t>(out.len);
    put_xref(out, off, m);
    pieces_str(out, "trailer\n<< /Size ");
    pieces_long(out, m + 1);
    pieces_str(out, " /Root 1 0 R >>\nstartxref ");
    pieces_long(out, xref);
    pieces_str(out, "\n%%EOF\n");

    if (out.failed || out.len == 0) {
      set_error("failed to build output");
      return 0;
    }
    if (opened) output_restart(file);
    if (!(opened ? output_finish(file, out) : output_write(out_path, out, o.reasons))) return 0;
  }
  if (report) {
    report->input_pages = n;
    report->selected_pages = plan.selected;
    report->signatures = plan.signatures;
    report->sheets = plan.sheets;
    report->output_pages = plan.side_count;
    // The longer side first, as the record has always given it.
    report->sheet_w = plan.w >= plan.h ? plan.w : plan.h;
    report->sheet_h = plan.w >= plan.h ? plan.h : plan.w;
    report->layout = plan.layout->name;
    report->finish = plan.layout->how;
    report->cells_per_side = plan.side_cells;
    report->up = plan.up;
    report->stack_repeat = plan.repeat;
    report->press_sheets = plan.press_sheets;
    report->portrait = plan.h > plan.w;
    report->signature_sheets = plan.signature_sheets;
    report->missing_objects = lost;
    report->missing_kinds = lost > 0 ? cs.missing_kinds : 0;
    clip_census(d, plan, layout, pool, &report->clipped_pages, &report->clipped_most);
  }
  clear_error();
  return 1;
}

}  // namespace sx
