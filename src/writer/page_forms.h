// One source page as the body of a Form XObject.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "writer/resources.h"

namespace sx {

// Fresh block (mem_free): dictionary, "stream\n", content, "\nendstream".
// Null on failure (a message is recorded when the page is refused). The
// page's resources are read through cache when given.
std::uint8_t *build_form_xobject(const doc &d, const obj_entry &page, const pageinfo &pi,
                                 std::uint64_t *block_len, const renum_table &t,
                                 std::int64_t page_pos, resources_cache *cache = nullptr) noexcept;

}  // namespace sx
