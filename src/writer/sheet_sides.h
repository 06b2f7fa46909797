// Writing one sheet side: its page object, forms and placing content.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "core/out_buf.h"
#include "core/out_pieces.h"
#include "writer/cell_plan.h"
#include "writer/placement.h"
#include "writer/printed_marks.h"
#include "writer/resources.h"
#include "writer/trim_marks.h"

namespace sx {

struct form_share;
struct dummy_setup;

struct side_numbers {
  std::int64_t page, left_form, right_form, content;
};

// The output numbers of a side of cells: its page, its content, and the
// form of cell i, forms[i] when forms is given, else first_form + i (a
// number that stays unused for a blank cell or a shared form).
struct cell_numbers {
  std::int64_t page, first_form, content;
  const std::int64_t *forms = nullptr;
};

// The cells of one side as the plan gives them: count cells, cell i at
// places[i] (see cell_plan.h); a back gets the layout's back correction,
// and the whole side is turned when turned.
struct side_cells {
  const cell *cells;
  const cell_place *places;
  std::int32_t count;
  bool back;
  bool turned;
  std::int64_t press_sheet = 0;  // 0-based, for the slug line of the marks
};

// Source page `page` (1-based) as a side places it: its page record with
// the effective rotation (its own /Rotate, else the inherited one, 0 to
// 359). False when the document lacks the page or its object.
bool placed_page(const doc &d, std::int64_t page, pageinfo &out) noexcept;

// Where the page pi of cell i of a side lands, in the side's view frame:
// the cell's place, its turn and the creep of its sheet's depth.
placement cell_placement(const pageinfo &pi, const sheet_layout &l, const side_cells &sc, std::int32_t i) noexcept;

// Appends the objects of a side of cells to out, recording offsets: the
// page object, a form for every cell with a page (named FmL and FmR on a
// side of two cells, else Fm1, Fm2, ... by cell) and the content that
// places each into its cell (the turn of the side first, when it has one).
// Returns the page number, or -1 (out untouched) on failure. With ps the
// side is made for the print shop: its pages print their bleed, it
// carries its trim and bleed boxes and the /MediaBox of ps, and the marks
// of ps are drawn after the pages, which they never move. With dummy every
// cell of a sheet draws a placeholder instead of its page (a blank one
// says so), whose form stands where the page's would and draws the guide
// of its shape, which dummy keeps for the output to write once (see
// placeholders.h); the page's content and resources are never read. The rest as below.
std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const cell_numbers &nums,
                       const sheet_layout &l, const side_cells &sc, const renum_table &t,
                       resources_cache *cache = nullptr, bool kept = false, form_share *shared = nullptr,
                       doc_marks *marks = nullptr, const print_setup *ps = nullptr,
                       dummy_setup *dummy = nullptr) noexcept;

// emit_side in three steps, for sides made side by side. side_prepare
// reads the pages of a side's cells and builds their forms (any thread;
// the cache must then be frozen, see resources_cache); null on failure,
// with a message when the side recorded one. builds, one flag per cell,
// tells which cells write the content form of a page that draws
// annotations (null: those whose page has not had it written yet).
// side_share, in the order of the sides on one thread, decides which forms
// are drawn from identical ones listed in shared (by this side or an
// earlier one) and lists the side's own. side_write appends the side to
// out as emit_side does (any thread), the marks' texts through mark_texts
// (two, front and back) instead of the print setup's when given: a thread
// has its own; side_free releases the draft.
struct side_draft;
side_draft *side_prepare(const doc &d, const cell_numbers &nums, const sheet_layout &l, const side_cells &sc,
                         const renum_table &t, resources_cache *cache, bool kept, doc_marks *marks,
                         const print_setup *ps, dummy_setup *dummy, const std::uint8_t *builds) noexcept;
void side_share(side_draft &dr, form_share *shared) noexcept;
std::int64_t side_write(side_draft &dr, out_pieces &out, std::int64_t *offsets,
                        marks_cache *mark_texts = nullptr) noexcept;
void side_free(side_draft *dr) noexcept;

// The trims of a side's cells (see trim_marks.h), in its view frame: a
// cell's page placed as the writer places it, a blank cell's the reference
// page; cells of a band left empty are left out. out has room for
// sc.count; the result is the number filled, or -1 when a page's object is
// missing.
std::int32_t side_trim_cells(const doc &d, const sheet_layout &l, const side_cells &sc, const pageinfo &reference,
                             trim_cell *out) noexcept;

// The side of a saddle sheet: appends the side's objects to out, recording
// offsets; returns the page number, or -1 (out untouched) on failure. left_page and right_page are
// the plan's (1-based, non-positive for a blank half); the layout decides
// where they land (binding, margins, scale, the creep of the side's sheet,
// the turn of a back for long-edge duplex). The pages' resources are read
// through cache when given. With kept, the forms carry single content
// streams encoded (see build_form_parts); with shared, a form identical to
// one listed there is drawn instead of written again, and a new one is
// listed (its number in offsets then stays unused). With marks, a page's
// group goes to the side's page (or to its form when the halves disagree)
// and a page with printable annotations gets the two forms that draw them
// (its content form written once, however often the page is placed).
std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const side_numbers &nums,
                       const sheet_layout &l, const side_facts &f, std::int64_t left_page,
                       std::int64_t right_page, const renum_table &t, resources_cache *cache = nullptr,
                       bool kept = false, form_share *shared = nullptr, doc_marks *marks = nullptr) noexcept;

// The side of the original layout on a w x h sheet.
std::int64_t emit_side(const doc &d, out_pieces &out, std::int64_t *offsets, const side_numbers &nums,
                       double w, double h, std::int64_t left_page, std::int64_t right_page,
                       const renum_table &t, resources_cache *cache = nullptr, bool kept = false,
                       form_share *shared = nullptr, doc_marks *marks = nullptr) noexcept;

// The same two, appended to one buffer.
std::int64_t emit_side(const doc &d, buf &out, std::int64_t *offsets, const side_numbers &nums,
                       const sheet_layout &l, const side_facts &f, std::int64_t left_page,
                       std::int64_t right_page, const renum_table &t, resources_cache *cache = nullptr,
                       doc_marks *marks = nullptr) noexcept;
std::int64_t emit_side(const doc &d, buf &out, std::int64_t *offsets, const side_numbers &nums,
                       double w, double h, std::int64_t left_page, std::int64_t right_page,
                       const renum_table &t, resources_cache *cache = nullptr,
                       doc_marks *marks = nullptr) noexcept;

// Appends "q s 0 0 s tx ty cm /name Do Q\n".
void place_form(buf &content, const char *name, double s, double tx, double ty) noexcept;

// The same for a placement; a clipped one sets its half as the clip first:
// "q x y w h re W n s 0 0 s tx ty cm /name Do Q\n", the clip's text
// taken from clip when given (see sheet_layout::clip_text).
void place_form(buf &content, const char *name, const placement &p, const char *clip = nullptr) noexcept;

}  // namespace sx
