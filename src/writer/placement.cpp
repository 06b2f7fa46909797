// The placement geometry of one page on its half of a sheet side.
//
// Two families of formulas live here. With the layout of the original
// functions (no margin, no gutter, fit, no creep) the placement is computed
// exactly as it always was, operation for operation, so that those
// booklets stay the same to the last bit. Every other layout goes through
// one general rule: the page's box, turned by its rotation, is scaled by
// the mode's factor and centred in its half's area, then moved toward the
// fold by the creep of its sheet.
#include "writer/placement.h"

#include <cmath>
#include <cstring>

#include "core/bounds.h"
#include "core/last_error.h"
#include "core/out_buf.h"

namespace sx {

namespace {

double min2(double a, double b) noexcept { return a < b ? a : b; }

// Boxes whose lower-left corner is the origin: the upper-right corner is
// the page's extent. These formulas fix the output of every ordinary page
// to the last bit, so they are kept exactly, operation for operation.
placement place_at_origin(const pageinfo &p, double l, double h, double x0, double y0) noexcept {
  // A cell away from the left (the right half of a saddle sheet) adds its
  // offset to the first term, before the box corner's term; a cell at the
  // edge adds nothing at all (not even 0.0, which would turn a negative
  // zero positive).
  auto first = [&](double ext, double s) {
    double v = (l - ext * s) * 0.5;
    return x0 != 0 ? v + x0 : v;
  };
  auto up = [&](double ext, double s) {
    double v = (h - ext * s) * 0.5;
    return y0 != 0 ? v + y0 : v;
  };
  placement r{};
  switch (p.rotate) {
    case 90:
      r.s = min2(l / p.ury, h / p.urx);
      r.tx = first(p.ury, r.s) + p.lly * r.s;
      r.ty = up(p.urx, r.s) - p.llx * r.s;
      break;
    case 180:
      r.s = min2(l / p.urx, h / p.ury);
      r.tx = first(p.urx, r.s) + p.llx * r.s;
      r.ty = up(p.ury, r.s) + p.lly * r.s;
      break;
    case 270:
      r.s = min2(l / p.ury, h / p.urx);
      r.tx = first(p.ury, r.s) - p.lly * r.s;
      r.ty = up(p.urx, r.s) - p.llx * r.s;
      break;
    default:
      r.s = min2(l / p.urx, h / p.ury);
      r.tx = first(p.urx, r.s) - p.llx * r.s;
      r.ty = up(p.ury, r.s) - p.lly * r.s;
      break;
  }
  return r;
}

// The rectangle that the form's /Matrix turns the box [llx lly urx ury]
// into (the matrices that undo the rotation, see the form dictionary:
// x' = a x + c y + e, y' = b x + d y + f).
rect shown_box(const pageinfo &p) noexcept {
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
  return {minx, miny, maxx - minx, maxy - miny};
}

// The scale that fits a tw x th rectangle into aw x ah. A box without area
// in one direction is fitted by the other; one with none at all is drawn
// at its own size rather than producing nan.
double fit_scale(double tw, double th, double aw, double ah) noexcept {
  double s = min2(tw > 0 ? aw / tw : INFINITY, th > 0 ? ah / th : INFINITY);
  return std::isfinite(s) ? s : 1;
}

// Any other box under the original layout: the turned box must fit the
// cell and sit in its centre.
placement place_general(const pageinfo &p, double l, double h, double x0, double y0) noexcept {
  rect b = shown_box(p);
  double s = fit_scale(b.w, b.h, l, h);
  placement r{};
  r.s = s;
  r.tx = x0 + (l - b.w * s) / 2 - b.x * s;
  r.ty = (h - b.h * s) / 2 - b.y * s;
  if (y0 != 0) r.ty = y0 + ((h - b.h * s) / 2 - b.y * s);
  return r;
}

// Turns a placement by 180 degrees about the centre of its area: the point
// that went to q goes to 2c - q.
void turn_about_area(placement &r) noexcept {
  const double cx = r.area.x + r.area.w / 2, cy = r.area.y + r.area.h / 2;
  r.tx = 2 * cx - r.tx;
  r.ty = 2 * cy - r.ty;
  r.turned = true;
}

bool is_fold(edge_kind e) noexcept { return e == edge_kind::spine || e == edge_kind::head || e == edge_kind::fold; }

// Sizes in messages: points with at most two decimals.
void points_text(char out[64], double v) noexcept {
  fmt_f(out, std::round(v * 100) / 100);
  if (!std::strchr(out, '.')) return;
  std::size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '0') out[--n] = 0;
  if (n > 0 && out[n - 1] == '.') out[--n] = 0;
}

// Placed pages may overrun their half by rounding alone; that is no reason
// to clip (nor to tell a clipped page from one that fits exactly).
constexpr double kClipSlack = 1e-6;

}  // namespace

