// The plan of cells: how a press sheet is folded, and where every page of
// a booklet lands on it.
//
// A side of a press sheet is a grid of cells; each cell carries one source
// page (or a blank), upright or turned by 180 degrees. A layout is data: a
// grid and a fold sequence ("top half under the bottom, then left under
// right"). fold_sheet folds such a sheet, reads the leaves off the folded
// stack (the top face of the top leaf is page 1, its underside page 2, the
// top of the next leaf page 3, ...) and unfolds them into cells: for every
// page of one sheet, its side, cell and turn. plan_booklet (imposition.h)
// builds the whole booklet's plan from that: the selected pages cut into
// gatherings, each gathering's sheets nested, the sheets cut from press
// sheets `up` at a time (stacked nested or repeated), the duplex turn of the
// backs. The writer, the printed plan, the dummy and the marks all read
// that plan (sheet_plan, side_plan, cell and cell_place below) and never
// repeat its rules.
//
// Frames and words used throughout:
// - The grid of a side is cols x rows cells (rows counts the bands of `up`
//   too). Column 0 is the left column; row 0 is the TOP row. Rectangles are
//   in PDF points with y upwards, origin at the lower-left corner of the
//   output page.
// - Every side is described in its view frame: a front as it lies face up,
//   a back as it lies after the sheet is turned over about its vertical
//   axis (left and right swap, head stays at the head). The writer draws
//   the cells in that frame. When side_plan::turned is set, the writer puts
//   "-1 0 0 -1 W H cm" before everything it draws, so the page as written
//   is the view frame turned by 180 degrees (what a printer that flips the
//   sheet on a horizontal edge needs). Anything drawn after the cells in
//   the same content (marks) is turned with them when drawn in this frame.
// - A leaf is a layer of the folded sheet: one cell of the front and the
//   cell behind it. Pages per sheet = 2 x cells of the layout.
// - A gathering (signature) is a set of folded sheets nested inside each
//   other; depth 0 is its outermost sheet.
#pragma once

#include <cstdint>

#include "core/options.h"

namespace sx {

// A rectangle in PDF points: lower-left corner, width and height.
struct rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// ---------------------------------------------------------------------------
// Layouts as data

inline constexpr int kMaxLayoutCells = 8;   // octavo: 4 x 2
inline constexpr int kMaxFolds = 3;
inline constexpr int kMaxUp = 8;            // booklet sheets cut from one press sheet
inline constexpr int kMaxSideCells = kMaxLayoutCells * kMaxUp;

// What lies along one edge of a cell.
enum class edge_kind : std::uint8_t {
  sheet,  // the press sheet's own edge
  cut,    // a cut between two bands of `up` (each band is a sheet of its own)
  spine,  // the last fold: the booklet's spine, where the leaves are sewn or stapled
  head,   // a fold at the head, cut open after binding
  fold,   // any other fold (it ends up at the fore-edge or the foot and is cut open)
};

// How one fold moves the half that goes under. The line is always the
// middle of the folded packet as it lies at that moment.
enum class fold_dir : std::uint8_t {
  left_under_right,  // a vertical line; the left half turns under the right
  top_under_bottom,  // a horizontal line; the top half turns under the bottom
};

struct fold_step {
  fold_dir dir;
  edge_kind role;  // spine for the last one; head or fold otherwise
};

struct layout_def {
  layout_kind kind;
  const char *name;          // the option's word
  std::int32_t cols, rows;   // the grid of one side of one folded sheet
  std::int32_t fold_count;
  fold_step folds[kMaxFolds];
  const char *how;           // how to finish it, for the summary line
};

// The layouts, in the order of kind; layout_find returns null for a name
// that is not among them (case ignored).
const layout_def &layout_of_kind(layout_kind k) noexcept;
const layout_def *layout_find(const char *name) noexcept;
// "saddle, quarto or octavo", for messages.
const char *layout_names() noexcept;

// ---------------------------------------------------------------------------
// One folded sheet

// Cell edges, in the side's view frame.
enum cell_edge : int { kEdgeLeft = 0, kEdgeRight = 1, kEdgeTop = 2, kEdgeBottom = 3 };

// Where one page of a sheet lies.
struct sheet_face {
  bool back = false;       // on the sheet's back (view frame: turned over about the vertical axis)
  std::int32_t col = 0;    // its cell in that side's view frame, row 0 the top row
  std::int32_t row = 0;
  bool turned = false;     // printed turned by 180 degrees, so that it reads upright once folded
};

struct folded_sheet {
  std::int32_t cols = 0, rows = 0;
  std::int32_t pages = 0;  // 2 x cols x rows: the sheet's pages in reading order
  sheet_face face[2 * kMaxLayoutCells];  // face[j]: where page j + 1 of the sheet lies
  // The edges of the front's cells, by cell (col + cols * row) and
  // cell_edge; sheet for the outer edges. A back's cell in view column c
  // is the front's cell in column cols - 1 - c, its left and right edges
  // swapped.
  edge_kind edge[kMaxLayoutCells][4] = {};
};

// Folds, reads and unfolds one sheet of the layout. With mirror (right
// binding) the sheet is the mirror image: columns reversed on both sides,
// turns and rows unchanged.
void fold_sheet(const layout_def &l, bool mirror, folded_sheet &out) noexcept;

// ---------------------------------------------------------------------------
// The booklet's plan

// A position on a side's grid: the same on every side of one view kind.
struct cell_place {
  std::int32_t col = 0, row = 0;
  std::int32_t band = 0;  // the `up` band (0 the top one); each is one booklet sheet
  rect box;               // the grid rectangle, before margins and gutter
  edge_kind edge[4] = {}; // by cell_edge
  // The position across each edge on the same side (an index into the
  // side's cells), -1 at the sheet's edge. Across a cut it is the cell of
  // the next band.
  std::int32_t neighbour[4] = {-1, -1, -1, -1};
};

// One cell of one side.
struct cell {
  std::int64_t page = -1;       // 1-based source page; -1 for a blank cell
  std::int32_t place = 0;       // its cell_place: plan.place[side.back][place]
  bool turned = false;          // the page is drawn turned by 180 degrees
  // The booklet sheet that this cell belongs to, and where that sheet is:
  std::int64_t sheet = -1;      // 0-based across the booklet; -1 in a band left empty
  std::int64_t signature = 0;   // its gathering, 0-based
  std::int64_t depth = 0;       // its nesting depth in the gathering, 0 the outermost
  std::int64_t depth_of = 1;    // the sheets of that gathering
  std::int64_t slot = 0;        // its page's place in the gathering's reading order, 1-based; 0 when empty
};

struct side_plan {
  bool back = false;              // the back of its press sheet
  bool turned = false;            // written turned by 180 degrees (see the frames above)
  std::int64_t press_sheet = 0;   // 0-based
  std::int64_t first_cell = 0;    // its cells: plan.cell[first_cell, first_cell + plan.side_cells)
};

}  // namespace sx
