// The placement geometry under arbitrary boxes and placement options,
// against a model.
//
// The first nine bytes give a page box and its rotation: llx and lly as
// signed 16-bit quarters of a point, the width and the height as unsigned
// 16-bit eighths (plus one eighth, so never empty), the rotation as a
// multiple of 90 degrees. The rest is text, one "name=value" per line,
// handed to the options parser as a host would (a refused value changes
// nothing); the automatic sheet is A4. Then:
//   - the layout is refused exactly when the model finds a half of the
//     sheet, or the room left in it by the margin and gutter, less than a
//     point wide or high, or a creep not narrower than that room, naming
//     that option;
//   - otherwise, on both halves of the outer, a middle and the inner sheet
//     of booklets of 1, 2 and 7 sheets, the placement is finite, has the
//     mode's scale, lies centred in its half (moved toward the fold by the
//     sheet's creep) and is clipped when, and only when, it reaches out of
//     its half.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/options.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "fuzz_check.h"
#include "writer/placement.h"

namespace {

std::int32_t le16(const std::uint8_t *p) { return p[0] | (p[1] << 8); }

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 9) return 0;
  sx::pageinfo pi;
  pi.llx = static_cast<std::int16_t>(le16(data)) / 4.0;
  pi.lly = static_cast<std::int16_t>(le16(data + 2)) / 4.0;
  pi.urx = pi.llx + (le16(data + 4) + 1) / 8.0;
  pi.ury = pi.lly + (le16(data + 6) + 1) / 8.0;
  pi.rotate = 90 * (data[8] & 3);

  sx::booklet_options o;
  std::string text(reinterpret_cast<const char *>(data + 9), size - 9);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || line.find('\0') != std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "password") continue;
    sx::options_set(o, name.c_str(), value.c_str());
  }
  double W = 841.89, H = 595.28;  // A4 stands for the automatic choice
  if (o.custom_size) {
    W = o.sheet_w;
    H = o.sheet_h;
  } else if (o.sheet == sx::kSheetLetter) {
    W = 792, H = 612;
  } else if (o.sheet == sx::kSheetA3) {
    W = 1190.55, H = 841.89;
  }
  const sx::sheet_layout l = sx::layout_of(o, W, H);

  // The model's halves and verdict.
  const double aw = W / 2 - o.gutter / 2 - o.margin, ah = H - 2 * o.margin;
  // A sheet whose halves are too small for a page is the sheet's fault,
  // whatever the margin and the gutter.
  const char *refused = !(W / 2 >= 1) || !(H >= 1) ? "sheet"
                        : !(ah >= 1)               ? "margin"
                        : !(aw >= 1)               ? "gutter"
                        : (o.creep > 0 && !(o.creep < aw)) ? "creep"
                                                           : nullptr;
  sx::clear_error();
  const int ok = sx::layout_check(l);
  if (refused) {
    FUZZ_CHECK(ok == 0);
    const std::string want = std::string("bad value for option '") + refused + "': ";
    FUZZ_CHECK(starts_with(sx::error_text(), want.c_str()));
    return 0;
  }
  FUZZ_CHECK(ok == 1);
  FUZZ_CHECK(sx::error_text()[0] == 0);

  const bool turned = pi.rotate == 90 || pi.rotate == 270;
  const double w = turned ? pi.ury - pi.lly : pi.urx - pi.llx, h = turned ? pi.urx - pi.llx : pi.ury - pi.lly;
  const double fit = std::fmin(aw / w, ah / h);
  const double s = o.scale == sx::scale_mode::fit      ? fit
                   : o.scale == sx::scale_mode::shrink ? std::fmin(fit, 1.0)
                   : o.scale == sx::scale_mode::none   ? 1.0
                                                       : o.scale_factor;
  // Rounding grows with the numbers involved.
  const double tol = 1e-9 * (W + std::fabs(pi.llx) + std::fabs(pi.lly) + (w + h) * s + 1);
  const double slack = 1e-6;  // the placement's own allowance before it clips

  for (std::int64_t sheets : {1, 2, 7}) {
    for (std::int64_t k : {std::int64_t{0}, sheets / 2, sheets - 1}) {
      const double shift = sheets > 1 ? o.creep * static_cast<double>(k) / static_cast<double>(sheets - 1) : 0;
      const double got_shift = sx::creep_shift(l, {k % 2 == 1, k, sheets});
      FUZZ_CHECK(std::fabs(got_shift - shift) <= 1e-12 * (1 + o.creep));
      for (bool right : {false, true}) {
        const sx::placement p = sx::place_page(pi, l, right, got_shift);
        FUZZ_CHECK(std::isfinite(p.s) && std::isfinite(p.tx) && std::isfinite(p.ty));
        FUZZ_CHECK(std::fabs(p.s - s) <= 1e-12 * s);
        const double ax0 = right ? W / 2 + o.gutter / 2 : o.margin;
        FUZZ_CHECK(std::fabs(p.area.x - ax0) <= tol && std::fabs(p.area.w - aw) <= tol);
        FUZZ_CHECK(std::fabs(p.area.y - o.margin) <= tol && std::fabs(p.area.h - ah) <= tol);

        // The lower-left corner of the box as the form's matrix turns it
        // (x' = y, y' = urx - x for 90; x' = urx - x, y' = ury - y for
        // 180; x' = ury - y, y' = x for 270), through the placement.
        double sx0 = pi.llx, sy0 = pi.lly;
        if (pi.rotate == 90) sx0 = pi.lly, sy0 = 0;
        if (pi.rotate == 180) sx0 = 0, sy0 = 0;
        if (pi.rotate == 270) sx0 = 0, sy0 = pi.llx;
        const double x0 = sx0 * p.s + p.tx, y0 = sy0 * p.s + p.ty;
        const double x1 = x0 + w * p.s, y1 = y0 + h * p.s;
        const double cx = ax0 + aw / 2 + (right ? -shift : shift), cy = o.margin + ah / 2;
        FUZZ_CHECK(std::fabs((x0 + x1) / 2 - cx) <= tol);
        FUZZ_CHECK(std::fabs((y0 + y1) / 2 - cy) <= tol);
        const double out = std::fmax(std::fmax(ax0 - x0, x1 - (ax0 + aw)), std::fmax(o.margin - y0, y1 - (o.margin + ah)));
        if (out > slack + tol) FUZZ_CHECK(p.clip);
        if (out < slack - tol) FUZZ_CHECK(!p.clip);
      }
    }
  }
  return 0;
}
