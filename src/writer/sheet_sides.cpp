// One sheet side: its page object, the forms of the pages placed on it and
// the content stream that scales each form into its half of the sheet.
#include "writer/sheet_sides.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "writer/page_forms.h"
#include "writer/shared_forms.h"
#include "reader/page_tree.h"

namespace sx {

namespace {

struct placement {
  double s, tx, ty;
};

double min2(double a, double b) noexcept { return a < b ? a : b; }

// Boxes whose lower-left corner is the origin: the upper-right corner is
// the page's extent. These formulas fix the output of every ordinary page
// to the last bit, so they are kept exactly, operation for operation.
placement place_at_origin(const pageinfo &p, double l, double h, bool right) noexcept {
  // The right half adds l to the first term, before the box corner's
  // term; the left half adds nothing at all (not even 0.0, which would turn
  // a negative zero positive).
  auto first = [&](double ext, double s) {
    double v = (l - ext * s) * 0.5;
    return right ? v + l : v;
  };
  placement r{};
  switch (p.rotate) {
    case 90:
      r.s = min2(l / p.ury, h / p.urx);
      r.tx = first(p.ury, r.s) + p.lly * r.s;
      r.ty = (h - p.urx * r.s) * 0.5 - p.llx * r.s;
      break;
    case 180:
      r.s = min2(l / p.urx, h / p.ury);
      r.tx = first(p.urx, r.s) + p.llx * r.s;
      r.ty = (h - p.ury * r.s) * 0.5 + p.lly * r.s;
      break;
    case 270:
      r.s = min2(l / p.ury, h / p.urx);
      r.tx = first(p.ury, r.s) - p.lly * r.s;
      r.ty = (h - p.urx * r.s) * 0.5 - p.llx * r.s;
      break;
    default:
      r.s = min2(l / p.urx, h / p.ury);
      r.tx = first(p.urx, r.s) - p.llx * r.s;
      r.ty = (h - p.ury * r.s) * 0.5 - p.lly * r.s;
      break;
  }
  return r;
}

// Any other box: the form's /Matrix turns the box [llx lly urx ury] into
// another rectangle; that rectangle is what must fit the half and sit in
// its centre.
placement place_general(const pageinfo &p, double l, double h, bool right) noexcept {
  // The form matrices [a b c d e f] that undo the rotation (see the form
  // dictionary): x' = a x + c y + e, y' = b x + d y + f.
  double a = 1, b = 0, c = 0, dd = 1, e = 0, f = 0;
  switch (p.rotate) {
    case 90:
      a = 0, b = -1, c = 1, dd = 0, e = 0, f = p.urx;
      break;
    case 180:
      a = -1, b = 0, c = 0, dd = -1, e = p.urx, f = p.ury;
      break;
    case 270:
      a = 0, b = 1, c = -1, dd = 0, e = p.ury, f = 0;
      break;
    default:
      break;
  }
  const double xs[2] = {p.llx, p.urx}, ys[2] = {p.lly, p.ury};
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (int i = 0; i < 4; ++i) {
    double x = xs[i & 1], y = ys[i >> 1];
    double X = a * x + c * y + e, Y = b * x + dd * y + f;
    if (i == 0 || X < minx) minx = X;
    if (i == 0 || X > maxx) maxx = X;
    if (i == 0 || Y < miny) miny = Y;
    if (i == 0 || Y > maxy) maxy = Y;
  }
  double tw = maxx - minx, th = maxy - miny;
  // A box without area in one direction is fitted by the other; one with
  // none at all is drawn at its own size rather than producing nan.
  double s = min2(tw > 0 ? l / tw : INFINITY, th > 0 ? h / th : INFINITY);
  if (!std::isfinite(s)) s = 1;
  placement r{};
  r.s = s;
  r.tx = (right ? l : 0.0) + (l - tw * s) / 2 - minx * s;
  r.ty = (h - th * s) / 2 - miny * s;
  return r;
}

placement place(const pageinfo &p, double w, double h, bool right) noexcept {
  double l = w * 0.5;
  if (p.llx == 0 && p.lly == 0) return place_at_origin(p, l, h, right);
  return place_general(p, l, h, right);
}

// A page prepared for one half: its own copy of the page record with the
// effective rotation, and the form built for it.
struct half {
  pageinfo pi{};
  form_parts form;
  std::int64_t num = 0;  // the form's output number
  bool write = true;     // false when an earlier form is drawn instead
};

bool prepare(const doc &d, std::int64_t page, const renum_table &t, resources_cache *cache, bool kept,
             half &out) noexcept {
  if (page > d.pages.count) return false;
  const pageinfo &src = d.pages.items[page - 1];
  const obj_entry *e = doc_find(d, src.obj_num);
  if (!e) return false;
  out.pi = src;
  std::int64_t own = obj_rotate_own(d, *e);
  std::int64_t r = own >= 0 ? own : src.inherited_rotate;
  out.pi.rotate = ((r % 360) + 360) % 360;
  return build_form_parts(d, *e, out.pi, t, page, cache, kept, out.form);
}

// Draws an identical form written before instead of this one, or lists
// this one for the pages that follow.
// Once the output has failed its blocks are gone, and with them the bytes
// that listed forms point at.
bool share(form_share *s, const out_pieces &out, half &h) noexcept {
  if (!s || out.failed) return true;
  std::int64_t earlier = share_find(*s, h.form);
  if (earlier > 0) {
    h.num = earlier;
    h.write = false;
    return true;
  }
  return share_add(*s, h.form, h.num);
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

void put_form(out_pieces &out, std::int64_t *offsets, half &h) noexcept {
  if (!h.write) return;
  put_obj(out, offsets, h.num);
  pieces_block(out, h.form.head.release(), static_cast<std::int64_t>(h.form.head_len));
  stream_bytes &c = h.form.content;
  if (c.owned) {
    // Stable: a later page may find this form by comparing its bytes.
    pieces_block(out, const_cast<std::uint8_t *>(c.data), c.len, true);
    c.owned = 0;
  } else {
    pieces_slice(out, c.data, c.len);
  }
  pieces_text(out, "\nendstream\nendobj\n", 18);
}

}  // namespace

void place_form(buf &content, const char *name, double s, double tx, double ty) noexcept {
  char fs[64], ftx[64], fty[64];
  fmt_f(fs, s);
  fmt_f(ftx, tx);
  fmt_f(fty, ty);
  buf_bytes(content, "q ", 2);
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

std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const side_numbers &nums,
                       double w, double h, std::int64_t left_page, std::int64_t right_page,
                       const renum_table &t, resources_cache *cache, bool kept, form_share *shared) noexcept {
  // Everything that can fail happens before the first byte goes out, so a
  // failed side leaves the output as it was.
  bool has_left = left_page > 0, has_right = right_page > 0;
  half left, right;
  left.num = nums.left_form;
  right.num = nums.right_form;
  if (has_left && !prepare(d, left_page, t, cache, kept, left)) return -1;
  if (has_right && !prepare(d, right_page, t, cache, kept, right)) return -1;
  if (has_left && !share(shared, out, left)) return -1;
  if (has_right && !share(shared, out, right)) return -1;

  buf content;
  if (has_left) {
    placement p = place(left.pi, w, h, false);
    place_form(content, "FmL", p.s, p.tx, p.ty);
  }
  if (has_right) {
    placement p = place(right.pi, w, h, true);
    place_form(content, "FmR", p.s, p.tx, p.ty);
  }
  if (!has_left && !has_right) buf_bytes(content, "% blank sheet\n", 14);
  if (!content.data) return -1;

  char fw[64], fh[64];
  fmt_f(fw, w);
  fmt_f(fh, h);
  put_obj(out, offsets, nums.page);
  pieces_str(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
  pieces_str(out, fw);
  pieces_text(out, " ", 1);
  pieces_str(out, fh);
  pieces_str(out, "] /Contents ");
  put_ref(out, nums.content);
  pieces_str(out, " /Resources << /XObject << ");
  if (has_left) {
    pieces_text(out, "/FmL ", 5);
    put_ref(out, left.num);
  }
  if (has_right) {
    pieces_text(out, "/FmR ", 5);
    put_ref(out, right.num);
  }
  pieces_str(out, ">> >> >>\nendobj\n");

  if (has_left) put_form(out, offsets, left);
  if (has_right) put_form(out, offsets, right);

  put_obj(out, offsets, nums.content);
  pieces_str(out, "<< /Length ");
  pieces_long(out, static_cast<std::int64_t>(content.len));
  pieces_str(out, " >>\nstream\n");
  pieces_text(out, content.data, static_cast<std::int64_t>(content.len));
  pieces_str(out, "endstream\nendobj\n");
  return nums.page;
}

std::int64_t emit_side(const doc &d, buf &out, std::int64_t *offsets, const side_numbers &nums, double w,
                       double h, std::int64_t left_page, std::int64_t right_page, const renum_table &t,
                       resources_cache *cache) noexcept {
  out_pieces p;
  p.len = out.len;
  std::int64_t r = emit_side(d, p, offsets, nums, w, h, left_page, right_page, t, cache);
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

}  // namespace sx
