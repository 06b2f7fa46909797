// The imposition plan: the sheet size, the selected pages cut into
// gatherings and padded, the nested order of each gathering's sheets on
// the cells of the folded layout, the press sheets they are cut from, and
// the sides that the sheets and sides choices keep.
#include "writer/imposition.h"

#include <iterator>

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

// The press sheet's orientation: the one whose cells come closest to the
// shape of an upright page of the A series (1 : the square root of 2),
// which is the shape every layout is drawn for. A saddle sheet of any
// size thus lies landscape, as booklets always have.
void orient_sheet(sheet_plan &plan) noexcept {
  const double long_side = plan.w > plan.h ? plan.w : plan.h;
  const double short_side = plan.w > plan.h ? plan.h : plan.w;
  auto distance = [&](double w, double h) noexcept {
    double a = (w / plan.cols) / (h / plan.rows) / 0.70710678118654752;
    return a >= 1 ? a : 1 / a;
  };
  const bool landscape = distance(long_side, short_side) <= distance(short_side, long_side);
  plan.w = landscape ? long_side : short_side;
  plan.h = landscape ? short_side : long_side;
}

// The named papers that the automatic choice of a grid's sheet takes, in
// two series, each from the smallest.
struct paper {
  double w, h;  // landscape
};
constexpr paper kSeriesA[] = {{419.53, 297.64}, {595.28, 419.53}, {kA4W, kA4H}, {kA3W, kA3H}};
constexpr paper kSeriesLetter[] = {{612, 396}, {kLetterW, kLetterH}, {1224, 792}};
// Paper sizes are rounded to 1/100 pt: four A6 pages side by side are a
// hundredth wider than A3.
constexpr double kPaperSlack = 0.05;

