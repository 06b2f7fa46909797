// Trim, bleed and the marks around a side's cells: where every mark lands
// against the trim, on the two cells of a saddle sheet and on a grid of
// four with a head fold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "writer/trim_marks.h"

namespace {

using sx::rect;
using sx::trim_cell;
using sx::edge_kind;

constexpr double kMm = 72.0 / 25.4;

// A saddle spread: two A5 pages meeting at the spine of an A4 sheet.
std::vector<trim_cell> spread(double margin = 0) {
  const double w = 419.53, h = 595.28;
  std::vector<trim_cell> c(2);
  c[0].trim = {420.945 - w, margin, w, h};
  c[0].box = {0, 0, 420.945, 595.28 + 2 * margin};
  c[1].trim = {420.945, margin, w, h};
  c[1].box = {420.945, 0, 420.945, 595.28 + 2 * margin};
  for (auto &x : c)
    for (auto &e : x.edge) e = edge_kind::sheet;
  c[0].edge[sx::kEdgeRight] = edge_kind::spine;
  c[1].edge[sx::kEdgeLeft] = edge_kind::spine;
  c[1].first_leaf = true;
  return c;
}

struct line {
  double x0, y0, x1, y1;
};

// The "x0 y0 m x1 y1 l S" lines of a content, in order.
std::vector<line> lines_of(const std::string &s) {
  std::vector<line> out;
  std::size_t at = 0;
  while ((at = s.find(" l S\n", at)) != std::string::npos) {
    std::size_t start = s.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    line l{};
    if (std::sscanf(s.c_str() + start, "%lf %lf m %lf %lf l S", &l.x0, &l.y0, &l.x1, &l.y1) == 4) out.push_back(l);
    at += 5;
  }
  return out;
}

std::string marks(const std::vector<trim_cell> &cells, unsigned which, double bleed = 0, bool back = false,
                  const char *name = "thesis.pdf") {
  sx::side_marks m;
  m.cells = cells.data();
  m.count = static_cast<std::int32_t>(cells.size());
  m.marks = which;
  m.bleed = bleed;
  m.back = back;
  m.name = name;
  m.signature = 2;
  m.sheet = 3;
  m.sheets = 12;
  sx::buf b;
  sx::marks_content(b, m);
  return b.data ? std::string(reinterpret_cast<const char *>(b.data), b.len) : "";
}

// A point is on a page when it lies inside any cell's trim (grown by the
// bleed); the marks' two decimals may put a mark's end on the edge.
bool on_a_page(const std::vector<trim_cell> &cells, double x, double y, double bleed) {
  for (const auto &c : cells) {
    rect r = sx::bleed_rect(c, bleed);
    if (x > r.x + 0.005 && x < r.x + r.w - 0.005 && y > r.y + 0.005 && y < r.y + r.h - 0.005) return true;
  }
  return false;
}

TEST(TrimMarks, CropMarksAtTheOuterCornersOfASpread) {
  const auto cells = spread(30);
  const std::string s = marks(cells, sx::kMarkCrop);
  // In registration colour, hairlines, inside q ... Q.
  EXPECT_EQ(s.rfind("q /SxReg CS 1 SCN /SxReg cs 1 scn 0.25 w 0 J [] 0 d\n", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.size() - 2), "Q\n");
  const auto ls = lines_of(s);
  // Two at each of the four outer corners; none at the spine.
  ASSERT_EQ(ls.size(), 8u) << s;
  const double off = 3 * kMm, len = 5 * kMm;
  const double x0 = cells[0].trim.x, x1 = cells[1].trim.x + cells[1].trim.w;
  const double y0 = cells[0].trim.y, y1 = y0 + cells[0].trim.h;
  for (const line &l : ls) {
    SCOPED_TRACE(::testing::Message() << l.x0 << " " << l.y0 << " " << l.x1 << " " << l.y1);
    const bool horizontal = std::fabs(l.y0 - l.y1) < 1e-9;
    const double from = horizontal ? std::fmin(std::fabs(l.x0 - x0), std::fabs(l.x0 - x1))
                                   : std::fmin(std::fabs(l.y0 - y0), std::fabs(l.y0 - y1));
    // Marks are drawn to a hundredth of a point.
    EXPECT_NEAR(from, off, 0.01) << "starts 3 mm off the trim";
    EXPECT_NEAR(std::fabs(horizontal ? l.x1 - l.x0 : l.y1 - l.y0), len, 0.01) << "5 mm long";
    // On a trim line, and never over a page.
    if (horizontal)
      EXPECT_TRUE(std::fabs(l.y0 - y0) < 0.005 || std::fabs(l.y0 - y1) < 0.005);
    else
      EXPECT_TRUE(std::fabs(l.x0 - x0) < 0.005 || std::fabs(l.x0 - x1) < 0.005);
    EXPECT_FALSE(on_a_page(cells, l.x0, l.y0, 0));
    EXPECT_FALSE(on_a_page(cells, l.x1, l.y1, 0));
  }
}

TEST(TrimMarks, MarksStayOutsideTheBleed) {
  const auto cells = spread(30);
  const double bleed = 5 * kMm;  // more than the usual 3 mm offset
  EXPECT_NEAR(sx::marks_offset(bleed), bleed, 1e-9);
  EXPECT_NEAR(sx::marks_offset(1), 3 * kMm, 1e-9);
  EXPECT_NEAR(sx::marks_room(bleed), bleed + 5 * kMm, 1e-9);
  for (const line &l : lines_of(marks(cells, sx::kMarkCrop | sx::kMarkFold, bleed))) {
    EXPECT_FALSE(on_a_page(cells, l.x0, l.y0, bleed));
    EXPECT_FALSE(on_a_page(cells, l.x1, l.y1, bleed));
  }
}

TEST(TrimMarks, FoldMarksOnTheSpineOfFrontsOnly) {
  const auto cells = spread(30);
  const std::string s = marks(cells, sx::kMarkFold);
  EXPECT_NE(s.find("[3 2] 0 d\n"), std::string::npos) << "dashed";
  const auto ls = lines_of(s);
  ASSERT_EQ(ls.size(), 2u) << s;
  for (const line &l : ls) {
    EXPECT_NEAR(l.x0, 420.945, 0.005);
    EXPECT_NEAR(l.x1, 420.945, 0.005);
  }
  EXPECT_GT(ls[0].y0, cells[0].trim.y + cells[0].trim.h) << "above the head";
  EXPECT_LT(ls[1].y0, cells[0].trim.y) << "below the foot";
  EXPECT_TRUE(lines_of(marks(cells, sx::kMarkFold, 0, true)).empty()) << "a back has none";
}

// A grid of two by two (a quarto side): the spine between the columns, a
// head fold between the rows, every outer edge the sheet's.
std::vector<trim_cell> quarto() {
  std::vector<trim_cell> c(4);
  const double w = 200, h = 300;
  for (int i = 0; i < 4; ++i) {
    const int col = i % 2, row = i / 2;  // row 0 the top one
    c[i].box = {30.0 + col * w, 30.0 + (1 - row) * h, w, h};
    c[i].trim = c[i].box;
    for (auto &e : c[i].edge) e = edge_kind::sheet;
    c[i].edge[col == 0 ? sx::kEdgeRight : sx::kEdgeLeft] = edge_kind::spine;
    c[i].edge[row == 0 ? sx::kEdgeBottom : sx::kEdgeTop] = edge_kind::head;
  }
  c[3].first_leaf = true;
  return c;
}

TEST(TrimMarks, AQuartoGrid) {
  const auto cells = quarto();
  // Crop marks at the four outer corners of the sheet, none at the folds.
  EXPECT_EQ(lines_of(marks(cells, sx::kMarkCrop)).size(), 8u);
  // Fold marks: the spine at head and foot, the head fold at both sides.
  const auto folds = lines_of(marks(cells, sx::kMarkFold));
  ASSERT_EQ(folds.size(), 4u);
  int vertical = 0, horizontal = 0;
  for (const line &l : folds) {
    if (l.x0 == l.x1) {
      EXPECT_DOUBLE_EQ(l.x0, 230);
      ++vertical;
    } else {
      EXPECT_DOUBLE_EQ(l.y0, 330);
      ++horizontal;
    }
  }
  EXPECT_EQ(vertical, 2);
  EXPECT_EQ(horizontal, 2);
  // The collation block straddles the spine of the first leaf.
  auto third = cells;
  third[3].signature = 2;
  const std::string s = marks(third, sx::kMarkCollation);
  double x, y, w, h;
  const std::size_t at = s.find(" re f\n");
  ASSERT_NE(at, std::string::npos) << s;
  ASSERT_EQ(std::sscanf(s.c_str() + s.rfind('\n', at) + 1, "%lf %lf %lf %lf re f", &x, &y, &w, &h), 4);
  EXPECT_DOUBLE_EQ(x + w / 2, 230);
  EXPECT_DOUBLE_EQ(y + h, 330 - 2 * 12) << "signature 2 (0-based) two steps below the head";
}

TEST(TrimMarks, CollationBlocksMakeAStaircase) {
  auto cells = spread();
  const double head = cells[1].trim.y + cells[1].trim.h;
  const std::int64_t steps = static_cast<std::int64_t>(cells[1].trim.h / 12);
  const struct {
    std::int64_t signature;
    double top;
  } kCases[] = {{0, head}, {1, head - 12}, {5, head - 60}, {steps, head}, {steps + 1, head - 12}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.signature);
    cells[1].signature = c.signature;
    const std::string s = marks(cells, sx::kMarkCollation);
    double x, y, w, h;
    ASSERT_EQ(std::sscanf(s.c_str() + s.find('\n') + 1, "%lf %lf %lf %lf re f", &x, &y, &w, &h), 4) << s;
    EXPECT_NEAR(y + h, c.top, 0.01);
    EXPECT_NEAR(x + w / 2, 420.945, 0.01) << "on the spine";
  }
  // Only a first leaf carries one.
  cells[1].first_leaf = false;
  EXPECT_EQ(marks(cells, sx::kMarkCollation).find("re f"), std::string::npos);
}

