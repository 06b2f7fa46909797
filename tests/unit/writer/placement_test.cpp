// The placement choices worked through on known boxes: the exact content
// of a side under each scale mode with margin and gutter, the right
// binding, the back turned for long-edge duplex, creep on the outer, a
// middle and the inner sheet, and the layouts refused for leaving no room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "api/options.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "core/out_buf.h"
#include "pdf_builder.h"
#include "writer/output_file.h"
#include "writer/placement.h"
#include "writer/resources.h"
#include "writer/sheet_sides.h"
#include "writer_fixture.h"

namespace {

// Letter, with the margin and gutter of most examples: each half is
// 372 x 576 pt, the left one from x = 18, the right one from x = 402.
sx::sheet_layout letter(double margin = 18, double gutter = 12) {
  sx::sheet_layout l;
  l.w = 792;
  l.h = 612;
  l.margin = margin;
  l.gutter = gutter;
  return l;
}

struct side_run {
  std::int64_t result = 0;
  std::string bytes;
  std::string content;  // the data of the side's content stream (object 6)
};

side_run run_side(const sx::doc &d, const sx::sheet_layout &l, const sx::side_facts &f, std::int64_t left,
                  std::int64_t right) {
  side_run r;
  sx::buf out;
  std::vector<std::int64_t> offsets(16, -1);
  sx::renum_table t;
  r.result = sx::emit_side(d, out, offsets.data(), {3, 4, 5, 6}, l, f, left, right, t);
  if (!out.data) return r;
  r.bytes.assign(reinterpret_cast<const char *>(out.data), static_cast<std::size_t>(out.len));
  std::size_t at = r.bytes.find("6 0 obj\n");
  if (at == std::string::npos) return r;
  std::size_t s = r.bytes.find("stream\n", at) + 7;
  r.content = r.bytes.substr(s, r.bytes.find("endstream\nendobj\n", s) - s);
  return r;
}

// Pages 1 and 2 (objects 10 and 11) with the boxes and rotations given.
void two_pages(sx::doc &d, const sxt::fixture_page &a, const sxt::fixture_page &b) {
  sxt::pdf_builder pb;
  pb.obj(10, "<< /Type /Page >>");
  pb.obj(11, "<< /Type /Page >>");
  sxt::fixture_page pa = a, pbb = b;
  pa.obj = 10;
  pbb.obj = 11;
  sxt::fixture_doc(d, pb, {pa, pbb});
}

struct scale_case {
  const char *note;
  sx::scale_mode mode;
  double factor;
  long rotate;
  double llx, lly, urx, ury;
  const char *content;  // both pages, page 1 on the left half, 2 on the right
};

// Worked by hand: the shown box (turned by the rotation) w x h gets scale
// s; it is centred in its 372 x 576 half, whose corner is (18, 18) on the
// left and (402, 18) on the right; tx and ty then take away the box's own
// corner times s.
const scale_case kScaleCases[] = {
    // s = min(372 / 300, 576 / 400) = 1.24: the width fills the half;
    // y = 18 + (576 - 496) / 2 = 58.
    {"fit, portrait box", sx::scale_mode::fit, 1, 0, 0, 0, 300, 400,
     "q 1.2400 0 0 1.2400 18 58 cm /FmL Do Q\n"
     "q 1.2400 0 0 1.2400 402 58 cm /FmR Do Q\n"},
    // The same box turned: 400 x 300 shown, s = min(0.93, 1.92);
    // y = 18 + (576 - 279) / 2 = 166.5.
    {"fit, turned by 90", sx::scale_mode::fit, 1, 90, 0, 0, 300, 400,
     "q 0.9300 0 0 0.9300 18 166.5000 cm /FmL Do Q\n"
     "q 0.9300 0 0 0.9300 402 166.5000 cm /FmR Do Q\n"},
    // A box away from the origin lands where the one at the origin does:
    // tx = 18 - 100 x 1.24, ty = 58 - 100 x 1.24.
    {"fit, box away from the origin", sx::scale_mode::fit, 1, 0, 100, 100, 400, 500,
     "q 1.2400 0 0 1.2400 -106 -66 cm /FmL Do Q\n"
     "q 1.2400 0 0 1.2400 278 -66 cm /FmR Do Q\n"},
    // Shrink never enlarges: s = 1, centred: x = 18 + 36, y = 18 + 88.
    {"shrink, small box kept", sx::scale_mode::shrink, 1, 0, 0, 0, 300, 400,
     "q 1 0 0 1 54 106 cm /FmL Do Q\n"
     "q 1 0 0 1 438 106 cm /FmR Do Q\n"},
    // but reduces like fit: s = min(372 / 500, 576 / 700) = 0.744;
    // y = 18 + (576 - 520.8) / 2 = 45.6.
    {"shrink, large box reduced", sx::scale_mode::shrink, 1, 0, 0, 0, 500, 700,
     "q 0.7440 0 0 0.7440 18 45.6000 cm /FmL Do Q\n"
     "q 0.7440 0 0 0.7440 402 45.6000 cm /FmR Do Q\n"},
    // Actual size, centred: x = 18 + (372 - 300) / 2.
    {"none, small box", sx::scale_mode::none, 1, 0, 0, 0, 300, 400,
     "q 1 0 0 1 54 106 cm /FmL Do Q\n"
     "q 1 0 0 1 438 106 cm /FmR Do Q\n"},
    // Larger than its half: still centred (x = 18 - 64, y = 18 - 62) and
    // clipped to the half, so nothing reaches the other half or the margin.
    {"none, large box clipped", sx::scale_mode::none, 1, 0, 0, 0, 500, 700,
     "q 18 18 372 576 re W n 1 0 0 1 -46 -44 cm /FmL Do Q\n"
     "q 402 18 372 576 re W n 1 0 0 1 338 -44 cm /FmR Do Q\n"},
    // A factor, centred: 150 x 200 at x = 18 + 111, y = 18 + 188.
    {"factor 0.5", sx::scale_mode::factor, 0.5, 0, 0, 0, 300, 400,
     "q 0.5000 0 0 0.5000 129 206 cm /FmL Do Q\n"
     "q 0.5000 0 0 0.5000 513 206 cm /FmR Do Q\n"},
    // 2 x 300 is wider than 372 but 2 x 200 lower than 576: clipped.
    {"factor 2 clipped", sx::scale_mode::factor, 2, 0, 0, 0, 300, 200,
     "q 18 18 372 576 re W n 2 0 0 2 -96 106 cm /FmL Do Q\n"
     "q 402 18 372 576 re W n 2 0 0 2 288 106 cm /FmR Do Q\n"},
};

TEST(Placement, ScaleModesWithMarginAndGutter) {
  for (const scale_case &c : kScaleCases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    two_pages(d, {0, -1, c.rotate, c.llx, c.lly, c.urx, c.ury}, {0, -1, c.rotate, c.llx, c.lly, c.urx, c.ury});
    sx::sheet_layout l = letter();
    l.scale = c.mode;
    l.factor = c.factor;
    side_run r = run_side(d, l, {}, 1, 2);
    ASSERT_EQ(r.result, 3);
    EXPECT_EQ(r.content, c.content);
  }
}

// Only the margin or only the gutter: the other edges stay where the
// original layout puts them.
TEST(Placement, MarginAloneAndGutterAlone) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 396, 612});
  // Margin 36: halves 360 x 540; s = min(360 / 396, 540 / 612) = 0.8824
  // (540 / 612), so the height fills and x centres: 36 + (360 - 349.41) / 2.
  side_run m = run_side(d, letter(36, 0), {}, 1, 2);
  ASSERT_EQ(m.result, 3);
  EXPECT_EQ(m.content,
            "q 0.8824 0 0 0.8824 41.2941 36 cm /FmL Do Q\n"
            "q 0.8824 0 0 0.8824 401.2941 36 cm /FmR Do Q\n");
  // Gutter 24: halves 384 x 612 from x = 0 and x = 408; s = 384 / 396 and
  // the page is centred upright: y = (612 - 593.45) / 2.
  side_run g = run_side(d, letter(0, 24), {}, 1, 2);
  ASSERT_EQ(g.result, 3);
  EXPECT_EQ(g.content,
            "q 0.9697 0 0 0.9697 0 9.2727 cm /FmL Do Q\n"
            "q 0.9697 0 0 0.9697 408 9.2727 cm /FmR Do Q\n");
}

