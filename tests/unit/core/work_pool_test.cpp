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

// Items handed to the helpers alone: the calling thread goes on with its
// own work meanwhile, end() returns once every helper is through, and the
// pool then serves ordinary runs again. With one thread there are no
// helpers, and nothing is taken.
TEST(WorkPool, HelpersAloneWhileTheCallerWorks) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    sx::work_pool pool(threads);
    for (int round = 0; round < 3; ++round) {
      struct counts {
        std::atomic<int> taken{0};
        std::atomic<int> on_caller{0};
      } n;
      const int helpers = pool.begin(
          8,
          [](void *c, std::int64_t, int w) noexcept {
            auto *k = static_cast<counts *>(c);
            k->taken.fetch_add(1);
            if (w == 0) k->on_caller.fetch_add(1);
          },
          &n);
      pool.end();
      EXPECT_EQ(helpers, threads - 1);
      EXPECT_EQ(n.taken.load(), threads > 1 ? 8 : 0);
      EXPECT_EQ(n.on_caller.load(), 0);
      std::atomic<int> done{0};
      pool.each(5, [&](std::int64_t) noexcept { done.fetch_add(1); });
      EXPECT_EQ(done.load(), 5);
    }
  }
}

// Told to end, a pool whose helpers are ending still does every item of a
// later run, on the calling thread, and its end waits for nobody.
TEST(WorkPool, RunsAfterStopAreTheCallersAlone) {
  sx::work_pool pool(4);
  pool.each(16, [](std::int64_t) noexcept {});
  pool.stop();
  std::atomic<int> done{0};
  std::atomic<int> elsewhere{0};
  pool.each_on(16, [&](std::int64_t, int w) noexcept {
    done.fetch_add(1);
    if (w != 0) elsewhere.fetch_add(1);
  });
  EXPECT_EQ(done.load(), 16);
  EXPECT_EQ(elsewhere.load(), 0);
  EXPECT_EQ(pool.begin(4, [](void *, std::int64_t, int) noexcept {}, nullptr), 0);
}

}  // namespace
