// A page's effective /Resources and the renumbering of references in text.
#pragma once

#include <cstdint>

#include "core/doc.h"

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
  // Numbers at or beyond map_len: an open-addressed hash of far_cap slots
  // (a power of two; key -1 marks an empty slot), probed linearly from
  // far_slot(key). With a map present, map and hash together hold every
  // entry, so the arrays are never searched.
  const std::int64_t *far_keys = nullptr;
  const std::int64_t *far_vals = nullptr;
  std::int64_t far_cap = 0;
};

// Home slot of a number in a far hash of cap slots (cap a power of two).
std::int64_t far_slot(std::int64_t key, std::int64_t cap) noexcept;

// The output number of source object old, or 0 when the table does not
// renumber it. Constant time when the table has its map; a table made of
// the arrays alone is searched linearly (first match wins).
std::int64_t renum_lookup(const renum_table &t, std::int64_t old) noexcept;

// One indirect reference found in text: its object number and the bytes
// [start, end) from the number's first digit through the "R".
struct ref_span {
  std::int64_t num;
  std::int64_t start;
  std::int64_t end;
};

// The one recogniser of indirect references, shared by the renumbering and
// by the collection of objects to copy so that both see exactly the same
// references. Finds the next reference in t[*pos, len), stores it in *out,
// moves *pos past it and returns true; returns false at the end of the
// text. The rules are in resources.cpp.
bool ref_scan_next(const std::uint8_t *t, std::int64_t len, std::int64_t *pos,
                   ref_span *out) noexcept;

// What the walk up the page tree learnt about the nodes above the pages,
// kept for the pages of one document that follow: per entry of the index
// (by its position in d.objs), whether its dictionary was read, its usable
// /Resources (an owned copy, or none) and the /Parent it names. Pages that
// share their ancestors then read each ancestor once, however long its
// /Kids array is. Empty until first used, for the document it is first used
// with; when its table cannot be allocated it is not used at all, and the
// walk reads the nodes as it would without it (same results).
struct resources_cache {
  struct node;
  const doc *owner = nullptr;
  node *nodes = nullptr;
  std::int64_t count = 0;
  bool unusable = false;
  // With kept forms: per page (by index), the output object that holds the
  // page's resources, written once for every page with the same, which the
  // forms name instead of repeating the dictionary (0: the page has none;
  // -1: its form writes them, as all forms do when this is null).
  const std::int64_t *objects = nullptr;
  std::int64_t objects_len = 0;
  // Frozen: only read from then on, so that several threads may read
  // through it at once; a node not read before is read as without it.
  bool frozen = false;

  resources_cache() = default;
  resources_cache(const resources_cache &) = delete;
  resources_cache &operator=(const resources_cache &) = delete;
  ~resources_cache();
};

// Fresh copy (mem_free) of the page's effective resource dictionary, from
// "<<" through ">>", or null.
char *get_resources_inherited(const doc &d, const obj_entry *page, std::int64_t parent_num) noexcept;

// As above; when out_of_memory is given, a copy that cannot be allocated
// ends the walk at once with null and *out_of_memory set (instead of
// counting as unusable resources and going on to the parent), so a caller
// can tell "no resources" from "no memory". *out_of_memory is cleared
// otherwise. With a cache, the nodes above the page are read through it;
// the result is the same as without (a fresh copy each time).
char *get_resources_inherited(const doc &d, const obj_entry *page, std::int64_t parent_num,
                              bool *out_of_memory, resources_cache *cache = nullptr) noexcept;

// The first step of that walk, which reads the page alone (safe on any
// thread): the page's own usable resources (a fresh copy), or null, with
// *inherits set when the walk goes on above the page, where the resources
// are then to be looked for with get_resources_inherited. *out_of_memory as
// there.
char *page_own_resources(const doc &d, const obj_entry *page, bool *out_of_memory, bool *inherits) noexcept;

// Fresh copy (mem_free) of text with its references rewritten through t;
// *out_len receives the length when given. Null only when memory runs out.
char *remap_res_n(const char *text, std::int64_t len, const renum_table &t, std::int64_t *out_len) noexcept;

}  // namespace sx