sheet_layout layout_of(const booklet_options &o, double w, double h) noexcept {
  sheet_layout l;
  l.w = w;
  l.h = h;
  l.margin = o.margin;
  l.gutter = o.gutter;
  l.creep = o.creep;
  l.scale = o.scale;
  l.factor = o.scale_factor;
  l.bind_right = o.bind_right;
  l.duplex_long = o.duplex_long;
  l.back_x = o.back_x;
  l.back_y = o.back_y;
  l.back_scale = o.back_scale;
  back_text(l.back_text, l);
  clip_text(l.clip_text[0], half_area(l, false));
  clip_text(l.clip_text[1], half_area(l, true));
  turn_text(l.turn_text, w, h);
  return l;
}

void clip_text(char out[kLayoutTextSize], const rect &a) noexcept {
  clip_text(out, a, [](char t[64], double v) noexcept { fmt_f(t, v); });
}

void clip_text(char out[kLayoutTextSize], const rect &a, void (*number)(char[64], double) noexcept) noexcept {
  const double v[4] = {a.x, a.y, a.w, a.h};
  std::size_t n = 0;
  for (double x : v) {
    char t[64];
    number(t, x);
    std::size_t k = std::strlen(t);
    std::memcpy(out + n, t, k);
    out[n + k] = ' ';
    n += k + 1;
  }
  std::memcpy(out + n, "re W n ", 8);
}

void turn_text(char out[kLayoutTextSize], double w, double h) noexcept {
  char fw[64], fh[64];
  fmt_f(fw, w);
  fmt_f(fh, h);
  std::size_t n = 0;
  for (const char *piece : {"-1 0 0 -1 ", static_cast<const char *>(fw), " ", static_cast<const char *>(fh), " cm\n"}) {
    std::size_t k = std::strlen(piece);
    std::memcpy(out + n, piece, k);
    n += k;
  }
  out[n] = 0;
}

void back_matrix(const sheet_layout &l, double m[3]) noexcept {
  // About the centre: x' = f x + (1 - f) w / 2 + back_x, and so for y.
  const double f = l.back_scale;
  m[0] = f;
  m[1] = (1 - f) * l.w * 0.5 + l.back_x;
  m[2] = (1 - f) * l.h * 0.5 + l.back_y;
}

bool back_corrected(const sheet_layout &l) noexcept {
  return l.back_x != 0 || l.back_y != 0 || l.back_scale != 1;
}

void back_text(char out[kLayoutTextSize], const sheet_layout &l) noexcept {
  out[0] = 0;
  if (!back_corrected(l)) return;
  double v[3];
  back_matrix(l, v);
  char t[3][64];
  for (int i = 0; i < 3; ++i) {
    fmt_f(t[i], v[i]);
    // A correction that cancels out to a negative zero reads as 0.
    if (std::strcmp(t[i], "-0.0000") == 0) std::strcpy(t[i], "0");
  }
  std::size_t n = 0;
  for (const char *piece : {static_cast<const char *>(t[0]), " 0 0 ", static_cast<const char *>(t[0]), " ",
                            static_cast<const char *>(t[1]), " ", static_cast<const char *>(t[2]), " cm\n"}) {
    std::size_t k = std::strlen(piece);
    std::memcpy(out + n, piece, k);
    n += k;
  }
  out[n] = 0;
}

