// What a page prints besides its content: the appearances of its printable
// annotations, its transparency group, and the document's optional-content
// properties.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "reader/values.h"

namespace sx {

// One annotation as printed: its normal appearance stream (a form) and the
// matrix that maps the form's space onto the annotation's rectangle in the
// page's default space (the form's own /Matrix not included: a reader
// applies that when it draws the form).
struct annot_draw {
  std::int64_t form_num = 0;
  double m[6] = {1, 0, 0, 1, 0, 0};
  // A filled text field whose appearance the document leaves to the reader
  // to build (/NeedAppearances): form_num is 0, and the writer builds the
  // form from the field's value and default appearance, w by h points, m
  // placing it at the rectangle.
  bool built = false;
  value field_value;  // /V, a string
  value field_da;     // /DA, a string (the field's, else the form's)
  double w = 0, h = 0;
  std::int64_t built_num = 0;  // the built form's output number (the writer's)
};

// What the catalog's /AcroForm says about building field appearances.
struct field_build {
  bool need = false;  // /NeedAppearances true
  value da;           // the form's /DA
};
field_build catalog_field_build(const doc &d, std::int64_t catalog_num) noexcept;

// Annotation flags (PDF 1.7 table 165), as bit values of /F.
inline constexpr std::int64_t kAnnotInvisible = 1;
inline constexpr std::int64_t kAnnotHidden = 2;
inline constexpr std::int64_t kAnnotPrint = 4;
inline constexpr std::int64_t kAnnotNoRotate = 16;

// The printable annotations of the page entry e, in /Annots order: print
// flag set, hidden flag clear, not a link, a normal appearance that is a
// form stream (the state /AS names when /N holds several) with a usable
// /BBox and a rectangle with area. rotate is the page's effective rotation
// (0, 90, 180 or 270): an annotation with the NoRotate flag is turned back
// by it about its rectangle's upper-left corner, so that it prints upright
// on the turned page. Up to cap are stored in out; returns how many there
// are (which may exceed cap), 0 for none.
// With fb and fb->need, a filled text field's appearance is built instead
// of drawn as written.
std::int64_t page_printed_annots(const doc &d, const obj_entry &e, std::int64_t rotate, annot_draw *out,
                                 std::int64_t cap, const field_build *fb = nullptr) noexcept;
// page_printed_annots for a page's /Annots value as written (a reference
// or the array), for a caller that has already read the page's keys.
std::int64_t annots_printed(const doc &d, const value &annots_raw, std::int64_t rotate, annot_draw *out,
                            std::int64_t cap, const field_build *fb = nullptr) noexcept;

// The value of the page's own /Group when it is a transparency group
// dictionary (direct, or the reference to one, as written), else empty.
value page_group(const doc &d, const obj_entry &e) noexcept;

// The /DR (default resources) of the catalog's /AcroForm, as written (a
// dictionary or a reference to one), else empty: form-field appearances
// that carry no /Resources of their own draw with these.
value catalog_form_resources(const doc &d, std::int64_t catalog_num) noexcept;

// The catalog's /OCProperties value as written (a dictionary or a
// reference to one), else empty.
value catalog_oc_properties(const doc &d, std::int64_t catalog_num) noexcept;

}  // namespace sx
