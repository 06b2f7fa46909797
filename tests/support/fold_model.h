// A booklet folded by hand, for the tests: each sheet folded as paper
// folds (layers of cells, the moving half mirrored and laid under), the
// folded sheets nested into gatherings one inside the other, the
// gatherings cut from press sheets. It knows nothing of the library's
// plan but the options record and the layouts' data (grid and folds).
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "writer/cell_plan.h"

namespace fold_model {

// Where page j of one folded sheet lies (as sx::sheet_face).
struct face {
  bool back;
  int col, row;  // row 0 the top row; a back as seen turned over about its vertical axis
  bool turned;
};

// Folds one sheet of the layout (mirrored for right binding): face[j] is
// where its page j + 1 lies.
std::vector<face> fold(const sx::layout_def &l, bool mirror);

struct side {
  bool back = false;
  std::int64_t press = 0;             // press sheet, 0-based
  std::vector<std::int64_t> page;     // by cell, rows from the top; 0 for a blank
  std::vector<bool> turned;
  std::vector<std::int64_t> sheet;    // booklet sheet of each cell, -1 in an empty band
  std::vector<std::int64_t> depth;    // nesting depth of that sheet in its gathering
  std::vector<std::int64_t> depth_of; // sheets of that gathering
};

struct booklet {
  std::int64_t selected = 0, sheets = 0, press = 0, signatures = 0, first_sheets = 0;
  int cols = 0, rows = 0;
  std::vector<side> sides;  // in output order
};

enum class verdict { ok, bad_page, bad_sheet };

// The booklet of n pages under the options (layout, up, stack, range,
// signature, cover, binding, sheets, sides).
verdict make(const sx::booklet_options &o, std::int64_t n, booklet &out);

}  // namespace fold_model
