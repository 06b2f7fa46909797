// Booklets of every layout: the plan against the tests' own folding of
// the same booklet (fold_model.h) over 1 to 64 pages under signatures,
// cover, ranges with blanks, binding, sides, sheets, up and stack; the
// worked examples of each layout as sides; the press sheet each layout
// takes; the grid's edges, cuts and duplex turns; and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/options.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "fold_model.h"
#include "writer/imposition.h"
#include "writer/placement.h"

namespace {

void add_pages(sx::doc &d, long n, double w = 595.28, double h = 841.89) {
  for (long i = 0; i < n; i++) {
    sx::pageinfo p;
    p.obj_num = 3 + i;
    p.parent_num = 2;
    p.urx = w;
    p.ury = h;
    sx::pagevec_push(d.pages, p);
  }
}

// Options from "name=value" pairs, through the parser a host uses.
sx::booklet_options options_of(const std::vector<std::pair<std::string, std::string>> &set) {
  sx::booklet_options o;
  for (const auto &kv : set) EXPECT_EQ(sx::options_set(o, kv.first.c_str(), kv.second.c_str()), 1) << kv.first;
  return o;
}

// Compares the plan of n pages with the model's booklet.
void expect_model(const sx::booklet_options &o, long n) {
  sx::doc d;
  add_pages(d, n);
  fold_model::booklet want;
  fold_model::verdict v = fold_model::make(o, n, want);
  sx::sheet_plan plan;
  int ok = sx::plan_booklet(d, "out.pdf", o, plan);
  if (v != fold_model::verdict::ok) {
    EXPECT_EQ(ok, 0);
    return;
  }
  ASSERT_EQ(ok, 1) << sx::error_text();
  EXPECT_EQ(plan.selected, want.selected);
  EXPECT_EQ(plan.sheets, want.sheets);
  EXPECT_EQ(plan.press_sheets, want.press);
  EXPECT_EQ(plan.signatures, want.signatures);
  EXPECT_EQ(plan.signature_sheets, want.first_sheets);
  EXPECT_EQ(plan.cols, want.cols);
  EXPECT_EQ(plan.rows, want.rows);
  ASSERT_EQ(plan.side_count, static_cast<std::int64_t>(want.sides.size()));
  std::vector<int> drawn(static_cast<std::size_t>(n) + 1, 0);
  for (std::int64_t k = 0; k < plan.side_count; k++) {
    SCOPED_TRACE("side " + std::to_string(k));
    const fold_model::side &m = want.sides[static_cast<std::size_t>(k)];
    sx::side_plan sp = sx::plan_side(plan, k);
    EXPECT_EQ(sp.back, m.back);
    EXPECT_EQ(sp.press_sheet, m.press);
    for (std::int32_t i = 0; i < plan.side_cells; i++) {
      SCOPED_TRACE("cell " + std::to_string(i));
      sx::cell c = sx::plan_cell(plan, k, i);
      const std::size_t at = static_cast<std::size_t>(i);
      EXPECT_EQ(c.page, m.page[at] ? m.page[at] : -1);
      EXPECT_EQ(c.place, i);
      EXPECT_EQ(c.sheet, m.sheet[at]);
      if (m.sheet[at] < 0) continue;
      EXPECT_EQ(c.turned, m.turned[at]);
      EXPECT_EQ(c.depth, m.depth[at]);
      EXPECT_EQ(c.depth_of, m.depth_of[at]);
      if (c.page > 0) drawn[static_cast<std::size_t>(c.page)]++;
    }
  }
  bool repeats = false;
  for (long p = 1; p <= n; p++) {
    EXPECT_EQ(plan.drawn.get()[p - 1] != 0, drawn[static_cast<std::size_t>(p)] > 0);
    repeats = repeats || drawn[static_cast<std::size_t>(p)] > 1;
  }
  EXPECT_EQ(plan.repeats, repeats);
}

TEST(Layouts, EveryLayoutAgreesWithTheFoldingModel) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> sets = {
      {},
      {{"signature", "2"}},
      {{"signature", "3"}, {"cover", "on"}},
      {{"cover", "on"}},
      {{"range", "3-z,blank,blank,1-2"}},
      {{"range", "z-1,blank"}, {"signature", "1"}},
      {{"binding", "right"}, {"signature", "2"}},
      {{"sides", "front"}},
      {{"sides", "back"}, {"sheets", "1-2"}},
      {{"sheets", "2"}},
      {{"up", "2"}},
      {{"up", "3"}, {"signature", "2"}, {"cover", "on"}},
      {{"up", "2"}, {"stack", "repeat"}},
      {{"up", "4"}, {"stack", "nest"}, {"binding", "right"}, {"sides", "back"}},
      {{"up", "8"}, {"range", "1-5,blank"}},
  };
  for (const char *layout : {"saddle", "quarto", "octavo"}) {
    for (const auto &set : sets) {
      auto with = set;
      with.push_back({"layout", layout});
      sx::booklet_options o = options_of(with);
      std::string name = layout;
      for (const auto &kv : set) name += " " + kv.first + "=" + kv.second;
      for (long n = 1; n <= 64; n++) {
        SCOPED_TRACE(name + " n=" + std::to_string(n));
        expect_model(o, n);
        if (HasFailure()) return;
      }
    }
  }
}