// The original layout written through the layout record is the original
// side, formulas and all (the A4 remainder that prints as -0.0000 shows it).
TEST(Placement, DefaultLayoutKeepsTheOriginalFormulas) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 612, 792}, {0, -1, 0, 0, 0, 612, 792});
  sx::sheet_layout l;
  l.w = 841.89;
  l.h = 595.28;
  // A back with the short-edge flip and any sheet without creep is plain.
  side_run r = run_side(d, l, {true, 2, 3}, 1, 2);
  ASSERT_EQ(r.result, 3);
  EXPECT_EQ(r.content,
            "q 0.6878 0 0 0.6878 -0.0000 25.2638 cm /FmL Do Q\n"
            "q 0.6878 0 0 0.6878 420.9450 25.2638 cm /FmR Do Q\n");
}

TEST(Placement, RightBindingSwapsTheHalves) {
  sx::doc d;
  // Page 1 is 396 x 612 (fills a Letter half), page 2 is 198 x 306.
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 198, 306});
  sx::sheet_layout l = letter(0, 0);
  l.bind_right = true;
  // The plan's front of a one-sheet booklet of two pages: blank | 1.
  side_run front = run_side(d, l, {}, -1, 1);
  ASSERT_EQ(front.result, 3);
  EXPECT_EQ(front.content, "q 1 0 0 1 0 0 cm /FmL Do Q\n");
  EXPECT_NE(front.bytes.find("/XObject << /FmL 4 0 R>>"), std::string::npos);
  EXPECT_NE(front.bytes.find("4 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 396 612]"), std::string::npos);
  EXPECT_EQ(front.bytes.find("5 0 obj"), std::string::npos);

  // Both halves: the plan's left page (1) goes right, its right page (2)
  // left; page 2 is enlarged to fill its half, s = 2.
  side_run both = run_side(d, l, {}, 1, 2);
  ASSERT_EQ(both.result, 3);
  EXPECT_EQ(both.content, "q 2 0 0 2 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n");
  EXPECT_NE(both.bytes.find("4 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 198 306]"), std::string::npos);
  EXPECT_NE(both.bytes.find("5 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 396 612]"), std::string::npos);
}

