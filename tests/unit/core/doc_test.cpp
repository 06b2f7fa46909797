// The document record, its containers and the allocation seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/doc.h"

namespace {

using sx::obj_entry;

// The destructor clears any injected failure, so an ASSERT that leaves a test early cannot make
// allocations fail in the tests that follow.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// Ties hdr_pos to num, so a test can tell that both fields survived a move: entry(129) holds 129
// and 1290.
obj_entry entry(std::int64_t num) {
  obj_entry e;
  e.num = num;
  e.hdr_pos = num * 10;
  return e;
}

TEST(Objvec, GrowsTo128ThenDoubles) {
  sx::objvec v;
  for (int i = 1; i <= 128; i++) sx::objvec_push(v, entry(i));
  EXPECT_EQ(v.count, 128);
  EXPECT_EQ(v.cap, 128);
  sx::objvec_push(v, entry(129));
  EXPECT_EQ(v.count, 129);
  EXPECT_EQ(v.cap, 256);
  for (int i = 0; i < 129; i++) {
    EXPECT_EQ(v.items[i].num, i + 1);
    EXPECT_EQ(v.items[i].hdr_pos, (i + 1) * 10);
  }
}

TEST(Objvec, FailedGrowthKeepsTheVectorAndDropsTheEntry) {
  AllocGuard g;
  sx::objvec v;
  for (int i = 1; i <= 128; i++) sx::objvec_push(v, entry(i));
  obj_entry *items = v.items;
  // The 128 entries fill the capacity exactly, so the next push has to allocate, and that first
  // allocation is the one refused. The push reports nothing here; the lost entry shows only in the
  // unchanged count.
  sx::alloc_fail_after(1);
  sx::objvec_push(v, entry(999));
  sx::alloc_fail_reset();
  EXPECT_EQ(v.items, items);
  EXPECT_EQ(v.count, 128);
  EXPECT_EQ(v.cap, 128);
  EXPECT_EQ(v.items[127].num, 128);
}

TEST(Arena, BlocksStayInPlaceWhenTheListGrows) {
  sx::arena a;
  std::uint8_t *first[4];
  // Four blocks fill the list's first capacity, so the fifth allocation below grows it to 8. The
  // list of pointers may move then, but the blocks may not, since callers hold their addresses.
  // Byte 15 is the last of each block.
  for (auto &p : first) {
    p = sx::arena_alloc(a, 16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
  }
  EXPECT_EQ(a.cap, 4);
  ASSERT_NE(sx::arena_alloc(a, 16), nullptr);
  EXPECT_EQ(a.cap, 8);
  EXPECT_EQ(a.count, 5);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(a.blocks[i], first[i]);
    EXPECT_EQ(first[i][15], 0xAB);
  }
}

TEST(Arena, FailedListGrowthFreesTheBlockAndChangesNothing) {
  AllocGuard g;
  sx::arena a;
  for (int i = 0; i < 4; i++) ASSERT_NE(sx::arena_alloc(a, 8), nullptr);
  // The block allocation succeeds, the list growth (second allocation) fails.
  sx::alloc_fail_after(2);
  EXPECT_EQ(sx::arena_alloc(a, 8), nullptr);
  sx::alloc_fail_reset();
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.cap, 4);
  // Now the block's own allocation is the one refused.
  sx::alloc_fail_after(1);
  EXPECT_EQ(sx::arena_alloc(a, 8), nullptr);
  sx::alloc_fail_reset();
  EXPECT_EQ(a.count, 4);
}

TEST(Pagevec, GrowsTo64ThenDoubles) {
  sx::pagevec v;
  sx::pageinfo p;
  for (int i = 0; i < 65; i++) {
    p.obj_num = i;
    sx::pagevec_push(v, p);
  }
  EXPECT_EQ(v.count, 65);
  EXPECT_EQ(v.cap, 128);
  EXPECT_EQ(v.items[64].obj_num, 64);
}

