// Printable annotations, page groups and optional-content properties: the
// parts of a document that change what a printed page shows although they
// are not in the page's content stream.
//
// An annotation prints as a viewer prints it (PDF 1.7 section 12.5.5): its
// appearance form's /BBox, transformed by the form's /Matrix, is fitted
// onto the annotation's /Rect, and the form is drawn there in the page's
// default space.
#include "reader/annotations.h"

#include <cstring>

#include "reader/syntax.h"

namespace sx {

namespace {

// Longest appearance state name looked up in /N (names of real forms are
// a few bytes; a longer one cannot name a state we could find).
constexpr std::int64_t kMaxStateName = 127;

bool is_dict(const value &v) noexcept { return v.is(value_kind::dict); }

// The standard annotation types: the Invisible flag only hides the others.
bool standard_subtype(const value &s) noexcept {
  static const char *const kTypes[] = {
      "Text",      "Link",      "FreeText",       "Line",     "Square",    "Circle", "Polygon",
      "PolyLine",  "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",  "Caret",
      "Ink",       "Popup",     "FileAttachment", "Sound",    "Movie",     "Widget", "Screen",
      "PrinterMark", "TrapNet", "Watermark",      "3D",       "Redact",    "RichMedia", "Projection"};
  for (const char *t : kTypes)
    if (value_name_is(s, t)) return true;
  return false;
}

void normalise(double r[4]) noexcept {
  if (r[0] > r[2]) {
    double x = r[0];
    r[0] = r[2];
    r[2] = x;
  }
  if (r[1] > r[3]) {
    double y = r[1];
    r[1] = r[3];
    r[3] = y;
  }
}

// v (resolved) is an array of exactly n numbers (n at most 8).
bool numbers(const doc &d, const value &v, double *out, int n) noexcept {
  value a = resolve(d, v);
  if (!a.is(value_kind::array) || n > 8) return false;
  std::int64_t pos = 0;
  int got = 0;
  value el;
  while (array_next(a, &pos, &el)) {
    if (got == n) return false;
    if (!value_real(resolve(d, el), &out[got])) return false;
    got++;
  }
  return got == n;
}

// The appearance form an annotation shows in print: /AP /N itself when it
// is a stream, else the entry of /N that /AS names. 0 when there is none.
std::int64_t normal_appearance(const doc &d, const value &annot) noexcept {
  value ap = dict_lookup(d, annot, "AP");
  if (!is_dict(ap)) return 0;
  value n_raw = dict_get(ap, "N");
  if (n_raw.is(value_kind::ref)) {
    const obj_entry *e = n_raw.ref_num > 0 ? doc_find(d, n_raw.ref_num) : nullptr;
    if (e && e->has_stream) return n_raw.ref_num;
  }
  value states = resolve(d, n_raw);
  if (!is_dict(states)) return 0;
  value as = dict_lookup(d, annot, "AS");
  if (!as.is(value_kind::name) || as.end - as.start - 1 > kMaxStateName || as.end - as.start < 2) return 0;
  char name[kMaxStateName + 1];
  auto n = static_cast<std::size_t>(as.end - as.start - 1);
  std::memcpy(name, as.text + as.start + 1, n);
  name[n] = 0;
  value s = dict_get(states, name);
  if (!s.is(value_kind::ref) || s.ref_num <= 0) return 0;
  const obj_entry *e = doc_find(d, s.ref_num);
  return e && e->has_stream ? s.ref_num : 0;
}

// The matrix that fits the form's transformed box onto rect; false when
// either has no area (nothing would be seen).
bool fit_matrix(const double bbox_in[4], const double fm[6], const double rect_in[4], double out[6]) noexcept {
  double b[4] = {bbox_in[0], bbox_in[1], bbox_in[2], bbox_in[3]};
  double r[4] = {rect_in[0], rect_in[1], rect_in[2], rect_in[3]};
  normalise(b);
  normalise(r);
  const double xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (int i = 0; i < 4; i++) {
    double x = xs[i & 1], y = ys[i >> 1];
    double X = fm[0] * x + fm[2] * y + fm[4];
    double Y = fm[1] * x + fm[3] * y + fm[5];
    if (i == 0 || X < minx) minx = X;
    if (i == 0 || X > maxx) maxx = X;
    if (i == 0 || Y < miny) miny = Y;
    if (i == 0 || Y > maxy) maxy = Y;
  }
  double tw = maxx - minx, th = maxy - miny;
  double rw = r[2] - r[0], rh = r[3] - r[1];
  // Comparisons written so that nan fails them too.
  if (!(tw > 0) || !(th > 0) || !(rw > 0) || !(rh > 0)) return false;
  double sx = rw / tw, sy = rh / th;
  out[0] = sx;
  out[1] = 0;
  out[2] = 0;
  out[3] = sy;
  out[4] = r[0] - minx * sx;
  out[5] = r[1] - miny * sy;
  for (int i = 0; i < 6; i++)
    if (!(out[i] - out[i] == 0)) return false;  // infinite or nan
  return true;
}

// m followed by a turn of the page's space by rotate degrees
// counterclockwise about (px, py): what a reader does to a NoRotate
// annotation on a page it shows turned clockwise by rotate.
void turn_about(double m[6], std::int64_t rotate, double px, double py) noexcept {
  double ra = 1, rb = 0;  // cos, sin
  switch (rotate) {
    case 90:
      ra = 0, rb = 1;
      break;
    case 180:
      ra = -1, rb = 0;
      break;
    case 270:
      ra = 0, rb = -1;
      break;
    default:
      return;
  }
  const double rc = -rb, rd = ra;
  const double a = m[0] * ra + m[1] * rc, b = m[0] * rb + m[1] * rd;
  const double c = m[2] * ra + m[3] * rc, d = m[2] * rb + m[3] * rd;
  const double e = (m[4] - px) * ra + (m[5] - py) * rc + px;
  const double f = (m[4] - px) * rb + (m[5] - py) * rd + py;
  m[0] = a, m[1] = b, m[2] = c, m[3] = d, m[4] = e, m[5] = f;
}

// A field key, from the widget or the fields above it (/Parent), at most
// kMaxFieldDepth steps up.
constexpr int kMaxFieldDepth = 16;
value field_key(const doc &d, const value &annot, const char *name) noexcept {
  value cur = annot;
  for (int i = 0; i < kMaxFieldDepth && is_dict(cur); i++) {
    value v = dict_lookup(d, cur, name);
    if (v.present()) return v;
    cur = dict_lookup(d, cur, "Parent");
  }
  return value{};
}

// A text field with a value that is not empty, whose appearance the reader
// is asked to build.
bool build_text_field(const doc &d, const value &annot, const field_build *fb, const double rect[4],
                      annot_draw *out) noexcept {
  if (!fb || !fb->need || !value_name_is(dict_lookup(d, annot, "Subtype"), "Widget")) return false;
  if (!value_name_is(field_key(d, annot, "FT"), "Tx")) return false;
  value v = field_key(d, annot, "V");
  if (!v.is(value_kind::string) || v.end - v.start <= 2) return false;
  value da = field_key(d, annot, "DA");
  if (!da.is(value_kind::string)) da = fb->da;
  if (!da.is(value_kind::string)) return false;
  double r[4] = {rect[0], rect[1], rect[2], rect[3]};
  normalise(r);
  if (!(r[2] - r[0] > 0) || !(r[3] - r[1] > 0)) return false;
  out->built = true;
  out->form_num = 0;
  out->field_value = v;
  out->field_da = da;
  out->w = r[2] - r[0];
  out->h = r[3] - r[1];
  out->m[0] = 1, out->m[1] = 0, out->m[2] = 0, out->m[3] = 1, out->m[4] = r[0], out->m[5] = r[1];
  return true;
}

// The print of one annotation dictionary, if it prints.
bool printed(const doc &d, const value &annot, std::int64_t rotate, const field_build *fb,
             annot_draw *out) noexcept {
  if (!is_dict(annot)) return false;
  value sub = dict_lookup(d, annot, "Subtype");
  if (value_name_is(sub, "Link")) return false;
  std::int64_t flags = 0;
  if (!value_int(dict_lookup(d, annot, "F"), &flags)) return false;  // no /F: flags 0, no print flag
  if (!(flags & kAnnotPrint) || (flags & kAnnotHidden)) return false;
  if ((flags & kAnnotInvisible) && !standard_subtype(sub)) return false;
  double rect[4];
  if (!numbers(d, dict_get(annot, "Rect"), rect, 4)) return false;
  if (build_text_field(d, annot, fb, rect, out)) return true;
  std::int64_t form = normal_appearance(d, annot);
  if (form == 0) return false;
  const obj_entry *fe = doc_find(d, form);
  if (!fe) return false;
  value fd = obj_dict(d, *fe);
  double bbox[4];
  if (!numbers(d, dict_get(fd, "BBox"), bbox, 4)) return false;
  double fm[6] = {1, 0, 0, 1, 0, 0};
  value mv = dict_get(fd, "Matrix");
  if (mv.present() && !numbers(d, mv, fm, 6)) return false;
  out->form_num = form;
  if (!fit_matrix(bbox, fm, rect, out->m)) return false;
  if (flags & kAnnotNoRotate) {
    // The rectangle's upper-left corner stays where it is.
    double left = rect[0] < rect[2] ? rect[0] : rect[2];
    double top = rect[1] > rect[3] ? rect[1] : rect[3];
    turn_about(out->m, rotate, left, top);
  }
  return true;
}

// Whether the /Annots element el may print, told from its own /Subtype
// and /F alone in one walk over its keys: false only where printed() would
// say no. Most annotations of a document are links or carry no print flag;
// this spares them the reading of the whole object (resolve() finds the end
// of the dictionary, a walk over every nested value) and the later walks.
bool may_print(const doc &d, const value &el) noexcept {
  value annot = el;
  if (el.is(value_kind::ref)) {
    const obj_entry *e = el.ref_num > 0 ? doc_find(d, el.ref_num) : nullptr;
    if (!e) return false;  // resolves to null
    // The dictionary of an object with a stream or without an end, or
    // anything but a dictionary, is left to the full reading (their
    // regions differ from the object's value).
    if (!e->in_objstm && (e->stream_pos > 0 || e->endobj_pos <= e->hdr_pos)) return true;
    annot = obj_dict(d, *e);
    if (!is_dict(annot)) return true;
  }
  if (!is_dict(annot)) return false;
  // Without flags of its own an annotation never prints. Most links have
  // none, and one quick search of its bytes says so without a walk.
  if (!dict_may_have(annot, "F")) return false;
  // A link is told by its /Subtype alone, which dictionaries mostly give
  // near their start, while a link rarely has an /F: looked for together,
  // the walk would go through the whole dictionary of every link.
  value sub = resolve(d, dict_get(annot, "Subtype"));
  if (value_name_is(sub, "Link")) return false;
  std::int64_t flags = 0;
  if (!value_int(resolve(d, dict_get(annot, "F")), &flags)) return false;
  if (!(flags & kAnnotPrint) || (flags & kAnnotHidden)) return false;
  if ((flags & kAnnotInvisible) && !standard_subtype(sub)) return false;
  return true;
}

}  // namespace

std::int64_t page_printed_annots(const doc &d, const obj_entry &e, std::int64_t rotate, annot_draw *out,
                                 std::int64_t cap, const field_build *fb) noexcept {
  value page = obj_dict(d, e);
  if (!is_dict(page)) return 0;
  return annots_printed(d, dict_get(page, "Annots"), rotate, out, cap, fb);
}

std::int64_t annots_printed(const doc &d, const value &annots_raw, std::int64_t rotate, annot_draw *out,
                            std::int64_t cap, const field_build *fb) noexcept {
  value annots = resolve(d, annots_raw);
  if (!annots.is(value_kind::array)) return 0;
  std::int64_t count = 0;
  std::int64_t pos = 0;
  value el;
  while (array_next(annots, &pos, &el)) {
    if (!may_print(d, el)) continue;
    annot_draw a;
    if (!printed(d, resolve(d, el), rotate, fb, &a)) continue;
    if (count < cap) out[count] = a;
    count++;
  }
  return count;
}

value page_group(const doc &d, const obj_entry &e) noexcept {
  value page = obj_dict(d, e);
  if (!is_dict(page)) return value{};
  value raw = dict_get(page, "Group");
  value g = resolve(d, raw);
  if (!is_dict(g) || !value_name_is(dict_lookup(d, g, "S"), "Transparency")) return value{};
  return raw;
}

field_build catalog_field_build(const doc &d, std::int64_t catalog_num) noexcept {
  field_build fb;
  const obj_entry *e = catalog_num > 0 ? doc_find(d, catalog_num) : nullptr;
  if (!e) return fb;
  value form = dict_lookup(d, obj_dict(d, *e), "AcroForm");
  if (!is_dict(form)) return fb;
  value need = dict_lookup(d, form, "NeedAppearances");
  fb.need = need.present() && need.end - need.start == 4 && std::memcmp(need.text + need.start, "true", 4) == 0;
  fb.da = dict_lookup(d, form, "DA");
  return fb;
}

value catalog_form_resources(const doc &d, std::int64_t catalog_num) noexcept {
  const obj_entry *e = catalog_num > 0 ? doc_find(d, catalog_num) : nullptr;
  if (!e) return value{};
  value form = dict_lookup(d, obj_dict(d, *e), "AcroForm");
  if (!is_dict(form)) return value{};
  value raw = dict_get(form, "DR");
  if (!is_dict(resolve(d, raw))) return value{};
  return raw;
}

value catalog_oc_properties(const doc &d, std::int64_t catalog_num) noexcept {
  const obj_entry *e = catalog_num > 0 ? doc_find(d, catalog_num) : nullptr;
  if (!e) return value{};
  value cat = obj_dict(d, *e);
  if (!is_dict(cat)) return value{};
  value raw = dict_get(cat, "OCProperties");
  if (!is_dict(resolve(d, raw))) return value{};
  return raw;
}

}  // namespace sx
