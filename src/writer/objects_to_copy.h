// The source objects the pages need, their order and their output numbers.
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "writer/printed_marks.h"
#include "writer/resources.h"

namespace sx {

struct resource_objects;
class work_pool;

// What a missing object was, told by what names it.
enum missing_kind : unsigned { kMissingFont = 1, kMissingImage = 2, kMissingContent = 4 };

// The copy list and its renumbering table, owned.
struct copy_set {
  std::int64_t *list = nullptr;      // source numbers, in writing order
  std::int64_t count = 0;
  std::int64_t *new_nums = nullptr;  // output number of list[k]
  std::int64_t *map = nullptr;       // dense old -> new, 0 when not copied
  std::int64_t map_len = 0;
  // Listed numbers at or beyond map_len (references to objects that do not
  // exist): the far hash of renum_table, owned.
  std::int64_t *far_keys = nullptr;
  std::int64_t *far_vals = nullptr;
  std::int64_t far_cap = 0;
  std::int64_t far_count = 0;
  std::int64_t list_cap = 0;  // entries allocated in list and new_nums
  // Objects that the drawn pages reach but the file lacks: listed numbers
  // without an object, and, in a file that ends early, content streams the
  // pages name. missing_kinds (missing_kind bits) tells what they were, as
  // far as the objects naming them say; it is only worked out for a file
  // that ends early, where the count decides whether the booklet is made.
  std::int64_t missing = 0;
  unsigned missing_kinds = 0;
  // Some drawn page's form decodes its content (it is not kept, or kept
  // cannot carry it as it is): decoding spends the call's one budget, in
  // the order of the pages.
  bool decodes = false;

  copy_set() = default;
  copy_set(const copy_set &) = delete;
  copy_set &operator=(const copy_set &) = delete;
  ~copy_set();
  renum_table table() const noexcept;
};

// Collects every object reachable from the pages' resources: the numbers
// referenced by each page's inherited /Resources (in order of first
// appearance over the pages), then, breadth first, everything those objects
// refer to, until nothing new turns up. Each number is listed once; numbers
// without an object stay listed (they are written as null objects). List
// entry k gets output number first_number + k. Any earlier contents of
// out are released first. 1 on success, 0 with "out of memory" recorded
// and out emptied. The pages' resources are read through cache when given.
// With kept, the references in the /Filter and /DecodeParms of every page
// that a kept form carries (kept_stream_of) are seeds too, behind that
// page's resources. With drawn (one flag per page), only the flagged pages
// are seeds: the objects of pages that no written side draws stay behind.
// With marks, what they need (appearance forms, groups, optional-content
// properties) is seeded after all of that. With res (begun for the
// document's pages), each seeding page's resource dictionary is handed to
// it, to be written once for all the pages that have the same. With pool,
// the texts are read side by side on its threads (the same result).
int collect_objects(const doc &d, std::int64_t first_number, copy_set &out,
                    resources_cache *cache = nullptr, bool kept = false,
                    const std::uint8_t *drawn = nullptr, const doc_marks *marks = nullptr,
                    resource_objects *res = nullptr, work_pool *pool = nullptr) noexcept;

}  // namespace sx
