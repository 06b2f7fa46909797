// The imposition plan: validation, sheet choice and the page on each half.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <string>
#include <vector>

#include "core/doc.h"
#include "writer/imposition.h"
#include "core/last_error.h"

namespace {

// The options of the original interface for a sheet code.
sx::booklet_options sheet_code(int code) {
  // The other options keep their defaults, so a test that uses this plans the whole document as it
  // stands; a negative code asks for an automatic choice of sheet.
  sx::booklet_options o;
  o.sheet = code;
  return o;
}


// Appends n pages that share one box; the default is a portrait box of 595 by 842. Object numbers
// start at 3 again on each call, so a second call on the same document repeats them. That does no
// harm here, because the expected plans name pages by their position in the list and not by object
// number.
void add_pages(sx::doc &d, long n, double llx = 0, double lly = 0, double urx = 595, double ury = 842) {
  for (long i = 0; i < n; i++) {
    sx::pageinfo p;
    p.obj_num = 3 + i;
    p.parent_num = 2;
    p.llx = llx;
    p.lly = lly;
    p.urx = urx;
    p.ury = ury;
    sx::pagevec_push(d.pages, p);
  }
}

// A saddle side in the terms of its two halves.
struct halves {
  // Page numbers count from 1, and -1 stands for a blank half.
  std::int64_t left, right;
  bool back;
  // Sheet counts from 0 at the outside of its own signature, and sheets is how many that signature
  // has. Booklet_sheet also counts from 0 but runs on through all signatures, so the two differ
  // from the second signature on.
  std::int64_t sheet, sheets, signature, booklet_sheet;
};

// Cell 0 is the left half and cell 1 the right. Depth, signature and sheet are read from the left
// cell alone; of the right cell only the page is seen. The values are returned in the field order
// of halves, so reordering that struct would silently mix them up.
halves side_at(const sx::sheet_plan &plan, std::int64_t k) {
  sx::side_plan sp = sx::plan_side(plan, k);
  sx::cell l = sx::plan_cell(plan, k, 0), r = sx::plan_cell(plan, k, 1);
  return {l.page, r.page, sp.back, l.depth, l.depth_of, l.signature, l.sheet};
}

std::string half(std::int64_t page) { return page > 0 ? std::to_string(page) : "blank"; }

// The plan in the notation "1: blank | 1; 2: 2 | 3" (output page: left |
// right).
std::string render(const sx::sheet_plan &plan) {
  std::string s;
  // Walks two sides for every sheet of the booklet, not side_count, so it suits only plans that
  // write all their sides. The helper sides() below is the one for partial output.
  for (std::int64_t k = 0; k < 2 * plan.sheets; k++) {
    halves sp = side_at(plan, k);
    if (k) s += "; ";
    s += std::to_string(k + 1) + ": " + half(sp.left) + " | " + half(sp.right);
  }
  return s;
}

// Checks small page counts against layouts written out by hand. Five pages, for example, need two
// sheets, which is eight slots: the sides hold slots 8 and 1, 2 and 7, 6 and 3, 4 and 5, and slots
// 6 to 8 are blank.
TEST(Imposition, PlanTable) {
  struct Case {
    long n;
    std::int64_t sheets;
    const char *pages;
  } cases[] = {
      {1, 1, "1: blank | 1; 2: blank | blank"},
      {2, 1, "1: blank | 1; 2: 2 | blank"},
      {3, 1, "1: blank | 1; 2: 2 | 3"},
      {4, 1, "1: 4 | 1; 2: 2 | 3"},
      {5, 2, "1: blank | 1; 2: 2 | blank; 3: blank | 3; 4: 4 | 5"},
      {6, 2, "1: blank | 1; 2: 2 | blank; 3: 6 | 3; 4: 4 | 5"},
      {7, 2, "1: blank | 1; 2: 2 | 7; 3: 6 | 3; 4: 4 | 5"},
      {8, 2, "1: 8 | 1; 2: 2 | 7; 3: 6 | 3; 4: 4 | 5"},
      {9, 3, "1: blank | 1; 2: 2 | blank; 3: blank | 3; 4: 4 | 9; 5: 8 | 5; 6: 6 | 7"},
      {16, 4,
       "1: 16 | 1; 2: 2 | 15; 3: 14 | 3; 4: 4 | 13; 5: 12 | 5; 6: 6 | 11; 7: 10 | 7; 8: 8 | 9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    sx::doc d;
    add_pages(d, c.n);
    sx::sheet_plan plan;
    // Code -1 chooses the sheet from the page box, which has no bearing on the order of pages
    // checked here.
    ASSERT_EQ(sx::plan_booklet(d, "out.pdf", sheet_code(-1), plan), 1);
    EXPECT_EQ(plan.sheets, c.sheets);
    EXPECT_EQ(plan.padded, 4 * c.sheets);
    EXPECT_EQ(render(plan), c.pages);
  }
}

TEST(Imposition, EverySlotOnceForManyCounts) {
  // Every source page lands on exactly one half, and blanks only fill the
  // slots past the last page.
  for (long n = 1; n <= 41; n++) {
    SCOPED_TRACE(n);
    sx::doc d;
    add_pages(d, n);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(1), plan), 1);
    // One mark per page, indexed by page number, hence the extra element for the unused index 0.
    std::string seen(static_cast<std::size_t>(n + 1), '0');
    std::int64_t blanks = 0;
    for (std::int64_t k = 0; k < 2 * plan.sheets; k++) {
      halves sp = side_at(plan, k);
      for (std::int64_t p : {sp.left, sp.right}) {
        if (p < 0) {
          blanks++;
        } else {
          // Has to stop the test, not just record a failure, because p is used as an index into
          // seen on the next lines.
          ASSERT_LE(p, n);
          EXPECT_EQ(seen[static_cast<std::size_t>(p)], '0');
          seen[static_cast<std::size_t>(p)] = '1';
        }
      }
    }
    // No page was met twice, so this count is what shows that none is missing: all halves that are
    // not blank, n of them, are taken by different pages.
    EXPECT_EQ(blanks, plan.padded - n);
    // Four blanks or more would mean a whole sheet too many.
    EXPECT_LT(blanks, 4);
  }
}