const char *back_prefix(const sheet_layout &l, bool turned, char own[2 * kLayoutTextSize]) noexcept {
  const bool correct = back_corrected(l);
  if (!correct && !turned) return "";
  if (!turned && *l.back_text) return l.back_text;
  if (!correct && *l.turn_text) return l.turn_text;
  // Both, or a layout filled in by hand: joined here.
  std::size_t n = 0;
  own[0] = 0;
  if (correct) {
    back_text(own, l);
    n = std::strlen(own);
  }
  if (turned) turn_text(own + n, l.w, l.h);
  return own;
}

int layout_check(const sheet_layout &l) noexcept {
  cell_place halves[2];
  saddle_places(l, halves);
  return layout_check(l, halves, 2);
}

int layout_check(const sheet_layout &l, const cell_place *places, std::int32_t count) noexcept {
  char sw[64], sh[64], v[64];
  points_text(sw, l.w);
  points_text(sh, l.h);
  // The smallest cell decides.
  rect a{0, 0, INFINITY, INFINITY}, box{0, 0, INFINITY, INFINITY};
  for (std::int32_t i = 0; i < count; ++i) {
    if (!(places[i].box.w >= box.w)) box.w = places[i].box.w;
    if (!(places[i].box.h >= box.h)) box.h = places[i].box.h;
  }
  if (!(box.w >= kMinHalfSize) || !(box.h >= kMinHalfSize)) {
    char cw[64], ch[64];
    points_text(cw, box.w);
    points_text(ch, box.h);
    set_error("bad value for option 'sheet': the %s x %s pt sheet leaves cells of %s x %s pt, too small for a page",
              sw, sh, cw, ch);
    return 0;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    rect c = cell_area(l, places[i]);
    if (!(c.w >= a.w)) a.w = c.w;
    if (!(c.h >= a.h)) a.h = c.h;
  }
  if (!(a.h >= kMinHalfSize)) {
    points_text(v, l.margin);
    set_error("bad value for option 'margin': %s pt leaves no room on the %s x %s pt sheet", v, sw, sh);
    return 0;
  }
  if (!(a.w >= kMinHalfSize)) {
    char m[64];
    points_text(v, l.gutter);
    points_text(m, l.margin);
    set_error("bad value for option 'gutter': %s pt leaves no room on the %s x %s pt sheet with margin %s pt",
              v, sw, sh, m);
    return 0;
  }
  if (l.creep > 0 && !(l.creep < a.w)) {
    char hw[64];
    points_text(v, l.creep);
    points_text(hw, a.w);
    set_error("bad value for option 'creep': %s pt pushes pages past the fold (a half is %s pt wide)", v, hw);
    return 0;
  }
  return 1;
}

rect cell_area(const sheet_layout &l, const cell_place &p) noexcept {
  // The insets are summed by kind, gutter first, so that a saddle sheet's
  // halves come out exactly as half_area computes them.
  const double inner = l.gutter * 0.5;
  auto inset = [&](int e) noexcept { return is_fold(p.edge[e]) ? inner : l.margin; };
  double gx = 0, mx = 0, gy = 0, my = 0;
  for (int e : {kEdgeLeft, kEdgeRight}) (is_fold(p.edge[e]) ? gx : mx) += inset(e);
  for (int e : {kEdgeBottom, kEdgeTop}) (is_fold(p.edge[e]) ? gy : my) += inset(e);
  rect a;
  a.x = p.box.x + inset(kEdgeLeft);
  a.y = p.box.y + inset(kEdgeBottom);
  a.w = p.box.w - gx - mx;
  a.h = p.box.h - gy - my;
  return a;
}

void saddle_places(const sheet_layout &l, cell_place out[2]) noexcept {
  for (int i = 0; i < 2; ++i) {
    cell_place &p = out[i];
    p = cell_place{};
    p.col = i;
    p.box = {l.w * i / 2, 0, l.w / 2, l.h};
    p.edge[kEdgeLeft] = i ? edge_kind::spine : edge_kind::sheet;
    p.edge[kEdgeRight] = i ? edge_kind::sheet : edge_kind::spine;
    p.edge[kEdgeTop] = p.edge[kEdgeBottom] = edge_kind::sheet;
    p.neighbour[i ? kEdgeLeft : kEdgeRight] = 1 - i;
  }
}

