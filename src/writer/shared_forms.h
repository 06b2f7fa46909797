// Forms already written into a booklet, found again by what they are made
// of, so that pages drawing the same content with the same dictionary (box,
// rotation, resources and everything else the form says) share one form
// instead of repeating the content once per page.
#pragma once

#include <cstdint>

#include "writer/page_forms.h"

namespace sx {

struct form_share {
  struct entry;
  entry *slots = nullptr;  // open addressing, cap a power of two
  std::int64_t cap = 0;
  std::int64_t count = 0;

  form_share() = default;
  form_share(const form_share &) = delete;
  form_share &operator=(const form_share &) = delete;
  ~form_share();
};

// The output number of a form listed with the same dictionary and the same
// content, or 0. Content borrowed from the file is the same when it is the
// same slice; decoded content (by_bytes) when its bytes are equal.
std::int64_t share_find(const form_share &s, const form_parts &f, bool by_bytes) noexcept;

// Whether two forms are the same by that rule.
bool forms_same(const form_parts &a, const form_parts &b, bool by_bytes) noexcept;

// Lists f as form num. The dictionary is copied; the content is not, so
// its bytes must stay where they are (in the file, or in the output's
// text) while s is in use. False when memory runs out (s unchanged: the
// form is then only not found again).
bool share_add(form_share &s, const form_parts &f, bool by_bytes, std::int64_t num) noexcept;

}  // namespace sx
