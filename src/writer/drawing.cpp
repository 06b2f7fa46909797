// Vector drawing and Helvetica text for the pages the library draws itself.
#include "writer/drawing.h"

#include <cstring>
#include <initializer_list>

namespace sx {

namespace {

// Helvetica's advance widths (in 1/1000 of the size) for the bytes 32 to
// 126 under WinAnsiEncoding, from the font's published metrics.
constexpr std::int16_t kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space to /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556,                                 // 0 to 9
    278, 278, 584, 584, 584, 556, 1015,                                               // : to @
    667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,                  // A to M
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611,                  // N to Z
    278, 278, 278, 469, 556, 333,                                                     // [ to `
    556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,                  // a to m
    556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500,                  // n to z
    334, 260, 334, 584,                                                               // { to ~
};

// The numbers, each followed by a blank, then op and a newline.
void ops(buf_stage &s, std::initializer_list<double> values, const char *op) noexcept {
  for (double v : values) {
    stage_num(s, v);
    stage_str(s, " ");
  }
  stage_str(s, op);
  stage_str(s, "\n");
}

void line_ops(buf_stage &s, double x0, double y0, double x1, double y1) noexcept {
  ops(s, {x0, y0}, "m");
  ops(s, {x1, y1}, "l S");
}

}  // namespace

double text_width(const char *s, double size) noexcept {
  std::int64_t units = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
    units += (*p >= 32 && *p <= 126) ? kHelveticaWidths[*p - 32] : kHelveticaWidths[0];
  return static_cast<double>(units) * size / 1000.0;
}

void draw_style(buf &c, double line_width, double grey) noexcept {
  buf_stage s(c);
  ops(s, {line_width}, "w");
  ops(s, {grey}, "G");
  ops(s, {grey}, "g");
}

void draw_line(buf &c, double x0, double y0, double x1, double y1) noexcept {
  buf_stage s(c);
  line_ops(s, x0, y0, x1, y1);
}

void draw_frame(buf &c, double x, double y, double w, double h) noexcept {
  buf_stage s(c);
  ops(s, {x, y, w, h}, "re S");
}

void draw_circle(buf &c, double cx, double cy, double r) noexcept {
  // Four Bezier quarters; 0.5523 r places the control points so that the
  // curve stays within 0.03% of the circle.
  const double k = 0.5523 * r;
  buf_stage s(c);
  ops(s, {cx + r, cy}, "m");
  ops(s, {cx + r, cy + k, cx + k, cy + r, cx, cy + r}, "c");
  ops(s, {cx - k, cy + r, cx - r, cy + k, cx - r, cy}, "c");
  ops(s, {cx - r, cy - k, cx - k, cy - r, cx, cy - r}, "c");
  ops(s, {cx + k, cy - r, cx + r, cy - k, cx + r, cy}, "c S");
}

void draw_arrow(buf &c, double x, double y, double dx, double dy, double len) noexcept {
  const double head = len / 3, half = head * 0.45;
  // The head's base, and the stem's far end, along the arrow.
  const double bx = x - dx * head, by = y - dy * head;
  const double nx = -dy, ny = dx;  // across it
  buf_stage s(c);
  ops(s, {x, y}, "m");
  ops(s, {bx + nx * half, by + ny * half}, "l");
  ops(s, {bx - nx * half, by - ny * half}, "l h f");
  line_ops(s, bx, by, x - dx * len, y - dy * len);
}

void draw_text(buf &c, double x, double y, double size, const char *s, text_align align) noexcept {
  const double w = text_width(s, size);
  if (align == text_align::centre) x -= w / 2;
  if (align == text_align::right) x -= w;
  buf_stage t(c);
  stage_str(t, "BT /");
  stage_str(t, kDrawFont);
  stage_str(t, " ");
  stage_num(t, size);
  stage_str(t, " Tf ");
  stage_num(t, x);
  stage_str(t, " ");
  stage_num(t, y);
  stage_str(t, " Td (");
  // The words in runs between the bytes that a string escapes.
  const char *run = s;
  for (const char *p = s; *p; ++p) {
    if (*p != '(' && *p != ')' && *p != '\\') continue;
    stage_text(t, run, p - run);
    stage_str(t, "\\");
    run = p;
  }
  stage_str(t, run);
  stage_str(t, ") Tj ET\n");
}

}  // namespace sx
