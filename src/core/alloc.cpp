#include "core/alloc.h"

#include <cstdlib>

namespace sx {

namespace {
// Per-thread fault injection: 0 disables it. Thread-local so that tests on
// several threads never disturb each other.
thread_local std::int64_t t_fail_at = 0;
thread_local bool t_fail_once = false;
thread_local std::int64_t t_count = 0;

bool should_fail() noexcept {
  ++t_count;
  if (t_fail_at <= 0) return false;
  return t_fail_once ? t_count == t_fail_at : t_count >= t_fail_at;
}
}  // namespace

void *mem_alloc(std::size_t n) noexcept {
  if (should_fail()) return nullptr;
  return std::malloc(n ? n : 1);
}

void *mem_calloc(std::size_t count, std::size_t size) noexcept {
  if (should_fail()) return nullptr;
  if (count == 0 || size == 0) return std::calloc(1, 1);
  return std::calloc(count, size);
}

void *mem_realloc(void *p, std::size_t n) noexcept {
  if (should_fail()) return nullptr;
  return std::realloc(p, n ? n : 1);
}

void mem_free(void *p) noexcept { std::free(p); }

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
