// The library's one road to the heap.
//
// Every allocation of the library goes through these functions so that a
// test can make the k-th allocation of a call fail and check that the call
// fails cleanly. In normal use they are malloc, calloc, realloc and free,
// except that blocks of 4 KiB to 64 KiB come from memory backed by huge
// pages where the system has them (core/big_blocks.h): such a block must
// only ever be released with mem_free, and memory handed to a caller who
// frees it with free() goes through mem_for_caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sx {

void *mem_alloc(std::size_t n) noexcept;
void *mem_calloc(std::size_t count, std::size_t size) noexcept;
void *mem_realloc(void *p, std::size_t n) noexcept;
void mem_free(void *p) noexcept;

// A block of n bytes that a caller of the library releases with free():
// p itself when it came from malloc, otherwise a copy from malloc (p is
// released either way). Null when the copy cannot be had.
void *mem_for_caller(void *p, std::size_t n) noexcept;

struct mem_deleter {
  void operator()(void *p) const noexcept { mem_free(p); }
};

// Owning pointer to a block from mem_alloc (released with mem_free).
template <class T>
using mem_ptr = std::unique_ptr<T, mem_deleter>;

// A growable array of plain records (copied as bytes) on mem_realloc. push
// appends, or returns false with the array unchanged when memory ran out.
template <class T>
struct pod_list {
  T *p = nullptr;
  std::int64_t n = 0;
  std::int64_t cap = 0;

  pod_list() = default;
  pod_list(const pod_list &) = delete;
  pod_list &operator=(const pod_list &) = delete;
  ~pod_list() { mem_free(p); }

  bool push(const T &v) noexcept {
    if (n == cap) {
      if (cap > PTRDIFF_MAX / 2 / static_cast<std::int64_t>(sizeof(T))) return false;
      const std::int64_t ncap = cap == 0 ? 16 : cap * 2;
      void *q = mem_realloc(p, static_cast<std::size_t>(ncap) * sizeof(T));
      if (!q) return false;
      p = static_cast<T *>(q);
      cap = ncap;
    }
    p[n++] = v;
    return true;
  }
};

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