// A side as "a b / c d": the cells' pages by rows from the top, a blank as
// -, a turned page with *.
std::string side_text(const sx::sheet_plan &plan, std::int64_t k) {
  std::string s;
  for (std::int32_t i = 0; i < plan.side_cells; i++) {
    if (i) s += i % plan.cols ? " " : " / ";
    sx::cell c = sx::plan_cell(plan, k, i);
    s += c.page > 0 ? std::to_string(c.page) + (c.turned ? "*" : "") : "-";
  }
  return s;
}

TEST(Layouts, WorkedBooklets) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    long n;
    std::vector<std::string> sides;
  } cases[] = {
      {{{"layout", "quarto"}}, 8, {"5* 4* / 8 1", "3* 6* / 2 7"}},
      {{{"layout", "octavo"}}, 16, {"5* 12* 9* 8* / 4 13 16 1", "7* 10* 11* 6* / 2 15 14 3"}},
      // Each sheet is a gathering of its own: the second reads 9 to 16.
      {{{"layout", "quarto"}}, 13, {"5* 4* / 8 1", "3* 6* / 2 7", "13* 12* / - 9", "11* - / 10 -"}},
      // Two sheets nested: the outer carries 1-4 and 13-16.
      {{{"layout", "quarto"}, {"signature", "2"}}, 16,
       {"13* 4* / 16 1", "3* 14* / 2 15", "9* 8* / 12 5", "7* 10* / 6 11"}},
      // The cover keeps the last page last.
      {{{"layout", "quarto"}, {"cover", "on"}}, 6, {"5* 4* / 6 1", "3* - / 2 -"}},
      // Two saddle sheets of a booklet on one A4 press sheet: the inner
      // sheet below the outer, backs behind their fronts.
      {{{"up", "2"}}, 8, {"8 1 / 6 3", "2 7 / 4 5"}},
      {{{"up", "2"}, {"stack", "repeat"}}, 4, {"4 1 / 4 1", "2 3 / 2 3"}},
      // Three booklet sheets on two press sheets: row 1 of press sheet 0
      // carries booklet sheet 2, and press sheet 1's second row is empty.
      {{{"up", "2"}}, 12, {"12 1 / 8 5", "2 11 / 6 7", "10 3 / - -", "4 9 / - -"}},
  };
  for (const auto &c : cases) {
    std::string name;
    for (const auto &kv : c.set) name += kv.first + "=" + kv.second + " ";
    SCOPED_TRACE(name + "n=" + std::to_string(c.n));
    sx::doc d;
    add_pages(d, c.n);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "out.pdf", options_of(c.set), plan), 1) << sx::error_text();
    ASSERT_EQ(plan.side_count, static_cast<std::int64_t>(c.sides.size()));
    for (std::int64_t k = 0; k < plan.side_count; k++) EXPECT_EQ(side_text(plan, k), c.sides[static_cast<std::size_t>(k)]);
  }
}

