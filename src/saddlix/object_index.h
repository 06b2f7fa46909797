// Consolidating the candidate list into one entry per object number.
#pragma once

#include "doc.h"

namespace sx {

// Replaces the candidate list in d.objs by the final index, sets d.max_num
// and builds the number lookup table.
void objindex_consolidate(doc &d) noexcept;

// The consolidation used when the number maps cannot be allocated (every
// direct definition stays, duplicates included); callable on its own so
// that its result can be checked.
void objindex_consolidate_unmapped(doc &d) noexcept;

}  // namespace sx
