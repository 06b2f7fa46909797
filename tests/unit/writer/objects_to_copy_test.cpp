// The set of source objects the pages need: seeds, closure, order and
// output numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "writer/objects_to_copy.h"
#include "pdf_builder.h"
#include "writer/resources.h"
#include "writer_fixture.h"

namespace {

// Disarms a planned allocation failure on every way out of a test. A failed ASSERT returns from
// the test at once, and without this destructor the failure would stay armed for the tests that
// run after it.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// One object of a test document, written down before any file exists. The flags choose its route
// in make_doc: a plain object or a stream goes through the builder, a member is added to the doc
// afterwards. The data field is used only when stream is set.
struct src_obj {
  long num;
  std::string body;      // object text, or the stream's dictionary entries
  std::string data;      // stream data
  bool stream = false;
  bool member = false;   // held in an object stream
};

src_obj obj(long num, std::string body) { return {num, std::move(body), "", false, false}; }
src_obj strm(long num, std::string dict, std::string data) {
  return {num, std::move(dict), std::move(data), true, false};
}
src_obj member(long num, std::string body) { return {num, std::move(body), "", false, true}; }

// Builds the doc in two passes. Objects of the file body go into the builder first and fixture_doc
// fills d from it; members follow, because fixture_member works on the doc that fixture_doc has
// already filled.
void make_doc(sx::doc &d, const std::vector<src_obj> &objs, const std::vector<sxt::fixture_page> &pages) {
  sxt::pdf_builder b;
  for (const auto &o : objs) {
    // Passed over here and picked up by the second loop, so a member's number is never also
    // written as an object of its own.
    if (o.member) continue;
    if (o.stream)
      b.stream(o.num, o.body, o.data);
    else
      b.obj(o.num, o.body);
  }
  sxt::fixture_doc(d, b, pages);
  for (const auto &o : objs)
    if (o.member) sxt::fixture_member(d, o.num, o.body);
}

// The set's numbers in list order with single spaces between them, so that one string comparison
// checks content, order and absence of duplicates. An empty set gives an empty string.
std::string listed(const sx::copy_set &cs) {
  std::string s;
  for (std::int64_t k = 0; k < cs.count; k++) {
    if (k) s += " ";
    s += std::to_string(cs.list[k]);
  }
  return s;
}

// Runs one table case from objects to listed text. The 11 is the first output number and doesn't
// show in the result, which holds source numbers only.
std::string collect(const std::vector<src_obj> &objs, const std::vector<sxt::fixture_page> &pages) {
  sx::doc d;
  make_doc(d, objs, pages);
  sx::copy_set cs;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
  // function that returns a string.
  EXPECT_EQ(sx::collect_objects(d, 11, cs), 1);
  return listed(cs);
}

// The order of each expected list matters as much as its members. In the breadth-first case the
// seeds are 10 and 11; 10 adds 12 and 13, 11 adds 14 (its 12 is already listed), and only then
// does 12 add 15. A depth-first walk would put 15 right after 12. In the object-stream case 14
// comes before 13 for the same reason: 11 is read before 12.
TEST(ObjectsToCopy, Cases) {
  struct Case {
    std::vector<src_obj> objs;
    std::vector<sxt::fixture_page> pages;
    const char *list;
    const char *note;
  } cases[] = {
      {{obj(3, "<< /Type /Page >>")}, {{3, -1}}, "", "no resources"},
      {{obj(3, "<< /Type /Page /Resources << /Font << /F1 10 0 R >> >> >>"),
        obj(4, "<< /Type /Page /Resources << /Font << /F0 11 0 R /F1 10 0 R >> >> >>"),
        obj(10, "<< /Type /Font >>"), obj(11, "<< /Type /Font >>")},
       {{3, -1}, {4, -1}}, "10 11", "a shared font is listed once, where it first appears"},
      {{obj(2, "<< /Type /Pages /Resources << /Font << /F1 10 0 R >> >> >>"),
        obj(3, "<< /Type /Page >>"), obj(10, "<< /Type /Font >>")},
       {{3, 2}}, "10", "inherited resources seed too"},
      {{obj(3, "<< /Type /Page /Resources << /Font << /F1 10 0 R >> >> >>"),
        obj(10, "<< /Type /Font /FontDescriptor 12 0 R >>"),
        obj(12, "<< /Type /FontDescriptor /FontFile2 13 0 R >>"),
        strm(13, "/Length1 6", "99 0 R")},
       {{3, -1}}, "10 12 13", "the font file's data is never scanned"},
      {{obj(3, "<< /Type /Page /Resources << /A 10 0 R /B 11 0 R >> >>"),
        obj(10, "<< /C 12 0 R /D 13 0 R >>"), obj(11, "<< /E 14 0 R /C 12 0 R >>"),
        obj(12, "<< /F 15 0 R >>")},
       {{3, -1}}, "10 11 12 13 14 15", "breadth first: the seeds, then what they name, and so on"},
      {{obj(3, "<< /Type /Page /Resources << /A 10 0 R >> >>"), obj(10, "<< /Next 11 0 R >>"),
        obj(11, "<< /Back 10 0 R /Self 11 0 R /Page 3 0 R >>")},
       {{3, -1}}, "10 11 3", "cycles end; whatever is named comes along"},
      {{obj(3, "<< /Type /Page /Resources << /Font << /F1 12 10 R >> /X 0 0 R >> >>"),
        obj(12, "<< >>")},
       {{3, -1}}, "12 0", "any generation; a number without an object stays listed"},
      {{obj(3, "<< /Type /Page /Resources << /X 500 0 R >> >>")}, {{3, -1}}, "500",
       "a number beyond the highest object"},
      {{obj(3, "<< /Type /Page /Resources << /Font << /F1 10 0 R >> /N (11 0 R) /H <12> "
               "% 13 0 R\n/F14 /G15 >> >>"),
        obj(10, "<< >>")},
       {{3, -1}}, "10", "names, strings and comments hold no references"},
      {{obj(3, "<< /Type /Page /Resources << /A 10 0 R >> >>"), obj(10, "[11 0 R 12 0 R]"),
        member(11, "<< /Z 14 0 R >>"), obj(12, "13 0 R"), obj(13, "42"), member(14, "(15 0 R)")},
       {{3, -1}}, "10 11 12 14 13", "arrays, bare references and object-stream members"},
      {{obj(3, "<< /Type /Page /Resources << /A 10 0 R >> >>"),
        obj(10, "<< /S (unclosed 11 0 R >>")},
       {{3, -1}}, "10", "an open string hides the rest of the object"},
      {{obj(3, "<< /Type /Page /Resources << /A 10 0 R >> >>")}, {{3, -1}, {77, -1}}, "10",
       "a page without an object contributes nothing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(collect(c.objs, c.pages), c.list);
  }
}

// Output numbers run on from the given start in list order, not in order of source number: 10
// becomes 31, 900 becomes 32 and 5 becomes 33. Number 900 has no object and still takes its place
// in the run.
TEST(ObjectsToCopy, OutputNumbersFollowTheSheets) {
  sx::doc d;
  make_doc(d,
           {obj(3, "<< /Type /Page /Resources << /A 10 0 R /B 900 0 R /C 5 0 R >> >>"),
            obj(10, "<< >>"), obj(5, "<< >>")},
           {{3, -1}});
  sx::copy_set cs;
  ASSERT_EQ(sx::collect_objects(d, 31, cs), 1);
  ASSERT_EQ(listed(cs), "10 900 5");
  sx::renum_table t = cs.table();
  EXPECT_EQ(t.count, 3);
  for (std::int64_t k = 0; k < 3; k++) {
    EXPECT_EQ(cs.new_nums[k], 31 + k);
    EXPECT_EQ(sx::renum_lookup(t, cs.list[k]), 31 + k);
  }
  // A lookup of 0 means the number was not collected. The page itself, 3, is named by no resource,
  // and 901 lies just beyond a listed number.
  EXPECT_EQ(sx::renum_lookup(t, 3), 0);
  EXPECT_EQ(sx::renum_lookup(t, 901), 0);
}

TEST(ObjectsToCopy, ManyNumbersBeyondTheIndex) {
  // References to objects that do not exist, far past the highest number:
  // every one listed once and found again through the table.
  std::string res = "<< /A [";
  // Writes 3000 references to 1500 numbers, each twice: i = 0 and i = 1500 both give 1000, and the
  // last number is 1000 + 7 * 1499 = 11493. The step of 7 leaves gaps, so 1001 + 7 * k is never
  // named and must look up as 0.
  for (int i = 0; i < 3000; i++) res += std::to_string(1000 + 7 * (i % 1500)) + " 0 R ";
  res += "] >>";
  sx::doc d;
  make_doc(d, {obj(3, "<< /Type /Page /Resources " + res + " >>")}, {{3, -1}});
  sx::copy_set cs;
  ASSERT_EQ(sx::collect_objects(d, 11, cs), 1);
  ASSERT_EQ(cs.count, 1500);
  sx::renum_table t = cs.table();
  for (std::int64_t k = 0; k < cs.count; k++) {
    EXPECT_EQ(cs.list[k], 1000 + 7 * k);
    EXPECT_EQ(sx::renum_lookup(t, 1000 + 7 * k), 11 + k);
    EXPECT_EQ(sx::renum_lookup(t, 1001 + 7 * k), 0);
  }
}

// Every reference left in a renumbered text names one of the copies.
void expect_all_renumbered(const std::string &text, const sx::copy_set &cs) {
  // The bounds below are fixed to a first output number of 11, so cs must come from
  // collect_objects called with 11. With three copies the accepted numbers are 11, 12 and 13.
  sx::renum_table t = cs.table();
  std::int64_t n = 0;
  sx::mem_ptr<char> r(sx::remap_res_n(text.data(), static_cast<std::int64_t>(text.size()), t, &n));
  ASSERT_TRUE(r);
  std::int64_t pos = 0;
  sx::ref_span ref;
  const auto *u = reinterpret_cast<const std::uint8_t *>(r.get());
  while (sx::ref_scan_next(u, n, &pos, &ref)) {
    EXPECT_GE(ref.num, 11) << r.get();
    EXPECT_LT(ref.num, 11 + cs.count) << r.get();
  }
}

// Form 20 + level names the next form and font 40 + level, which names widths 60 + level, so each
// round of the walk mixes three levels: 20, then 21 40, then 22 41 60. All ten width arrays name
// object 1, yet it is listed once, after 61, where the first array is read.
TEST(ObjectsToCopy, TenLevelsOfNestedFormsAreCopiedWhole) {
  std::vector<src_obj> objs = {obj(3, "<< /Type /Page /Resources << /XObject << /X 20 0 R >> >> >>")};
  for (int level = 0; level < 10; level++) {
    int num = 20 + level;
    objs.push_back(strm(num,
                        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X " +
                            std::to_string(num + 1) + " 0 R >> /Font << /F" + std::to_string(level) +
                            " " + std::to_string(40 + level) + " 0 R >> >>",
                        "/X Do /F1 2 Tf"));
    objs.push_back(obj(40 + level, "<< /Type /Font /Widths " + std::to_string(60 + level) + " 0 R >>"));
    objs.push_back(obj(60 + level, "[500 500 1 0 R]"));
  }
  // The last form has no resources, which ends the chain that level 9 continues with its reference
  // to 30.
  objs.push_back(strm(30, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m"));
  sx::doc d;
  make_doc(d, objs, {{3, -1}});
  sx::copy_set cs;
  ASSERT_EQ(sx::collect_objects(d, 11, cs), 1);
  EXPECT_EQ(listed(cs),
            "20 21 40 22 41 60 23 42 61 1 24 43 62 25 44 63 26 45 64 27 46 65 28 47 66 29 48 67 30 49 "
            "68 69");
  for (std::int64_t k = 0; k < cs.count; k++) {
    const sx::obj_entry *e = sx::doc_find(d, cs.list[k]);
    // Listed numbers may have no object behind them or no dictionary to read, and these have no
    // text to renumber.
    if (!e || e->dict_pos < 0) continue;
    // For a stream the text stops where the stream starts, so its data stays out of the check;
    // other objects run up to endobj.
    std::int64_t end = e->stream_pos > 0 ? e->stream_pos : e->endobj_pos;
    expect_all_renumbered(std::string(reinterpret_cast<const char *>(d.data) + e->dict_pos,
                                      static_cast<std::size_t>(end - e->dict_pos)),
                          cs);
  }
}

TEST(ObjectsToCopy, RenumberedResourcesPointOnlyAtCopies) {
  // Texts that trip a digit-by-digit scan: digits in names, strings and
  // comments, references split across lines, long generations.
  const char *res =
      "<< /Font << /F1 10 0 R /F2 11\n0 R /F12 12 15 R >> /ExtGState << /GS1 13 0 R >> "
      "/P (14 0 R) % 15 0 R\n/Q <16> >>";
  sx::doc d;
  make_doc(d,
           {obj(3, std::string("<< /Type /Page /Resources ") + res + " >>"), obj(10, "<< /D 11 0 R >>"),
            obj(11, "<< /T (1 0 R) /U 12 0 R >>"), obj(12, "<< /V 3 0 R >>"),
            obj(13, "<< /W 2 R /X 1.5 0 R >>")},
           {{3, -1}});
  sx::copy_set cs;
  ASSERT_EQ(sx::collect_objects(d, 11, cs), 1);
  // The seeds are 10 to 13, and 3 comes from object 12. The closing 2 and 0 come from object 13,
  // where the number directly before each R is taken although no full reference stands there. The
  // 1 in object 11 sits in a string and is left out.
  EXPECT_EQ(listed(cs), "10 11 12 13 3 2 0");
  expect_all_renumbered(res, cs);
  for (long n : {10, 11, 12, 13}) {
    const sx::obj_entry *e = sx::doc_find(d, n);
    expect_all_renumbered(std::string(reinterpret_cast<const char *>(d.data) + e->dict_pos,
                                      static_cast<std::size_t>(e->endobj_pos - e->dict_pos)),
                          cs);
  }
}

TEST(ObjectsToCopy, EarlierContentsAreReplaced) {
  sx::doc d;
  make_doc(d, {obj(3, "<< /Type /Page /Resources << /A 10 0 R >> >>")}, {{3, -1}});
  sx::copy_set cs;
  ASSERT_EQ(sx::collect_objects(d, 11, cs), 1);
  // The same set is filled again without being cleared by the caller. Appending would list "10 10"
  // and leave 11 as the first output number.
  ASSERT_EQ(sx::collect_objects(d, 21, cs), 1);
  EXPECT_EQ(listed(cs), "10");
  EXPECT_EQ(cs.new_nums[0], 21);
}

// Fails each allocation of one collection in turn and checks that the set is left empty with the
// right error. The number of passes comes from a clean run, so it follows the code when its
// allocations change.
TEST(ObjectsToCopy, OutOfMemoryAtEveryAllocation) {
  AllocGuard g;
  std::vector<src_obj> objs = {obj(2, "<< /Type /Pages /Resources << /A 10 0 R /Far 900 0 R >> >>"),
                               obj(3, "<< /Type /Page /Resources << /B 11 0 R >> >>"),
                               obj(4, "<< /Type /Page >>")};
  // A long chain, in which object i names i + 1 and 5000 + i, makes the set large; the numbers
  // from 5010 up have no objects.
  for (int i = 10; i < 200; i++)
    objs.push_back(obj(i, "<< /N " + std::to_string(i + 1) + " 0 R /M " + std::to_string(5000 + i) +
                              " 0 R >>"));
  sx::doc d;
  make_doc(d, objs, {{3, 2}, {4, 2}});
  sx::copy_set ref;
  sx::alloc_fail_reset();
  ASSERT_EQ(sx::collect_objects(d, 11, ref), 1);
  std::int64_t allocs = sx::alloc_count();
  ASSERT_GT(allocs, 3);
  const std::string want = listed(ref);
  // One pass more than the clean run's count: at allocs + 1 no allocation is left to fail, so that
  // pass alone must succeed and give the same list.
  for (std::int64_t k = 1; k <= allocs + 1; k++) {
    SCOPED_TRACE(k);
    sx::copy_set cs;
    // Clears the message of the previous pass, which would otherwise satisfy the check for "out of
    // memory" by itself.
    sx::clear_error();
    sx::alloc_fail_after(k);
    int ok = sx::collect_objects(d, 11, cs);
    // Disarmed before the checks, so that they don't run under the planned failure.
    sx::alloc_fail_reset();
    if (ok) {
      EXPECT_EQ(k, allocs + 1);
      EXPECT_EQ(listed(cs), want);
    } else {
      EXPECT_STREQ(sx::error_text(), "out of memory");
      EXPECT_EQ(cs.count, 0);
      EXPECT_EQ(cs.list, nullptr);
      EXPECT_EQ(cs.map, nullptr);
      EXPECT_EQ(cs.far_keys, nullptr);
    }
  }
}

}  // namespace
