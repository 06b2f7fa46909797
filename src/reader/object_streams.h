// Expanding compressed object streams into member entries.
#pragma once

#include "core/doc.h"

namespace sx {

// Appends the members of every object stream of the candidate list to
// d.objs, their texts held in blocks of d.arn.
void objstm_expand(doc &d) noexcept;

// Whether a document with enough Flate data in object streams has them
// decoded side by side on a few threads (the default) or one after the
// other. Either gives the same members, blocks and budget; tests compare
// the two.
void objstm_set_decode_ahead(bool on) noexcept;

}  // namespace sx
