// Writing the booklet of a loaded document.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "core/options.h"
#include "core/out_pieces.h"
#include "writer/file_target.h"
#include "writer/imposition.h"
#include "writer/placement.h"
#include "writer/trim_marks.h"

namespace sx {

// Builds the booklet of d that o describes and writes it to out_path. 1 on
// success, with *report filled when given; 0 on failure with a message
// recorded.
int booklet_doc(const doc &d, const char *out_path, const booklet_options &o,
                booklet_report *report) noexcept;

// The cross-reference table of objects 1 to m (offsets[k] the position of
// object k, -1 for a number never written), for any document the writer
// assembles.
void output_xref(out_pieces &out, const std::int64_t *offsets, std::int64_t m) noexcept;

// The length of the plain file whose header and objects take body_len
// bytes, once output_xref's table of objects 1 to m and the trailer close
// it.
std::uint64_t plain_file_length(std::uint64_t body_len, std::int64_t m) noexcept;

// What the sides of the booklet share for the print shop, when o asks for
// trim, bleed or marks (*print then true): the booklet's refusals of
// them, and the /MediaBox that holds the marks; otherwise the sheet is the
// MediaBox. 1, or 0 with a message.
int print_of(const doc &d, const booklet_options &o, const sheet_plan &plan, const sheet_layout &l, print_setup &ps,
             bool *print) noexcept;

// The booklet of the original interface. sheet_size: 0 A4, 1 Letter, 2 A3,
// negative automatic.
int booklet_doc(const doc &d, const char *out_path, int sheet_size) noexcept;

}  // namespace sx
