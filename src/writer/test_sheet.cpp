// The duplex test sheet.
//
// The back is drawn in the frame every booklet back is drawn in (the back
// as it lies once the sheet is turned over about its vertical axis, so
// the point behind the front's (x, y) is its (w - x, y)), and then gets
// exactly what a booklet's back gets: the back correction and, for the
// long edge, the turn (back_prefix; the sheet lies landscape, so the long edge is the one that turns it). Printed with the options of a
// booklet, the sheet thus shows that booklet's registration.
#include "writer/test_sheet.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/last_error.h"
#include "core/out_buf.h"
#include "core/out_pieces.h"
#include "writer/drawing.h"
#include "writer/output_file.h"
#include "writer/placement.h"

namespace sx {

namespace {

constexpr double kMm = 72.0 / 25.4;
// A4 landscape: the sheet when none is named.
constexpr double kDefaultW = 841.89, kDefaultH = 595.28;
constexpr double kArm = 12 * kMm;     // a crosshair's arms reach this far
constexpr double kRuler = 10 * kMm;   // and carry millimetre ticks this far
constexpr double kHairline = 0.25;

// Text of a length in millimetres, two decimals at most.
void mm_text(char out[64], double points) noexcept {
  fmt_f(out, std::round(points / kMm * 100) / 100);
  if (std::strcmp(out, "-0.0000") == 0) std::strcpy(out, "0");
  if (!std::strchr(out, '.')) return;
  std::size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '0') out[--n] = 0;
  if (n > 0 && out[n - 1] == '.') out[--n] = 0;
}

// A line of text put together from pieces, cut at its capacity.
struct line {
  char text[512] = {};
  std::size_t n = 0;
  line &operator<<(const char *s) noexcept {
    std::size_t k = std::strlen(s);
    if (k > sizeof text - 1 - n) k = sizeof text - 1 - n;
    std::memcpy(text + n, s, k);
    n += k;
    text[n] = 0;
    return *this;
  }
};

// The size at which s fits width, at most size.
double fitted(const char *s, double size, double width) noexcept {
  double w = text_width(s, 1);
  return w > 0 && w * size > width ? width / w : size;
}

// One crosshair: a circle, two arms and a millimetre tick on each arm
// every millimetre out to kRuler (longer at 5 and 10).
void draw_cross(buf &c, double x, double y) noexcept {
  draw_circle(c, x, y, 2 * kMm);
  draw_line(c, x - kArm, y, x + kArm, y);
  draw_line(c, x, y - kArm, x, y + kArm);
  for (int k = -10; k <= 10; ++k) {
    if (k == 0) continue;
    const double len = (k % 10 == 0 ? 2.5 : k % 5 == 0 ? 1.8 : 1.0) * kMm;
    const double at = k * kMm;
    draw_line(c, x + at, y, x + at, y + len);
    draw_line(c, x, y + at, x + len, y + at);
  }
}

// Everything of one side, in its own frame; back: the back (the marks at
// the points behind the front's).
void draw_side(buf &c, double w, double h, bool back, const booklet_options &o) noexcept {
  test_cross cross[kTestCrosses];
  test_crosses(w, h, cross);
  draw_style(c, kHairline, 0);
  for (const test_cross &x : cross) draw_cross(c, back ? w - x.x : x.x, x.y);

  // The head: an arrow up to it, the title above.
  const double inset = cross[1].x;  // the corner crosses' inset
  const double room = w - 2 * (inset + kArm + 3 * kMm);
  const double tip = h - 14 * kMm;
  draw_style(c, 0.75, 0);
  draw_arrow(c, w / 2, tip, 0, 1, 15 * kMm);
  draw_text(c, w / 2 + 3 * kMm, tip - 9 * kMm, 9, "head", text_align::left);

  char sw[64], sh[64];
  mm_text(sw, w);
  mm_text(sh, h);
  line title;
  title << (back ? "BACK" : "FRONT") << " - duplex test sheet, " << sw << " x " << sh
        << " mm, printed on both sides flipping on the " << (o.duplex_long ? "long" : "short") << " edge";
  draw_text(c, w / 2, h - 8 * kMm, fitted(title.text, 12, room), title.text, text_align::centre);

  line lines[4];
  int count = 0;
  const bool corrected = o.back_x != 0 || o.back_y != 0 || o.back_scale != 1;
  if (!back) {
    char d[64];
    mm_text(d, cross[2].x - cross[1].x);
    lines[count++] << "Hold the printed sheet against light, this side towards you, and read on these rulers "
                      "(a tick a millimetre) where the crosses of the back lie.";
    // Seen from the front, a back moved by (X, Y) in its own axes moves
    // by (-X, Y) for the short edge, (X, -Y) for the long one.
    line &say = lines[count++];
    say << "If they lie R mm to the right and U mm up of these (left or down: negative), print with back-offset "
        << (o.duplex_long ? "-Rmm,Umm" : "Rmm,-Umm") << (corrected ? " added to this sheet's" : "") << ".";
    lines[count++] << "If the back's corner crosses lie d mm farther apart from left to right than these (" << d
                   << " mm), add back-scale 1 - d/" << d << ".";
  } else {
    lines[count++] << "Read the offset from the front: hold the sheet against light with the front towards you.";
  }
  if (corrected) {
    char bx[64], by[64], f[64];
    mm_text(bx, o.back_x);
    mm_text(by, o.back_y);
    fmt_f(f, o.back_scale);
    lines[count++] << "This sheet's back is corrected: back-offset " << bx << "mm," << by << "mm, back-scale " << f
                   << ".";
  }
  double size = 9;
  for (int i = 0; i < count; ++i) size = fitted(lines[i].text, size, room);
  double y = h / 2 - kArm - 6 * kMm;
  for (int i = 0; i < count; ++i, y -= size * 1.4) draw_text(c, w / 2, y, size, lines[i].text, text_align::centre);
}

void put_obj(out_pieces &out, std::int64_t *off, std::int64_t num) noexcept {
  off[num] = static_cast<std::int64_t>(out.len);
  pieces_long(out, num);
  pieces_str(out, " 0 obj\n");
}

}  // namespace

