// The imposition plan: validation, sheet choice and the page on each half.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/doc.h"
#include "writer/imposition.h"
#include "core/last_error.h"

namespace {

// The options of the original interface for a sheet code.
sx::booklet_options sheet_code(int code) {
  sx::booklet_options o;
  o.sheet = code;
  return o;
}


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

std::string half(std::int64_t page) { return page > 0 ? std::to_string(page) : "blank"; }

// The plan in the notation "1: blank | 1; 2: 2 | 3" (output page: left |
// right).
std::string render(const sx::sheet_plan &plan, std::int64_t n) {
  std::string s;
  for (std::int64_t k = 0; k < 2 * plan.sheets; k++) {
    sx::side_plan sp = sx::plan_side(plan, n, k);
    if (k) s += "; ";
    s += std::to_string(k + 1) + ": " + half(sp.left) + " | " + half(sp.right);
  }
  return s;
}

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
    ASSERT_EQ(sx::plan_booklet(d, "out.pdf", sheet_code(-1), plan), 1);
    EXPECT_EQ(plan.sheets, c.sheets);
    EXPECT_EQ(plan.padded, 4 * c.sheets);
    EXPECT_EQ(render(plan, c.n), c.pages);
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
    std::string seen(static_cast<std::size_t>(n + 1), '0');
    std::int64_t blanks = 0;
    for (std::int64_t k = 0; k < 2 * plan.sheets; k++) {
      sx::side_plan sp = sx::plan_side(plan, n, k);
      for (std::int64_t p : {sp.left, sp.right}) {
        if (p < 0) {
          blanks++;
        } else {
          ASSERT_LE(p, n);
          EXPECT_EQ(seen[static_cast<std::size_t>(p)], '0');
          seen[static_cast<std::size_t>(p)] = '1';
        }
      }
    }
    EXPECT_EQ(blanks, plan.padded - n);
    EXPECT_LT(blanks, 4);
  }
}

TEST(Imposition, SidesOutsideThePlanAreBlank) {
  sx::doc d;
  add_pages(d, 4);
  sx::sheet_plan plan;
  ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(0), plan), 1);
  for (std::int64_t k : {-1L, 2L, 100L}) {
    sx::side_plan sp = sx::plan_side(plan, 4, k);
    EXPECT_EQ(sp.left, -1);
    EXPECT_EQ(sp.right, -1);
  }
}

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
    sx::clear_error();
    EXPECT_EQ(sx::plan_booklet(d, c.out, sheet_code(c.size), plan), 0);
    EXPECT_STREQ(sx::error_text(), c.message);
  }
}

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
  EXPECT_EQ(plan.w, 841.89);
}

TEST(Imposition, OnlyTheFirstPageAndNotItsRotationDecide) {
  sx::doc d;
  add_pages(d, 1, 0, 0, 595, 842);
  d.pages.items[0].inherited_rotate = 90;
  d.pages.items[0].rotate = 90;
  add_pages(d, 5, 0, 0, 842, 595);
  sx::sheet_plan plan;
  ASSERT_EQ(sx::plan_booklet(d, "o", sheet_code(-1), plan), 1);
  EXPECT_EQ(plan.w, 841.89);
  EXPECT_EQ(plan.h, 595.28);
  EXPECT_EQ(plan.sheets, 2);
}

}  // namespace
