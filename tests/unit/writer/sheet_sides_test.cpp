// Sheet sides: the page object, the forms and the content that places each
// form into its half; the placement geometry checked numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/doc.h"
#include "core/last_error.h"
#include "core/out_buf.h"
#include "pdf_builder.h"
#include "writer/resources.h"
#include "writer/sheet_sides.h"
#include "writer_fixture.h"

namespace {

// Builds tiny documents in memory, has sx::emit_side write one sheet side into a buffer, and
// compares the bytes, object offsets and error text with what is expected. Sides go through
// run_side, which emits them as objects 3 to 6; content_of then cuts out the placement lines. Two
// tests check geometry from those lines: one maps page corners back onto the sheet through
// parse_line and on_sheet, the other recomputes the numbers and compares the printed text.
struct side_out {
  std::int64_t result = 0;
  std::string bytes;
  std::vector<std::int64_t> offsets;
};

// Each call starts with its own buffer, offsets and renumbering table, so several sides of one
// document can be emitted in a test without affecting each other. left and right are page numbers
// counted from 1; 0 or -1 leaves that half empty. before is put into the buffer first, to show
// what a failed call does to earlier output.
side_out run_side(const sx::doc &d, double w, double h, std::int64_t left, std::int64_t right,
                  const std::string &before = "") {
  side_out r;
  sx::buf out;
  if (!before.empty()) sx::buf_bytes(out, before.data(), static_cast<std::int64_t>(before.size()));
  // Object numbers index this array directly, so it must reach at least 6. The -1 fill marks an
  // object that was not written, since 0 is a real offset.
  r.offsets.assign(16, -1);
  sx::renum_table t;
  // The four numbers are, in order, the page, the left form, the right form and the content
  // stream.
  r.result = sx::emit_side(d, out, r.offsets.data(), {3, 4, 5, 6}, w, h, left, right, t);
  if (out.data) r.bytes.assign(reinterpret_cast<const char *>(out.data), static_cast<std::size_t>(out.len));
  return r;
}

// The content stream object 6 of a side: its data between "stream\n" and
// "endstream".
std::string content_of(const std::string &side) {
  std::size_t at = side.find("6 0 obj\n");
  if (at == std::string::npos) return "";
  // The search starts at object 6, so the first "stream\n" is the opening keyword and not the tail
  // of an earlier "endstream\n"; 7 is its length.
  std::size_t s = side.find("stream\n", at) + 7;
  // The data's own last newline stands directly before "endstream", so it belongs to the returned
  // string.
  std::size_t e = side.find("endstream\nendobj\n", s);
  return side.substr(s, e - s);
}

// The form expected for a page without contents: zero bytes of data, then the newline that
// precedes "endstream".
std::string form_block(const std::string &bbox) {
  return "<< /Type /XObject /Subtype /Form /BBox [" + bbox + "] /Length 0 >> stream\n\nendstream";
}

// Two pages (objects 10 and 11) with the boxes and inherited rotations
// given, nothing else in their dictionaries.
void two_pages(sx::doc &d, const sxt::fixture_page &a, const sxt::fixture_page &b) {
  sxt::pdf_builder pb;
  pb.obj(10, "<< /Type /Page >>");
  pb.obj(11, "<< /Type /Page >>");
  sxt::fixture_page pa = a, pbb = b;
  // The object number in a caller's fixture_page is overwritten, which is why the tests pass 0
  // there. Object 10 becomes page 1 and object 11 page 2.
  pa.obj = 10;
  pbb.obj = 11;
  sxt::fixture_doc(d, pb, {pa, pbb});
}

TEST(EmitSide, LetterExampleByteForByte) {
  sx::doc d;
  // Each page is exactly half of the 792 by 612 sheet, so the scale is min(396/396, 612/612) = 1
  // and the shifts are 0 and 396. No rounding enters the byte comparison.
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 396, 612});
  side_out r = run_side(d, 792, 612, 1, 2);
  // The result is the number of the page object, not a count: the blank side below writes two
  // objects and also returns 3.
  ASSERT_EQ(r.result, 3);
  const std::string page =
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Contents 6 0 R /Resources << /XObject << "
      "/FmL 4 0 R/FmR 5 0 R>> >> >>\nendobj\n";
  const std::string form4 = "4 0 obj\n" + form_block("0 0 396 612") + "\nendobj\n";
  const std::string form5 = "5 0 obj\n" + form_block("0 0 396 612") + "\nendobj\n";
  const std::string content = "q 1 0 0 1 0 0 cm /FmL Do Q\nq 1 0 0 1 396 0 cm /FmR Do Q\n";
  // Guards the literal /Length 56 below: the left line has 27 bytes and the right one 29, newlines
  // included.
  ASSERT_EQ(content.size(), 56u);
  const std::string obj6 = "6 0 obj\n<< /Length 56 >>\nstream\n" + content + "endstream\nendobj\n";
  EXPECT_EQ(r.bytes, page + form4 + form5 + obj6);
  EXPECT_EQ(r.offsets[3], 0);
  EXPECT_EQ(r.offsets[4], static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(r.offsets[5], static_cast<std::int64_t>(page.size() + form4.size()));
  EXPECT_EQ(r.offsets[6], static_cast<std::int64_t>(page.size() + form4.size() + form5.size()));
}

