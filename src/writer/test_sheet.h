// The duplex test sheet: one sheet, front and back, with crosshairs and
// millimetre rulers at the same places of the paper on both sides, to be
// printed like a booklet and held against light, so that a printer's
// misregistration of its backs can be read off and corrected with the
// back-offset and back-scale options.
#pragma once

#include "core/options.h"

namespace sx {

// Where the crosshairs of the test sheet are, in the frame of its front
// (points, y up). The back draws each at the point behind it.
inline constexpr int kTestCrosses = 5;
struct test_cross {
  double x, y;
};
// The crosses of a w x h sheet: its centre, then near each corner (inset
// by 25 mm, less on small sheets) from the lower left, counterclockwise.
void test_crosses(double w, double h, test_cross out[kTestCrosses]) noexcept;

// Writes the test sheet for the paper, duplex edge and back correction of
// o to out_path (other options do not matter). sheet auto is A4: there is
// no page to choose by. 1 on success, with *report (when given) telling
// the sheet; 0 with a message recorded.
int test_sheet_write(const char *out_path, const booklet_options &o, booklet_report *report) noexcept;

}  // namespace sx
