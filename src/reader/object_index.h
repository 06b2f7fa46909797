// Consolidating the candidate list into one entry per object number.
#pragma once

#include "core/doc.h"

namespace sx {

// Replaces the candidate list in d.objs by the final index (the kept
// entries in list order, one per number, the newest definition of each),
// sets d.max_num and builds the number lookup table. Works in place; the
// only memory it takes is the table.
void objindex_consolidate(doc &d) noexcept;

// The consolidation used when the table cannot be allocated: the same
// entries in the same order, found by sorting the list in place instead
// (no memory at all); lookups then fall back to a scan unless the table
// can be built afterwards. Callable on its own so that its result can be
// compared.
void objindex_consolidate_unmapped(doc &d) noexcept;

}  // namespace sx
