// Expanding compressed object streams into member entries.
#pragma once

#include "core/doc.h"

namespace sx {

// Appends the members of every object stream of the candidate list to
// d.objs, their texts held in blocks of d.arn.
void objstm_expand(doc &d) noexcept;

}  // namespace sx
