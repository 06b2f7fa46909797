/*
 * Returns null from both functions and leaves the output length unwritten.
 */
#include "resources.h"

namespace sx {

char *get_resources_inherited(const doc &, const obj_entry *, std::int64_t) noexcept { return nullptr; }

char *remap_res_n(const char *, std::int64_t, const renum_table &, std::int64_t *) noexcept { return nullptr; }

}  // namespace sx
