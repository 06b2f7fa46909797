// Finding every object of the file by scanning for "N G obj" headers.
#pragma once

#include "doc.h"

namespace sx {

// Fills d.objs with the candidate list found in d.data.
void object_scan(doc &d) noexcept;

}  // namespace sx
