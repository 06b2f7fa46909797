/*
 * Answers -1 to both queries without touching the document or the caller's buffer.
 */
#include "page_tree.h"

namespace sx {

std::int64_t resolve_pages(doc &, std::int64_t, std::uint8_t *, std::int64_t) noexcept { return -1; }

std::int64_t obj_rotate_own(const doc &, const obj_entry &) noexcept { return -1; }

}  // namespace sx