// Four pages make one sheet, whose sides are 0 and 1. Side 2 is therefore the first one past the
// end, and -1 the last one before the start; both must give blanks rather than an error or a page.
TEST(Imposition, SidesOutsideThePlanAreBlank) {
  sx::doc d;
  add_pages(d, 4);
  sx::sheet_plan plan;
  ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(0), plan), 1);
  for (std::int64_t k : {-1L, 2L, 100L}) {
    halves sp = side_at(plan, k);
    EXPECT_EQ(sp.left, -1);
    EXPECT_EQ(sp.right, -1);
  }
}

// Several rows break more than one rule at once, and the message tells which check comes first:
// the output path, then the page count, then the sheet size. A null path with no pages and size 7
// must complain of the path.
TEST(Imposition, ValidationOrderAndMessages) {
  struct Case {
    const char *out;
    long pages;
    int size;
    const char *message;
  } cases[] = {
      {nullptr, 0, 7, "NULL output path"},
      {nullptr, 3, 0, "NULL output path"},
      {"o.pdf", 0, 7, "document has no pages"},
      {"o.pdf", 1, 3, "sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got 3)"},
      {"o.pdf", 1, 100, "sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got 100)"},
      {"o.pdf", 1, INT_MAX, "sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got 2147483647)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    sx::doc d;
    add_pages(d, c.pages);
    sx::sheet_plan plan;
    // Without this, a message left by the row before could stand in for one that this call failed
    // to set.
    sx::clear_error();
    EXPECT_EQ(sx::plan_booklet(d, c.out, sheet_code(c.size), plan), 0);
    EXPECT_STREQ(sx::error_text(), c.message);
  }
}

// The sheet is landscape in every row. With a negative code the width and height of the box
// decide: a box at least as wide as high gives Letter, a taller one A4. The box 500 0 800 700 is
// 300 wide and 700 high, so it gets A4 although its right edge, 800, is greater than its top, 700.
TEST(Imposition, SheetSizes) {
  struct Case {
    int code;
    double llx, lly, urx, ury;
    double w, h;
    const char *note;
  } cases[] = {
      {0, 0, 0, 842, 595, 841.89, 595.28, "A4 whatever the box"},
      {1, 0, 0, 595, 842, 792, 612, "Letter whatever the box"},
      {2, 0, 0, 595, 842, 1190.55, 841.89, "A3 only when asked"},
      {-1, 0, 0, 595, 842, 841.89, 595.28, "A4 portrait"},
      {-1, 0, 0, 612, 792, 841.89, 595.28, "Letter portrait"},
      {-1, 0, 0, 842, 595, 792, 612, "landscape"},
      {-2, 0, 0, 500, 500, 792, 612, "square, any negative code is automatic"},
      {INT_MIN, 0, 0, 500, 500, 792, 612, "the most negative code"},
      {-1, 100, 100, 700, 600, 792, 612, "off-origin landscape"},
      // Boxes away from the origin: their shape decides, not the upper corner.
      {-1, 500, 0, 800, 700, 841.89, 595.28, "portrait, though urx >= ury"},
      {-1, 0, 400, 500, 800, 792, 612, "landscape, though urx < ury"},
      {-1, -842, -595, 0, 0, 792, 612, "negative landscape"},
      {-1, -100, -500, 300, 0, 841.89, 595.28, "negative portrait"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    add_pages(d, 1, c.llx, c.lly, c.urx, c.ury);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(c.code), plan), 1);
    // Exact comparison of doubles is intended: the sizes are fixed values, not results of
    // arithmetic on the box.
    EXPECT_EQ(plan.w, c.w);
    EXPECT_EQ(plan.h, c.h);
  }
}

