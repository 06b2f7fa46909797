// Finding every object of the file by scanning for "N G obj" headers.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

// Fills d.objs with the candidate list found in d.data.
void object_scan(doc &d) noexcept;

// dict_stream_kw at each of n increasing positions, out[i] for starts[i].
// Plain scans are made while their total work stays within plain_budget
// bytes (the dictionaries of a sound file); after that, scans that run into
// the same dictionaries or strings share their work, so the total stays
// near-linear however the scans overlap. False when memory ran out; out is
// then unspecified.
bool dict_stream_kw_many(const std::uint8_t *t, std::int64_t len, const std::int64_t *starts,
                         std::int64_t n, std::int64_t *out, std::int64_t plain_budget) noexcept;

}  // namespace sx
