// The pool of a call's threads: every item of a run done once, on a worker
// the call allows, whatever the runs before it started.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/work_pool.h"

namespace {

// Runs that grow and shrink, so that helpers are started between runs and
// some sit out the small ones: each item is taken once, by a worker below
// the pool's threads, and a run returns only when all its items are done.
TEST(WorkPool, RunsOfEverySizeDoEachItemOnce) {
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    sx::work_pool pool(threads);
    for (std::int64_t count : {1, 2, 1, 3, 64, 2, 5, 1000, 7}) {
      SCOPED_TRACE(count);
      std::vector<std::atomic<int>> done(static_cast<std::size_t>(count));
      std::atomic<int> bad_worker{0};
      pool.each_on(count, [&](std::int64_t i, int w) noexcept {
        if (w < 0 || w >= threads) bad_worker.fetch_add(1);
        done[static_cast<std::size_t>(i)].fetch_add(1);
      });
      for (std::int64_t i = 0; i < count; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)].load(), 1) << i;
      EXPECT_EQ(bad_worker.load(), 0);
    }
  }
}

}  // namespace