TEST(Placement, LongEdgeDuplexTurnsEveryBack) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 396, 612});
  sx::sheet_layout l = letter(0, 0);
  l.duplex_long = true;
  const std::string placed = "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n";
  struct row {
    const char *note;
    sx::side_facts facts;
    std::int64_t left, right;
    const char *content;
  } const kRows[] = {
      {"a front is not turned", {false, 0, 2}, 1, 2, ""},
      {"the back of the outer sheet", {true, 0, 2}, 1, 2, "-1 0 0 -1 792 612 cm\n"},
      {"the back of an inner sheet", {true, 1, 2}, 1, 2, "-1 0 0 -1 792 612 cm\n"},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.note);
    side_run s = run_side(d, l, r.facts, r.left, r.right);
    ASSERT_EQ(s.result, 3);
    EXPECT_EQ(s.content, r.content + placed);
    // The page itself is never rotated.
    EXPECT_EQ(s.bytes.find("/Rotate"), std::string::npos);
  }
  // A blank back has nothing to turn.
  side_run blank = run_side(d, l, {true, 0, 1}, -1, -1);
  ASSERT_EQ(blank.result, 3);
  EXPECT_EQ(blank.content, "% blank sheet\n");
  // The short edge leaves backs as they are.
  l.duplex_long = false;
  side_run plain = run_side(d, l, {true, 0, 2}, 1, 2);
  EXPECT_EQ(plain.content, placed);
}

