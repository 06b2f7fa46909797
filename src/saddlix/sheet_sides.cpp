/*
 * Adds nothing to the buffer: emit_side returns -1 for every side, and place_form returns with its
 * buffer unchanged.
 */
#include "sheet_sides.h"

namespace sx {

std::int64_t emit_side(const doc &, buf &, std::int64_t *, const side_numbers &, double, double, std::int64_t,
                       std::int64_t, const renum_table &) noexcept {
  return -1;
}

void place_form(buf &, const char *, double, double, double) noexcept {}

}  // namespace sx
