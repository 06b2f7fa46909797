// The library's allocation functions: the huge-page stretch for blocks of
// 4 KiB to 64 KiB, malloc and friends for the rest, and the fault
// injection of the tests in front of both.
#include "core/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/big_blocks.h"

namespace sx {

namespace {
// Per-thread fault injection: 0 disables it. Thread-local so that tests on
// several threads never disturb each other.
thread_local std::int64_t t_fail_at = 0;
thread_local bool t_fail_once = false;
thread_local std::int64_t t_count = 0;

// Sizes that the huge-page stretch serves.
bool stretch_size(std::size_t n) noexcept { return n >= kBigBlockMin && n <= kBigBlockMax; }

bool should_fail() noexcept {
  ++t_count;
  if (t_fail_at <= 0) return false;
  return t_fail_once ? t_count == t_fail_at : t_count >= t_fail_at;
}
}  // namespace

void *mem_alloc(std::size_t n) noexcept {
  if (should_fail()) return nullptr;
  if (stretch_size(n))
    if (void *p = big_alloc(n, false)) return p;
  return std::malloc(n ? n : 1);
}

void *mem_calloc(std::size_t count, std::size_t size) noexcept {
  if (should_fail()) return nullptr;
  if (count == 0 || size == 0) return std::calloc(1, 1);
  if (count <= SIZE_MAX / size && stretch_size(count * size))
    if (void *p = big_alloc(count * size, true)) return p;
  return std::calloc(count, size);
}

void *mem_realloc(void *p, std::size_t n) noexcept {
  if (should_fail()) return nullptr;
  if (n == 0) n = 1;
  if (!p || !big_owns(p)) {
    if (!stretch_size(n)) return std::realloc(p, n);
#if defined(__GLIBC__)
    // Grown into the stretch's sizes: the bytes move there.
    void *q = big_alloc(n, false);
    if (!q) return std::realloc(p, n);
    if (p) {
      const std::size_t have = malloc_usable_size(p);
      std::memcpy(q, p, have < n ? have : n);
      std::free(p);
    }
    return q;
#else
    return std::realloc(p, n);
#endif
  }
  // A block that still fits stays where it is, unless less than half of it
  // would be used: then the rest is worth giving back.
  const std::size_t cap = big_capacity(p);
  if (n <= cap && n >= cap / 2) return p;
  void *q = stretch_size(n) ? big_alloc(n, false) : nullptr;
  if (!q) q = std::malloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, cap < n ? cap : n);
  big_free(p);
  return q;
}

void mem_free(void *p) noexcept {
  if (big_owns(p))
    big_free(p);
  else
    std::free(p);
}

void *mem_for_caller(void *p, std::size_t n) noexcept {
  if (!p || !big_owns(p)) return p;
  void *q = should_fail() ? nullptr : std::malloc(n ? n : 1);
  if (q) std::memcpy(q, p, n);
  big_free(p);
  return q;
}

void alloc_fail_after(std::int64_t k) noexcept {
  t_count = 0;
  t_fail_at = k;
  t_fail_once = false;
}

void alloc_fail_only(std::int64_t k) noexcept {
  t_count = 0;
  t_fail_at = k;
  t_fail_once = true;
}

void alloc_fail_reset() noexcept {
  t_count = 0;
  t_fail_at = 0;
  t_fail_once = false;
}

std::int64_t alloc_count() noexcept { return t_count; }

}  // namespace sx
