// Blocks of 4 KiB to 64 KiB from the huge-page stretch, through the
// library's allocation functions: every size holds its bytes, calloc
// zeroes a block that was used before, realloc keeps the bytes when a
// block moves between malloc and the stretch, threads and a forked child
// share it safely, and booklets are the same bytes with it and without it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/big_blocks.h"
#include "pdf_builder.h"
#include "saddlix.h"

namespace {

// A byte pattern that tells positions and blocks apart.
std::uint8_t pattern(std::size_t i, unsigned seed) { return static_cast<std::uint8_t>(i * 131 + seed * 7 + (i >> 12)); }

void fill(void *p, std::size_t n, unsigned seed) {
  auto *b = static_cast<std::uint8_t *>(p);
  for (std::size_t i = 0; i < n; ++i) b[i] = pattern(i, seed);
}

// The first position in [0, n) that does not hold the pattern, or n.
std::size_t first_wrong(const void *p, std::size_t n, unsigned seed) {
  const auto *b = static_cast<const std::uint8_t *>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != pattern(i, seed)) return i;
  return n;
}

// The stretch, off by default, is on for each test here and off again
// after it.
class BigBlocks : public ::testing::Test {
 protected:
  void SetUp() override { sx::big_blocks_enable(true); }
  void TearDown() override { sx::big_blocks_enable(false); }
};

// Whether this build and system give out blocks from the stretch at all.
bool stretch_in_use() {
  void *p = sx::mem_alloc(sx::kBigBlockMin);
  const bool big = sx::big_owns(p);
  sx::mem_free(p);
  return big;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST_F(BigBlocks, EverySizeHoldsItsBytes) {
  const bool in_use = stretch_in_use();
  // Either side of the stretch's least and largest sizes and of class edges.
  const std::size_t sizes[] = {1, 4095, 4096, 4097, 5120, 5121, 7169, 57345, 65535, 65536, 65537, kMiB, 3 * kMiB + 7};
  std::vector<void *> blocks;
  unsigned seed = 0;
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    void *p = sx::mem_alloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    if (in_use) {
      EXPECT_EQ(sx::big_owns(p), n >= sx::kBigBlockMin && n <= sx::kBigBlockMax);
    }
    fill(p, n, ++seed);
    blocks.push_back(p);
  }
  // Written side by side, none overlaps another.
  seed = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(first_wrong(blocks[i], sizes[i], ++seed), sizes[i]);
    sx::mem_free(blocks[i]);
  }
}

TEST_F(BigBlocks, CallocZeroesABlockUsedBefore) {
  // A freed block goes back to its class and is handed out again, whether
  // or not another block is held.
  for (bool held : {true, false}) {
    void *keeper = held ? sx::mem_alloc(8192) : nullptr;
    for (std::size_t n : {std::size_t{4096}, std::size_t{20000}, std::size_t{65536}, kMiB}) {
      SCOPED_TRACE(std::string(held ? "another block held, " : "nothing else held, ") + std::to_string(n));
      for (int round = 0; round < 3; ++round) {
        void *used = sx::mem_alloc(n);
        ASSERT_NE(used, nullptr);
        std::memset(used, 0xA5, n);
        sx::mem_free(used);
        auto *z = static_cast<std::uint8_t *>(sx::mem_calloc(n / 8, 8));
        ASSERT_NE(z, nullptr);
        EXPECT_TRUE(std::all_of(z, z + n / 8 * 8, [](std::uint8_t b) { return b == 0; }));
        std::memset(z, 0x5A, n / 8 * 8);
        sx::mem_free(z);
      }
    }
    sx::mem_free(keeper);
  }
}

TEST_F(BigBlocks, ALargeStretchGoesBackWholeAndStartsAfresh) {
  if (!stretch_in_use()) GTEST_SKIP() << "no huge-page stretch in this build";
  // Blocks enough to pass what is kept between calls, all written, all
  // freed: the stretch starts again at its beginning, and what calloc cuts
  // there reads as zero.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<void *> held;
    for (int i = 0; i < 400; ++i) {
      void *p = sx::mem_alloc(60000);
      ASSERT_NE(p, nullptr);
      std::memset(p, 0xC3, 60000);
      held.push_back(p);
    }
    const void *lowest = *std::min_element(held.begin(), held.end());
    for (void *p : held) sx::mem_free(p);
    auto *z = static_cast<std::uint8_t *>(sx::mem_calloc(1, 60000));
    ASSERT_NE(z, nullptr);
    // The first block cut afresh lies below every block of before.
    EXPECT_LE(static_cast<const void *>(z), lowest);
    EXPECT_TRUE(std::all_of(z, z + 60000, [](std::uint8_t b) { return b == 0; }));
    sx::mem_free(z);
  }
}

TEST_F(BigBlocks, ReallocKeepsTheBytesWhereverTheBlockGoes) {
  // Up from malloc into the stretch, through its classes and out of it,
  // then down through it again to a small malloc block: the bytes the
  // sizes share survive every move.
  const std::size_t steps[] = {100, 4000, 4096, 6000, 6100, 65536, 70000, kMiB, 60000, 33000, 5000, 3000, 10};
  void *p = nullptr;
  std::size_t have = 0;
  for (std::size_t n : steps) {
    SCOPED_TRACE(n);
    void *q = sx::mem_realloc(p, n);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(first_wrong(q, std::min(have, n), 9), std::min(have, n));
    fill(q, n, 9);
    p = q;
    have = n;
  }
  sx::mem_free(p);
}

