// The plan of cells: every layout folded by the plan and by the tests' own
// model (layers of a paper packet folded as arrays, fold_model.h), the worked
// sheets of each layout, the edges of every cell, and the cell areas of a
// saddle sheet against the halves they replace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fold_model.h"
#include "writer/cell_plan.h"
#include "writer/placement.h"

namespace {

// A side in the notation of the layouts' description: rows from the top,
// a turned page marked with *.
std::string side_text(const sx::folded_sheet &fs, bool back) {
  std::vector<std::string> cells(static_cast<std::size_t>(fs.cols * fs.rows));
  for (int j = 0; j < fs.pages; j++) {
    const sx::sheet_face &f = fs.face[j];
    if (f.back != back) continue;
    cells[static_cast<std::size_t>(f.col + fs.cols * f.row)] = std::to_string(j + 1) + (f.turned ? "*" : "");
  }
  std::string s;
  for (int r = 0; r < fs.rows; r++) {
    if (r) s += " / ";
    for (int c = 0; c < fs.cols; c++) s += (c ? " " : "") + cells[static_cast<std::size_t>(c + fs.cols * r)];
  }
  return s;
}

TEST(CellPlan, WorkedSheets) {
  struct Case {
    sx::layout_kind kind;
    bool mirror;
    const char *front, *back;
  } cases[] = {
      {sx::layout_kind::saddle, false, "4 1", "2 3"},
      {sx::layout_kind::saddle, true, "1 4", "3 2"},
      {sx::layout_kind::quarto, false, "5* 4* / 8 1", "3* 6* / 2 7"},
      {sx::layout_kind::quarto, true, "4* 5* / 1 8", "6* 3* / 7 2"},
      {sx::layout_kind::octavo, false, "5* 12* 9* 8* / 4 13 16 1", "7* 10* 11* 6* / 2 15 14 3"},
  };
  for (const auto &c : cases) {
    const sx::layout_def &l = sx::layout_of_kind(c.kind);
    SCOPED_TRACE(std::string(l.name) + (c.mirror ? " mirrored" : ""));
    sx::folded_sheet fs;
    sx::fold_sheet(l, c.mirror, fs);
    EXPECT_EQ(fs.pages, 2 * l.cols * l.rows);
    EXPECT_EQ(side_text(fs, false), c.front);
    EXPECT_EQ(side_text(fs, true), c.back);
  }
}

TEST(CellPlan, EveryLayoutAgreesWithPaperFolded) {
  for (sx::layout_kind k : {sx::layout_kind::saddle, sx::layout_kind::quarto, sx::layout_kind::octavo}) {
    const sx::layout_def &l = sx::layout_of_kind(k);
    SCOPED_TRACE(l.name);
    sx::folded_sheet fs;
    sx::fold_sheet(l, false, fs);
    std::vector<fold_model::face> want = fold_model::fold(l, false);
    ASSERT_EQ(static_cast<std::size_t>(fs.pages), want.size());
    for (std::size_t j = 0; j < want.size(); j++) {
      SCOPED_TRACE(j + 1);
      EXPECT_EQ(fs.face[j].back, want[j].back);
      EXPECT_EQ(fs.face[j].col, want[j].col);
      EXPECT_EQ(fs.face[j].row, want[j].row);
      EXPECT_EQ(fs.face[j].turned, want[j].turned);
    }
  }
}

// Edges of the front's cells: L R T B, one letter each (x sheet, s spine,
// h head, f another fold).
std::string edges_text(const sx::folded_sheet &fs) {
  auto letter = [](sx::edge_kind e) {
    switch (e) {
      case sx::edge_kind::sheet: return 'x';
      case sx::edge_kind::cut: return 'c';
      case sx::edge_kind::spine: return 's';
      case sx::edge_kind::head: return 'h';
      case sx::edge_kind::fold: return 'f';
    }
    return '?';
  };
  std::string s;
  for (int i = 0; i < fs.cols * fs.rows; i++) {
    if (i) s += ' ';
    for (int e = 0; e < 4; e++) s += letter(fs.edge[i][e]);
  }
  return s;
}

TEST(CellPlan, EdgesOfEveryCell) {
  struct Case {
    sx::layout_kind kind;
    const char *edges;  // cells in reading order of the front, edges L R T B
  } cases[] = {
      {sx::layout_kind::saddle, "xsxx sxxx"},
      {sx::layout_kind::quarto, "xsxh sxxh xshx sxhx"},
      // The first fold (the middle of the sheet) ends at the fore-edge.
      {sx::layout_kind::octavo, "xsxh sfxh fsxh sxxh xshx sfhx fshx sxhx"},
  };
  for (const auto &c : cases) {
    const sx::layout_def &l = sx::layout_of_kind(c.kind);
    SCOPED_TRACE(l.name);
    sx::folded_sheet fs;
    sx::fold_sheet(l, false, fs);
    EXPECT_EQ(edges_text(fs), c.edges);
  }
}

TEST(CellPlan, LayoutNames) {
  EXPECT_EQ(sx::layout_find("quarto"), &sx::layout_of_kind(sx::layout_kind::quarto));
  EXPECT_EQ(sx::layout_find("OCTAVO"), &sx::layout_of_kind(sx::layout_kind::octavo));
  EXPECT_EQ(sx::layout_find("saddle"), &sx::layout_of_kind(sx::layout_kind::saddle));
  EXPECT_EQ(sx::layout_find("folio"), nullptr);
  EXPECT_EQ(sx::layout_find("quart"), nullptr);
  EXPECT_EQ(sx::layout_find(nullptr), nullptr);
}

// The cells of a saddle sheet are the halves of old, to the last bit: the
// booklets made before the plan of cells must not change.
TEST(CellPlan, SaddleCellsAreTheHalves) {
  const double sheets[][2] = {{841.89, 595.28}, {792, 612}, {1190.55, 841.89}, {1000.63, 708.66}, {612.3, 396.7}};
  const double lengths[] = {0, 0.1, 5 * 72 / 25.4, 7.3, 18, 33.333};
  for (const auto &wh : sheets) {
    for (double m : lengths) {
      for (double g : lengths) {
        sx::sheet_layout l;
        l.w = wh[0];
        l.h = wh[1];
        l.margin = m;
        l.gutter = g;
        sx::cell_place halves[2];
        sx::saddle_places(l, halves);
        for (int right = 0; right < 2; right++) {
          sx::rect a = sx::half_area(l, right != 0), b = sx::cell_area(l, halves[right]);
          EXPECT_EQ(a.x, b.x);
          EXPECT_EQ(a.y, b.y);
          EXPECT_EQ(a.w, b.w);
          EXPECT_EQ(a.h, b.h);
        }
      }
    }
  }
}

}  // namespace
