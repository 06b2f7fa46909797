// The imposition plan of a booklet: the press sheet, and which page goes
// into which cell of which side, for the pages the options select.
//
// The options apply in this order: the range picks the pages (and blanks);
// the signature option cuts them into gatherings of N sheets (the pages of
// N sheets of the layout; a saddle booklet is one gathering unless told
// otherwise, every other layout a gathering per sheet); each gathering is
// padded to whole sheets (blanks at its end, or with cover before the last
// selected page); its sheets nest, the outermost carrying its first and
// last pages; the booklet sheets are cut `up` at a time from press sheets;
// and finally the sheets option (counting press sheets) and the sides
// option choose which of the resulting sides are written. Only the last
// gathering can need padding, so the cover blanks always stand before the
// last page of the whole selection.
#pragma once

#include <cstdint>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/options.h"
#include "writer/cell_plan.h"

namespace sx {

// The plan of one booklet (see cell_plan.h for the frames and words).
struct sheet_plan {
  // The press sheet as written: w x h is every output page's MediaBox.
  // For a saddle booklet w is the long side; other layouts turn the sheet
  // so that their cells stand upright (see plan_booklet).
  double w = 0, h = 0;
  const layout_def *layout = nullptr;
  std::int32_t up = 1;          // booklet sheets (bands) cut from each press sheet
  bool repeat = false;          // every band carries the same booklet sheet
  std::int32_t cols = 0, rows = 0;  // a side's grid: the layout's, rows times up
  std::int32_t side_cells = 0;      // cols x rows
  std::int64_t sheets = 0;      // folded booklet sheets, all gatherings
  std::int64_t press_sheets = 0;
  std::int64_t padded = 0;      // page slots on the booklet sheets
  std::int64_t selected = 0;    // pages and blanks the range chose
  std::int64_t signatures = 0;  // gatherings
  std::int64_t signature_sheets = 0;  // sheets of the first gathering (the last may have fewer)
  // The grid positions of a front ([0]) and of a back ([1]), side_cells of
  // each: cell i of a side sits at place[side.back][i].
  cell_place place[2][kMaxSideCells];
  // The sides to write, in output order, and their cells (owned).
  mem_ptr<side_plan> side;
  std::int64_t side_count = 0;
  mem_ptr<cell> cells;          // side_count x side_cells, side after side
  // One flag per source page: 1 when a written side draws it (owned).
  mem_ptr<std::uint8_t> drawn;
  bool repeats = false;  // some page is drawn more than once
};

// Validates and settles the plan; 1 on success, 0 with a message recorded.
// A range naming a page the document does not have, or a sheets choice
// beyond the booklet's sheets, is refused here, once the counts are known.
int plan_booklet(const doc &d, const char *out_path, const booklet_options &o, sheet_plan &plan) noexcept;

// Side k (0-based, in output order); an index outside the plan is a front
// whose cells are all blank.
side_plan plan_side(const sheet_plan &plan, std::int64_t k) noexcept;

// Cell i (0-based, by place) of side k; a blank cell outside the plan.
cell plan_cell(const sheet_plan &plan, std::int64_t k, std::int32_t i) noexcept;

}  // namespace sx
