// What a print shop needs around the pages of a side: where its booklet
// pages are trimmed (the side's /TrimBox), how far their bleed reaches
// (the clip of each page and the side's /BleedBox), and the marks printed
// outside the trim to cut, fold and collate by (crop, fold, collation and
// slug marks), in registration colour.
//
// Everything here works on the cells of one side as the plan lays them
// out, in the side's own frame (the frame its pages are placed in, before
// a back's turn): the rectangle of each trimmed page, the cell's grid box
// (its fold lines are its edges) and what lies along each edge. The rules
// are print practice, not layout: a crop mark marks a trimmed edge, drawn
// in the margin beyond the edge that meets it; a fold mark marks a fold
// line where it reaches the sheet's margin; bleed runs only over edges
// that are trimmed away from every other cell.
#pragma once

#include <cstdint>

#include "core/bounds.h"
#include "core/options.h"
#include "core/out_buf.h"
#include "writer/cell_plan.h"
#include "writer/placement.h"

namespace sx {

// One cell of a side as the plan lays it out (see cell_plan.h).
struct trim_cell {
  rect trim;                 // the trimmed page: its placed box (a blank cell: where a page would be)
  rect box;                  // the cell's grid box; its edges are the fold lines
  edge_kind edge[4] = {};    // by cell_edge
  // The cell carries the first page of its gathering: the spine edge here
  // is the outside of the folded gathering, where collation marks go.
  bool first_leaf = false;
  std::int64_t signature = 0;  // its gathering, 0-based
};

// Distance from the trim to the nearest mark: 3 mm, or the bleed when that
// is larger, so that no mark is printed inside the bleed.
double marks_offset(double bleed) noexcept;

// The room outside the trim that the marks take (offset and mark length).
double marks_room(double bleed) noexcept;

// The rectangle around every cell's trim.
rect side_trim(const trim_cell *cells, std::int32_t count) noexcept;

// The rectangle a page of the cell may print in: its trim, grown by bleed
// over the edges that are trimmed away from every other cell.
rect bleed_rect(const trim_cell &c, double bleed) noexcept;

// One side's marks, and what the slug line says of it.
struct side_marks {
  const trim_cell *cells = nullptr;
  std::int32_t count = 0;
  unsigned marks = 0;         // kMark bits (core/options.h)
  double bleed = 0;
  bool back = false;          // fold marks go on fronts only
  const char *name = nullptr; // the source's file name for the slug (may be null)
  std::int64_t signature = 0, sheet = 0, sheets = 0;  // 1-based for the slug
};

// Resource names the marks use in a side's /Resources: the registration
// colour space and the slug's font.
inline constexpr const char *kMarkColour = "SxReg";
inline constexpr const char *kMarkFont = "SxSlug";

// The crop and fold marks of the last side drawn with it, for the sides
// that repeat its cells.
struct marks_cache {
  trim_cell cells[kMaxSideCells];
  std::int32_t count = 0;
  bool back = false;
  unsigned marks = 0;
  double bleed = 0;
  buf text;
};

// Appends the marks of a side to its content, in "q ... Q"; through cache
// when given.
void marks_content(buf &content, const side_marks &m, marks_cache *cache = nullptr) noexcept;

// The registration colour space (every separation; black where only the
// alternate prints) and the slug font, as object bodies.
inline constexpr const char *kRegistrationColour =
    "[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]";
inline constexpr const char *kSlugFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// What the sides of one booklet share for the print shop.
struct print_setup {
  unsigned marks = 0;
  double bleed = 0;
  bool boxes = false;      // the sides carry /TrimBox and /BleedBox
  rect media;              // every side's /MediaBox: the sheet, grown to hold the marks
  std::int64_t colour_num = 0, font_num = 0;  // the marks' resources (0: none)
  // A page placed, in thought only, in a blank cell to find where its
  // trimmed page lies (its rotate the effective one).
  pageinfo reference;
  const char *name = nullptr;  // the source's file name, for the slug
  std::int64_t sheets = 0;     // the booklet's sheets, for the slug
  // Shared by the booklet's sides, when given: [0] for fronts, [1] for
  // backs, which alternate.
  marks_cache *cache = nullptr;
};

// Where a rectangle of a back's view frame lies on the page as written:
// turned about the sheet's centre when turned, then the layout's back
// correction.
rect back_rect(const sheet_layout &l, const rect &r, bool turned) noexcept;

// A number of the marks, the boxes and the bleed clips: at most four
// decimals (or two), trailing zeros dropped ("12.5", "-3", "0.0001").
// Cheaper than the general real formatting, which a side's marks would
// otherwise spend most of their time in.
void mark_number(char out[64], double v, int decimals = 4) noexcept;

// "x y w h re W n " for a page's bleed clip r.
void bleed_clip_text(char out[kLayoutTextSize], const rect &r) noexcept;

// "x0 y0 x1 y1" of r, for /TrimBox and /BleedBox values.
void box_text(char out[4 * 64], const rect &r) noexcept;

}  // namespace sx
