// The inherited-resources walk read through a cache gives what the walk
// without one gives, page by page, in any order, for every shape of tree,
// and when memory runs out on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "writer/objects_to_copy.h"
#include "pdf_builder.h"
#include "writer/resources.h"
#include "writer_fixture.h"

namespace {

struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

struct text_obj {
  long num;
  std::string body;
};

struct tree_case {
  const char *name;
  std::vector<text_obj> objs;
  std::vector<text_obj> members;  // object-stream members
  std::vector<sxt::fixture_page> pages;
};

void load(sx::doc &d, const tree_case &c) {
  sxt::pdf_builder b;
  for (const auto &o : c.objs) b.obj(o.num, o.body);
  sxt::fixture_doc(d, b, c.pages);
  for (const auto &m : c.members) sxt::fixture_member(d, m.num, m.body);
}

std::string text_of(char *r) {
  sx::mem_ptr<char> p(r);
  return p ? std::string(p.get()) : std::string("(null)");
}

std::string uncached(const sx::doc &d, const sxt::fixture_page &p) {
  return text_of(sx::get_resources_inherited(d, sx::doc_find(d, p.obj), p.parent));
}

std::string cached(const sx::doc &d, const sxt::fixture_page &p, sx::resources_cache &c, bool *oom) {
  return text_of(sx::get_resources_inherited(d, sx::doc_find(d, p.obj), p.parent, oom, &c));
}

// A chain of /Pages nodes first, first+1, ..., first+len-1 (each naming
// the next as its parent); only the topmost has resources.
std::vector<text_obj> chain(long first, int len, const std::string &top_resources) {
  std::vector<text_obj> v;
  for (int i = 0; i < len; i++) {
    std::string body = "<< /Type /Pages /Kids [] /Count 0";
    if (i + 1 < len) body += " /Parent " + std::to_string(first + i + 1) + " 0 R";
    if (i + 1 == len) body += " /Resources " + top_resources;
    v.push_back({first + i, body + " >>"});
  }
  return v;
}

std::vector<text_obj> plus(std::vector<text_obj> a, const std::vector<text_obj> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const tree_case kTrees[] = {
    {"levels",
     {{2, "<< /Type /Pages /Kids [3 0 R 10 0 R 11 0 R] /Resources << /Font << /F1 5 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {10, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 13 0 R] >>"},
      {11, "<< /Type /Pages /Parent 2 0 R /Kids [14 0 R] /Resources 9 0 R >>"},
      {12, "<< /Type /Page /Parent 10 0 R >>"},
      {13, "<< /Type /Page /Parent 10 0 R /Resources << /Own (x>>y) >> >>"},
      {14, "<< /Type /Page /Parent 11 0 R >>"},
      {9, "9 0 obj % header before the dictionary\n<< /XObject << /Im1 6 0 R >> >>"}},
     {},
     {{3, 2}, {12, 10}, {13, 10}, {14, 11}, {12, 10}, {3, 2}}},
    // Pages below nodes 100..139 at several heights: from node 100 the top
    // lies beyond the 32 dictionaries, from 110 it does not, so what a node
    // leads to depends on how far up the walk already is.
    {"chain deeper than the walk",
     plus(chain(100, 40, "<< /Top 1 >>"),
          {{3, "<< /Type /Page >>"}, {4, "<< /Type /Page >>"}, {5, "<< /Type /Page >>"}, {6, "<< /Type /Page >>"}}),
     {},
     {{3, 100}, {4, 110}, {5, 107}, {6, 108}, {3, 100}, {4, 109}, {5, 139}, {6, 101}}},
    {"chain deeper than the walk, deepest page last",
     plus(chain(100, 40, "<< /Top 1 >>"), {{3, "<< /Type /Page >>"}, {4, "<< /Type /Page >>"}}),
     {},
     {{4, 130}, {4, 108}, {3, 107}, {3, 100}, {4, 115}}},
    {"missing parents",
     {{2, "<< /Type /Pages /Parent 77 0 R /Kids [3 0 R] >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Type /Page /Resources 88 0 R >>"},
      {5, "<< /Type /Pages /Parent 0 0 R >>"},
      {6, "<< /Type /Page >>"}},
     {},
     {{3, 2}, {3, 77}, {4, 2}, {6, 5}, {6, -1}, {3, 2}}},
    {"nested and unusable resources",
     {{2, "<< /Type /Pages /Resources << /Font << /F1 << /Type /Font /BaseFont /Helvetica >> >> /ExtGState << "
          "/G1 << /CA 0.5 >> >> >> >>"},
      {10, "<< /Type /Pages /Parent 2 0 R /Resources << /Broken 1 >>"},
      {11, "<< /Type /Pages /Parent 2 0 R /Resources 12 0 R >>"},
      {12, "(not a dictionary)"},
      {13, "<< /Type /Pages /Parent 2 0 R /Kids [(/Resources << /Fake 1 >>)] >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Type /Page /Resources << /A << /B << /C 1 >> >> >> >>"}},
     {},
     {{3, 10}, {3, 11}, {3, 13}, {4, 10}, {3, 2}, {3, 10}}},
    {"object-stream members and cycles",
     {{2, "<< /Type /Pages /Parent 20 0 R >>"},
      {3, "<< /Type /Page >>"},
      {4, "<< /Type /Pages /Parent 5 0 R >>"},
      {5, "<< /Type /Pages /Parent 4 0 R >>"},
      {24, "42"}},
     {{20, "<< /Type /Pages /Resources << /M 1 >> >>"},
      {21, "<< /Type /Pages /Parent 20 0 R >>"},
      {22, " "},
      {23, "<< /Type /Page >>"}},
     {{3, 2}, {3, 21}, {3, 22}, {23, 21}, {3, 4}, {23, 2}, {3, 24}, {3, 5}, {3, 24}}},
};

TEST(ResourcesCache, SameAsTheWalkWithoutIt) {
  for (const auto &c : kTrees) {
    SCOPED_TRACE(c.name);
    sx::doc d;
    load(d, c);
    sx::resources_cache cache;
    // Twice over, so the second round reads only what the first left.
    for (int round = 0; round < 2; round++) {
      for (const auto &p : c.pages) {
        SCOPED_TRACE(std::to_string(p.obj) + " under " + std::to_string(p.parent));
        bool oom = true;
        EXPECT_EQ(cached(d, p, cache, &oom), uncached(d, p));
        EXPECT_FALSE(oom);
      }
    }
  }
}

TEST(ResourcesCache, ChainResultsAtEveryHeight) {
  // Spot checks of the deep chain, so that equality above is not equality
  // of two wrong walks: 31 nodes above the page are the most read.
  sx::doc d;
  load(d, kTrees[1]);
  sx::resources_cache cache;
  struct {
    long parent;
    const char *want;
  } checks[] = {{100, "(null)"}, {108, "(null)"}, {109, "<< /Top 1 >>"}, {139, "<< /Top 1 >>"}, {107, "(null)"}};
  for (const auto &k : checks) {
    SCOPED_TRACE(k.parent);
    EXPECT_EQ(cached(d, {3, k.parent}, cache, nullptr), k.want);
  }
}

TEST(ResourcesCache, AnotherDocumentIsNotServedFromIt) {
  sx::doc a, b;
  load(a, kTrees[0]);
  load(b, kTrees[4]);
  sx::resources_cache cache;
  EXPECT_EQ(cached(a, {3, 2}, cache, nullptr), uncached(a, {3, 2}));
  for (const auto &p : kTrees[4].pages) EXPECT_EQ(cached(b, p, cache, nullptr), uncached(b, p));
}

TEST(ResourcesCache, RunningOutOfMemory) {
  AllocGuard g;
  for (const auto &c : kTrees) {
    SCOPED_TRACE(c.name);
    sx::doc d;
    load(d, c);
    for (bool only : {false, true}) {
      for (std::int64_t k = 1; k <= 8; k++) {
        SCOPED_TRACE(k);
        sx::resources_cache cache;
        for (const auto &p : c.pages) {
          std::string want = uncached(d, p);
          bool oom = false;
          if (only)
            sx::alloc_fail_only(k);
          else
            sx::alloc_fail_after(k);
          std::string got = cached(d, p, cache, &oom);
          sx::alloc_fail_reset();
          // Either the right answer or "no memory", never a wrong answer.
          if (oom) {
            EXPECT_EQ(got, "(null)");
          } else {
            EXPECT_EQ(got, want);
          }
          // Nothing wrong was kept for the pages that follow.
          EXPECT_EQ(cached(d, p, cache, &oom), want);
          EXPECT_FALSE(oom);
        }
      }
    }
  }
}

TEST(ResourcesCache, WithoutTheFlagAShortageGoesOnUpTheTree) {
  AllocGuard g;
  // The node's copy cannot be made, so its parent's resources are the
  // answer, as without the cache.
  sx::doc d;
  load(d, {"",
           {{2, "<< /Type /Pages /Resources << /Top 1 >> >>"},
            {10, "<< /Type /Pages /Parent 2 0 R /Resources << /Mid 1 >> >>"},
            {3, "<< /Type /Page >>"}},
           {},
           {{3, 10}}});
  sx::resources_cache cache;
  EXPECT_EQ(cached(d, {3, 10}, cache, nullptr), "<< /Mid 1 >>");
  // The node is known now; the fresh copy handed out is the one allocation.
  sx::alloc_fail_only(1);
  EXPECT_EQ(cached(d, {3, 10}, cache, nullptr), "<< /Top 1 >>");
  sx::alloc_fail_reset();
  sx::alloc_fail_only(1);
  EXPECT_EQ(text_of(sx::get_resources_inherited(d, sx::doc_find(d, 3), 10)), "<< /Top 1 >>");
  sx::alloc_fail_reset();
}

TEST(ResourcesCache, CollectedObjectsAreTheSame) {
  for (const auto &c : kTrees) {
    SCOPED_TRACE(c.name);
    sx::doc d;
    load(d, c);
    sx::copy_set plain, through;
    sx::resources_cache cache;
    ASSERT_EQ(sx::collect_objects(d, 41, plain), 1);
    ASSERT_EQ(sx::collect_objects(d, 41, through, &cache), 1);
    ASSERT_EQ(plain.count, through.count);
    for (std::int64_t k = 0; k < plain.count; k++) EXPECT_EQ(plain.list[k], through.list[k]);
  }
}

}  // namespace