TEST(Imposition, DefaultBoxGivesA4) {
  sx::doc d;
  sx::pageinfo p;  // the default box 0 0 595 842
  p.obj_num = 3;
  sx::pagevec_push(d.pages, p);
  sx::sheet_plan plan;
  ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(-1), plan), 1);
  // The width alone tells the two automatic choices apart, since Letter would give 792.
  EXPECT_EQ(plan.w, 841.89);
}

TEST(Imposition, OnlyTheFirstPageAndNotItsRotationDecide) {
  sx::doc d;
  add_pages(d, 1, 0, 0, 595, 842);
  // Both rotation fields are set, so a plan that took either into account would see a landscape
  // page and choose Letter.
  d.pages.items[0].inherited_rotate = 90;
  d.pages.items[0].rotate = 90;
  // Five landscape pages follow the portrait one; a choice by majority or by the last page would
  // also give Letter. Six pages in all make the two sheets expected below.
  add_pages(d, 5, 0, 0, 842, 595);
  sx::sheet_plan plan;
  ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(-1), plan), 1);
  EXPECT_EQ(plan.w, 841.89);
  EXPECT_EQ(plan.h, 595.28);
  EXPECT_EQ(plan.sheets, 2);
}

// ---------------------------------------------------------------------------
// Selection, signatures, cover, sheets and sides

// A range item: a page span (kRangeLast for z, kRangeOpen for "N-").
sx::range_item span(std::int64_t from, std::int64_t to) {
  // From may be greater than to, which selects the pages in descending order.
  sx::range_item it;
  it.from = from;
  it.to = to;
  return it;
}
sx::range_item page(std::int64_t p) { return span(p, p); }
sx::range_item blank() {
  // Only the flag is set; the page numbers of a blank item keep their defaults.
  sx::range_item it;
  it.blank = true;
  return it;
}

