// Loading a source document from a path.
#pragma once

#include "core/doc.h"

namespace sx {

// Fills d from the file at path. 0 on success; -1 on failure with a message
// recorded and d zeroed.
int doc_load(const char *path, doc &d) noexcept;

}  // namespace sx
