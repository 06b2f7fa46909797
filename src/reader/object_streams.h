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

// One object stream read for a few of its members, by a loader that finds
// objects through the cross-reference data.
struct objstm_pick {
  obj_entry stream;               // the object stream, as the scan makes it
  const std::int64_t *nums;       // the numbers wanted from it
  const std::int64_t *index;      // the header pair each one should stand at
  std::int32_t count;
};

// Reads the object streams of picks (side by side on d.threads threads,
// when they hold as much Flate data as objstm_expand asks for that) and
// appends to out, for every wanted number, the member that objstm_expand
// would add for it, its text copied into a block of d.arn that holds the
// wanted members of its stream alone: the decoded streams do not stay. The
// decoded bytes are charged to d.decode_left. False (out and the arena
// perhaps grown) when a stream is not one that objstm_expand expands,
// reads /N or /First through a reference, cannot be decoded whole or
// would pass the budget; when a wanted number is not the member at its
// pair, or stands again at a later pair, which would win; or when memory
// runs out.
bool objstm_pick_members(doc &d, const objstm_pick *picks, std::int32_t n, objvec &out) noexcept;

// How much Flate data a document's object streams need (in bytes) before
// a call that may use threads decodes them side by side rather than one
// after the other: kDecodeAheadDefault normally, 0 for always, -1 for never. Either
// way gives the same members, blocks and budget; tests and the fuzz
// harnesses compare the two.
inline constexpr std::int64_t kDecodeAheadDefault = 65536;
void objstm_set_decode_ahead(std::int64_t min_flate_bytes) noexcept;

}  // namespace sx