std::string pg(std::int64_t p) { return p > 0 ? std::to_string(p) : "-"; }

// The written sides as "L|R" (a blank half "-"): front and back of a sheet
// apart by a space, sheets by ", ", signatures by " / ".
std::string sides(const sx::sheet_plan &plan) {
  std::string s;
  // Counts the written sides only, so a choice of fronts, backs or sheets shows up in the text.
  for (std::int64_t k = 0; k < plan.side_count; k++) {
    halves sp = side_at(plan, k);
    if (k) {
      halves prev = side_at(plan, k - 1);
      // A new signature also begins a new sheet, so the signature has to be compared first or " /
      // " would never appear. When only fronts or only backs are written, each side is on another
      // sheet than the one before, and no plain space occurs.
      s += prev.signature != sp.signature ? " / " : prev.booklet_sheet != sp.booklet_sheet ? ", " : " ";
    }
    s += pg(sp.left) + "|" + pg(sp.right);
  }
  return s;
}

// Rows fill these fields by position, so their order matters. An empty range selects the whole
// document, and signature is the number of sheets in each signature, with 0 for a single signature
// that takes everything.
struct plan_case {
  long pages;
  std::vector<sx::range_item> range;
  std::int64_t signature;
  bool cover;
  sx::sides_mode which;
  std::int64_t from, to;  // sheets, 0 for all
};

// Copies all but pages, which is the size of the document and must be given to add_pages
// separately.
sx::booklet_options options_of(const plan_case &c) {
  sx::booklet_options o;
  o.range = c.range;
  o.signature = c.signature;
  o.cover = c.cover;
  o.sides = c.which;
  o.sheets_from = c.from;
  o.sheets_to = c.to;
  return o;
}

constexpr auto kBoth = sx::sides_mode::both;
constexpr auto kFront = sx::sides_mode::front;
constexpr auto kBack = sx::sides_mode::back;