TEST_F(BigBlocks, AFreedBlockServesTheNextOfItsClass) {
  if (!stretch_in_use()) GTEST_SKIP() << "no huge-page stretch in this build";
  // A loop that takes and gives back a block keeps using the same memory.
  void *first = sx::mem_alloc(50000);
  sx::mem_free(first);
  for (int i = 0; i < 100; ++i) {
    void *p = sx::mem_alloc(50000 + i);
    EXPECT_EQ(p, first);
    sx::mem_free(p);
  }
}

TEST_F(BigBlocks, SlowHugePagesGiveWayToSmallOnes) {
  if (!stretch_in_use()) GTEST_SKIP() << "no huge-page stretch in this build";
  // Every huge page counts as slow: the stretch goes on in small pages,
  // and its blocks work as before.
  sx::big_blocks_slow_fault(-1);
  std::vector<void *> held;
  for (int i = 0; i < 200; ++i) {
    void *p = sx::mem_calloc(1, 60000);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(sx::big_owns(p));
    const auto *b = static_cast<const std::uint8_t *>(p);
    EXPECT_TRUE(std::all_of(b, b + 60000, [](std::uint8_t c) { return c == 0; })) << i;
    fill(p, 60000, static_cast<unsigned>(i));
    held.push_back(p);
  }
  EXPECT_FALSE(sx::big_blocks_huge());
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(first_wrong(held[i], 60000, static_cast<unsigned>(i)), 60000u) << i;
    sx::mem_free(held[i]);
  }
  sx::big_blocks_slow_fault(1000000);
}

TEST_F(BigBlocks, ThreadsShareTheStretch) {
  // Each thread keeps a handful of blocks of random sizes, frees and
  // reallocates them at random, and checks that its bytes stay its own.
  auto work = [](unsigned seed, bool *ok) {
    std::mt19937 rng(seed);
    struct held {
      void *p = nullptr;
      std::size_t n = 0;
      unsigned tag = 0;
    } slots[8];
    unsigned tag = seed * 1000;
    for (int step = 0; step < 3000 && *ok; ++step) {
      held &h = slots[rng() % 8];
      if (h.p && first_wrong(h.p, h.n, h.tag) != h.n) *ok = false;
      const std::size_t n = 1 + rng() % (rng() % 16 == 0 ? kMiB : 70000);
      if (rng() % 2) {
        sx::mem_free(h.p);
        h.p = sx::mem_alloc(n);
      } else {
        void *q = sx::mem_realloc(h.p, n);
        if (q && h.p && first_wrong(q, std::min(h.n, n), h.tag) != std::min(h.n, n)) *ok = false;
        h.p = q;
      }
      if (!h.p) {
        *ok = false;
        break;
      }
      h.n = n;
      h.tag = ++tag;
      fill(h.p, n, h.tag);
    }
    for (held &h : slots) sx::mem_free(h.p);
  };
  constexpr int kThreads = 8;
  bool ok[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    ok[t] = true;
    threads.emplace_back(work, static_cast<unsigned>(t + 1), &ok[t]);
  }
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
}

TEST_F(BigBlocks, AForkedChildCanAllocate) {
  // The stretch's own lock is what this is about; the allocators of the
  // sanitized builds (which keep malloc) are not safe to fork this way.
  if (!stretch_in_use()) GTEST_SKIP() << "no huge-page stretch in this build";
  // Another thread is allocating while this one forks: the child, which
  // has only this thread, must still get and give back blocks.
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop.load()) sx::mem_free(sx::mem_alloc(30000));
  });
  for (int i = 0; i < 20; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(10);  // a lock inherited held ends the child, not the test run
      void *p = sx::mem_alloc(30000);
      void *q = sx::mem_calloc(1, 40000);
      const bool fine = p && q && static_cast<std::uint8_t *>(q)[30000] == 0;
      sx::mem_free(p);
      sx::mem_free(q);
      _exit(fine ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
  }
  stop.store(true);
  busy.join();
}

// The booklet of path with and without the stretch.
std::string booklet(const std::string &path, const char *objects, bool stretch) {
  sx::big_blocks_enable(stretch);
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  EXPECT_EQ(saddlix_options_set(o, "objects", objects), 1);
  const int ok = saddlix_create_with(path.c_str(), out.c_str(), o);
  saddlix_options_free(o);
  sx::big_blocks_enable(true);
  return ok ? sxt::read_file(out.path()) : std::string("failed: ") + saddlix_last_error();
}

TEST_F(BigBlocks, CorpusBookletsAreTheSameBytesWithOrWithoutTheStretch) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(std::string(SADDLIX_SOURCE_DIR) + "/tests/corpus/"))
    if (e.path().extension() == ".pdf") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  for (const std::string &f : files) {
    for (const char *objects : {"plain", "packed"}) {
      SCOPED_TRACE(f + ", objects " + objects);
      EXPECT_TRUE(booklet(f, objects, false) == booklet(f, objects, true));
    }
  }
}

}  // namespace
