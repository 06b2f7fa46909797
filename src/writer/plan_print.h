// The plan printed: which page lands in which cell of which side of which
// sheet, where and how, as aligned text for people or as JSON for programs
// (schema doc/plan.schema.json, versioned by its "version" member). It
// reads the plan and the placement that the booklet writer reads, so the
// two cannot disagree.
#pragma once

#include "core/doc.h"
#include "core/options.h"
#include "core/out_buf.h"

namespace sx {

enum class plan_format : int { text, json };

// The version of the JSON form; it grows when a member changes meaning or
// goes away (new members may appear within a version).
inline constexpr int kPlanJsonVersion = 1;

// Appends the plan of the booklet of d that o describes to out. 1 on
// success; 0 with a message recorded (the booklet's own refusals: a range
// beyond the document, a sheets choice beyond the booklet, a layout that
// leaves no room).
int plan_print(const doc &d, const booklet_options &o, plan_format format, buf &out) noexcept;

}  // namespace sx
