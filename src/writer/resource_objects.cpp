// Distinct resource dictionaries of kept forms, found by their text, each
// written once as an object that the forms name.
#include "writer/resource_objects.h"

#include <cstring>

#include "core/alloc.h"

namespace sx {

// Pages are handed their dictionaries one at a time. A hash table over the item array finds an
// equal text, so pages with the same bytes share an item and its use count. The calls go in order:
// begin, one add per page, then number once, because numbering overwrites each page's item index +
// 1 with an output number or -1. The texts belong to the items until the destructor frees them.
struct resource_objects::item {
  char *text;
  std::int64_t len;
  std::uint64_t hash;
  std::int64_t uses;
  std::int64_t num;  // output number, 0 when written in its one form
};

namespace {

// FNV-1a: every byte counts, and dictionaries differ anywhere.
std::uint64_t hash_of(const char *p, std::int64_t n) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::int64_t i = 0; i < n; i++) {
    h ^= static_cast<unsigned char>(p[i]);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Needs a power-of-two cap for the mask and at least one empty slot, or the probe would not end;
// grow sees to both.
void put_slot(std::int64_t *slots, std::int64_t cap, std::uint64_t hash, std::int64_t value) noexcept {
  auto i = static_cast<std::int64_t>(hash & static_cast<std::uint64_t>(cap - 1));
  while (slots[i] != 0) i = (i + 1) & (cap - 1);
  slots[i] = value;
}

bool grow(resource_objects &r) noexcept {
  if (r.count == r.cap) {
    if (r.cap > INT64_MAX / 4 / static_cast<std::int64_t>(sizeof(resource_objects::item))) return false;
    std::int64_t ncap = r.cap == 0 ? 16 : 2 * r.cap;
    void *p = mem_realloc(r.items, static_cast<std::size_t>(ncap) * sizeof(resource_objects::item));
    if (!p) return false;
    r.items = static_cast<resource_objects::item *>(p);
    r.cap = ncap;
  }
  if (2 * (r.count + 1) > r.slot_cap) {
    std::int64_t ncap = r.slot_cap == 0 ? 32 : 2 * r.slot_cap;
    auto *s = static_cast<std::int64_t *>(mem_calloc(static_cast<std::size_t>(ncap), sizeof(std::int64_t)));
    if (!s) return false;
    // A home slot depends on the table size, so each item is placed again from its stored hash.
    // The old table is freed only afterwards, so a failed allocation leaves it usable.
    for (std::int64_t k = 0; k < r.count; k++) put_slot(s, ncap, r.items[k].hash, k + 1);
    mem_free(r.slots);
    r.slots = s;
    r.slot_cap = ncap;
  }
  return true;
}

}  // namespace

resource_objects::~resource_objects() {
  for (std::int64_t k = 0; k < count; k++) mem_free(items[k].text);
  mem_free(items);
  mem_free(slots);
  mem_free(page_nums);
}

bool res_objects_begin(resource_objects &r, std::int64_t pages) noexcept {
  if (pages <= 0) return true;
  r.page_nums = static_cast<std::int64_t *>(mem_calloc(static_cast<std::size_t>(pages), sizeof(std::int64_t)));
  if (!r.page_nums) return false;
  r.pages = pages;
  return true;
}

bool res_objects_add(resource_objects &r, std::int64_t page, char *text, std::int64_t len) noexcept {
  mem_ptr<char> owned(text);
  // A page out of range is not an error: the text is freed by owned and nothing is recorded.
  if (page < 0 || page >= r.pages || !text || len < 0) return true;
  const std::uint64_t h = hash_of(text, len);
  if (r.slot_cap > 0) {
    for (auto i = static_cast<std::int64_t>(h & static_cast<std::uint64_t>(r.slot_cap - 1)); r.slots[i] != 0;
         i = (i + 1) & (r.slot_cap - 1)) {
      const resource_objects::item &it = r.items[r.slots[i] - 1];
      // Equal hashes alone do not merge two texts; the byte comparison decides.
      if (it.hash == h && it.len == len && std::memcmp(it.text, text, static_cast<std::size_t>(len)) == 0) {
        r.page_nums[page] = r.slots[i];
        r.items[r.slots[i] - 1].uses++;
        return true;
      }
    }
  }
  // Room is made before owned lets go of the text, so a failure here still frees it.
  if (!grow(r)) return false;
  r.items[r.count] = {owned.release(), len, h, 1, 0};
  r.count++;
  put_slot(r.slots, r.slot_cap, h, r.count);
  r.page_nums[page] = r.count;
  return true;
}

void res_objects_number(resource_objects &r, std::int64_t first) noexcept {
  r.written = 0;
  // With first = 10 and uses 2, 1, 3, the items get 10, 0 and 11, and written ends at 2; pages of
  // the middle item then read -1.
  for (std::int64_t k = 0; k < r.count; k++)
    if (r.items[k].uses > 1) r.items[k].num = first + r.written++;
  for (std::int64_t i = 0; i < r.pages; i++) {
    if (r.page_nums[i] <= 0) continue;
    const std::int64_t num = r.items[r.page_nums[i] - 1].num;
    r.page_nums[i] = num > 0 ? num : -1;
  }
}

const char *res_objects_text(const resource_objects &r, std::int64_t k, std::int64_t *len,
                             std::int64_t *num) noexcept {
  *len = r.items[k].len;
  *num = r.items[k].num;
  return r.items[k].text;
}

}  // namespace sx