void test_crosses(double w, double h, test_cross out[kTestCrosses]) noexcept {
  double m = 25 * kMm;
  const double least = (w < h ? w : h) / 4;
  if (m > least) m = least;
  out[0] = {w / 2, h / 2};
  out[1] = {m, m};
  out[2] = {w - m, m};
  out[3] = {w - m, h - m};
  out[4] = {m, h - m};
}

int test_sheet_write(const char *out_path, const booklet_options &o, booklet_report *report) noexcept {
  if (!out_path) {
    set_error("NULL output path");
    return 0;
  }
  double w = o.sheet_w > 0 ? o.sheet_w : kDefaultW, h = o.sheet_h > 0 ? o.sheet_h : kDefaultH;
  const sheet_layout l = layout_of(o, w, h);

  buf side[2];
  for (int back = 0; back < 2; ++back) {
    buf_first(side[back], 16384);
    if (back) {
      char own[2 * kLayoutTextSize];
      buf_str(side[back], back_prefix(l, l.duplex_long, own));
    }
    draw_side(side[back], w, h, back != 0, o);
    if (side[back].failed || !side[back].data) {
      set_error("out of memory");
      return 0;
    }
  }

  // 1 catalog, 2 pages, 3 font, then page and content of the front (4, 5)
  // and of the back (6, 7).
  constexpr std::int64_t kObjects = 7;
  std::int64_t off[kObjects + 1];
  for (std::int64_t &v : off) v = -1;
  out_pieces out;
  static const std::uint8_t kHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n',
                                         0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
  pieces_text(out, kHeader, sizeof kHeader);
  put_obj(out, off, 1);
  pieces_str(out, "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  put_obj(out, off, 2);
  pieces_str(out, "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R]>>\nendobj\n");
  put_obj(out, off, 3);
  pieces_str(out, kDrawFontDict);
  pieces_str(out, "\nendobj\n");
  char fw[64], fh[64];
  fmt_f(fw, w);
  fmt_f(fh, h);
  for (int back = 0; back < 2; ++back) {
    const std::int64_t page = 4 + 2 * back;
    put_obj(out, off, page);
    pieces_str(out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ");
    pieces_str(out, fw);
    pieces_str(out, " ");
    pieces_str(out, fh);
    pieces_str(out, "] /Contents ");
    pieces_long(out, page + 1);
    pieces_str(out, " 0 R /Resources << /Font << /");
    pieces_str(out, kDrawFont);
    pieces_str(out, " 3 0 R >> >> >>\nendobj\n");
    put_obj(out, off, page + 1);
    pieces_str(out, "<< /Length ");
    pieces_long(out, static_cast<std::int64_t>(side[back].len));
    pieces_str(out, " >>\nstream\n");
    pieces_text(out, side[back].data, static_cast<std::int64_t>(side[back].len));
    pieces_str(out, "endstream\nendobj\n");
  }
  const std::int64_t xref = static_cast<std::int64_t>(out.len);
  output_xref(out, off, kObjects);
  pieces_str(out, "trailer\n<< /Size ");
  pieces_long(out, kObjects + 1);
  pieces_str(out, " /Root 1 0 R >>\nstartxref ");
  pieces_long(out, xref);
  pieces_str(out, "\n%%EOF\n");
  if (out.failed) {
    set_error("out of memory");
    return 0;
  }
  if (!output_write(out_path, out, o.reasons)) return 0;
  if (report) {
    *report = booklet_report{};
    report->sheets = 1;
    report->output_pages = 2;
    report->sheet_w = w;
    report->sheet_h = h;
  }
  clear_error();
  return 1;
}

}  // namespace sx