// The back correction: scaled about the sheet's centre and moved, in front
// of the turn (so it acts in the back's own axes), on backs only.
TEST(Placement, BackCorrectionMovesAndScalesBacksOnly) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 396, 612});
  const std::string placed = "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n";
  struct row {
    const char *note;
    double x, y, f;
    bool duplex_long;
    const char *prefix;  // of a back; a front has none
  } const kRows[] = {
      {"moved only", 3, -2.5, 1, false, "1 0 0 1 3 -2.5000 cm\n"},
      // (1 - 0.99) x 396 = 3.96, (1 - 0.99) x 306 = 3.06.
      {"scaled only", 0, 0, 0.99, false, "0.9900 0 0 0.9900 3.9600 3.0600 cm\n"},
      {"both", 1, 1, 1.01, false, "1.0100 0 0 1.0100 -2.9600 -2.0600 cm\n"},
      {"moved, then turned", 3, -2.5, 1, true, "1 0 0 1 3 -2.5000 cm\n-1 0 0 -1 792 612 cm\n"},
      {"nothing to correct", 0, 0, 1, false, ""},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.note);
    sx::booklet_options o;
    o.back_x = r.x;
    o.back_y = r.y;
    o.back_scale = r.f;
    o.duplex_long = r.duplex_long;
    // Made by layout_of, and by hand (the texts written per side).
    sx::sheet_layout made = sx::layout_of(o, 792, 612);
    sx::sheet_layout hand = letter(0, 0);
    hand.back_x = r.x;
    hand.back_y = r.y;
    hand.back_scale = r.f;
    hand.duplex_long = r.duplex_long;
    for (const sx::sheet_layout *l : {&made, &hand}) {
      side_run back = run_side(d, *l, {true, 0, 2}, 1, 2);
      ASSERT_EQ(back.result, 3);
      EXPECT_EQ(back.content, r.prefix + placed);
      side_run front = run_side(d, *l, {false, 0, 2}, 1, 2);
      EXPECT_EQ(front.content, placed);
      // A blank back draws nothing to correct.
      EXPECT_EQ(run_side(d, *l, {true, 0, 1}, -1, -1).content, "% blank sheet\n");
    }
  }
}

TEST(Placement, CreepMovesPagesTowardTheFold) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 300, 400});
  struct row {
    const char *note;
    double gutter;
    bool shrink;
    sx::side_facts facts;
    const char *content;
  } const kRows[] = {
      // creep 6 on 5 sheets: 0, 1.5, 3, 4.5, 6 on sheets 0 to 4. Page 1
      // fills its half at s = 1, page 2 is fitted by its width (s = 1.32).
      {"outer sheet, fit: the original side", 0, false, {false, 0, 5},
       "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1.3200 0 0 1.3200 396 42 cm /FmR Do Q\n"},
      // Moved by 3 both overrun the fold and are clipped to their halves.
      {"middle sheet, fit", 0, false, {false, 2, 5},
       "q 0 0 396 612 re W n 1 0 0 1 3 0 cm /FmL Do Q\n"
       "q 396 0 396 612 re W n 1.3200 0 0 1.3200 393 42 cm /FmR Do Q\n"},
      // The back of the inner sheet moves as far as its front.
      {"inner sheet, back, fit", 0, false, {true, 4, 5},
       "q 0 0 396 612 re W n 1 0 0 1 6 0 cm /FmL Do Q\n"
       "q 396 0 396 612 re W n 1.3200 0 0 1.3200 390 42 cm /FmR Do Q\n"},
      // Shrink with a gutter of 20: halves 386 wide from 0 and 406; page 1
      // is reduced to 386 / 396 and moved 6 over the fold side of its half
      // (clipped), page 2 stays at 1, centred at 406 + 43 and moved 6 left,
      // still inside its half.
      {"inner sheet, shrink and gutter", 20, true, {false, 4, 5},
       "q 0 0 386 612 re W n 0.9747 0 0 0.9747 6 7.7273 cm /FmL Do Q\n"
       "q 1 0 0 1 443 106 cm /FmR Do Q\n"},
      // One sheet alone has no creep.
      {"a single sheet", 0, false, {false, 0, 1},
       "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1.3200 0 0 1.3200 396 42 cm /FmR Do Q\n"},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.note);
    sx::sheet_layout l = letter(0, r.gutter);
    l.creep = 6;
    if (r.shrink) l.scale = sx::scale_mode::shrink;
    side_run s = run_side(d, l, r.facts, 1, 2);
    ASSERT_EQ(s.result, 3);
    EXPECT_EQ(s.content, r.content);
  }
}

