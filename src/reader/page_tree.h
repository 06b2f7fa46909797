// Walking the page tree into the page list, with boxes and rotations.
#pragma once

#include <cstdint>

#include "core/doc.h"

namespace sx {

// Resolves the tree below node number root into d.pages. Results: positive
// on success (the page count), 0 no pages, -2 an inline dictionary in the
// root's /Kids, -1 any other failure.
std::int64_t resolve_pages(doc &d, std::int64_t root, std::uint8_t *marks,
                           std::int64_t inherited_rotate) noexcept;

// A page reached without the tree walk (found by a scan of a damaged
// file): its record, with the rotation and boxes it inherits through its
// /Parent chain (followed for at most kMaxResourceWalk nodes) and its
// /Parent as parent_num when that names an object of the index, else -1.
pageinfo page_outside_tree(const doc &d, const obj_entry &e) noexcept;

// The entry's own /Rotate (a top-level key), reduced into 0..359, or -1
// when absent or unreadable.
std::int64_t obj_rotate_own(const doc &d, const obj_entry &e) noexcept;

}  // namespace sx
