// Writing the booklet of a loaded document.
#pragma once

#include "core/doc.h"

namespace sx {

// Builds the booklet of d and writes it to out_path. 1 on success; 0 on
// failure with a message recorded. sheet_size: 0 A4, 1 Letter, 2 A3,
// negative automatic.
int booklet_doc(const doc &d, const char *out_path, int sheet_size) noexcept;

}  // namespace sx