TEST(Placement, CreepShiftOfEachSheet) {
  sx::sheet_layout l = letter(0, 0);
  l.creep = 9;
  struct row {
    std::int64_t sheet, sheets;
    double shift;
  } const kRows[] = {{0, 4, 0}, {1, 4, 3}, {2, 4, 6}, {3, 4, 9}, {0, 1, 0}, {0, 2, 0}, {1, 2, 9}};
  for (const row &r : kRows) {
    SCOPED_TRACE(testing::Message() << "sheet " << r.sheet << " of " << r.sheets);
    EXPECT_DOUBLE_EQ(sx::creep_shift(l, {false, r.sheet, r.sheets}), r.shift);
    EXPECT_DOUBLE_EQ(sx::creep_shift(l, {true, r.sheet, r.sheets}), r.shift);
  }
  l.creep = 0;
  EXPECT_EQ(sx::creep_shift(l, {false, 3, 4}), 0);
}

TEST(Placement, LayoutsWithoutRoomAreRefused) {
  struct row {
    double w, h, margin, gutter, creep;
    const char *message;  // "" when the layout is accepted
  } const kRows[] = {
      {792, 612, 0, 0, 0, ""},
      // A half keeps at least a point each way.
      {792, 612, 305.5, 0, 0, ""},
      {792, 612, 305.6, 0, 0, "bad value for option 'margin': 305.6 pt leaves no room on the 792 x 612 pt sheet"},
      {792, 612, 306, 0, 0, "bad value for option 'margin': 306 pt leaves no room on the 792 x 612 pt sheet"},
      {841.89, 595.28, 1000, 0, 0,
       "bad value for option 'margin': 1000 pt leaves no room on the 841.89 x 595.28 pt sheet"},
      {792, 612, 0, 790, 0, ""},
      {792, 612, 0, 790.5, 0,
       "bad value for option 'gutter': 790.5 pt leaves no room on the 792 x 612 pt sheet with margin 0 pt"},
      {792, 612, 0, 792, 0,
       "bad value for option 'gutter': 792 pt leaves no room on the 792 x 612 pt sheet with margin 0 pt"},
      // A wide custom sheet: the height leaves room, the gutter and margins
      // take the width.
      {2000, 100, 40, 1920, 0,
       "bad value for option 'gutter': 1920 pt leaves no room on the 2000 x 100 pt sheet with margin 40 pt"},
      {792, 612, 0, 0, 395.9, ""},
      {792, 612, 0, 0, 396,
       "bad value for option 'creep': 396 pt pushes pages past the fold (a half is 396 pt wide)"},
      {792, 612, 10, 20, 376,
       "bad value for option 'creep': 376 pt pushes pages past the fold (a half is 376 pt wide)"},
      {595.28, 419.53, 14.17, 0, 300,
       "bad value for option 'creep': 300 pt pushes pages past the fold (a half is 283.47 pt wide)"},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(testing::Message() << r.margin << " " << r.gutter << " " << r.creep);
    sx::sheet_layout l;
    l.w = r.w;
    l.h = r.h;
    l.margin = r.margin;
    l.gutter = r.gutter;
    l.creep = r.creep;
    sx::clear_error();
    EXPECT_EQ(sx::layout_check(l), *r.message ? 0 : 1);
    EXPECT_STREQ(sx::error_text(), r.message);
  }
}

// Where a box lands on the sheet: its corners through the form's matrix for
// the rotation, then through the placement.
struct on_sheet {
  double x0, y0, x1, y1;
};

