// The source objects the pages need, their order and their output numbers.
#pragma once

#include <cstdint>

#include "doc.h"
#include "resources.h"

namespace sx {

// The copy list and its renumbering table, owned.
struct copy_set {
  std::int64_t *list = nullptr;      // source numbers, in writing order
  std::int64_t count = 0;
  std::int64_t *new_nums = nullptr;  // output number of list[k]
  std::int64_t *map = nullptr;       // dense old -> new, 0 when not copied
  std::int64_t map_len = 0;

  copy_set() = default;
  copy_set(const copy_set &) = delete;
  copy_set &operator=(const copy_set &) = delete;
  ~copy_set();
  renum_table table() const noexcept;
};

// Collects every object reachable from the pages' resources. 1 on success,
// 0 with "out of memory" recorded.
int collect_objects(const doc &d, std::int64_t sheets, copy_set &out) noexcept;

}  // namespace sx