TEST(TrimMarks, SlugLine) {
  const auto cells = spread(30);
  const struct {
    const char *name;
    bool back;
    const char *text;
  } kCases[] = {
      {"thesis.pdf", false, "(thesis.pdf \xb7 signature 2 \xb7 sheet 3 of 12 \xb7 front) Tj"},
      {"thesis.pdf", true, "(thesis.pdf \xb7 signature 2 \xb7 sheet 3 of 12 \xb7 back) Tj"},
      {nullptr, false, "(signature 2 \xb7 sheet 3 of 12 \xb7 front) Tj"},
      {"a(b)\\c.pdf", false, "(a\\(b\\)\\\\c.pdf \xb7"},
      {"caf\xc3\xa9 \xe6\x97\xa5.pdf", false, "(caf\xe9 ?.pdf \xb7"},
      {"0123456789012345678901234567890123456789012345678901234567.pdf", false,
       "(012345678901234567890123456789012345678901234567... \xb7"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string s = marks(cells, sx::kMarkSlug, 0, c.back, c.name);
    EXPECT_NE(s.find(c.text), std::string::npos) << s;
    // Below the foot's trim, past the corner's crop mark.
    double x, y;
    ASSERT_EQ(std::sscanf(s.c_str() + s.find("Tf ") + 3, "%lf %lf Td", &x, &y), 2) << s;
    EXPECT_LT(y + 6, cells[0].trim.y);
    EXPECT_GT(x, cells[0].trim.x);
  }
}

TEST(TrimMarks, BleedRunsOverTrimmedEdgesOnly) {
  auto cells = quarto();
  cells[0].edge[sx::kEdgeTop] = edge_kind::cut;
  const rect r = sx::bleed_rect(cells[0], 9);
  // Top-left cell: grows left (sheet) and up (a cut), not right (spine) nor
  // down (head fold).
  EXPECT_DOUBLE_EQ(r.x, cells[0].trim.x - 9);
  EXPECT_DOUBLE_EQ(r.w, cells[0].trim.w + 9);
  EXPECT_DOUBLE_EQ(r.y, cells[0].trim.y);
  EXPECT_DOUBLE_EQ(r.h, cells[0].trim.h + 9);
  const rect none = sx::bleed_rect(cells[0], 0);
  EXPECT_DOUBLE_EQ(none.w, cells[0].trim.w);
  const rect all = sx::side_trim(cells.data(), 4);
  EXPECT_DOUBLE_EQ(all.x, 30);
  EXPECT_DOUBLE_EQ(all.y, 30);
  EXPECT_DOUBLE_EQ(all.w, 400);
  EXPECT_DOUBLE_EQ(all.h, 600);
}

TEST(TrimMarks, BackRectTurnsAndCorrects) {
  sx::sheet_layout l;
  l.w = 800;
  l.h = 600;
  const rect r{10, 20, 100, 200};
  rect t = sx::back_rect(l, r, true);
  EXPECT_DOUBLE_EQ(t.x, 690);
  EXPECT_DOUBLE_EQ(t.y, 380);
  EXPECT_DOUBLE_EQ(t.w, 100);
  t = sx::back_rect(l, r, false);
  EXPECT_DOUBLE_EQ(t.x, 10);
  l.back_scale = 0.5;
  l.back_x = 4;
  t = sx::back_rect(l, r, false);
  EXPECT_DOUBLE_EQ(t.x, 0.5 * 10 + 200 + 4);
  EXPECT_DOUBLE_EQ(t.w, 50);
  char text[4 * 64];
  sx::box_text(text, {0, -8.5, 841.89, 612.5});
  EXPECT_STREQ(text, "0 -8.5 841.89 604");
  const struct {
    double v;
    int decimals;
    const char *text;
  } kNumbers[] = {{0, 4, "0"},        {-0.00001, 4, "0"},   {12.5, 4, "12.5"},   {-3, 4, "-3"},
                  {0.0001, 4, "0.0001"}, {1.23456, 4, "1.2346"}, {1.23456, 2, "1.23"}, {-14.175, 2, "-14.18"},
                  {595.28, 4, "595.28"}, {1e13, 4, "10000000000000"}};
  for (const auto &n : kNumbers) {
    char t[64];
    sx::mark_number(t, n.v, n.decimals);
    EXPECT_STREQ(t, n.text) << n.v;
  }
}

TEST(TrimMarks, NothingWithoutMarks) { EXPECT_EQ(marks(spread(), 0), ""); }

}  // namespace