// Follows whole option sets through to the written sides. In the 22-page case with a cover, two
// signatures take pages 1 to 16 and six pages are left for eight slots. They are laid out as 17 18
// 19 20 21 blank blank 22, which gives the sides 22|17, 18|blank, blank|19 and 20|21.
TEST(Imposition, WorkedExamples) {
  struct Case {
    plan_case in;
    const char *sides;
    std::int64_t sheets, signatures, selected;
    const char *note;
  } cases[] = {
      {{20, {}, 2, false, kBoth, 0, 0},
       "8|1 2|7, 6|3 4|5 / 16|9 10|15, 14|11 12|13 / 20|17 18|19", 5, 3, 20,
       "20 pages in signatures of 2 sheets: the last takes the four left"},
      {{22, {}, 2, false, kBoth, 0, 0},
       "8|1 2|7, 6|3 4|5 / 16|9 10|15, 14|11 12|13 / -|17 18|-, 22|19 20|21", 6, 3, 22,
       "the last signature is padded on its own"},
      {{22, {}, 2, true, kBoth, 0, 0},
       "8|1 2|7, 6|3 4|5 / 16|9 10|15, 14|11 12|13 / 22|17 18|-, -|19 20|21", 6, 3, 22,
       "with a cover the last page of the selection closes the last signature"},
      {{10, {}, 0, false, kBoth, 0, 0}, "-|1 2|-, 10|3 4|9, 8|5 6|7", 3, 1, 10, "10 pages"},
      {{10, {}, 0, true, kBoth, 0, 0}, "10|1 2|-, -|3 4|9, 8|5 6|7", 3, 1, 10,
       "10 pages with a cover: page 10 stays the back cover"},
      {{8, {}, 0, true, kBoth, 0, 0}, "8|1 2|7, 6|3 4|5", 2, 1, 8, "a cover without padding changes nothing"},
      {{1, {}, 0, true, kBoth, 0, 0}, "1|- -|-", 1, 1, 1, "one page with a cover is the back cover"},
      {{6, {page(1), blank(), span(5, 3), span(sx::kRangeLast, sx::kRangeLast)}, 0, false, kBoth, 0, 0},
       "-|1 -|-, 6|5 4|3", 2, 1, 6, "a blank after the title and a descending run"},
      {{6, {page(1), blank(), span(5, 3), span(sx::kRangeLast, sx::kRangeLast)}, 0, true, kBoth, 0, 0},
       "6|1 -|-, -|5 4|3", 2, 1, 6, "the same with a cover"},
      {{5, {span(sx::kRangeLast, 1)}, 0, false, kBoth, 0, 0}, "-|5 4|-, -|3 2|1", 2, 1, 5, "z-1: all pages backwards"},
      {{5, {span(3, sx::kRangeOpen), page(1), page(1)}, 0, false, kBoth, 0, 0}, "-|3 4|-, -|5 1|1", 2, 1, 5,
       "an open end and a page twice"},
      {{4, {blank()}, 0, false, kBoth, 0, 0}, "-|- -|-", 1, 1, 1, "a blank alone"},
      {{3, {span(2, sx::kRangeLast), span(1, 2)}, 1, false, kBoth, 0, 0}, "2|2 3|1", 1, 1, 4,
       "a repeated page, and a signature as large as the selection"},
      {{12, {}, 1, false, kFront, 2, 3}, "8|5 / 12|9", 3, 3, 12, "fronts of sheets 2 and 3 across signatures"},
      // 1,blank,2-z of 30 pages is 31 in signatures of 8: 1 - 2..7, 8..15,
      // 16..23, and 24..30 whose one blank stands before 30.
      {{30, {page(1), blank(), span(2, sx::kRangeLast)}, 2, true, kBack, 6, 8}, "19|20 / 25|-, 27|28", 8, 4, 31,
       "a range with a blank, signatures, a cover, and the backs of sheets 6 to 8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    add_pages(d, c.in.pages);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "o", options_of(c.in), plan), 1) << sx::error_text();
    EXPECT_EQ(sides(plan), c.sides);
    // Sheets, padded and signatures describe the whole booklet even where the row writes only some
    // sides: the row with fronts of sheets 2 and 3 still expects 3 sheets.
    EXPECT_EQ(plan.sheets, c.sheets);
    EXPECT_EQ(plan.padded, 4 * c.sheets);
    EXPECT_EQ(plan.signatures, c.signatures);
    // Blanks named in the range and repeated pages count as selected; the blanks added as padding
    // do not.
    EXPECT_EQ(plan.selected, c.selected);
  }
}

// An independent model of the folded book: a stack of S sheets folded once
// reads the outer front's right half, the outer back's left half, then the
// same on each sheet inward; at the centre the innermost back's right half;
// then outward again, each back's right half and each front's left half.
// Pages fill these reading positions in order, signature by signature.
struct model_side {
  // The start value -2 is neither a page nor the blank -1, so a half that the model failed to fill
  // could not pass for a blank one.
  std::int64_t left = -2, right = -2;
};

// Returns the sides in output order, and appends to k_of and s_of, once per sheet, its position
// within its signature and the number of sheets there. Both vectors must be empty at the call for
// their indexes to match the sheets.
std::vector<model_side> fold_model(long n, std::int64_t sig, bool cover, std::vector<std::int64_t> *k_of,
                                   std::vector<std::int64_t> *s_of) {
  std::vector<std::int64_t> pages;
  for (long p = 1; p <= n; p++) pages.push_back(p);
  // With signature 0 the run length is far above any page count used here, so one run takes all
  // the pages.
  std::int64_t per = sig > 0 ? 4 * sig : 1 << 30;
  std::vector<model_side> out;  // two per sheet: front, back
  for (std::size_t at = 0; at < pages.size(); at += static_cast<std::size_t>(per)) {
    std::vector<std::int64_t> run(pages.begin() + static_cast<std::ptrdiff_t>(at),
                                  pages.begin() + static_cast<std::ptrdiff_t>(std::min(pages.size(), at + static_cast<std::size_t>(per))));
    // With a cover, the last page is set aside while the run is padded and then put back, so the
    // blanks come before it. Ten pages become 1 to 9, two blanks and 10. A single page leaves the
    // run empty, gets three blanks and ends up in the fourth slot, the left half of the front. A
    // run that is already full comes out unchanged.
    std::int64_t last = run.back();
    if (cover) run.pop_back();
    while ((run.size() + (cover ? 1 : 0)) % 4) run.push_back(-1);
    if (cover) run.push_back(last);
    std::int64_t sheets = static_cast<std::int64_t>(run.size()) / 4;
    std::size_t base = out.size();
    out.resize(base + 2 * static_cast<std::size_t>(sheets));
    std::size_t r = 0;
    // The reference points into out, so out must not grow while it is in use; the resize above has
    // already made room for this run.
    auto side = [&](std::int64_t s, bool back) -> model_side & { return out[base + 2 * s + (back ? 1 : 0)]; };
    // First half of the reading, from the outer sheet to the centre. With eight pages, the outer
    // sheet gets 1 on its front right and 2 on its back left, the inner one 3 and 4.
    for (std::int64_t s = 0; s < sheets; s++) {
      side(s, false).right = run[r++];
      side(s, true).left = run[r++];
    }
    // Second half, from the centre outward: the inner sheet gets 5 on its back right and 6 on its
    // front left, the outer one 7 and 8. The sides are then 8|1, 2|7, 6|3, 4|5. The two loops
    // together read four entries per sheet, exactly the padded run.
    for (std::int64_t s = sheets - 1; s >= 0; s--) {
      side(s, true).right = run[r++];
      side(s, false).left = run[r++];
    }
    for (std::int64_t s = 0; s < sheets; s++) {
      k_of->push_back(s);
      s_of->push_back(sheets);
    }
  }
  return out;
}

// Compares the plan with the model for signatures of 0 to 5 sheets, 1 to 40 pages, with and
// without a cover. This reaches full, partly filled and single-page last signatures.
TEST(Imposition, SignaturesAgainstTheFoldModel) {
  for (std::int64_t sig = 0; sig <= 5; sig++) {
    for (long n = 1; n <= 40; n++) {
      for (bool cover : {false, true}) {
        SCOPED_TRACE("signature " + std::to_string(sig) + ", " + std::to_string(n) + " pages" +
                     (cover ? ", cover" : ""));
        sx::doc d;
        add_pages(d, n);
        sx::sheet_plan plan;
        ASSERT_EQ(sx::plan_booklet(d, "o", options_of({n, {}, sig, cover, kBoth, 0, 0}), plan), 1);
        std::vector<std::int64_t> k_of, s_of;
        std::vector<model_side> want = fold_model(n, sig, cover, &k_of, &s_of);
        // The sizes must agree before the loop below, which indexes the model's vectors by the
        // plan's sides.
        ASSERT_EQ(plan.side_count, static_cast<std::int64_t>(want.size()));
        ASSERT_EQ(plan.sheets, static_cast<std::int64_t>(k_of.size()));
        // Division rounded up: 22 pages in signatures of 2 sheets give (22 + 7) / 8 = 3.
        std::int64_t expected_sigs = sig == 0 ? 1 : (n + 4 * sig - 1) / (4 * sig);
        EXPECT_EQ(plan.signatures, expected_sigs);
        for (std::int64_t k = 0; k < plan.side_count; k++) {
          halves sp = side_at(plan, k);
          // Holds because both sides of every sheet are written, front first.
          auto sheet = static_cast<std::size_t>(k / 2);
          EXPECT_EQ(sp.left, want[static_cast<std::size_t>(k)].left) << "side " << k;
          EXPECT_EQ(sp.right, want[static_cast<std::size_t>(k)].right) << "side " << k;
          EXPECT_EQ(sp.back, k % 2 == 1);
          EXPECT_EQ(sp.booklet_sheet, k / 2);
          EXPECT_EQ(sp.sheet, k_of[sheet]);
          EXPECT_EQ(sp.sheets, s_of[sheet]);
        }
      }
    }
  }
}

// Builds the expected text from the tables for each choice of sides and each span of sheets, so
// the two options are tested in combination.
TEST(Imposition, EverySidesAndSheetsChoice) {
  // Ten pages: three sheets, fronts "-|1", "10|3", "8|5", backs "2|-",
  // "4|9", "6|7".
  const char *fronts[] = {"-|1", "10|3", "8|5"};
  const char *backs[] = {"2|-", "4|9", "6|7"};
  const std::int64_t spans[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 2}, {2, 3}, {1, 3}};
  for (sx::sides_mode which : {kBoth, kFront, kBack}) {
    for (const auto &sp : spans) {
      SCOPED_TRACE("sides " + std::to_string(static_cast<int>(which)) + ", sheets " + std::to_string(sp[0]) + "-" +
                   std::to_string(sp[1]));
      sx::doc d;
      add_pages(d, 10);
      sx::sheet_plan plan;
      ASSERT_EQ(sx::plan_booklet(d, "o", options_of({10, {}, 0, false, which, sp[0], sp[1]}), plan), 1);
      // A zero at either end means no limit there: the first sheet, or the last of three.
      std::int64_t a = sp[0] ? sp[0] : 1, b = sp[1] ? sp[1] : 3;
      std::string want;
      for (std::int64_t s = a; s <= b; s++) {
        std::string sheet;
        if (which != kBack) sheet += fronts[s - 1];
        if (which == kBoth) sheet += " ";
        if (which != kFront) sheet += backs[s - 1];
        want += (want.empty() ? "" : ", ") + sheet;
      }
      EXPECT_EQ(sides(plan), want);
      EXPECT_EQ(plan.sheets, 3) << "the booklet keeps its sheets; only fewer are written";
      for (std::int64_t k = 0; k < plan.side_count; k++) {
        halves x = side_at(plan, k);
        EXPECT_EQ(x.sheets, 3);
        // With a single signature, the position in the signature and in the booklet are the same.
        // Both keep counting from the full booklet, even if sheet 1 is not written.
        EXPECT_EQ(x.sheet, x.booklet_sheet);
        // The parity of k tells front from back only when both are written; otherwise all sides
        // are of one kind.
        EXPECT_EQ(x.back, which == kBack || (which == kBoth && k % 2 == 1));
      }
    }
  }
}

