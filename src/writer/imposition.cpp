// The imposition plan: the sheet size, the selected pages cut into
// signatures and padded, the saddle-stitch order of each signature's
// sheets, and the sides that the sheets and sides choices keep.
#include "writer/imposition.h"

#include "core/bounds.h"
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

const char *plural(std::int64_t n) noexcept { return n == 1 ? "" : "s"; }

// A range end against the document: "z" and an open end are its last page.
std::int64_t range_end(std::int64_t v, std::int64_t n) noexcept {
  return v == kRangeLast || v == kRangeOpen ? n : v;
}

bool page_exists(std::int64_t page, std::int64_t n) noexcept {
  if (page >= 1 && page <= n) return true;
  set_error("range names page %ld, but the document has %ld page%s", static_cast<long>(page),
            static_cast<long>(n), plural(n));
  return false;
}

// The selection as a list of 1-based pages, -1 for a blank; *count gets its
// length. Null (with the message recorded) when a page does not exist, the
// selection is too long or memory runs out.
std::int64_t *select_pages(const booklet_options &o, std::int64_t n, std::int64_t *count) noexcept {
  std::int64_t total = 0;
  if (o.range.empty()) {
    total = n;
  } else {
    for (const range_item &it : o.range) {
      std::int64_t len = 1;
      if (!it.blank) {
        std::int64_t a = range_end(it.from, n), b = range_end(it.to, n);
        if (!page_exists(a, n) || !page_exists(b, n)) return nullptr;
        len = (a <= b ? b - a : a - b) + 1;
      }
      // Each item is at most the page count, so the sum cannot overflow
      // before it passes the bound.
      total += len;
      if (total > kMaxSelectedPages) {
        set_error("range selects more than %ld pages", static_cast<long>(kMaxSelectedPages));
        return nullptr;
      }
    }
  }
  auto *sel = static_cast<std::int64_t *>(mem_alloc(static_cast<std::size_t>(total) * sizeof(std::int64_t)));
  if (!sel) {
    set_error("out of memory");
    return nullptr;
  }
  std::int64_t w = 0;
  if (o.range.empty()) {
    for (std::int64_t p = 1; p <= n; ++p) sel[w++] = p;
  } else {
    for (const range_item &it : o.range) {
      if (it.blank) {
        sel[w++] = -1;
        continue;
      }
      std::int64_t a = range_end(it.from, n), b = range_end(it.to, n);
      std::int64_t step = a <= b ? 1 : -1;
      for (std::int64_t p = a;; p += step) {
        sel[w++] = p;
        if (p == b) break;
      }
    }
  }
  *count = total;
  return sel;
}

// One run of the selection imposed as its own booklet.
struct run {
  const std::int64_t *pages;  // its part of the selection
  std::int64_t count;         // selected pages in it
  std::int64_t slots;         // count padded to a multiple of four
  bool cover;
};

// The page in slot j (1-based) of a run, -1 for a blank. With a cover the
// padding stands before the run's last page instead of after it.
std::int64_t slot_page(const run &r, std::int64_t j) noexcept {
  if (!r.cover) return j <= r.count ? r.pages[j - 1] : -1;
  if (j < r.count) return r.pages[j - 1];
  return j == r.slots ? r.pages[r.count - 1] : -1;
}

// Sheet s (0 = outermost) of a run: the front carries the slots slots - 2s
// and 2s + 1, the back 2s + 2 and slots - 1 - 2s, which is what makes the
// folded stack read in slot order.
side_plan run_side(const run &r, std::int64_t s, bool back) noexcept {
  side_plan sp;
  if (!back) {
    sp.left = slot_page(r, r.slots - 2 * s);
    sp.right = slot_page(r, 2 * s + 1);
  } else {
    sp.left = slot_page(r, 2 * s + 2);
    sp.right = slot_page(r, r.slots - 1 - 2 * s);
  }
  sp.back = back;
  sp.sheet = s;
  sp.sheets = r.slots / 4;
  return sp;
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

  std::int64_t count = 0;
  mem_ptr<std::int64_t> sel(select_pages(o, n, &count));
  if (!sel) return 0;

  // Runs of 4 x signature pages; a signature at least as large as the
  // whole selection is one booklet, as with no signature at all.
  std::int64_t run_len = count;
  if (o.signature > 0 && o.signature < (count + 3) / 4) run_len = 4 * o.signature;
  const std::int64_t runs = (count + run_len - 1) / run_len;
  auto run_at = [&](std::int64_t r) noexcept {
    run x;
    x.pages = sel.get() + r * run_len;
    x.count = r + 1 < runs ? run_len : count - r * run_len;
    x.slots = (x.count + 3) / 4 * 4;
    x.cover = o.cover;
    return x;
  };
  std::int64_t sheets = 0;
  for (std::int64_t r = 0; r < runs; ++r) sheets += run_at(r).slots / 4;

  std::int64_t first = 0, last = sheets - 1;
  if (o.sheets_from > 0) {
    for (std::int64_t v : {o.sheets_from, o.sheets_to}) {
      if (v > sheets) {
        set_error("sheets names sheet %ld, but the booklet has %ld sheet%s", static_cast<long>(v),
                  static_cast<long>(sheets), plural(sheets));
        return 0;
      }
    }
    first = o.sheets_from - 1;
    last = o.sheets_to > o.sheets_from ? o.sheets_to - 1 : first;
  }
  const bool fronts = o.sides != sides_mode::back, backs = o.sides != sides_mode::front;
  const std::int64_t per_sheet = (fronts ? 1 : 0) + (backs ? 1 : 0);
  const std::int64_t side_count = (last - first + 1) * per_sheet;

  mem_ptr<side_plan> side(static_cast<side_plan *>(mem_alloc(static_cast<std::size_t>(side_count) * sizeof(side_plan))));
  mem_ptr<std::uint8_t> drawn(static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(n), 1)));
  if (!side || !drawn) {
    set_error("out of memory");
    return 0;
  }
  std::int64_t w = 0, g = 0;
  bool repeats = false;
  for (std::int64_t r = 0; r < runs && g <= last; ++r) {
    const run x = run_at(r);
    for (std::int64_t s = 0; s < x.slots / 4; ++s, ++g) {
      if (g < first || g > last) continue;
      for (bool back : {false, true}) {
        if (back ? !backs : !fronts) continue;
        side_plan sp = run_side(x, s, back);
        sp.signature = r;
        sp.booklet_sheet = g;
        for (std::int64_t p : {sp.left, sp.right}) {
          if (p <= 0) continue;
          if (drawn.get()[p - 1]) repeats = true;
          drawn.get()[p - 1] = 1;
        }
        side.get()[w++] = sp;
      }
    }
  }

  plan.sheets = sheets;
  plan.padded = 4 * sheets;
  plan.selected = count;
  plan.signatures = runs;
  plan.signature_sheets = run_at(0).slots / 4;
  plan.side = std::move(side);
  plan.side_count = side_count;
  plan.drawn = std::move(drawn);
  plan.repeats = repeats;
  return 1;
}

side_plan plan_side(const sheet_plan &plan, std::int64_t k) noexcept {
  if (k < 0 || k >= plan.side_count || !plan.side) return side_plan{};
  return plan.side.get()[k];
}

}  // namespace sx
