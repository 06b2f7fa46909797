// Where a source page lands on a sheet side: the half it may use (sheet,
// margin, gutter), its scale and translation, the creep of its sheet and
// the clip that keeps it inside its half.
#pragma once

#include <cstdint>

#include "core/bounds.h"
#include "core/doc.h"
#include "core/options.h"
#include "writer/cell_plan.h"

namespace sx {

// What every side of one booklet shares: the sheet (landscape, w >= h) and
// the placement choices, lengths in points.
struct sheet_layout {
  double w = 0, h = 0;
  double margin = 0, gutter = 0, creep = 0;
  scale_mode scale = scale_mode::fit;
  double factor = 1;  // with scale_mode::factor
  bool bind_right = false;
  bool duplex_long = false;
  // The correction of every back (see booklet_options): after its turn,
  // scaled about the sheet's centre, then moved.
  double back_x = 0, back_y = 0, back_scale = 1;
  // The content text of each half's clip and of the turn of a back, the
  // same on every side: layout_of writes them once per booklet. Empty in a
  // layout filled in by hand; the sides then write them each time.
  char clip_text[2][kLayoutTextSize] = {};
  char turn_text[kLayoutTextSize] = {};
  char back_text[kLayoutTextSize] = {};
};

sheet_layout layout_of(const booklet_options &o, double w, double h) noexcept;

// "x y w h re W n " for the rectangle a.
void clip_text(char out[kLayoutTextSize], const rect &a) noexcept;

// The same with its numbers written by number (the bleed clips take the
// marks' short numbers).
void clip_text(char out[kLayoutTextSize], const rect &a, void (*number)(char[64], double) noexcept) noexcept;

// "-1 0 0 -1 w h cm\n": the side turned by 180 degrees about its centre.
void turn_text(char out[kLayoutTextSize], double w, double h) noexcept;

// The back correction's matrix f 0 0 f m[1] m[2] as m[0..2].
void back_matrix(const sheet_layout &l, double m[3]) noexcept;

// True when the layout moves or scales its backs.
bool back_corrected(const sheet_layout &l) noexcept;

// "f 0 0 f ex ey cm\n": the back correction of l, in front of its turn; ""
// when l corrects nothing.
void back_text(char out[kLayoutTextSize], const sheet_layout &l) noexcept;

// What opens the content of a back that draws something: the correction,
// then (turned: the plan turns this back for its duplex edge) the turn; ""
// for neither. Taken from the layout's texts when layout_of wrote them,
// else written into own.
const char *back_prefix(const sheet_layout &l, bool turned, char own[2 * kLayoutTextSize]) noexcept;

// Where a side sits in the booklet, as far as its geometry cares; the plan
// fills it for every side it writes.
struct side_facts {
  bool back = false;        // the back of its sheet
  std::int64_t sheet = 0;   // its sheet within its signature, 0 the outermost
  std::int64_t sheets = 1;  // the sheets of that signature
};

struct placement {
  double s = 1, tx = 0, ty = 0;  // the form's matrix: s 0 0 s tx ty (-s 0 0 -s tx ty when turned)
  bool clip = false;             // the placed page reaches out of its half
  rect area;                     // the half, the clip when clip is set
  bool turned = false;           // the page turned by 180 degrees about the area's centre
};

// 1 when every half keeps room for a page; otherwise 0 with a message
// naming the option that takes the room and its value.
int layout_check(const sheet_layout &l) noexcept;
// The same for every cell of a side's grid (count places).
int layout_check(const sheet_layout &l, const cell_place *places, std::int32_t count) noexcept;

// The area a page may use in a cell: its grid box less the margin along
// the sheet's edges and cuts, and less half the gutter along every fold.
// On the two halves of a saddle sheet it is half_area to the last bit.
rect cell_area(const sheet_layout &l, const cell_place &p) noexcept;

// The two places of a saddle sheet of the layout's size (left, right).
void saddle_places(const sheet_layout &l, cell_place out[2]) noexcept;

// The area of the left or the right half (before binding swaps the pages).
rect half_area(const sheet_layout &l, bool right) noexcept;

// How far both pages of a side move toward the fold.
double creep_shift(const sheet_layout &l, const side_facts &f) noexcept;
// How far the pages of a sheet at depth (of depth_of sheets nested in its
// gathering) move toward the spine.
double creep_shift(const sheet_layout &l, std::int64_t depth, std::int64_t depth_of) noexcept;

// The rectangle that page p's box covers on the side when placed by pl
// (turned or not).
rect placed_rect(const pageinfo &p, const placement &pl) noexcept;

// The placement of page p (its rotate already the effective one, 0 to 359)
// on the given half, moved toward the fold by shift.
placement place_page(const pageinfo &p, const sheet_layout &l, bool right, double shift) noexcept;

// The placement of page p in the cell at place, moved toward the cell's
// spine edge by shift, turned by 180 degrees when turned.
placement place_in_cell(const pageinfo &p, const sheet_layout &l, const cell_place &place, bool turned,
                        double shift) noexcept;

// The rectangle that page p covers on its side once placed by pl (the
// side's view frame), before any clip, with pl's numbers as they are
// written (four decimals).
rect placed_box(const pageinfo &p, const placement &pl) noexcept;

}  // namespace sx