rect half_area(const sheet_layout &l, bool right) noexcept {
  double half = l.w * 0.5, inner = l.gutter * 0.5;
  rect a;
  a.x = right ? half + inner : l.margin;
  a.w = half - inner - l.margin;
  a.y = l.margin;
  a.h = l.h - 2 * l.margin;
  return a;
}

double creep_shift(const sheet_layout &l, const side_facts &f) noexcept {
  return creep_shift(l, f.sheet, f.sheets);
}

double creep_shift(const sheet_layout &l, std::int64_t depth, std::int64_t depth_of) noexcept {
  if (!(l.creep > 0) || depth_of <= 1 || depth <= 0) return 0;
  std::int64_t k = depth < depth_of ? depth : depth_of - 1;
  return l.creep * static_cast<double>(k) / static_cast<double>(depth_of - 1);
}

rect placed_rect(const pageinfo &p, const placement &pl) noexcept {
  const rect b = shown_box(p);
  if (pl.turned) return {pl.tx - (b.x + b.w) * pl.s, pl.ty - (b.y + b.h) * pl.s, b.w * pl.s, b.h * pl.s};
  return {pl.tx + b.x * pl.s, pl.ty + b.y * pl.s, b.w * pl.s, b.h * pl.s};
}

placement place_page(const pageinfo &p, const sheet_layout &l, bool right, double shift) noexcept {
  cell_place halves[2];
  saddle_places(l, halves);
  return place_in_cell(p, l, halves[right ? 1 : 0], false, shift);
}

rect placed_box(const pageinfo &p, const placement &pl) noexcept {
  placement written = pl;
  written.s = fmt_value(pl.s);
  written.tx = fmt_value(pl.tx);
  written.ty = fmt_value(pl.ty);
  return placed_rect(p, written);
}

placement place_in_cell(const pageinfo &p, const sheet_layout &l, const cell_place &place, bool turned,
                        double shift) noexcept {
  rect area = cell_area(l, place);
  // Toward the spine: rightwards in a cell whose spine is its right edge,
  // leftwards in one whose spine is its left edge. A turned page is placed
  // in its own frame first, where left and right are the other way round.
  double toward = place.edge[kEdgeRight] == edge_kind::spine ? 1 : place.edge[kEdgeLeft] == edge_kind::spine ? -1 : 0;
  if (turned) toward = -toward;
  placement r;
  if (l.margin == 0 && l.gutter == 0 && l.scale == scale_mode::fit && shift == 0) {
    const rect &b = place.box;
    r = (p.llx == 0 && p.lly == 0) ? place_at_origin(p, b.w, b.h, b.x, b.y) : place_general(p, b.w, b.h, b.x, b.y);
    r.area = area;
  } else {
    rect b = shown_box(p);
    double s = 1;
    switch (l.scale) {
      case scale_mode::fit:
        s = fit_scale(b.w, b.h, area.w, area.h);
        break;
      case scale_mode::shrink:
        s = min2(fit_scale(b.w, b.h, area.w, area.h), 1);
        break;
      case scale_mode::none:
        s = 1;
        break;
      case scale_mode::factor:
        s = l.factor;
        break;
    }
    double dx = toward > 0 ? shift : toward < 0 ? -shift : 0;
    double x0 = area.x + (area.w - b.w * s) / 2 + dx;
    double y0 = area.y + (area.h - b.h * s) / 2;
    r.s = s;
    r.tx = x0 - b.x * s;
    r.ty = y0 - b.y * s;
    r.area = area;
    r.clip = x0 < area.x - kClipSlack || y0 < area.y - kClipSlack ||
             x0 + b.w * s > area.x + area.w + kClipSlack || y0 + b.h * s > area.y + area.h + kClipSlack;
  }
  if (turned) turn_about_area(r);
  return r;
}

}  // namespace sx
