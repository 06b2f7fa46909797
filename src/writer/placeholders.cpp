// Drawing a dummy's placeholder page.
//
// A placeholder's drawing has two parts: its words (the page number, the
// side and the sheet), which differ from cell to cell, and its guide (the
// frame, the arrow to the head, the spine band and their words), which
// only its shape decides. The guide of a shape is one form that every
// placeholder of that shape draws, so a long dummy writes a few guides
// and, per cell, only what that cell says.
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

// The guide's resource name in a placeholder's form.
constexpr char kGuideName[] = "SxGuide";

// The measures of one placeholder.
struct shape {
  double w = 0, h = 0, unit = 0, label = 0;
  double size = 0;  // the big word's: a wide number shrinks to fit
  char num[24] = {};
  const char *big = "blank";
};

// False for a placeholder of no size, which draws nothing.
bool shape_of(const placeholder &p, shape &s) noexcept {
  s.w = p.w;
  s.h = p.h;
  s.unit = s.w < s.h ? s.w : s.h;
  if (!(s.unit > 0)) return false;
  s.label = s.unit * kLabelShare;
  if (p.page > 0) {
    fmt_long(s.num, p.page);
    s.big = s.num;
  }
  s.size = s.unit * kNumberShare;
  const double room = s.w * 0.8;
  const double bw = text_width(s.big, s.size);
  if (bw > room) s.size *= room / bw;
  return true;
}

// The number (or the word blank) in the middle, "front, sheet 3" below.
void draw_words(buf &c, const shape &s, const placeholder &p) noexcept {
  const double w = s.w, h = s.h, size = s.size;
  draw_style(c, 0.25, p.page > 0 ? 0 : 0.55);
  draw_text(c, w / 2, h / 2 - size * 0.35, size, s.big, text_align::centre);
  char side[64] = {};
  {
    const char *which = p.back ? "back, sheet " : "front, sheet ";
    std::size_t n = 0;
    for (const char *t = which; *t; ++t) side[n++] = *t;
    char sn[24];
    fmt_long(sn, p.sheet);
    for (const char *t = sn; *t && n < sizeof side - 1; ++t) side[n++] = *t;
  }
  draw_style(c, 0.25, 0);
  draw_text(c, w / 2, h / 2 - size * 0.35 - s.label * 1.8, s.label, side, text_align::centre);
}

// The frame at the page's edge, the arrow to the head, the spine band.
void draw_guide(buf &c, const shape &s, spine_edge spine) noexcept {
  const double w = s.w, h = s.h, unit = s.unit, label = s.label, size = s.size;
  draw_style(c, 0.25, 0);
  draw_frame(c, 0, 0, w, h);

  // The head: an arrow from above the number up toward the top edge.
  const double tip = h - label * 1.2;
  const double len = (h / 2 + size * 0.75 < tip - label * 3) ? label * 3 : (tip - h / 2 - size * 0.7);
  if (len > label) {
    draw_style(c, unit * 0.006, 0);
    draw_arrow(c, w / 2, tip, 0, 1, len);
    draw_text(c, w / 2 + label * 0.6, tip - len * 0.75, label * 0.8, "head", text_align::left);
  }

  // The spine: a grey band inside the edge, and the word beside it.
  if (spine != spine_edge::none) {
    const double band = unit * kBandShare;
    draw_style(c, band, 0.6);
    switch (spine) {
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

// "[x0 y0 x1 y1] /Resources << /Font << /SxHelv N 0 R >>", the start of a
// form's entries after its /BBox key.
void form_start(buf_stage &t, const double (&box)[4], std::int64_t font_num) noexcept {
  stage_str(t, "<< /Type /XObject /Subtype /Form /BBox [");
  for (int i = 0; i < 4; ++i) {
    if (i) stage_str(t, " ");
    stage_num(t, box[i]);
  }
  stage_str(t, "] /Resources << /Font << /");
  stage_str(t, kDrawFont);
  stage_str(t, " ");
  stage_long(t, font_num);
  stage_str(t, " 0 R >>");
}

// The guide of s's shape: found among those drawn, or drawn now. Null when
// the table is full (the placeholder then draws its own) or memory ran
// out (*failed).
const placeholder_guide *guide_for(dummy_setup &dm, const shape &s, spine_edge spine, bool *failed) noexcept {
  for (std::int32_t k = 0; k < dm.guide_count; ++k) {
    const placeholder_guide &g = dm.guides[k];
    if (g.w == s.w && g.h == s.h && g.size == s.size && g.spine == spine) return &g;
  }
  if (dm.guide_count >= kMaxDummyGuides) return nullptr;
  placeholder_guide &g = dm.guides[dm.guide_count];
  buf content;
  buf_first(content, 1024);
  draw_guide(content, s, spine);
  buf_reset(g.body);
  buf_first(g.body, content.len + 256);
  {
    buf_stage t(g.body);
    const double box[4] = {0, 0, s.w, s.h};
    form_start(t, box, dm.font_num);
    stage_str(t, " >> /Length ");
    stage_long(t, static_cast<std::int64_t>(content.len));
    stage_str(t, " >> stream\n");
  }
  buf_bytes(g.body, content.data, static_cast<std::int64_t>(content.len));
  buf_str(g.body, "\nendstream");
  if (content.failed || !content.data || g.body.failed) {
    buf_reset(g.body);
    *failed = true;
    return nullptr;
  }
  g.w = s.w;
  g.h = s.h;
  g.size = s.size;
  g.spine = spine;
  g.num = ++dm.last_num;
  ++dm.guide_count;
  return &g;
}

}  // namespace

void placeholder_content(buf &c, const placeholder &p) noexcept {
  shape s;
  if (!shape_of(p, s)) return;
  draw_words(c, s, p);
  draw_guide(c, s, p.spine);
}

bool placeholder_form(const pageinfo &pi, const placeholder &p, dummy_setup &dummy, form_parts &out) noexcept {
  // The shown box: the page's box as its /Rotate turns it.
  const rect b = placed_rect(pi, placement{});
  placeholder q = p;
  q.w = b.w;
  q.h = b.h;
  shape s;
  const bool drawn = shape_of(q, s);
  bool failed = false;
  const placeholder_guide *g = drawn ? guide_for(dummy, s, q.spine, &failed) : nullptr;
  if (failed) return false;
  buf body;
  buf_first(body, 512);
  {
    buf_stage t(body);
    stage_str(t, "1 0 0 1 ");
    stage_num(t, b.x);
    stage_str(t, " ");
    stage_num(t, b.y);
    stage_str(t, " cm\n");
  }
  if (drawn) {
    draw_words(body, s, q);
    if (g) {
      buf_bytes(body, "/", 1);
      buf_str(body, kGuideName);
      buf_bytes(body, " Do\n", 4);
    } else {
      draw_guide(body, s, q.spine);
    }
  }
  buf head;
  buf_first(head, 256);
  {
    buf_stage t(head);
    const double box[4] = {b.x, b.y, b.x + b.w, b.y + b.h};
    form_start(t, box, dummy.font_num);
    if (g) {
      stage_str(t, " /XObject << /");
      stage_str(t, kGuideName);
      stage_str(t, " ");
      stage_long(t, g->num);
      stage_str(t, " 0 R >>");
    }
    stage_str(t, " >> /Length ");
    stage_long(t, static_cast<std::int64_t>(body.len));
    stage_str(t, " >> stream\n");
  }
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
