/*
 * Plans nothing: plan_booklet returns 0 with the plan untouched, and plan_side gives {-1, -1}.
 */
#include "imposition.h"

namespace sx {

int plan_booklet(const doc &, const char *, int, sheet_plan &) noexcept { return 0; }

side_plan plan_side(const sheet_plan &, std::int64_t, std::int64_t) noexcept { return {-1, -1}; }

}  // namespace sx
