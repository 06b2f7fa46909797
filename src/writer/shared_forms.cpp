// The table of forms written so far, keyed by their dictionary and content.
#include "writer/shared_forms.h"

#include <cstring>

#include "core/alloc.h"

namespace sx {

// Keeps forms in a hash table with linear probing, so that a form seen before can be answered with
// its output number. Adding a form copies its dictionary but keeps only a pointer to its content;
// finding one repeats the same hash and walks from its home slot until an entry matches or an
// empty slot ends the chain. The by_bytes flag selects both the hash and the comparison, so a form
// must be looked up with the flag it was added with.
struct form_share::entry {
  std::uint64_t hash;
  std::uint8_t *head;  // owned copy; null marks an empty slot
  std::uint64_t head_len;
  const std::uint8_t *data;
  std::int64_t len;
  bool owned_data;
  std::int64_t num;
};

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t w) noexcept {
  h ^= w;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 31);
}

std::uint64_t hash_bytes(std::uint64_t h, const std::uint8_t *p, std::uint64_t n) noexcept {
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h, w);
  }
  // The last 0 to 7 bytes fill at most bits 0 to 55, and their count goes in from bit 59, clear of
  // them. A single zero byte thus gives 1 << 59 where no bytes give 0.
  std::uint64_t w = 0;
  for (std::uint64_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return mix(h, w ^ (n << 59));
}

// Decoded content is hashed by its bytes; a slice of the file by where it
// is, which costs nothing however large the stream (a stream drawn by
// every page is the case that matters).
std::uint64_t hash_of(const form_parts &f, bool by_bytes) noexcept {
  std::uint64_t h = hash_bytes(0x51ed27u, f.head.get(), f.head_len);
  const std::uint64_t n = static_cast<std::uint64_t>(f.content.len);
  if (by_bytes) return hash_bytes(mix(h, n), f.content.data, n);
  return mix(mix(h, reinterpret_cast<std::uintptr_t>(f.content.data)), n);
}

bool same_parts(const std::uint8_t *head, std::uint64_t head_len, const std::uint8_t *data, std::int64_t len,
                bool by_bytes, const form_parts &f, bool f_by_bytes) noexcept {
  if (head_len != f.head_len || len != f.content.len || by_bytes != f_by_bytes) return false;
  if (std::memcmp(head, f.head.get(), f.head_len) != 0) return false;
  // Empty content matches whatever its pointer, and equal pointers need no byte comparison.
  if (len == 0 || data == f.content.data) return true;
  return by_bytes && std::memcmp(data, f.content.data, static_cast<std::size_t>(len)) == 0;
}

bool same(const form_share::entry &e, std::uint64_t hash, const form_parts &f, bool by_bytes) noexcept {
  return e.hash == hash && same_parts(e.head, e.head_len, e.data, e.len, e.owned_data, f, by_bytes);
}

void place(form_share::entry *slots, std::int64_t cap, const form_share::entry &e) noexcept {
  // The mask needs a power of two: with cap 64, hash 130 starts at slot 2, and a probe past slot
  // 63 wraps to 0.
  std::int64_t i = static_cast<std::int64_t>(e.hash & static_cast<std::uint64_t>(cap - 1));
  while (slots[i].head) i = (i + 1) & (cap - 1);
  slots[i] = e;
}

}  // namespace

form_share::~form_share() {
  for (std::int64_t i = 0; i < cap; ++i) mem_free(slots[i].head);
  mem_free(slots);
}

bool forms_same(const form_parts &a, const form_parts &b, bool by_bytes) noexcept {
  return a.head && b.head && same_parts(a.head.get(), a.head_len, a.content.data, a.content.len, by_bytes, b, by_bytes);
}

std::int64_t share_find(const form_share &s, const form_parts &f, bool by_bytes) noexcept {
  // An unused table has cap 0 and no slots, so it must not reach the mask below.
  if (s.count == 0 || !f.head) return 0;
  const std::uint64_t h = hash_of(f, by_bytes);
  for (std::int64_t i = static_cast<std::int64_t>(h & static_cast<std::uint64_t>(s.cap - 1));;
       i = (i + 1) & (s.cap - 1)) {
    const form_share::entry &e = s.slots[i];
    if (!e.head) return 0;
    if (same(e, h, f, by_bytes)) return e.num;
  }
}

bool share_add(form_share &s, const form_parts &f, bool by_bytes, std::int64_t num) noexcept {
  if (!f.head) return false;
  // At most half full, so a probe always meets an empty slot.
  if (2 * (s.count + 1) > s.cap) {
    // With 64 slots, the 33rd form (66 > 64) doubles the table to 128.
    std::int64_t ncap = s.cap == 0 ? 64 : 2 * s.cap;
    auto *slots = static_cast<form_share::entry *>(
        mem_calloc(static_cast<std::size_t>(ncap), sizeof(form_share::entry)));
    if (!slots) return false;
    for (std::int64_t i = 0; i < s.cap; ++i)
      if (s.slots[i].head) place(slots, ncap, s.slots[i]);
    mem_free(s.slots);
    s.slots = slots;
    s.cap = ncap;
  }
  // At least one byte is requested, since a null head would read as an empty slot.
  auto *head = static_cast<std::uint8_t *>(mem_alloc(f.head_len ? f.head_len : 1));
  if (!head) return false;
  std::memcpy(head, f.head.get(), f.head_len);
  form_share::entry e{hash_of(f, by_bytes), head, f.head_len, f.content.data, f.content.len, by_bytes, num};
  place(s.slots, s.cap, e);
  s.count++;
  return true;
}

}  // namespace sx