TEST(RangeCompare, OrdersByStartOnly) {
  // Two ranges share the start 10. qsort is not stable, so their order is unspecified and only the
  // starts are compared.
  sx::sx_rng r[] = {{30, 1}, {10, 50}, {20, 5}, {10, 2}};
  std::qsort(r, 4, sizeof r[0], sx::sx_rng_cmp);
  EXPECT_EQ(r[0].start, 10);
  EXPECT_EQ(r[1].start, 10);
  EXPECT_EQ(r[2].start, 20);
  EXPECT_EQ(r[3].start, 30);
  sx::sx_rng a{5, 100}, b{5, 1};
  EXPECT_EQ(sx::sx_rng_cmp(&a, &b), 0);
}

TEST(Doc, FreeOnZeroedAndTwiceIsHarmless) {
  sx::doc d;
  sx::doc_free(d);
  EXPECT_EQ(d.data, nullptr);
  // Gives each owned part something to release. The first doc_free below then does real work, and
  // the second meets the state the first left behind.
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(10));
  d.len = 10;
  sx::objvec_push(d.objs, entry(3));
  ASSERT_NE(sx::arena_alloc(d.arn, 100), nullptr);
  sx::pagevec_push(d.pages, sx::pageinfo{});
  sx::doc_build_lookup(d);
  sx::doc_free(d);
  sx::doc_free(d);
  EXPECT_EQ(d.data, nullptr);
  EXPECT_EQ(d.len, 0);
  EXPECT_EQ(d.objs.items, nullptr);
  EXPECT_EQ(d.objs.count, 0);
  EXPECT_EQ(d.arn.blocks, nullptr);
  EXPECT_EQ(d.pages.items, nullptr);
  EXPECT_EQ(d.max_num, 0);
}

TEST(Doc, LookupTableGivesTheFirstEntryLikeTheLinearScan) {
  sx::doc d;
  std::int64_t nums[] = {5, 3, 5, 9, 1, 3, 3};
  for (int i = 0; i < 7; i++) {
    obj_entry e = entry(nums[i]);
    // Replaces the value from entry() with the index, so that duplicates can be told apart: 5 sits
    // at 0 and 2, and 3 at 1, 5 and 6.
    e.hdr_pos = i;
    sx::objvec_push(d.objs, e);
  }
  sx::doc_build_lookup(d);
  ASSERT_NE(d.first_of, nullptr);
  // Covers negative numbers, zero, gaps such as 4, and numbers past the largest entry, 9.
  // Comparing pointers demands the very same entry, not merely an equal number.
  for (std::int64_t n = -2; n < 14; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(sx::doc_find(d, n), sx::objvec_find(d.objs, n));
  }
  EXPECT_EQ(sx::doc_find(d, 5)->hdr_pos, 0);
  EXPECT_EQ(sx::doc_find(d, 3)->hdr_pos, 1);
  // Without the table (its allocation failed) lookups fall back to the scan.
  AllocGuard g;
  sx::alloc_fail_after(1);
  sx::doc_build_lookup(d);
  sx::alloc_fail_reset();
  EXPECT_EQ(d.first_of, nullptr);
  EXPECT_EQ(sx::doc_find(d, 9)->hdr_pos, 3);
  EXPECT_EQ(sx::doc_find(d, 4), nullptr);
}

TEST(AllocSeam, FailsTheKthAllocationOfTheThread) {
  AllocGuard g;
  // The third allocation fails and so does the fourth, through mem_calloc: refusal lasts until the
  // reset. The count of 4 includes both refused calls.
  sx::alloc_fail_after(3);
  void *a = sx::mem_alloc(1);
  void *b = sx::mem_alloc(1);
  void *c = sx::mem_alloc(1);
  void *d = sx::mem_calloc(1, 1);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(sx::alloc_count(), 4);
  sx::mem_free(a);
  sx::mem_free(b);
  sx::alloc_fail_reset();
  void *e = sx::mem_alloc(1);
  EXPECT_NE(e, nullptr);
  sx::mem_free(e);
}

}  // namespace
