// What a damaged file still gives: the pages a scan of the object index
// finds when the page tree cannot be read, and the trace of an encryption
// whose trailer was lost.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

// Replaces d.pages with every object of /Type /Page that has its own
// /Contents, in the order they stand in the file (a member of an object
// stream at its stream's place, in the stream's order). Returns the number
// of pages found, 0 for none, -1 when memory ran out (d.pages then empty).
std::int64_t recover_pages(doc &d) noexcept;

// For a document whose trailer was lost: true when an object of the index
// is an encryption dictionary (/Filter with the /O and /U of the standard
// handler, or the /Recipients of a public-key one), or, when the cut took
// that dictionary too, when no stream that names /FlateDecode starts with a
// zlib header (encrypted data is noise; a zlib header is two bytes that
// noise forms once in about 500).
bool looks_encrypted(const doc &d) noexcept;

}  // namespace sx
