// The placeholders of a dummy booklet: in place of each page, a drawing of
// its size that says which page it is, where its head is, on which side of
// which sheet it lies and where the spine is, so that a cheap print folds
// into a booklet whose order can be checked before the real run.
#pragma once

#include <cstdint>

#include "core/bounds.h"
#include "core/doc.h"
#include "core/out_buf.h"
#include "writer/page_forms.h"

namespace sx {

// The edge of a placeholder (as the page shows, upright) along the spine.
enum class spine_edge : int { none, left, right, top, bottom };

struct placeholder {
  std::int64_t page = -1;     // 1-based source page; -1 for a blank
  double w = 0, h = 0;        // the page as it shows: its box turned by its /Rotate
  bool back = false;          // on the back of its sheet
  std::int64_t sheet = 1;     // its sheet, 1-based, as the plan counts them
  spine_edge spine = spine_edge::none;
};

// Appends the drawing of p, in a w x h frame with its origin at the lower
// left (text in Helvetica under the resource name kDrawFont): the page
// number large in the middle ("blank" for a blank), "front" or "back" with
// the sheet number below it, then a hairline frame at the page's edge, an
// arrow to the head and a band along the spine edge.
void placeholder_content(buf &c, const placeholder &p) noexcept;

// The part of a placeholder's drawing that depends only on its shape (the
// frame, the arrow to the head, the spine band, and their words): one form
// for every placeholder of that shape. body is the whole object after its
// "N 0 obj" line: dictionary, stream and "endstream".
struct placeholder_guide {
  double w = 0, h = 0, size = 0;  // the page as it shows, the number's size
  spine_edge spine = spine_edge::none;
  std::int64_t num = 0;
  buf body;
};

// What the placeholders of a dummy booklet share: the number of their
// font's object, the page whose size a blank cell's placeholder takes, and
// the guides drawn so far, numbered from last_num + 1 on as they come
// (last_num, the output's highest object number, grows with them).
struct dummy_setup {
  std::int64_t font_num = 0;
  pageinfo reference;
  std::int64_t last_num = 0;
  placeholder_guide guides[kMaxDummyGuides];
  std::int32_t guide_count = 0;
};

// The form that stands for page pi (its rotation the effective one) in a
// dummy: its /BBox the rectangle the page's box shows as (so that it is
// placed exactly where the page's own form would be), its content p's
// drawing, upright, its guide shared with the placeholders of its shape
// (a new shape adds a guide to dummy). False when memory ran out.
bool placeholder_form(const pageinfo &pi, const placeholder &p, dummy_setup &dummy, form_parts &out) noexcept;

}  // namespace sx