TEST(EmitSide, BlankHalves) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 396, 612}, {0, -1, 0, 0, 0, 396, 612});

  // Both -1 and 0 mean no page. The side still gets a content stream, a 14-byte comment line, so
  // /Contents has an object to point to.
  side_out blank = run_side(d, 792, 612, -1, 0);
  ASSERT_EQ(blank.result, 3);
  EXPECT_EQ(blank.bytes,
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Contents 6 0 R /Resources << /XObject << "
            ">> >> >>\nendobj\n6 0 obj\n<< /Length 14 >>\nstream\n% blank sheet\nendstream\nendobj\n");
  EXPECT_EQ(blank.offsets[4], -1);
  EXPECT_EQ(blank.offsets[5], -1);

  side_out right = run_side(d, 792, 612, -1, 2);
  ASSERT_EQ(right.result, 3);
  // A lone right form keeps its number 5 and name FmR; number 4 is simply not used, and object 5
  // follows the page directly.
  EXPECT_NE(right.bytes.find("/Resources << /XObject << /FmR 5 0 R>> >> >>\nendobj\n5 0 obj\n"), std::string::npos);
  EXPECT_EQ(right.bytes.find("/FmL"), std::string::npos);
  // The right half's shift of 396 does not depend on the left half being filled.
  EXPECT_EQ(content_of(right.bytes), "q 1 0 0 1 396 0 cm /FmR Do Q\n");
  EXPECT_EQ(right.offsets[4], -1);
  EXPECT_GE(right.offsets[5], 0);

  side_out left = run_side(d, 792, 612, 1, -1);
  ASSERT_EQ(left.result, 3);
  EXPECT_NE(left.bytes.find("/XObject << /FmL 4 0 R>> >> >>"), std::string::npos);
  EXPECT_EQ(content_of(left.bytes), "q 1 0 0 1 0 0 cm /FmL Do Q\n");
  EXPECT_EQ(left.offsets[5], -1);
}

TEST(EmitSide, LetterPageOnA4) {
  sx::doc d;
  two_pages(d, {0, -1, 0, 0, 0, 612, 792}, {0, -1, 90, 0, 0, 612, 792});
  // Width decides here: min(420.945/612, 595.28/792) = 0.6878. The scaled height is 544.75, which
  // leaves (595.28 - 544.75) / 2 = 25.26 below the page.
  side_out r = run_side(d, 841.89, 595.28, 1, 1);
  ASSERT_EQ(r.result, 3);
  EXPECT_NE(r.bytes.find("/MediaBox [0 0 841.8900 595.2800]"), std::string::npos);
  // The left tx is a tiny negative remainder of the arithmetic.
  EXPECT_EQ(content_of(r.bytes),
            "q 0.6878 0 0 0.6878 -0.0000 25.2638 cm /FmL Do Q\n"
            "q 0.6878 0 0 0.6878 420.9450 25.2638 cm /FmR Do Q\n");

  // Turned by 90 degrees (here inherited): width and height change roles.
  side_out t = run_side(d, 841.89, 595.28, 2, 2);
  // The turned page is 792 wide and 612 high, so the scale is 420.945/792 = 0.5315 and the space
  // below is (595.28 - 325.28) / 2 = 135.00.
  ASSERT_EQ(t.result, 3);
  EXPECT_EQ(content_of(t.bytes),
            "q 0.5315 0 0 0.5315 0 135.0022 cm /FmL Do Q\n"
            "q 0.5315 0 0 0.5315 420.9450 135.0022 cm /FmR Do Q\n");
  // This matrix sends (x, y) to (y, 612 - x), which keeps the turned page at non-negative
  // coordinates.
  EXPECT_NE(t.bytes.find("/Matrix [0 -1 1 0 0 612]"), std::string::npos);
}