on_sheet land(const sxt::fixture_page &b, const sx::placement &p) {
  double a = 1, bb = 0, c = 0, dd = 1, e = 0, f = 0;
  if (b.inherited_rotate == 90) a = 0, bb = -1, c = 1, dd = 0, e = 0, f = b.urx;
  if (b.inherited_rotate == 180) a = -1, bb = 0, c = 0, dd = -1, e = b.urx, f = b.ury;
  if (b.inherited_rotate == 270) a = 0, bb = 1, c = -1, dd = 0, e = b.ury, f = 0;
  on_sheet r{1e300, 1e300, -1e300, -1e300};
  for (double x : {b.llx, b.urx})
    for (double y : {b.lly, b.ury}) {
      double X = (a * x + c * y + e) * p.s + p.tx, Y = (bb * x + dd * y + f) * p.s + p.ty;
      r.x0 = std::min(r.x0, X), r.x1 = std::max(r.x1, X);
      r.y0 = std::min(r.y0, Y), r.y1 = std::max(r.y1, Y);
    }
  return r;
}

// Every box (at the origin or not, in every rotation) under every scale
// mode, with margins, a gutter and creep, on both halves: the scale is the
// mode's, the page sits in the middle of its half (moved toward the fold by
// the creep), and it is clipped exactly when it reaches out of its half.
TEST(Placement, EveryModeCentresAndClipsOnlyWhatReachesOut) {
  const sxt::fixture_page kBoxes[] = {
      {0, -1, 0, 0, 0, 612, 792},    {0, -1, 0, 0, 0, 842, 595},    {0, -1, 0, 0, 0, 99.5, 80},
      {0, -1, 0, 100, 100, 700, 600}, {0, -1, 0, -306, -396, 306, 396}, {0, -1, 0, 50, -20, 250, 580}};
  struct mode {
    sx::scale_mode m;
    double factor;
  } const kModes[] = {{sx::scale_mode::fit, 1},    {sx::scale_mode::shrink, 1}, {sx::scale_mode::none, 1},
                      {sx::scale_mode::factor, 0.4}, {sx::scale_mode::factor, 2.5}};
  struct layout {
    double margin, gutter, shift;
  } const kLayouts[] = {{20, 30, 0}, {0, 50, 0}, {36, 0, 9}, {10, 10, 40}};
  const double W = 841.89, H = 595.28, tol = 1e-6;
  for (sxt::fixture_page b : kBoxes)
    for (long rot : {0L, 90L, 180L, 270L})
      for (const mode &m : kModes)
        for (const layout &ly : kLayouts)
          for (bool right : {false, true}) {
            b.inherited_rotate = rot;
            SCOPED_TRACE(testing::Message() << "box " << b.llx << " " << b.lly << " " << b.urx << " " << b.ury
                                            << " rotation " << rot << " mode " << static_cast<int>(m.m) << " x "
                                            << m.factor << " margin " << ly.margin << " gutter " << ly.gutter
                                            << " shift " << ly.shift << (right ? " right" : " left"));
            sx::sheet_layout l;
            l.w = W;
            l.h = H;
            l.margin = ly.margin;
            l.gutter = ly.gutter;
            l.scale = m.m;
            l.factor = m.factor;
            sx::pageinfo pi;
            pi.llx = b.llx, pi.lly = b.lly, pi.urx = b.urx, pi.ury = b.ury, pi.rotate = rot;
            sx::placement p = sx::place_page(pi, l, right, ly.shift);
            const double ax0 = right ? W / 2 + ly.gutter / 2 : ly.margin;
            const double ax1 = right ? W - ly.margin : W / 2 - ly.gutter / 2;
            const double ay0 = ly.margin, ay1 = H - ly.margin;
            EXPECT_NEAR(p.area.x, ax0, tol);
            EXPECT_NEAR(p.area.x + p.area.w, ax1, tol);
            EXPECT_NEAR(p.area.y, ay0, tol);
            EXPECT_NEAR(p.area.y + p.area.h, ay1, tol);

            const bool turned = rot == 90 || rot == 270;
            const double w = turned ? b.ury - b.lly : b.urx - b.llx, h = turned ? b.urx - b.llx : b.ury - b.lly;
            const double fit = std::min((ax1 - ax0) / w, (ay1 - ay0) / h);
            const double want = m.m == sx::scale_mode::fit      ? fit
                                : m.m == sx::scale_mode::shrink ? std::min(fit, 1.0)
                                : m.m == sx::scale_mode::none   ? 1
                                                                : m.factor;
            EXPECT_NEAR(p.s, want, 1e-12);

            on_sheet q = land(b, p);
            EXPECT_NEAR(q.x1 - q.x0, w * want, 1e-6);
            EXPECT_NEAR((q.x0 + q.x1) / 2, (ax0 + ax1) / 2 + (right ? -ly.shift : ly.shift), tol);
            EXPECT_NEAR((q.y0 + q.y1) / 2, (ay0 + ay1) / 2, tol);
            const bool reaches_out =
                q.x0 < ax0 - tol || q.x1 > ax1 + tol || q.y0 < ay0 - tol || q.y1 > ay1 + tol;
            EXPECT_EQ(p.clip, reaches_out);
            if (m.m == sx::scale_mode::fit && ly.shift == 0) {
              EXPECT_FALSE(p.clip);
            }
          }
}