// The expected string has one digit per source page, 1 if the page stands on a written side.
// Repeats is true only if a page stands on more than one written half: 1-4,1-4 selects each page
// twice, yet sheet 2 alone shows each once, so it is false there.
TEST(Imposition, OnlyPagesOnWrittenSidesAreDrawn) {
  struct Case {
    plan_case in;
    const char *drawn;
    bool repeats;
  } cases[] = {
      {{8, {}, 0, false, kBoth, 0, 0}, "11111111", false},
      {{8, {}, 0, false, kFront, 0, 0}, "10100101", false},  // 8|1, 6|3
      {{8, {}, 0, false, kBack, 2, 2}, "00011000", false},   // 4|5
      {{8, {span(2, 3), blank(), page(3)}, 0, false, kBoth, 0, 0}, "01100000", true},
      // Sheet 2 of 1-4,1-4 is 2|3 4|1: each page once on what is written.
      {{8, {span(1, 4), span(1, 4)}, 0, false, kBoth, 2, 2}, "11110000", false},
      {{2, {page(1), page(1)}, 0, false, kBoth, 0, 0}, "10", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.drawn);
    sx::doc d;
    add_pages(d, c.in.pages);
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(d, "o", options_of(c.in), plan), 1);
    std::string got;
    for (long i = 0; i < c.in.pages; i++) got += plan.drawn.get()[i] ? '1' : '0';
    EXPECT_EQ(got, c.drawn);
    EXPECT_EQ(plan.repeats, c.repeats);
  }
}

