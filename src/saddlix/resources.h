// A page's effective /Resources and the renumbering of references in text.
#pragma once

#include <cstdint>

#include "doc.h"

namespace sx {

// Source object number -> output object number.
struct renum_table {
  const std::int64_t *old_nums = nullptr;
  const std::int64_t *new_nums = nullptr;
  std::int64_t count = 0;
  // Dense map old -> new for numbers 0..map_len-1 (0 = not renumbered);
  // null when absent, then old_nums is searched.
  const std::int64_t *map = nullptr;
  std::int64_t map_len = 0;
};

// Fresh copy (mem_free) of the page's effective resource dictionary, from
// "<<" through ">>", or null.
char *get_resources_inherited(const doc &d, const obj_entry *page, std::int64_t parent_num) noexcept;

// Fresh copy (mem_free) of text with its references rewritten through t;
// *out_len receives the length when given. Null only when memory runs out.
char *remap_res_n(const char *text, std::int64_t len, const renum_table &t, std::int64_t *out_len) noexcept;

}  // namespace sx
