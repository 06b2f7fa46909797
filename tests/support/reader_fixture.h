// Documents indexed by the reader itself, for tests of the scan, the index
// and the page tree that do not go through a file.
#pragma once

#include <string_view>

#include "core/doc.h"

namespace sxt {

// Fills d (which must be empty) with a copy of bytes and builds the object
// index as the loader does: scan, object streams, consolidation. The page
// list stays empty.
void index_bytes(sx::doc &d, std::string_view bytes);

// Only the copy: d.data and d.len, nothing indexed.
void set_bytes(sx::doc &d, std::string_view bytes);

}  // namespace sxt