TEST(EmitSide, OwnRotateWinsOverInherited) {
  // A rotation is taken modulo 360, so 450 acts as 90 and -90 as 270. An own value of 45 still
  // displaces the inherited 180, but gives no matrix.
  struct row {
    const char *page;
    long inherited;
    const char *matrix;  // expected in the form, "" for none
  } const kRows[] = {
      {"<< /Type /Page /Rotate 90 >>", 0, "/Matrix [0 -1 1 0 0 612]"},
      {"<< /Type /Page /Rotate 450 >>", 0, "/Matrix [0 -1 1 0 0 612]"},
      {"<< /Type /Page /Rotate 45 >>", 180, ""},
      // A negative rotation turns the other way round.
      {"<< /Type /Page /Rotate -90 >>", 180, "/Matrix [0 1 -1 0 792 0]"},
      // Only the page's own key counts, not one of a nested dictionary.
      {"<< /Type /Page /X << /Rotate 90 >> >>", 180, "/Matrix [-1 0 0 -1 612 792]"},
      {"<< /Type /Page >>", 270, "/Matrix [0 1 -1 0 792 0]"},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.page);
    sxt::pdf_builder pb;
    pb.obj(10, r.page);
    sx::doc d;
    sxt::fixture_doc(d, pb, {{10, -1, r.inherited, 0, 0, 612, 792}});
    side_out s = run_side(d, 792, 612, 1, -1);
    ASSERT_EQ(s.result, 3);
    // An empty string is found in any text, so the rows without a matrix need the opposite check:
    // no /Matrix at all.
    if (*r.matrix)
      EXPECT_NE(s.bytes.find(r.matrix), std::string::npos);
    else
      EXPECT_EQ(s.bytes.find("/Matrix"), std::string::npos);
  }
}

TEST(EmitSide, FailureLeavesTheOutputUntouched) {
  sxt::pdf_builder pb;
  pb.obj(10, "<< /Type /Page >>");
  // Page 2 lists its contents as an array whose only stream has an image filter; that is what
  // makes it unusable as a form.
  pb.obj(11, "<< /Type /Page /Contents [5 0 R] >>");
  pb.stream(5, "/Filter /DCTDecode", "JPEG");
  sx::doc d;
  // Page 3 names object 12, which the index does not have.
  sxt::fixture_doc(d, pb, {{10}, {11}, {12}});
  const std::string before = "earlier output";

  side_out missing = run_side(d, 792, 612, 1, 3, before);
  EXPECT_EQ(missing.result, -1);
  EXPECT_EQ(missing.bytes, before);
  // Offsets must stay unset too, including those of the page and the left form, although page 1 by
  // itself is usable.
  EXPECT_EQ(missing.offsets, std::vector<std::int64_t>(16, -1));

  // The right page is refused after the left one was built.
  side_out refused = run_side(d, 792, 612, 1, 2, before);
  EXPECT_EQ(refused.result, -1);
  EXPECT_EQ(refused.bytes, before);
  EXPECT_EQ(refused.offsets, std::vector<std::int64_t>(16, -1));
  // The message names the page by its position in the document, not by its object number 11 or its
  // half.
  EXPECT_STREQ(sx::error_text(), "page 2: array /Contents mixes an unsupported filter");
}

TEST(PlaceForm, Line) {
  sx::buf b;
  // Covers both number styles: a whole value prints without decimals, others with four. The scale
  // appears twice, for x and for y.
  sx::place_form(b, "FmR", 0.5, 396, -12.25);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data), b.len), "q 0.5000 0 0 0.5000 396 -12.2500 cm /FmR Do Q\n");
}

// --- Geometry ------------------------------------------------------------

struct placed {
  double s, tx, ty;
};