TEST(Layouts, PressSheetOfEachLayout) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    double pw, ph;  // the first page
    double w, h;    // the press sheet as written
  } cases[] = {
      // A saddle sheet is chosen as always, whatever the pages.
      {{}, 297.64, 419.53, 841.89, 595.28},
      {{}, 842, 595, 792, 612},
      // Others take the smallest paper of the series that holds the grid
      // of pages at their size, turned so that the cells stand upright.
      {{{"layout", "quarto"}}, 297.64, 419.53, 595.28, 841.89},
      {{{"layout", "quarto"}}, 419.53, 595.28, 841.89, 1190.55},
      {{{"layout", "octavo"}}, 297.64, 419.53, 1190.55, 841.89},
      {{{"up", "2"}}, 297.64, 419.53, 595.28, 841.89},
      // A portrait first page takes the A series, as for a saddle sheet.
      {{{"layout", "quarto"}}, 306, 396, 841.89, 1190.55},
      {{{"layout", "quarto"}}, 396, 306, 792, 1224},
      // Nothing named holds it: A4 (or Letter), still turned.
      {{{"layout", "quarto"}}, 595.28, 841.89, 595.28, 841.89},
      {{{"layout", "octavo"}, {"up", "2"}}, 612, 792, 595.28, 841.89},
      {{{"layout", "octavo"}, {"up", "2"}}, 792, 612, 612, 792},
      // A named or custom sheet is only turned.
      {{{"layout", "quarto"}, {"sheet", "a3"}}, 10, 10, 841.89, 1190.55},
      {{{"layout", "octavo"}, {"sheet", "a3"}}, 10, 10, 1190.55, 841.89},
      {{{"layout", "quarto"}, {"sheet", "300x200mm"}}, 10, 10, 200 * 72 / 25.4, 300 * 72 / 25.4},
      {{{"up", "3"}, {"sheet", "a4"}}, 10, 10, 595.28, 841.89},
  };
  for (const auto &c : cases) {
    std::string name;
    for (const auto &kv : c.set) name += kv.first + "=" + kv.second + " ";
    SCOPED_TRACE(name + std::to_string(c.pw) + "x" + std::to_string(c.ph));
    sx::doc d;
    add_pages(d, 3, c.pw, c.ph);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "out.pdf", options_of(c.set), plan), 1) << sx::error_text();
    EXPECT_NEAR(plan.w, c.w, 1e-9);
    EXPECT_NEAR(plan.h, c.h, 1e-9);
  }
}

// Edges by cell, L R T B: x sheet, c cut, s spine, h head, f another fold.
std::string edges_text(const sx::sheet_plan &plan, int back) {
  std::string s;
  for (std::int32_t i = 0; i < plan.side_cells; i++) {
    if (i) s += ' ';
    for (int e = 0; e < 4; e++) s += "xcshf"[static_cast<int>(plan.place[back][i].edge[e])];
  }
  return s;
}

TEST(Layouts, GridEdgesCutsAndTurns) {
  sx::doc d;
  add_pages(d, 8);
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    const char *front, *back;
    bool turned;  // the backs are written turned
  } cases[] = {
      {{}, "xsxx sxxx", "xsxx sxxx", false},
      {{{"duplex", "long"}}, "xsxx sxxx", "xsxx sxxx", true},
      // A portrait press sheet turns its backs for the short edge.
      {{{"up", "2"}}, "xsxc sxxc xscx sxcx", "xsxc sxxc xscx sxcx", true},
      {{{"up", "2"}, {"duplex", "long"}}, "xsxc sxxc xscx sxcx", "xsxc sxxc xscx sxcx", false},
      {{{"layout", "quarto"}}, "xsxh sxxh xshx sxhx", "xsxh sxxh xshx sxhx", true},
      {{{"layout", "octavo"}, {"duplex", "long"}}, "xsxh sfxh fsxh sxxh xshx sfhx fshx sxhx",
       "xsxh sfxh fsxh sxxh xshx sfhx fshx sxhx", true},
  };
  for (const auto &c : cases) {
    std::string name;
    for (const auto &kv : c.set) name += kv.first + "=" + kv.second + " ";
    SCOPED_TRACE(name);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "out.pdf", options_of(c.set), plan), 1) << sx::error_text();
    EXPECT_EQ(edges_text(plan, 0), c.front);
    EXPECT_EQ(edges_text(plan, 1), c.back);
    for (std::int64_t k = 0; k < plan.side_count; k++) {
      sx::side_plan sp = sx::plan_side(plan, k);
      EXPECT_EQ(sp.turned, sp.back && c.turned) << k;
    }
    // The boxes tile the sheet, row 0 at the top, and neighbours point at
    // each other.
    for (std::int32_t i = 0; i < plan.side_cells; i++) {
      const sx::cell_place &p = plan.place[0][i];
      EXPECT_DOUBLE_EQ(p.box.w, plan.w / plan.cols);
      EXPECT_DOUBLE_EQ(p.box.h, plan.h / plan.rows);
      EXPECT_DOUBLE_EQ(p.box.x, p.col * plan.w / plan.cols);
      EXPECT_DOUBLE_EQ(p.box.y + p.box.h, plan.h - p.row * plan.h / plan.rows);
      for (int e = 0; e < 4; e++) {
        std::int32_t nb = p.neighbour[e];
        EXPECT_EQ(nb < 0, p.edge[e] == sx::edge_kind::sheet);
        if (nb >= 0) {
          EXPECT_EQ(plan.place[0][nb].neighbour[e ^ 1], i);
        }
      }
    }
  }
}