// These limits depend on the document or on the finished layout, so they can be checked only while
// planning. For a span, the message names the page that is out of range, whichever end it stands
// at.
TEST(Imposition, RefusedOnceTheCountsAreKnown) {
  std::vector<sx::range_item> many;
  // Over 65536 pages, 33 full runs select 2162688 pages, one run more than the limit of 2097152.
  for (int i = 0; i < 33; i++) many.push_back(span(1, sx::kRangeLast));
  struct Case {
    plan_case in;
    const char *message;
  } cases[] = {
      {{10, {page(11)}, 0, false, kBoth, 0, 0}, "range names page 11, but the document has 10 pages"},
      {{10, {page(1), span(3, 12)}, 0, false, kBoth, 0, 0}, "range names page 12, but the document has 10 pages"},
      {{10, {span(12, 3)}, 0, false, kBoth, 0, 0}, "range names page 12, but the document has 10 pages"},
      {{10, {span(11, sx::kRangeOpen)}, 0, false, kBoth, 0, 0}, "range names page 11, but the document has 10 pages"},
      {{1, {page(2)}, 0, false, kBoth, 0, 0}, "range names page 2, but the document has 1 page"},
      {{1, {span(sx::kRangeLast, 3)}, 0, false, kBoth, 0, 0}, "range names page 3, but the document has 1 page"},
      {{10, {}, 0, false, kBoth, 4, 4}, "sheets names sheet 4, but the booklet has 3 sheets"},
      {{10, {}, 0, false, kBoth, 2, 7}, "sheets names sheet 7, but the booklet has 3 sheets"},
      {{4, {}, 0, false, kFront, 2, 2}, "sheets names sheet 2, but the booklet has 1 sheet"},
      {{10, {page(1)}, 0, false, kBoth, 2, 2}, "sheets names sheet 2, but the booklet has 1 sheet"},
      {{65536, many, 0, false, kBoth, 0, 0}, "range selects more than 2097152 pages"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    sx::doc d;
    add_pages(d, c.in.pages);
    sx::sheet_plan plan;
    sx::clear_error();
    EXPECT_EQ(sx::plan_booklet(d, "o", options_of(c.in), plan), 0);
    EXPECT_STREQ(sx::error_text(), c.message);
    // A refused plan has no sides to write.
    EXPECT_EQ(plan.side_count, 0);
  }
  // Exactly the most a range may select is a booklet.
  {
    sx::doc big;
    add_pages(big, 65536);
    // Leaves 32 runs, and 32 * 65536 is exactly 2097152.
    many.pop_back();
    sx::sheet_plan plan;
    ASSERT_EQ(sx::plan_booklet(big, "o", options_of({65536, many, 0, false, kFront, 0, 0}), plan), 1);
    EXPECT_EQ(plan.selected, 2097152);
    // Four pages to a sheet make 524288 sheets, and with fronts only there is one side for each.
    EXPECT_EQ(plan.side_count, 524288);
  }
  // The sheets of the last signature count too: 20 pages in signatures of
  // 2 sheets are 5 sheets.
  sx::doc d;
  add_pages(d, 20);
  sx::sheet_plan plan;
  EXPECT_EQ(sx::plan_booklet(d, "o", options_of({20, {}, 2, false, kBoth, 5, 5}), plan), 1);
  // Sheet 5 is the only sheet of the third signature and holds the four pages left after 16.
  EXPECT_EQ(sides(plan), "20|17 18|19");
}

}  // namespace