// The whole booklet: the writer hands every side the facts of its sheet,
// so creep grows sheet by sheet and only the backs are turned.
TEST(Placement, BookletSidesGetTheirSheetsFacts) {
  sxt::pdf_builder pb;
  std::vector<sxt::fixture_page> pages;
  for (long k = 0; k < 12; ++k) {
    pb.obj(10 + k, "<< /Type /Page >>");
    pages.push_back({10 + k, -1, 0, 0, 0, 396, 612});
  }
  sx::doc d;
  sxt::fixture_doc(d, pb, pages);
  sx::booklet_options o;
  o.sheet = sx::kSheetLetter;
  o.creep = 4;
  o.duplex_long = true;
  o.bind_right = true;
  const std::string path = ::testing::TempDir() + "/placement-booklet.pdf";
  ASSERT_EQ(sx::booklet_doc(d, path.c_str(), o, nullptr), 1) << sx::error_text();
  const std::string file = sxt::read_file(path);
  std::remove(path.c_str());

  std::vector<std::string> sides;
  const std::regex content(R"(obj\n<< /Length \d+ >>\nstream\n([^]*?)endstream)");
  for (auto it = std::sregex_iterator(file.begin(), file.end(), content); it != std::sregex_iterator(); ++it)
    sides.push_back((*it)[1]);
  const std::string turn = "-1 0 0 -1 792 612 cm\n";
  // Sheet k moves by 4 x k / 2; the plan's left page lands on the right.
  const std::vector<std::string> want = {
      "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n",
      turn + "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n",
      "q 0 0 396 612 re W n 1 0 0 1 2 0 cm /FmL Do Q\nq 396 0 396 612 re W n 1 0 0 1 394 0 cm /FmR Do Q\n",
      turn + "q 0 0 396 612 re W n 1 0 0 1 2 0 cm /FmL Do Q\nq 396 0 396 612 re W n 1 0 0 1 394 0 cm /FmR Do Q\n",
      "q 0 0 396 612 re W n 1 0 0 1 4 0 cm /FmL Do Q\nq 396 0 396 612 re W n 1 0 0 1 392 0 cm /FmR Do Q\n",
      turn + "q 0 0 396 612 re W n 1 0 0 1 4 0 cm /FmL Do Q\nq 396 0 396 612 re W n 1 0 0 1 392 0 cm /FmR Do Q\n",
  };
  EXPECT_EQ(sides, want);
  // Page 1 (object 10's form) is on the left half of the first side.
  EXPECT_NE(file.find("/Resources << /XObject << /FmL 4 0 R/FmR 5 0 R>> >> >>"), std::string::npos);
}

