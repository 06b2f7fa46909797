// The imposition plan: sheet size, sheet count and the page on each half.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "core/options.h"

namespace sx {

struct side_plan {
  std::int64_t left;   // 1-based source page, or -1 for a blank half
  std::int64_t right;
};

struct sheet_plan {
  double w = 0, h = 0;  // landscape: w the long side
  std::int64_t sheets = 0;
  std::int64_t padded = 0;
};

// Validates and settles the plan; 1 on success, 0 with a message recorded.
int plan_booklet(const doc &d, const char *out_path, const booklet_options &o, sheet_plan &plan) noexcept;

// Side k (0-based, in output order: sheet 0 front, sheet 0 back, ...).
side_plan plan_side(const sheet_plan &plan, std::int64_t n_pages, std::int64_t k) noexcept;

}  // namespace sx
