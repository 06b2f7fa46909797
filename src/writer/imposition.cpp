#include "writer/imposition.h"

#include "core/last_error.h"

namespace sx {

namespace {

// Paper sizes in points, landscape (the long side first).
constexpr double kA4W = 841.89, kA4H = 595.28;
constexpr double kLetterW = 792, kLetterH = 612;
constexpr double kA3W = 1190.55, kA3H = 841.89;

// The size of a sheet code of the original interface; a negative code
// chooses from the first page.
void sheet_dimensions(int sheet_size, const doc &d, sheet_plan &plan) noexcept {
  switch (sheet_size) {
    case 0:
      plan.w = kA4W;
      plan.h = kA4H;
      break;
    case 1:
      plan.w = kLetterW;
      plan.h = kLetterH;
      break;
    case 2:
      plan.w = kA3W;
      plan.h = kA3H;
      break;
    default: {
      // Only the first page decides. Comparing the box's extent rather than
      // its upper corner keeps boxes that do not start at the origin (a
      // landscape CropBox [100 100 700 600], say) on the sheet that suits
      // their shape; for boxes at the origin the two tests agree.
      const pageinfo &p = d.pages.items[0];
      bool letter = (p.urx - p.llx) >= (p.ury - p.lly);
      plan.w = letter ? kLetterW : kA4W;
      plan.h = letter ? kLetterH : kA4H;
      break;
    }
  }
}

}  // namespace

int plan_booklet(const doc &d, const char *out_path, const booklet_options &o, sheet_plan &plan) noexcept {
  const int sheet_size = o.custom_size ? kSheetAuto : o.sheet;
  if (!out_path) {
    set_error("NULL output path");
    return 0;
  }
  std::int64_t n = d.pages.count;
  if (n < 1 || !d.pages.items) {
    set_error("document has no pages");
    return 0;
  }
  if (sheet_size > 2) {
    set_error("sheet_size must be 0 (A4), 1 (Letter) or 2 (A3) (got %d)", sheet_size);
    return 0;
  }

  if (o.custom_size) {
    plan.w = o.sheet_w;
    plan.h = o.sheet_h;
  } else {
    sheet_dimensions(sheet_size, d, plan);
  }
  plan.sheets = (n + 3) / 4;
  plan.padded = 4 * plan.sheets;
  return 1;
}

side_plan plan_side(const sheet_plan &plan, std::int64_t n_pages, std::int64_t k) noexcept {
  if (k < 0 || k >= 2 * plan.sheets) return {-1, -1};
  std::int64_t s = k / 2;
  std::int64_t left, right;
  if (k % 2 == 0) {
    left = plan.padded - 2 * s;
    right = 2 * s + 1;
  } else {
    left = 2 * s + 2;
    right = plan.padded - 1 - 2 * s;
  }
  // Slots past the last page are the blank halves that pad the booklet to
  // whole sheets.
  return {left <= n_pages ? left : -1, right <= n_pages ? right : -1};
}

}  // namespace sx