placed parse_line(const std::string &content, const char *name) {
  std::size_t at = content.find(std::string("/") + name);
  // Searching backwards from the form's name finds the "q " that opens its own line; a forward
  // search would give the left line for both names.
  std::size_t start = content.rfind("q ", at);
  placed p{};
  // Only takes up the repeated vertical scale while scanning; the caller gets the first one.
  double s2 = 0;
  std::sscanf(content.c_str() + start, "q %lf 0 0 %lf %lf %lf cm", &p.s, &s2, &p.tx, &p.ty);
  return p;
}

// The rectangle that a box covers on the sheet: its corners through the
// form's matrix for the rotation, then through the placement.
struct rect {
  double x0, y0, x1, y1;
};

rect on_sheet(double llx, double lly, double urx, double ury, long rot, placed p) {
  double a = 1, b = 0, c = 0, dd = 1, e = 0, f = 0;
  // For the box 10 10 300 400 this gives (y, 300 - x), so the turned page spans 10 to 400 across
  // and 0 to 290 up.
  if (rot == 90) a = 0, b = -1, c = 1, dd = 0, e = 0, f = urx;
  if (rot == 180) a = -1, b = 0, c = 0, dd = -1, e = urx, f = ury;
  if (rot == 270) a = 0, b = 1, c = -1, dd = 0, e = ury, f = 0;
  // The extents start inside out, so the first corner replaces all four.
  rect r{1e300, 1e300, -1e300, -1e300};
  const double xs[2] = {llx, urx}, ys[2] = {lly, ury};
  for (double x : xs)
    for (double y : ys) {
      double fx = a * x + c * y + e, fy = b * x + dd * y + f;
      double sx_ = fx * p.s + p.tx, sy_ = fy * p.s + p.ty;
      // A rotation changes which corner is lowest or leftmost, so all four corners are compared.
      r.x0 = std::fmin(r.x0, sx_);
      r.x1 = std::fmax(r.x1, sx_);
      r.y0 = std::fmin(r.y0, sy_);
      r.y1 = std::fmax(r.y1, sy_);
    }
  return r;
}

struct box {
  double llx, lly, urx, ury;
};

// Every box, at the origin or not, in every rotation and on both halves:
// the page lies inside its half, touches two opposite edges and sits in
// the middle both ways. The tolerance covers the four decimals printed.
TEST(EmitSide, PlacementFillsAndCentresTheHalf) {
  const box kBoxes[] = {{0, 0, 612, 792},    {0, 0, 842, 595},   {0, 0, 99.5, 80},     {10, 10, 300, 400},
                        {100, 100, 700, 600}, {-306, -396, 306, 396}, {50, -20, 250, 580}, {-10, 0, 500, 300}};
  const long kRotations[] = {0, 90, 180, 270};
  const double W = 841.89, H = 595.28, l = W / 2;
  for (const box &bx : kBoxes) {
    for (long rot : kRotations) {
      SCOPED_TRACE(testing::Message() << "box " << bx.llx << " " << bx.lly << " " << bx.urx << " " << bx.ury
                                      << " rotation " << rot);
      sx::doc d;
      sxt::fixture_page fp{0, -1, rot, bx.llx, bx.lly, bx.urx, bx.ury};
      two_pages(d, fp, fp);
      side_out r = run_side(d, W, H, 1, 2);
      ASSERT_EQ(r.result, 3);
      std::string content = content_of(r.bytes);
      for (int half = 0; half < 2; ++half) {
        placed p = parse_line(content, half ? "FmR" : "FmL");
        rect q = on_sheet(bx.llx, bx.lly, bx.urx, bx.ury, rot, p);
        double origin = half ? l : 0;
        // The scale is off by at most 0.00005 after printing, which at a coordinate of 842 moves a
        // corner by about 0.04.
        const double tol = 0.1;
        EXPECT_GE(q.x0, origin - tol);
        EXPECT_LE(q.x1, origin + l + tol);
        EXPECT_GE(q.y0, -tol);
        EXPECT_LE(q.y1, H + tol);
        EXPECT_NEAR((q.x0 + q.x1) / 2, origin + l / 2, tol);
        EXPECT_NEAR((q.y0 + q.y1) / 2, H / 2, tol);
        // A page usually fills only one direction: 612 by 792 upright fills the width, 200 by 600
        // the height. Either one passes.
        bool fills_width = std::fabs((q.x1 - q.x0) - l) < tol;
        bool fills_height = std::fabs((q.y1 - q.y0) - H) < tol;
        EXPECT_TRUE(fills_width || fills_height) << content;
      }
    }
  }
}

