// The resources of kept forms as objects of their own: each resource
// dictionary that several drawn pages have is written once, and every form
// whose page has it names that object instead of repeating the dictionary.
// A dictionary of one page alone stays in its form, which costs no more.
#pragma once

#include <cstdint>

namespace sx {

struct resource_objects {
  struct item;
  item *items = nullptr;  // the distinct dictionaries, in order of first use
  std::int64_t count = 0;
  std::int64_t cap = 0;
  std::int64_t *slots = nullptr;  // open addressing over items: index + 1, 0 empty
  std::int64_t slot_cap = 0;      // a power of two, kept at most half full
  // Per page (by index): its item's output number once numbered (its index
  // + 1 before), -1 when the form writes the dictionary itself, 0 when the
  // page has no resources or is not drawn.
  std::int64_t *page_nums = nullptr;
  std::int64_t pages = 0;
  std::int64_t written = 0;  // the objects numbered

  resource_objects() = default;
  resource_objects(const resource_objects &) = delete;
  resource_objects &operator=(const resource_objects &) = delete;
  ~resource_objects();
};

// Makes room for a document of pages pages (every page without resources).
// False when memory runs out.
bool res_objects_begin(resource_objects &r, std::int64_t pages) noexcept;

// Gives page (its index) the dictionary text[0, len), which r takes over
// (mem_free) in every case: a text seen before is released and the page
// shares its object. False when memory runs out.
bool res_objects_add(resource_objects &r, std::int64_t page, char *text, std::int64_t len) noexcept;

// Numbers the dictionaries of more than one page first, first + 1, ... in
// order of first use (r.written of them).
void res_objects_number(resource_objects &r, std::int64_t first) noexcept;

// The text of distinct dictionary k (0-based, below r.count), its length
// and its output number (0 when it is not written as an object).
const char *res_objects_text(const resource_objects &r, std::int64_t k, std::int64_t *len,
                             std::int64_t *num) noexcept;

}  // namespace sx
