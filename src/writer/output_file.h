// Writing the booklet of a loaded document.
#pragma once

#include "core/doc.h"
#include "core/options.h"

namespace sx {

// Builds the booklet of d that o describes and writes it to out_path. 1 on
// success, with *report filled when given; 0 on failure with a message
// recorded.
int booklet_doc(const doc &d, const char *out_path, const booklet_options &o,
                booklet_report *report) noexcept;

// The booklet of the original interface. sheet_size: 0 A4, 1 Letter, 2 A3,
// negative automatic.
int booklet_doc(const doc &d, const char *out_path, int sheet_size) noexcept;

}  // namespace sx
