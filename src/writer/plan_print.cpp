// Printing the plan of a booklet.
//
// Every cell is described as it is written: its rectangle is where the
// page lands on the output page (points, y up, after the turn and the back
// correction of its side), its rotation how far the page is turned there
// (0 or 180 degrees against the page as it shows), and a page that reaches
// out of its cell is clipped to the cell's area. A blank cell's rectangle
// is its area.
#include "writer/plan_print.h"

#include <cmath>
#include <cstring>

#include "core/last_error.h"
#include "writer/cell_plan.h"
#include "writer/imposition.h"
#include "writer/output_file.h"
#include "writer/placement.h"
#include "writer/sheet_sides.h"
#include "writer/trim_marks.h"

namespace sx {

namespace {

constexpr double kMm = 72.0 / 25.4;

// A rectangle of a side's view frame on the page as written: a back that
// draws something is turned (when turned) and corrected.
rect written_rect(const sheet_layout &l, bool back, bool turned, const rect &r) noexcept {
  return back ? back_rect(l, r, turned) : r;
}

// What the plan says of one cell, as written.
struct cell_view {
  std::int32_t col = 0, row = 0;  // 0-based, row 0 the top (view frame)
  std::int64_t page = -1;
  const cell *c = nullptr;
  rect box, area;
  int rotation = 0;
  bool clipped = false;
};

cell_view view_of(const doc &d, const sheet_layout &l, const side_plan &sp, const side_cells &sc, std::int32_t i,
                  bool any) noexcept {
  cell_view v;
  const cell &c = sc.cells[i];
  const cell_place &place = sc.places[i];
  v.c = &c;
  v.col = place.col;
  v.row = place.row;
  v.page = c.page;
  // The side's turn and correction are written only when it draws a page.
  const bool back = sp.back && any;
  v.area = written_rect(l, back, sp.turned, cell_area(l, place));
  v.box = v.area;
  v.rotation = (c.turned ? 180 : 0) + (back && sp.turned ? 180 : 0);
  v.rotation %= 360;
  pageinfo pi;
  if (c.page > 0 && placed_page(d, c.page, pi)) {
    const placement pl = cell_placement(pi, l, sc, i);
    v.box = written_rect(l, back, sp.turned, placed_box(pi, pl));
    v.clipped = pl.clip;
  }
  return v;
}

// The plan's text goes out through a stage: its rows are made of many
// pieces of a few bytes (numbers, blanks, words).
void put(buf_stage &b, const char *s) noexcept { stage_str(b, s); }

void put_int(buf_stage &b, std::int64_t v) noexcept { stage_long(b, v); }

// n blanks.
void pad(buf_stage &b, int n) noexcept {
  static constexpr char kBlanks[] = "                                ";
  constexpr int kRun = sizeof kBlanks - 1;
  for (; n > 0; n -= kRun) stage_text(b, kBlanks, n < kRun ? n : kRun);
}

// A number of points as JSON: at most four decimals, no negative zero.
void put_json_num(buf_stage &b, double v) noexcept {
  char t[64];
  fmt_f(t, std::round(v * 10000) / 10000);
  if (std::strcmp(t, "-0.0000") == 0 || std::strcmp(t, "-0") == 0) std::strcpy(t, "0");
  stage_str(b, t);
}

// Points for people: two decimals, trailing zeros cut.
void points_text(char out[64], double v) noexcept {
  fmt_f(out, std::round(v * 100) / 100);
  if (std::strcmp(out, "-0.0000") == 0) std::strcpy(out, "0");
  if (!std::strchr(out, '.')) return;
  std::size_t n = std::strlen(out);
  while (n > 0 && out[n - 1] == '0') out[--n] = 0;
  if (n > 0 && out[n - 1] == '.') out[--n] = 0;
}

void put_json_rect(buf_stage &b, const rect &r) noexcept {
  put(b, "[");
  put_json_num(b, r.x);
  put(b, ", ");
  put_json_num(b, r.y);
  put(b, ", ");
  put_json_num(b, r.w);
  put(b, ", ");
  put_json_num(b, r.h);
  put(b, "]");
}

// A JSON string of plain text (the library's own words: ASCII).
void put_json_text(buf_stage &b, const char *s) noexcept {
  put(b, "\"");
  for (const char *p = s; *p; ++p) {
    if (*p == '"' || *p == '\\') stage_text(b, "\\", 1);
    if (static_cast<unsigned char>(*p) < 0x20) continue;
    stage_text(b, p, 1);
  }
  put(b, "\"");
}

// "print on both sides, flipping on the short edge"
const char *print_text(const booklet_options &o) noexcept {
  return o.duplex_long ? "print on both sides, flipping on the long edge"
                       : "print on both sides, flipping on the short edge";
}

// Text columns: the cell's text padded to width, one blank between.
void cell_text(buf_stage &b, const char *s, int width, bool right = false) noexcept {
  const int n = static_cast<int>(std::strlen(s));
  if (right) pad(b, width - n);
  stage_text(b, s, n);
  pad(b, right ? 1 : width - n + 1);
}

// How the rows of a press sheet cut into several booklet sheets are
// stacked, as the command's summary says it; "" for one sheet a press
// sheet.
void cut_text(char out[160], const sheet_plan &plan) noexcept {
  out[0] = 0;
  if (plan.up <= 1) return;
  char n[24];
  fmt_long(n, plan.up);
  std::strcpy(out, "cut each press sheet into ");
  std::strcat(out, n);
  if (plan.repeat) {
    std::strcat(out, " rows: ");
    std::strcat(out, n);
    std::strcat(out, " booklets alike");
  } else {
    std::strcat(out, " rows and put each row's pile inside the one above");
  }
}

int digits(std::int64_t v) noexcept {
  int n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

}  // namespace

int plan_print(const doc &d, const booklet_options &o, plan_format format, buf &out) noexcept {
  sheet_plan plan;
  // The plan needs no output path; the booklet's checks of it are the
  // writer's business.
  if (!plan_booklet(d, "", o, plan)) return 0;
  const sheet_layout l = layout_of(o, plan.w, plan.h);
  if (!layout_check(l, plan.place[0], plan.side_cells)) return 0;
  print_setup ps;
  bool print = false;
  if (!print_of(d, o, plan, l, ps, &print)) return 0;
  const layout_def &ld = plan.layout ? *plan.layout : layout_of_kind(layout_kind::saddle);
  const bool json = format == plan_format::json;
  char cut[160];
  cut_text(cut, plan);
  // The duplex edge that turns no back on this sheet's shape.
  const char *suits = plan.h > plan.w ? "long" : "short";

  char w[64], h[64], wmm[64], hmm[64];
  points_text(w, plan.w);
  points_text(h, plan.h);
  points_text(wmm, plan.w / kMm);
  points_text(hmm, plan.h / kMm);

  buf_stage st(out);
  if (json) {
    put(st, "{\n  \"format\": \"saddlix-plan\",\n  \"version\": ");
    put_int(st, kPlanJsonVersion);
    put(st, ",\n  \"input_pages\": ");
    put_int(st, d.pages.count);
    put(st, ",\n  \"selected_pages\": ");
    put_int(st, plan.selected);
    put(st, ",\n  \"layout\": {\"name\": ");
    put_json_text(st, ld.name);
    put(st, ", \"columns\": ");
    put_int(st, plan.cols);
    put(st, ", \"rows\": ");
    put_int(st, plan.rows);
    put(st, ", \"up\": ");
    put_int(st, plan.up);
    put(st, ", \"stack\": ");
    put(st, plan.repeat ? "\"repeat\"" : "\"nest\"");
    put(st, "},\n  \"sheet\": {\"width\": ");
    put_json_num(st, plan.w);
    put(st, ", \"height\": ");
    put_json_num(st, plan.h);
    put(st, "},\n  \"media_box\": ");
    put_json_rect(st, ps.media);
    put(st, ",\n  \"booklet_sheets\": ");
    put_int(st, plan.sheets);
    put(st, ",\n  \"press_sheets\": ");
    put_int(st, plan.press_sheets);
    put(st, ",\n  \"signatures\": ");
    put_int(st, plan.signatures);
    put(st, ",\n  \"signature_sheets\": ");
    put_int(st, plan.signature_sheets);
    put(st, ",\n  \"output_pages\": ");
    put_int(st, plan.side_count);
    put(st, ",\n  \"instructions\": {\"duplex\": ");
    put(st, o.duplex_long ? "\"long\"" : "\"short\"");
    put(st, ", \"binding\": ");
    put(st, o.bind_right ? "\"right\"" : "\"left\"");
    put(st, ", \"print\": ");
    put_json_text(st, print_text(o));
    put(st, ", \"finish\": ");
    put_json_text(st, ld.how ? ld.how : "");
    put(st, ", \"cut\": ");
    put_json_text(st, cut);
    put(st, ", \"suited_duplex\": \"");
    put(st, suits);
    put(st, "\"},\n  \"sheets\": [");
  } else {
    put(st, "plan: ");
    put_int(st, d.pages.count);
    put(st, d.pages.count == 1 ? " input page" : " input pages");
    if (plan.selected != d.pages.count) {
      put(st, ", ");
      put_int(st, plan.selected);
      put(st, " selected");
    }
    put(st, ", ");
    put(st, ld.name);
    put(st, " (");
    put_int(st, plan.side_cells);
    put(st, plan.side_cells == 1 ? " cell a side" : " cells a side");
    put(st, "), ");
    put_int(st, plan.signatures);
    put(st, plan.signatures == 1 ? " signature of " : " signatures of ");
    put_int(st, plan.signature_sheets);
    put(st, plan.signature_sheets == 1 ? " sheet, " : " sheets, ");
    put_int(st, plan.press_sheets);
    put(st, plan.press_sheets == 1 ? " press sheet of " : " press sheets of ");
    put(st, w);
    put(st, " x ");
    put(st, h);
    put(st, " pt (");
    put(st, wmm);
    put(st, " x ");
    put(st, hmm);
    put(st, " mm), ");
    put_int(st, plan.side_count);
    put(st, plan.side_count == 1 ? " output page\n" : " output pages\n");
    put(st, print_text(o));
    if (ld.how && *ld.how) {
      put(st, "; ");
      put(st, ld.how);
    }
    if (*cut) {
      put(st, "; ");
      put(st, cut);
    }
    if (o.duplex_long != (*suits == 'l')) {
      put(st, "; duplex ");
      put(st, suits);
      put(st, " suits this sheet");
    }
    put(st, "\n\n");
  }

  // Text columns: sheet, side, output page, column, row, page, booklet
  // sheet, signature, depth, rotation, clip, then the rectangle.
  // Each column as wide as its head or its largest number.
  auto width = [](std::int64_t a, std::int64_t b, int head) noexcept {
    const int n = digits(a > b ? a : b);
    return n > head ? n : head;
  };
  const int wp = width(d.pages.count, plan.selected, 5);  // "blank"
  const int ws = width(plan.press_sheets, plan.sheets, 5);
  const int wo = width(plan.side_count, 0, 6);
  const int wsig = width(plan.signatures, 0, 3);
  constexpr int kNum = 8;
  if (!json) {
    cell_text(st, "sheet", ws);
    cell_text(st, "side", 5);
    cell_text(st, "output", wo);
    cell_text(st, "col", 3);
    cell_text(st, "row", 3);
    cell_text(st, "page", wp);
    cell_text(st, "folded", ws + 1);
    cell_text(st, "sig", wsig);
    cell_text(st, "depth", 5);
    cell_text(st, "rot", 3);
    cell_text(st, "clip", 4);
    cell_text(st, "x", kNum, true);
    cell_text(st, "y", kNum, true);
    cell_text(st, "w", kNum, true);
    put(st, "       h\n");
  }

  std::int64_t open_sheet = -1;
  for (std::int64_t k = 0; k < plan.side_count; ++k) {
    const side_plan sp = plan_side(plan, k);
    const side_cells sc{plan.cells.get() + sp.first_cell, plan.place[sp.back ? 1 : 0], plan.side_cells, sp.back,
                        sp.turned};
    bool any = false;
    for (std::int32_t i = 0; i < sc.count; ++i) any = any || sc.cells[i].page > 0;
    if (json) {
      if (sp.press_sheet != open_sheet) {
        if (open_sheet >= 0) put(st, "\n    ]},");
        put(st, "\n    {\"press_sheet\": ");
        put_int(st, sp.press_sheet + 1);
        put(st, ", \"sides\": [");
        open_sheet = sp.press_sheet;
      } else {
        put(st, ",");
      }
      put(st, "\n      {\"side\": ");
      put(st, sp.back ? "\"back\"" : "\"front\"");
      put(st, ", \"output_page\": ");
      put_int(st, k + 1);
      put(st, ", \"turned\": ");
      put(st, sp.back && sp.turned && any ? "true" : "false");
      put(st, ", \"cells\": [");
    }
    for (std::int32_t i = 0; i < sc.count; ++i) {
      const cell_view v = view_of(d, l, sp, sc, i, any);
      if (json) {
        put(st, i ? ",\n        {" : "\n        {");
        put(st, "\"column\": ");
        put_int(st, v.col + 1);
        put(st, ", \"row\": ");
        put_int(st, v.row + 1);
        put(st, ", \"page\": ");
        if (v.page > 0)
          put_int(st, v.page);
        else
          put(st, "null");
        put(st, ", \"blank\": ");
        put(st, v.page > 0 ? "false" : "true");
        put(st, ", \"sheet\": ");
        if (v.c->sheet >= 0)
          put_int(st, v.c->sheet + 1);
        else
          put(st, "null");
        put(st, ", \"signature\": ");
        put_int(st, v.c->signature + 1);
        put(st, ", \"depth\": ");
        put_int(st, v.c->depth);
        put(st, ", \"rotation\": ");
        put_int(st, v.rotation);
        put(st, ", \"clipped\": ");
        put(st, v.clipped ? "true" : "false");
        put(st, ", \"box\": ");
        put_json_rect(st, v.box);
        put(st, ", \"area\": ");
        put_json_rect(st, v.area);
        put(st, "}");
      } else {
        char t[64];
        fmt_long(t, sp.press_sheet + 1);
        cell_text(st, t, ws);
        cell_text(st, sp.back ? "back" : "front", 5);
        fmt_long(t, k + 1);
        cell_text(st, t, wo);
        fmt_long(t, v.col + 1);
        cell_text(st, t, 3);
        fmt_long(t, v.row + 1);
        cell_text(st, t, 3);
        if (v.page > 0)
          fmt_long(t, v.page);
        else
          std::strcpy(t, "blank");
        cell_text(st, t, wp);
        if (v.c->sheet >= 0)
          fmt_long(t, v.c->sheet + 1);
        else
          std::strcpy(t, "-");
        cell_text(st, t, ws + 1);
        fmt_long(t, v.c->signature + 1);
        cell_text(st, t, wsig);
        fmt_long(t, v.c->depth);
        cell_text(st, t, 5);
        fmt_long(t, v.rotation);
        cell_text(st, t, 3);
        cell_text(st, v.clipped ? "yes" : "no", 4);
        const double r[4] = {v.box.x, v.box.y, v.box.w, v.box.h};
        for (int j = 0; j < 4; ++j) {
          char n[64];
          fmt_f(n, std::round(r[j] * 100) / 100);
          // Two decimals for people: fmt_f gives four or none.
          std::size_t len = std::strlen(n);
          if (std::strchr(n, '.')) n[len - 2] = 0;
          if (std::strcmp(n, "-0.00") == 0) std::strcpy(n, "0.00");
          if (j < 3) {
            cell_text(st, n, kNum, true);
          } else {
            pad(st, kNum - static_cast<int>(std::strlen(n)));
            put(st, n);
          }
        }
        put(st, "\n");
      }
    }
    if (json) put(st, "\n      ]}");
  }
  if (json) {
    if (open_sheet >= 0) put(st, "\n    ]}");
    put(st, "\n  ]\n}\n");
  }
  stage_flush(st);
  if (out.failed || !out.data) {
    set_error("out of memory");
    return 0;
  }
  return 1;
}

}  // namespace sx