// A layout without room is refused before the output is touched.
TEST(Placement, BookletRefusesALayoutWithoutRoom) {
  sxt::pdf_builder pb;
  pb.obj(10, "<< /Type /Page >>");
  sx::doc d;
  sxt::fixture_doc(d, pb, {{10, -1, 0, 0, 0, 396, 612}});
  sx::booklet_options o;
  o.custom_size = true;
  o.sheet_w = 600;
  o.sheet_h = 400;
  o.gutter = 500;
  o.margin = 50;
  const std::string path = ::testing::TempDir() + "/placement-refused.pdf";
  std::remove(path.c_str());
  EXPECT_EQ(sx::booklet_doc(d, path.c_str(), o, nullptr), 0);
  EXPECT_STREQ(sx::error_text(),
               "bad value for option 'gutter': 500 pt leaves no room on the 600 x 400 pt sheet with margin 50 pt");
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace

// A quarto booklet: four forms a side named by cell, the top row turned by
// 180 degrees into its own cell, the backs of the upright press sheet
// turned for the short edge, and creep toward the spine on the inner sheet
// of a gathering of two, in either frame.
namespace {

TEST(Placement, QuartoCellsTurnAndCreepTowardTheSpine) {
  sxt::pdf_builder pb;
  std::vector<sxt::fixture_page> pages;
  for (long k = 0; k < 16; ++k) {
    pb.obj(10 + k, "<< /Type /Page >>");
    pages.push_back({10 + k, -1, 0, 0, 0, 306, 396});
  }
  sx::doc d;
  sxt::fixture_doc(d, pb, pages);
  sx::booklet_options o;
  ASSERT_EQ(sx::options_set(o, "layout", "quarto"), 1);
  ASSERT_EQ(sx::options_set(o, "sheet", "letter"), 1);
  ASSERT_EQ(sx::options_set(o, "signature", "2"), 1);
  ASSERT_EQ(sx::options_set(o, "creep", "4"), 1);
  const std::string path = ::testing::TempDir() + "/placement-quarto.pdf";
  ASSERT_EQ(sx::booklet_doc(d, path.c_str(), o, nullptr), 1) << sx::error_text();
  const std::string file = sxt::read_file(path);
  std::remove(path.c_str());

  std::vector<std::string> sides;
  const std::regex content(R"(obj\n<< /Length \d+ >>\nstream\n([^]*?)endstream)");
  for (auto it = std::sregex_iterator(file.begin(), file.end(), content); it != std::sregex_iterator(); ++it)
    sides.push_back((*it)[1]);
  const std::string turn = "-1 0 0 -1 612 792 cm\n";
  const std::string outer =
      "q -1 0 0 -1 306 792 cm /Fm1 Do Q\nq -1 0 0 -1 612 792 cm /Fm2 Do Q\n"
      "q 1 0 0 1 0 0 cm /Fm3 Do Q\nq 1 0 0 1 306 0 cm /Fm4 Do Q\n";
  const std::string inner =
      "q 0 396 306 396 re W n -1 0 0 -1 310 792 cm /Fm1 Do Q\n"
      "q 306 396 306 396 re W n -1 0 0 -1 608 792 cm /Fm2 Do Q\n"
      "q 0 0 306 396 re W n 1 0 0 1 4 0 cm /Fm3 Do Q\n"
      "q 306 0 306 396 re W n 1 0 0 1 302 0 cm /Fm4 Do Q\n";
  EXPECT_EQ(sides, (std::vector<std::string>{outer, turn + outer, inner, turn + inner}));
  // The first side draws pages 13, 4, 16 and 1 (objects 22, 13, 25, 10)
  // as forms 4 to 7; a block of 14 numbers holds a pair of sides.
  EXPECT_NE(file.find("/MediaBox [0 0 612 792] /Contents 8 0 R /Resources << /XObject << "
                      "/Fm1 4 0 R/Fm2 5 0 R/Fm3 6 0 R/Fm4 7 0 R>> >> >>"),
            std::string::npos);
  EXPECT_NE(file.find("\n9 0 obj\n<< /Type /Page"), std::string::npos);
  EXPECT_NE(file.find("\n17 0 obj\n<< /Type /Page"), std::string::npos);
}

}  // namespace
