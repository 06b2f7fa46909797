// Expanding compressed object streams into member entries.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

// Appends the members of every object stream of the candidate list to
// d.objs, their texts held in blocks of d.arn. With d.threads above one,
// enough Flate data are decoded side by side on that many threads, which
// end before this returns.
void objstm_expand(doc &d) noexcept;

// How much Flate data a document's object streams need (in bytes) before
// a call that may use threads decodes them side by side rather than one
// after the other: kDecodeAheadDefault normally, 0 for always, -1 for never. Either
// way gives the same members, blocks and budget; tests and the fuzz
// harnesses compare the two.
inline constexpr std::int64_t kDecodeAheadDefault = 65536;
void objstm_set_decode_ahead(std::int64_t min_flate_bytes) noexcept;

}  // namespace sx
