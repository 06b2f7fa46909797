// Threads that share out the parts of one call's work.
//
// A pool is made for one call with the number of threads the call may use
// (its own included) and starts them as runs first have work for them;
// each run hands out the items 0..count-1 to the calling thread
// and the pool's, one at a time, and returns when every item is done. The
// items must not depend on one another: whatever their order and whichever
// thread takes them, a run's results are the same, so that the output of a
// call never depends on its threads. A thread that cannot be started
// leaves its share to the others; nothing here throws or allocates besides
// the threads themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>

#include "core/alloc.h"

namespace sx {

inline constexpr int kMaxPoolThreads = 64;

class work_pool {
 public:
  explicit work_pool(int threads) noexcept;
  ~work_pool();
  work_pool(const work_pool &) = delete;
  work_pool &operator=(const work_pool &) = delete;

  // Tells the helpers to end, without waiting for them: they end while the
  // calling thread does other work, and the destructor, which waits for
  // them, then has little to wait for. Runs after it are the calling
  // thread's alone.
  void stop() noexcept;
  // The threads a run may use, the calling one included (what the call
  // allows, whether or not they have been started yet).
  int threads() const noexcept { return wanted_; }

  // Calls job(ctx, i, worker) for every i in [0, count), side by side, and
  // returns when all are done; worker tells the thread (0 the calling one,
  // below threads()), for what a thread keeps of its own. job must not
  // throw.
  void run(std::int64_t count, void (*job)(void *, std::int64_t, int), void *ctx) noexcept;

  // Hands the items 0..count-1 to the helper threads alone, starting them
  // as run does, and returns at once with the number of helpers that take
  // part: 0 when there are none, and the items are then nobody's. end()
  // waits for them; the calling thread may do other work in between (items
  // it needs done it must be able to do itself), but not use the pool.
  int begin(std::int64_t count, void (*job)(void *, std::int64_t, int), void *ctx) noexcept;
  void end() noexcept;
  // f(i) for every i, as run.
  template <class F>
  void each(std::int64_t count, F &&f) noexcept {
    run(count, [](void *c, std::int64_t i, int) noexcept { (*static_cast<decltype(&f)>(c))(i); }, &f);
  }
  // f(i, worker) for every i, as run.
  template <class F>
  void each_on(std::int64_t count, F &&f) noexcept {
    run(count, [](void *c, std::int64_t i, int w) noexcept { (*static_cast<decltype(&f)>(c))(i, w); }, &f);
  }

 private:
  void start(std::int64_t count) noexcept;
  void work(int worker) noexcept;
  void loop(int worker, std::uint32_t seen) noexcept;

  int wanted_;
  int started_ = 0;
  bool failed_ = false;  // a thread could not be started: no more are tried
  std::thread helpers_[kMaxPoolThreads];
  void (*job_)(void *, std::int64_t, int) = nullptr;
  void *ctx_ = nullptr;
  std::int64_t count_ = 0;
  std::atomic<std::int64_t> next_{0};
  std::atomic<std::uint32_t> gen_{0};   // a new run, or the end when stop_
  std::atomic<std::int32_t> busy_{0};   // helpers not yet through the run
  std::atomic<bool> stop_{false};
};

// A pool on the heap (mem_alloc), for a record that keeps the threads of a
// call beyond one function; null when memory ran out. work_pool_drop stops
// its threads and releases it (null is harmless).
work_pool *work_pool_make(int threads) noexcept;
void work_pool_drop(work_pool *p) noexcept;

// A fixed number of T in one mem_alloc block, made with their default
// constructor and destroyed with the array: the records of a run's parts.
template <class T>
class part_array {
 public:
  part_array() = default;
  part_array(const part_array &) = delete;
  part_array &operator=(const part_array &) = delete;
  ~part_array() {
    for (std::int64_t i = 0; i < n_; ++i) p_[i].~T();
    mem_free(p_);
  }
  // False when memory ran out (the array then stays empty).
  bool make(std::int64_t n) noexcept {
    if (n <= 0) return true;
    p_ = static_cast<T *>(mem_alloc(static_cast<std::size_t>(n) * sizeof(T)));
    if (!p_) return false;
    for (; n_ < n; ++n_) new (&p_[n_]) T();
    return true;
  }
  T &operator[](std::int64_t i) noexcept { return p_[i]; }
  std::int64_t size() const noexcept { return n_; }

 private:
  T *p_ = nullptr;
  std::int64_t n_ = 0;
};

// Items of work below which a part is not worth a thread of its own: for
// the writer's pages and objects, each a few microseconds of work, and its
// sides, each two pages' worth. The first run that shares work out starts
// the threads, which costs more than a few hundred such items.
inline constexpr std::int64_t kWorkPagesPerPart = 128;
inline constexpr std::int64_t kWorkSidesPerPart = 64;

// How many parts to cut n items into for threads: one per `least` items
// at most, and a few per thread so that uneven parts even out; 1 when the
// work is not worth sharing.
std::int64_t work_parts(std::int64_t n, int threads, std::int64_t least = kWorkPagesPerPart) noexcept;

// Tests set 1 so that the smallest documents are shared out as finely as
// can be (every item a part of its own), 0 for the defaults above.
void work_set_items_per_part(std::int64_t n) noexcept;

}  // namespace sx