// For boxes at the origin the placement is, to the last printed digit,
// what these formulas give in this operation order.
TEST(EmitSide, OriginBoxesKeepTheirExactFormulas) {
  const box kBoxes[] = {{0, 0, 612, 792}, {0, 0, 595.28, 841.89}, {0, 0, 396, 612}, {0, 0, 1000, 300},
                        {0, 0, 99.5, 80},  {0, 0, 841.89, 595.28}, {0, 0, 333.3, 777.7}};
  const double kSheets[][2] = {{841.89, 595.28}, {792, 612}, {1190.55, 841.89}};
  // 45 is not a quarter turn and falls to the default case, so it must place the page like
  // rotation 0.
  const long kRotations[] = {0, 90, 180, 270, 45};
  for (const box &bx : kBoxes)
    for (const auto &sheet : kSheets)
      for (long rot : kRotations) {
        SCOPED_TRACE(testing::Message() << bx.urx << "x" << bx.ury << " on " << sheet[0] << " rotation " << rot);
        const double W = sheet[0], H = sheet[1];
        // Every box here starts at 0 0, so the llx and lly terms below add nothing; boxes
        // elsewhere are covered by the test above.
        const double llx = bx.llx, lly = bx.lly, urx = bx.urx, ury = bx.ury;
        const double l = W * 0.5;
        auto mn = [](double a, double b) { return a < b ? a : b; };
        double s, txl, txr, ty;
        switch (rot) {
          case 90:
            // For 612 by 792 on the 792 by 612 sheet: min(396/792, 612/612) = 0.5, so the shifts
            // are 0 on the left, 396 on the right and (612 - 306) / 2 = 153 up.
            s = mn(l / ury, H / urx);
            txl = (l - ury * s) * 0.5 + lly * s;
            // The half's width is added after the halving. Floating-point sums depend on their
            // grouping, so a regrouped formula could print another last digit or lose a minus sign
            // as in -0.0000.
            txr = ((l - ury * s) * 0.5 + l) + lly * s;
            ty = (H - urx * s) * 0.5 - llx * s;
            break;
          case 180:
            s = mn(l / urx, H / ury);
            txl = (l - urx * s) * 0.5 + llx * s;
            txr = ((l - urx * s) * 0.5 + l) + llx * s;
            ty = (H - ury * s) * 0.5 + lly * s;
            break;
          case 270:
            s = mn(l / ury, H / urx);
            txl = (l - ury * s) * 0.5 - lly * s;
            txr = ((l - ury * s) * 0.5 + l) - lly * s;
            ty = (H - urx * s) * 0.5 - llx * s;
            break;
          default:
            s = mn(l / urx, H / ury);
            txl = (l - urx * s) * 0.5 - llx * s;
            txr = ((l - urx * s) * 0.5 + l) - llx * s;
            ty = (H - ury * s) * 0.5 - lly * s;
            break;
        }
        char fs[64], fl[64], fr[64], fy[64];
        sx::fmt_f(fs, s);
        sx::fmt_f(fl, txl);
        sx::fmt_f(fr, txr);
        sx::fmt_f(fy, ty);
        // Both pages have the same box and rotation, so the two lines share the scale and the
        // vertical shift and differ in the horizontal one.
        std::string expected = std::string("q ") + fs + " 0 0 " + fs + " " + fl + " " + fy + " cm /FmL Do Q\nq " +
                               fs + " 0 0 " + fs + " " + fr + " " + fy + " cm /FmR Do Q\n";
        sx::doc d;
        sxt::fixture_page fp{0, -1, rot, llx, lly, urx, ury};
        two_pages(d, fp, fp);
        side_out r = run_side(d, W, H, 1, 2);
        ASSERT_EQ(r.result, 3);
        // Compared as text, so the sign and form of a zero count as well as its value.
        EXPECT_EQ(content_of(r.bytes), expected);
      }
}

}  // namespace
