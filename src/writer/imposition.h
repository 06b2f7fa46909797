// The imposition plan: the sheet, and which page goes on which half of
// which side, for the pages the options select.
//
// The options apply in this order: the range picks the pages (and blanks);
// the signature option cuts them into runs of 4 x N; each run is padded to
// a multiple of four (blanks at its end, or with cover before the last
// selected page); each run gets the saddle-stitch order of its own sheets;
// and finally the sheets option and the sides option choose which of the
// resulting sides are written. Only the last run can need padding, so the
// cover blanks always stand before the last page of the whole selection.
#pragma once

#include <cstdint>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/options.h"

namespace sx {

// One side to write: the two halves and what the geometry needs to know
// of the sheet it belongs to.
struct side_plan {
  std::int64_t left = -1;   // 1-based source page, or -1 for a blank half
  std::int64_t right = -1;
  bool back = false;        // the back of its sheet
  std::int64_t sheet = 0;   // k: the sheet's place in its signature, 0 = outermost
  std::int64_t sheets = 1;  // S: the sheets of that signature
  std::int64_t signature = 0;   // 0-based
  std::int64_t booklet_sheet = 0;  // 0-based, counted across all signatures
};

struct sheet_plan {
  double w = 0, h = 0;  // landscape: w the long side
  std::int64_t sheets = 0;      // sheets of the whole booklet, all signatures
  std::int64_t padded = 0;      // slots on those sheets: 4 * sheets
  std::int64_t selected = 0;    // pages and blanks the range chose
  std::int64_t signatures = 0;  // runs imposed as booklets of their own
  std::int64_t signature_sheets = 0;  // sheets of the first (the last may have fewer)
  // The sides to write, in output order (owned).
  mem_ptr<side_plan> side;
  std::int64_t side_count = 0;
  // One flag per source page: 1 when a written side draws it (owned).
  mem_ptr<std::uint8_t> drawn;
  bool repeats = false;  // some page is drawn more than once
};

// Validates and settles the plan; 1 on success, 0 with a message recorded.
// A range naming a page the document does not have, or a sheets choice
// beyond the booklet's sheets, is refused here, once the counts are known.
int plan_booklet(const doc &d, const char *out_path, const booklet_options &o, sheet_plan &plan) noexcept;

// Side k (0-based, in output order); an index outside the plan is a side
// with two blank halves.
side_plan plan_side(const sheet_plan &plan, std::int64_t k) noexcept;

}  // namespace sx
