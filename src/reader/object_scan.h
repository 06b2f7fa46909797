// Finding every object of the file by scanning for "N G obj" headers.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

class work_pool;

// Fills d.objs with the candidate list found in d.data. With a pool, the
// search of a large file is shared out on its threads; the list is the
// same.
void object_scan(doc &d, work_pool *pool = nullptr) noexcept;

// The least bytes of a part when the scan's search is shared out; tests
// set 1 to cut even the smallest file into parts, 0 for the default
// (kScanPartBytes).
void object_scan_set_part_bytes(std::int64_t n) noexcept;

// The candidate that the scan makes of the object whose header "num G obj"
// starts at hdr, for a reader that finds objects through the
// cross-reference data: the same fields, as far as they follow from the
// object alone (whether a header inside another stream's data would be
// dropped is not asked). False when no header that the scan accepts starts
// at hdr or its number is not num, or when the scan would drop the object
// (nothing closes it). With extent, a stream's data are measured too;
// when its /Length is a reference, *length_ref is the number it names and
// the caller finishes with object_extent (-1 otherwise).
bool object_at(const std::uint8_t *t, std::int64_t len, std::int64_t hdr, std::int64_t num, bool extent,
               obj_entry *out, std::int64_t *length_ref) noexcept;

// Where the data of the stream e end, as the scan finds them for the
// length given (-1 when it has none), and the "endobj" after them. False
// when nothing closes the stream, which the scan then drops.
bool object_extent(const std::uint8_t *t, std::int64_t len, obj_entry &e, std::int64_t length) noexcept;

// dict_stream_kw at each of n increasing positions, out[i] for starts[i].
// Plain scans are made while their total work stays within plain_budget
// bytes (the dictionaries of a sound file); after that, scans that run into
// the same dictionaries or strings share their work, so the total stays
// near-linear however the scans overlap. False when memory ran out; out is
// then unspecified.
bool dict_stream_kw_many(const std::uint8_t *t, std::int64_t len, const std::int64_t *starts,
                         std::int64_t n, std::int64_t *out, std::int64_t plain_budget) noexcept;

}  // namespace sx