// A grid of cells other than the saddle sheet's two: the smallest paper of
// the first page's series (Letter for a landscape or square first page, A
// otherwise, as for a saddle sheet) that holds the grid of pages at their
// own size, turned the way its cells stand; A4 or Letter when none does.
void auto_sheet_for_grid(const doc &d, sheet_plan &plan) noexcept {
  const pageinfo &p = d.pages.items[0];
  const double pw = p.urx - p.llx, ph = p.ury - p.lly;
  const bool letter = pw >= ph;
  const paper *series = letter ? kSeriesLetter : kSeriesA;
  const std::size_t count = letter ? std::size(kSeriesLetter) : std::size(kSeriesA);
  for (std::size_t i = 0; i < count; ++i) {
    sheet_plan t;
    t.cols = plan.cols;
    t.rows = plan.rows;
    t.w = series[i].w;
    t.h = series[i].h;
    orient_sheet(t);
    if (t.w / t.cols + kPaperSlack >= pw && t.h / t.rows + kPaperSlack >= ph) {
      plan.w = series[i].w;
      plan.h = series[i].h;
      return;
    }
  }
  plan.w = letter ? kLetterW : kA4W;
  plan.h = letter ? kLetterH : kA4H;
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

// One gathering: its part of the selection, padded to whole sheets.
struct run {
  const std::int64_t *pages;  // its part of the selection
  std::int64_t count;         // selected pages in it
  std::int64_t slots;         // count padded to whole sheets
  bool cover;
};

// The page in slot j (1-based) of a run, -1 for a blank. With a cover the
// padding stands before the run's last page instead of after it.
std::int64_t slot_page(const run &r, std::int64_t j) noexcept {
  if (!r.cover) return j <= r.count ? r.pages[j - 1] : -1;
  if (j < r.count) return r.pages[j - 1];
  return j == r.slots ? r.pages[r.count - 1] : -1;
}

// The slot in its gathering of page j (0-based) of sheet k (0 the
// outermost) when each sheet carries 2 x leaves pages: the sheet's first
// half of leaves comes after the sheets around it, its second half before
// theirs, which is what nesting the folded sheets does.
std::int64_t nested_slot(std::int64_t slots, std::int64_t leaves, std::int64_t k, std::int64_t j) noexcept {
  return j < leaves ? k * leaves + j + 1 : slots - (k + 1) * leaves + (j - leaves) + 1;
}

// The side's grid positions: boxes, edges (the folds of the layout, cuts
// between bands, the sheet's edge outside) and neighbours.
void plan_places(sheet_plan &plan, const folded_sheet &fs) noexcept {
  const std::int32_t cols = plan.cols, rows = plan.rows, lrows = fs.rows;
  const double cw = plan.w / cols, ch = plan.h / rows;
  for (int back = 0; back < 2; ++back) {
    for (std::int32_t i = 0; i < plan.side_cells; ++i) {
      cell_place &p = plan.place[back][i];
      const std::int32_t c = i % cols, r = i / cols, lr = r % lrows;
      p.col = c;
      p.row = r;
      p.band = r / lrows;
      p.box.x = plan.w * c / cols;
      p.box.y = plan.h * (rows - 1 - r) / rows;
      p.box.w = cw;
      p.box.h = ch;
      // A back's view is the front's mirror image.
      const edge_kind *e = fs.edge[(back ? cols - 1 - c : c) + cols * lr];
      p.edge[kEdgeLeft] = e[back ? kEdgeRight : kEdgeLeft];
      p.edge[kEdgeRight] = e[back ? kEdgeLeft : kEdgeRight];
      p.edge[kEdgeTop] = lr == 0 && r > 0 ? edge_kind::cut : e[kEdgeTop];
      p.edge[kEdgeBottom] = lr == lrows - 1 && r + 1 < rows ? edge_kind::cut : e[kEdgeBottom];
      p.neighbour[kEdgeLeft] = c > 0 ? i - 1 : -1;
      p.neighbour[kEdgeRight] = c + 1 < cols ? i + 1 : -1;
      p.neighbour[kEdgeTop] = r > 0 ? i - cols : -1;
      p.neighbour[kEdgeBottom] = r + 1 < rows ? i + cols : -1;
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

  if (o.stack_given && o.up < 2) {
    set_error("bad value for option 'stack': '%s' needs option 'up' of 2 or more", o.stack_repeat ? "repeat" : "nest");
    return 0;
  }

  plan.layout = &layout_of_kind(o.layout);
  plan.up = static_cast<std::int32_t>(o.up >= 1 && o.up <= kMaxUp ? o.up : 1);
  plan.repeat = o.stack_repeat;
  plan.cols = plan.layout->cols;
  plan.rows = plan.layout->rows * plan.up;
  plan.side_cells = plan.cols * plan.rows;
  if (o.custom_size) {
    plan.w = o.sheet_w;
    plan.h = o.sheet_h;
  } else if (sheet_size < 0 && (plan.side_cells != 2)) {
    auto_sheet_for_grid(d, plan);
  } else {
    sheet_dimensions(sheet_size, d, plan);
  }
  orient_sheet(plan);
  folded_sheet fs;
  fold_sheet(*plan.layout, o.bind_right, fs);
  plan_places(plan, fs);

  std::int64_t count = 0;
  mem_ptr<std::int64_t> sel(select_pages(o, n, &count));
  if (!sel) return 0;

  // Gatherings of signature x pages-a-sheet pages; a signature at least as
  // large as the whole selection is one gathering, as with none at all. A
  // saddle booklet without one is a single gathering; the other layouts
  // default to one sheet a gathering (sewn books).
  const std::int64_t leaves = plan.layout->cols * plan.layout->rows;
  const std::int64_t per_sheet = 2 * leaves;
  const std::int64_t signature = o.signature > 0 ? o.signature : (o.layout == layout_kind::saddle ? 0 : 1);
  std::int64_t run_len = count;
  if (signature > 0 && signature < (count + per_sheet - 1) / per_sheet) run_len = per_sheet * signature;
  const std::int64_t runs = (count + run_len - 1) / run_len;
  const std::int64_t run_sheets = (run_len + per_sheet - 1) / per_sheet;  // of every run but maybe the last
  auto run_at = [&](std::int64_t r) noexcept {
    run x;
    x.pages = sel.get() + r * run_len;
    x.count = r + 1 < runs ? run_len : count - r * run_len;
    x.slots = (x.count + per_sheet - 1) / per_sheet * per_sheet;
    x.cover = o.cover;
    return x;
  };
  const std::int64_t sheets = (runs - 1) * run_sheets + run_at(runs - 1).slots / per_sheet;
  // Row band b of press sheet p carries booklet sheet b x P + p when the
  // bands nest (the piles of the cut stack then go one inside the other),
  // and sheet p in every band when they repeat.
  const std::int64_t press = plan.repeat ? sheets : (sheets + plan.up - 1) / plan.up;

  std::int64_t first = 0, last = press - 1;
  if (o.sheets_from > 0) {
    for (std::int64_t v : {o.sheets_from, o.sheets_to}) {
      if (v > press) {
        set_error("sheets names sheet %ld, but the booklet has %ld sheet%s", static_cast<long>(v),
                  static_cast<long>(press), plural(press));
        return 0;
      }
    }
    first = o.sheets_from - 1;
    last = o.sheets_to > o.sheets_from ? o.sheets_to - 1 : first;
  }
  const bool fronts = o.sides != sides_mode::back, backs = o.sides != sides_mode::front;
  const std::int64_t per_press = (fronts ? 1 : 0) + (backs ? 1 : 0);
  const std::int64_t side_count = (last - first + 1) * per_press;
  const std::int64_t cells_per_side = plan.side_cells;
  // Every pair of sides takes a block of output numbers (see booklet_doc):
  // a layout of many cells repeated on many press sheets could pass the
  // PDF limit before the copied objects are even counted.
  if ((2 * (cells_per_side + 2) + 2) * ((side_count + 1) / 2) > kMaxObjectNumber) {
    set_error("the booklet would need more than %ld objects", static_cast<long>(kMaxObjectNumber));
    return 0;
  }

  mem_ptr<side_plan> side(static_cast<side_plan *>(mem_alloc(static_cast<std::size_t>(side_count) * sizeof(side_plan))));
  mem_ptr<cell> cells(static_cast<cell *>(
      mem_alloc(static_cast<std::size_t>(side_count) * static_cast<std::size_t>(cells_per_side) * sizeof(cell))));
  mem_ptr<std::uint8_t> drawn(static_cast<std::uint8_t *>(mem_calloc(static_cast<std::size_t>(n), 1)));
  if (!side || !cells || !drawn) {
    set_error("out of memory");
    return 0;
  }
  // A printer that flips the sheet on a horizontal edge (the long edge of
  // a landscape sheet, the short edge of a portrait one) prints the back
  // upside down against the view of a sheet turned over about its
  // vertical axis.
  const bool landscape = plan.w >= plan.h;
  const bool turn_backs = o.duplex_long ? landscape : !landscape;
  bool repeats = false;
  std::int64_t w = 0;
  for (std::int64_t p = first; p <= last; ++p) {
    for (bool back : {false, true}) {
      if (back ? !backs : !fronts) continue;
      side_plan sp;
      sp.back = back;
      sp.turned = back && turn_backs;
      sp.press_sheet = p;
      sp.first_cell = w * cells_per_side;
      cell *c = cells.get() + sp.first_cell;
      for (std::int64_t i = 0; i < cells_per_side; ++i) {
        c[i] = cell{};
        c[i].place = static_cast<std::int32_t>(i);
      }
      for (std::int32_t b = 0; b < plan.up; ++b) {
        const std::int64_t g = plan.repeat ? p : b * press + p;
        if (g >= sheets) continue;
        const std::int64_t r = g / run_sheets, k = g - r * run_sheets;
        const run x = run_at(r);
        for (std::int32_t j = 0; j < fs.pages; ++j) {
          const sheet_face &f = fs.face[j];
          if (f.back != back) continue;
          cell &ce = c[f.col + plan.cols * (b * fs.rows + f.row)];
          ce.slot = nested_slot(x.slots, leaves, k, j);
          ce.page = slot_page(x, ce.slot);
          ce.turned = f.turned;
          ce.sheet = g;
          ce.signature = r;
          ce.depth = k;
          ce.depth_of = x.slots / per_sheet;
          if (ce.page <= 0) continue;
          if (drawn.get()[ce.page - 1]) repeats = true;
          drawn.get()[ce.page - 1] = 1;
        }
      }
      side.get()[w++] = sp;
    }
  }

  plan.sheets = sheets;
  plan.press_sheets = press;
  plan.padded = per_sheet * sheets;
  plan.selected = count;
  plan.signatures = runs;
  plan.signature_sheets = run_at(0).slots / per_sheet;
  plan.side = std::move(side);
  plan.side_count = side_count;
  plan.cells = std::move(cells);
  plan.drawn = std::move(drawn);
  plan.repeats = repeats;
  return 1;
}

side_plan plan_side(const sheet_plan &plan, std::int64_t k) noexcept {
  if (k < 0 || k >= plan.side_count || !plan.side) return side_plan{};
  return plan.side.get()[k];
}

cell plan_cell(const sheet_plan &plan, std::int64_t k, std::int32_t i) noexcept {
  if (k < 0 || k >= plan.side_count || !plan.side || !plan.cells || i < 0 || i >= plan.side_cells) return cell{};
  return plan.cells.get()[plan.side.get()[k].first_cell + i];
}

}  // namespace sx