TEST(Layouts, Refusals) {
  sx::doc d;
  add_pages(d, 8);
  struct Case {
    std::vector<std::pair<std::string, std::string>> set;
    const char *message;
  } cases[] = {
      {{{"stack", "repeat"}}, "bad value for option 'stack': 'repeat' needs option 'up' of 2 or more"},
      {{{"stack", "nest"}, {"up", "1"}}, "bad value for option 'stack': 'nest' needs option 'up' of 2 or more"},
      {{{"layout", "octavo"}, {"up", "8"}, {"sheet", "20x20mm"}, {"margin", "1mm"}},
       "bad value for option 'margin': 2.83 pt leaves no room on the 56.69 x 56.69 pt sheet"},
      {{{"layout", "octavo"}, {"up", "8"}, {"sheet", "5x5mm"}},
       "bad value for option 'sheet': the 14.17 x 14.17 pt sheet leaves cells of 3.54 x 0.89 pt, too small for a page"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    sx::sheet_plan plan;
    sx::booklet_options o = options_of(c.set);
    int ok = sx::plan_booklet(d, "out.pdf", o, plan);
    if (ok) {
      // Room is judged with the layout, once the plan is known.
      sx::sheet_layout l = sx::layout_of(o, plan.w, plan.h);
      ok = sx::layout_check(l, plan.place[0], plan.side_cells);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(sx::error_text(), c.message);
  }
  {
    // Eight copies of every octavo sheet on each press sheet: the sides'
    // own objects would pass the PDF limit, which is refused before the
    // plan takes any memory for them.
    sx::doc big;
    add_pages(big, 65536);
    sx::booklet_options o = options_of({{"layout", "octavo"}, {"up", "8"}, {"stack", "repeat"},
                                        {"range", "1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z,1-z"}});
    sx::sheet_plan plan;
    EXPECT_EQ(sx::plan_booklet(big, "out.pdf", o, plan), 0);
    EXPECT_STREQ(sx::error_text(), "the booklet would need more than 8388607 objects");
    o.up = 4;
    EXPECT_EQ(sx::plan_booklet(big, "out.pdf", o, plan), 1) << sx::error_text();
  }
  for (const auto &bad : std::vector<std::pair<const char *, const char *>>{
           {"layout", "folio"}, {"layout", ""}, {"up", "0"}, {"up", "9"}, {"up", "-1"}, {"up", "two"},
           {"stack", "pile"}}) {
    SCOPED_TRACE(std::string(bad.first) + "=" + bad.second);
    sx::booklet_options o;
    EXPECT_EQ(sx::options_set(o, bad.first, bad.second), 0);
    EXPECT_EQ(std::string(sx::error_text()).rfind(std::string("bad value for option '") + bad.first + "': '" + bad.second + "' (expected ", 0), 0u)
        << sx::error_text();
  }
}

}  // namespace
