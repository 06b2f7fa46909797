/*
 * Owns the three arrays of a copy set and lends them out through table(), whose result must not
 * outlive the set. collect_objects returns 1 and leaves the set as it was.
 */
#include "objects_to_copy.h"

#include "alloc.h"

namespace sx {

copy_set::~copy_set() {
  mem_free(list);
  mem_free(new_nums);
  mem_free(map);
}

renum_table copy_set::table() const noexcept {
  renum_table t;
  t.old_nums = list;
  t.new_nums = new_nums;
  t.count = count;
  t.map = map;
  t.map_len = map_len;
  return t;
}

int collect_objects(const doc &, std::int64_t, copy_set &) noexcept { return 1; }

}  // namespace sx
