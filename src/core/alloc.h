// The library's one road to the heap.
//
// Every allocation of the library goes through these functions so that a
// test can make the k-th allocation of a call fail and check that the call
// fails cleanly. In normal use they are malloc, calloc, realloc and free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sx {

void *mem_alloc(std::size_t n) noexcept;
void *mem_calloc(std::size_t count, std::size_t size) noexcept;
void *mem_realloc(void *p, std::size_t n) noexcept;
void mem_free(void *p) noexcept;

struct mem_deleter {
  void operator()(void *p) const noexcept { mem_free(p); }
};

// Owning pointer to a block from mem_alloc (released with mem_free).
template <class T>
using mem_ptr = std::unique_ptr<T, mem_deleter>;

// Fault injection for tests, per thread. After alloc_fail_after(k), the
// thread's k-th allocation from now on (1-based) and every later one fails
// until alloc_fail_reset(). alloc_count() tells how many allocations the
// thread has made since the last reset, which gives the range to sweep.
void alloc_fail_after(std::int64_t k) noexcept;
// As alloc_fail_after, but only the k-th allocation fails; the later ones
// succeed again, as after a passing shortage of memory.
void alloc_fail_only(std::int64_t k) noexcept;
void alloc_fail_reset() noexcept;
std::int64_t alloc_count() noexcept;

}  // namespace sx
