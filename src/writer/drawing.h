// Drawing for the pages the library makes itself (the duplex test sheet,
// the dummy's placeholders): lines, circles, arrows and text in the
// standard Helvetica, appended to a content stream as plain operators.
#pragma once

#include <cstdint>

#include "core/out_buf.h"

namespace sx {

// The resource name the text operators use, and the font dictionary it
// must name: one of the standard 14 fonts, which every reader has, so
// nothing is embedded.
inline constexpr char kDrawFont[] = "SxHelv";
inline constexpr char kDrawFontDict[] =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// The advance of s in Helvetica at size (bytes outside printable ASCII
// count as a space).
double text_width(const char *s, double size) noexcept;

enum class text_align : int { left, centre, right };

// Line width in points and grey (0 black, 1 white) for strokes and fills.
void draw_style(buf &c, double line_width, double grey) noexcept;
void draw_line(buf &c, double x0, double y0, double x1, double y1) noexcept;
// A stroked rectangle.
void draw_frame(buf &c, double x, double y, double w, double h) noexcept;
// A stroked circle of radius r.
void draw_circle(buf &c, double cx, double cy, double r) noexcept;
// A filled arrow whose tip is at (x, y), pointing along (dx, dy) (a unit
// vector), len long in all, its head a third of that.
void draw_arrow(buf &c, double x, double y, double dx, double dy, double len) noexcept;
// One line of text with its baseline at y, placed at x as align says.
void draw_text(buf &c, double x, double y, double size, const char *s, text_align align) noexcept;

}  // namespace sx
