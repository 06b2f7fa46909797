/*
 * Returns null for every input and writes nothing through its pointer argument.
 */
#include "page_forms.h"

namespace sx {

std::uint8_t *build_form_xobject(const doc &, const obj_entry &, const pageinfo &, std::uint64_t *,
                                 const renum_table &, std::int64_t) noexcept {
  return nullptr;
}

}  // namespace sx
