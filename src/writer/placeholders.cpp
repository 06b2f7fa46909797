// Drawing a dummy's placeholder page.
#include "writer/placeholders.h"

#include <cstring>

#include "core/alloc.h"
#include "writer/drawing.h"
#include "writer/placement.h"

namespace sx {

namespace {

// The words of a placeholder stay apart from its edges and from each other
// by shares of its smaller side, so that a stamp-sized cell and a poster
// show the same picture.
constexpr double kNumberShare = 0.32;  // the page number's size
constexpr double kLabelShare = 0.07;   // "front, sheet 3", "head", "spine"
constexpr double kBandShare = 0.025;   // the spine band's width

}  // namespace

void placeholder_content(buf &c, const placeholder &p) noexcept {
  const double w = p.w, h = p.h, unit = w < h ? w : h;
  if (!(unit > 0)) return;
  const double label = unit * kLabelShare;
  draw_style(c, 0.25, 0);
  draw_frame(c, 0, 0, w, h);

  // The number (or the word blank) in the middle, its label below.
  char num[32];
  if (p.page > 0) {
    fmt_long(num, p.page);
  } else {
    num[0] = 0;
  }
  const char *big = p.page > 0 ? num : "blank";
  double size = unit * kNumberShare;
  const double room = w * 0.8;
  const double bw = text_width(big, size);
  if (bw > room) size *= room / bw;
  draw_style(c, 0.25, p.page > 0 ? 0 : 0.55);
  draw_text(c, w / 2, h / 2 - size * 0.35, size, big, text_align::centre);

  char side[64] = {};
  {
    const char *which = p.back ? "back, sheet " : "front, sheet ";
    std::size_t n = 0;
    for (const char *s = which; *s; ++s) side[n++] = *s;
    char sn[24];
    fmt_long(sn, p.sheet);
    for (const char *s = sn; *s && n < sizeof side - 1; ++s) side[n++] = *s;
  }
  draw_style(c, 0.25, 0);
  draw_text(c, w / 2, h / 2 - size * 0.35 - label * 1.8, label, side, text_align::centre);

  // The head: an arrow from above the number up toward the top edge.
  const double tip = h - label * 1.2;
  const double len = (h / 2 + size * 0.75 < tip - label * 3) ? label * 3 : (tip - h / 2 - size * 0.7);
  if (len > label) {
    draw_style(c, unit * 0.006, 0);
    draw_arrow(c, w / 2, tip, 0, 1, len);
    draw_text(c, w / 2 + label * 0.6, tip - len * 0.75, label * 0.8, "head", text_align::left);
  }

  // The spine: a grey band inside the edge, and the word beside it.
  if (p.spine != spine_edge::none) {
    const double band = unit * kBandShare;
    draw_style(c, band, 0.6);
    switch (p.spine) {
      case spine_edge::left:
        draw_line(c, band / 2, 0, band / 2, h);
        draw_text(c, band * 1.6, h * 0.3, label * 0.8, "spine", text_align::left);
        break;
      case spine_edge::right:
        draw_line(c, w - band / 2, 0, w - band / 2, h);
        draw_text(c, w - band * 1.6, h * 0.3, label * 0.8, "spine", text_align::right);
        break;
      case spine_edge::top:
        draw_line(c, 0, h - band / 2, w, h - band / 2);
        draw_text(c, w * 0.2, h - band * 1.6 - label * 0.8, label * 0.8, "spine", text_align::left);
        break;
      case spine_edge::bottom:
        draw_line(c, 0, band / 2, w, band / 2);
        draw_text(c, w * 0.2, band * 1.6, label * 0.8, "spine", text_align::left);
        break;
      case spine_edge::none:
        break;
    }
  }
}

bool placeholder_form(const pageinfo &pi, const placeholder &p, std::int64_t font_num, form_parts &out) noexcept {
  // The shown box: the page's box as its /Rotate turns it.
  const rect b = placed_rect(pi, placement{});
  placeholder q = p;
  q.w = b.w;
  q.h = b.h;
  buf body;
  buf_first(body, 4096);
  char t[64];
  buf_str(body, "1 0 0 1 ");
  fmt_f(t, b.x);
  buf_str(body, t);
  buf_str(body, " ");
  fmt_f(t, b.y);
  buf_str(body, t);
  buf_str(body, " cm\n");
  placeholder_content(body, q);
  buf head;
  buf_first(head, 256);
  buf_str(head, "<< /Type /XObject /Subtype /Form /BBox [");
  const double v[4] = {b.x, b.y, b.x + b.w, b.y + b.h};
  for (int i = 0; i < 4; ++i) {
    fmt_f(t, v[i]);
    if (i) buf_str(head, " ");
    buf_str(head, t);
  }
  buf_str(head, "] /Resources << /Font << /");
  buf_str(head, kDrawFont);
  buf_str(head, " ");
  buf_long(head, font_num);
  buf_str(head, " 0 R >> >> /Length ");
  buf_long(head, static_cast<std::int64_t>(body.len));
  buf_str(head, " >> stream\n");
  if (!body.data || !head.data) return false;
  out.head_len = head.len;
  out.head.reset(buf_release(head));
  out.content.reset();
  out.content.len = static_cast<std::int64_t>(body.len);
  out.content.data = buf_release(body);
  out.content.owned = 1;
  return true;
}

}  // namespace sx
