// A page's effective /Resources, the recognition of references and their
// renumbering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "pdf_builder.h"
#include "writer/resources.h"
#include "writer_fixture.h"

namespace {

// Puts allocation back to normal when a test ends, including when an ASSERT leaves it early;
// otherwise the injected failure would carry over into the tests that run afterwards. Tests
// declare it first, so it is destroyed last, after the documents and results they hold.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

struct text_obj {
  long num;
  std::string body;
};

// Resources of page `page` (parent `parent`) in a document of the given
// objects; "(null)" when there are none.
std::string resources_of(const std::vector<text_obj> &objs, long page, long parent,
                         const std::vector<text_obj> &members = {}) {
  // Ordinary objects have to be in the builder before fixture_doc reads it. Members are added to
  // the finished document instead, so they can supply object numbers the builder never had.
  sxt::pdf_builder b;
  for (const auto &o : objs) b.obj(o.num, o.body);
  sx::doc d;
  sxt::fixture_doc(d, b, {{page, parent}});
  for (const auto &m : members) sxt::fixture_member(d, m.num, m.body);
  // The caller owns the returned text, so it goes into a mem_ptr at once. A null result becomes
  // "(null)", which no dictionary text can equal, so one string comparison covers both outcomes.
  sx::mem_ptr<char> r(sx::get_resources_inherited(d, sx::doc_find(d, page), parent));
  return r ? std::string(r.get()) : std::string("(null)");
}

// The result is compared as exact text, so it must be the dictionary as written, from its opening
// to its matching closing brackets, with inner comments and spacing kept. Several rows give the
// parent a different dictionary from the page, so the answer also shows which level it was taken
// from.
TEST(ResourcesInherited, Cases) {
  struct Case {
    std::vector<text_obj> objs;
    long page, parent;
    const char *expected;
    const char *note;
  } cases[] = {
      {{{3, "<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> >>"}},
       3, -1, "<< /Font << /F1 5 0 R >> >>", "own direct dictionary, nested ones included"},
      {{{2, "<< /Type /Pages /Resources 9 0 R /Kids [3 0 R] >>"},
        {3, "<< /Type /Page >>"},
        {9, "<< /ProcSet [/PDF] >>"}},
       3, 2, "<< /ProcSet [/PDF] >>", "inherited through a reference"},
      {{{3, "<< /Type /Page >>"}}, 3, -1, "(null)", "no parent, no resources"},
      {{{3, "<< /Type /Page /Resources << /X (a>>b\\)c) >> >>"}},
       3, -1, "<< /X (a>>b\\)c) >>", "brackets and an escaped parenthesis in a string"},
      {{{3, "<< /Type /Page /Resources << /X (a)>> >>"}},
       3, -1, "<< /X (a)>>", "a string right before the closing brackets"},
      {{{3, "<< /Type /Page /Resources << /ID <ab>>> >>"}},
       3, -1, "<< /ID <ab>>>", "a hexadecimal string right before the closing brackets"},
      {{{3, "<< /Type /Page /Resources << /A 1 % not >> the end\n>> >>"}},
       3, -1, "<< /A 1 % not >> the end\n>>", "brackets in a comment"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"},
        {3, "<< /Type /Page /AA << /Resources << /Nested 1 >> >> >>"}},
       3, 2, "<< /P 1 >>", "a nested dictionary's /Resources is not the page's"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"},
        {3, "<< /Type /Page /Resources null >>"}},
       3, 2, "<< /P 1 >>", "an unusable value counts as absent"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"},
        {3, "<< /Type /Page /Resources 77 0 R >>"}},
       3, 2, "<< /P 1 >>", "a reference to a missing object counts as absent"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"},
        {3, "<< /Type /Page /Resources 8 0 R >>"},
        {8, "[1 2 3]"}},
       3, 2, "<< /P 1 >>", "a reference to an object without a dictionary"},
      {{{2, "<< /Type /Pages /Resources << /Two 1 >> >>"},
        {3, "<< /Type /Page /Parent 4 0 R >>"},
        {4, "<< /Type /Pages /Resources << /Four 1 >> >>"}},
       3, 2, "<< /Two 1 >>", "the page's own /Parent is never read"},
      {{{2, "<< /Type /Pages /X << /Parent 7 0 R >> /Parent 8 0 R >>"},
        {3, "<< /Type /Page >>"},
        {7, "<< /Type /Pages /Resources << /Seven 1 >> >>"},
        {8, "<< /Type /Pages /Resources << /Eight 1 >> >>"}},
       3, 2, "<< /Eight 1 >>", "a node's /Parent is its own top-level key"},
      {{{2, "<< /Type /Pages /Parent 0 0 R >>"}, {3, "<< /Type /Page >>"}},
       3, 2, "(null)", "a parent number below 1 ends the walk"},
      {{{3, "<< /Type /Page >>"}}, 3, 9, "(null)", "a missing parent ends the walk"},
      {{{3, "<< /Type /Page /Resources 8 0 R >>"}, {8, "9 0 R"}, {9, "<< /Font << /F1 5 0 R >> >>"}},
       3, -1, "<< /Font << /F1 5 0 R >> >>", "a reference to a reference is followed"},
      {{{3, "<< /Type /Page /Resources % the fonts\n << /A 1 >> >>"}},
       3, -1, "<< /A 1 >>", "a comment before the value"},
      {{{3, "<< /Type /Page /Resources 8 0 R >>"}, {8, "8 0 R"}}, 3, -1, "(null)",
       "a reference cycle counts as absent"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"}, {3, "<< /Type /Page /Resources << /A ] >> >>"}},
       3, 2, "<< /A ] >>", "a stray bracket does not end the dictionary"},
      {{{2, "<< /Type /Pages /Resources << /P 1 >> >>"}, {3, "<< /Type /Page /Resources << /A << /B 1 >>"}},
       3, 2, "<< /P 1 >>", "an unclosed dictionary is unusable"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    // A parent of -1 stands for a page without one, so those rows can only be answered from the
    // page itself.
    EXPECT_EQ(resources_of(c.objs, c.page, c.parent), c.expected);
  }
}

TEST(ResourcesInherited, MemberObjects) {
  // Resources held by a member of an object stream, with and without a
  // header or comment before the dictionary.
  struct Case {
    std::string member;
    const char *expected;
  } cases[] = {
      {"<< /Font << /F1 5 0 R >> >>", "<< /Font << /F1 5 0 R >> >>"},
      {"  % c\n<< /A 1 >>", "<< /A 1 >>"},
      {"9 0 obj\n<< /B 2 >>", "<< /B 2 >>"},
      {"9 obj << /B 3 >>", "<< /B 3 >>"},
      {"% no line end", "(null)"},
      {"9 0 objx << /B 2 >>", "(null)"},
  };
  // Page 3 refers to object 9, which exists only as a member, so every row goes through the
  // member's text. The object header is optional and may lack its generation, but its keyword must
  // end there: "9 obj" is skipped, while "9 0 objx" makes the member unusable. A comment with no
  // line end swallows the rest, leaving no dictionary.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(resources_of({{3, "<< /Type /Page /Resources 9 0 R >>"}}, 3, -1, {{9, c.member}}),
              c.expected);
  }
  // A page that is itself a member.
  sxt::pdf_builder b;
  sx::doc d;
  // The builder is empty here: page 3 is only listed, and its text arrives with the next call. The
  // lookup of object 3 therefore has to come after the member is added.
  sxt::fixture_doc(d, b, {{3, -1}});
  sxt::fixture_member(d, 3, "<< /Type /Page /Resources << /M 1 >> >>");
  sx::mem_ptr<char> r(sx::get_resources_inherited(d, sx::doc_find(d, 3), -1));
  ASSERT_TRUE(r);
  EXPECT_STREQ(r.get(), "<< /M 1 >>");
}

// The limit counts the page as well as the nodes above it. With 31 nodes, numbered 100 to 130, the
// top one is the 32nd dictionary and is still read; with 32 nodes, the top one, 131, would be the
// 33rd and the result is null.
TEST(ResourcesInherited, AtMost32Dictionaries) {
  // The page, then parents 100, 101, ...; only the topmost has resources.
  for (int above : {30, 31, 32, 40}) {
    SCOPED_TRACE(above);
    sxt::pdf_builder b;
    b.obj(3, "<< /Type /Page >>");
    for (int i = 0; i < above; i++) {
      std::string body = "<< /Type /Pages";
      // Node 100+i names 101+i as its parent, except the last one, which ends the chain and
      // carries the only resources. A non-null result therefore proves that the walk reached the
      // top.
      if (i + 1 < above) body += " /Parent " + std::to_string(101 + i) + " 0 R";
      if (i + 1 == above) body += " /Resources << /Top 1 >>";
      b.obj(100 + i, body + " >>");
    }
    sx::doc d;
    sxt::fixture_doc(d, b, {{3, 100}});
    sx::mem_ptr<char> r(sx::get_resources_inherited(d, sx::doc_find(d, 3), 100));
    if (above + 1 <= 32) {
      ASSERT_TRUE(r);
      EXPECT_STREQ(r.get(), "<< /Top 1 >>");
    } else {
      EXPECT_FALSE(r);
    }
  }
}

// Nodes 2 and 4 name each other as parent and neither has resources, so the walk must end by
// itself and return null rather than circle. A null page also gives null, even with a valid parent
// number.
TEST(ResourcesInherited, NullPageAndParentCycle) {
  sxt::pdf_builder b;
  b.obj(2, "<< /Type /Pages /Parent 4 0 R >>");
  b.obj(3, "<< /Type /Page >>");
  b.obj(4, "<< /Type /Pages /Parent 2 0 R >>");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, 2}});
  EXPECT_EQ(sx::get_resources_inherited(d, nullptr, 2), nullptr);
  EXPECT_EQ(sx::get_resources_inherited(d, sx::doc_find(d, 3), 2), nullptr);
}

TEST(ResourcesInherited, OutOfMemoryIsToldApartWhenAsked) {
  AllocGuard g;
  sxt::pdf_builder b;
  b.obj(3, "<< /Type /Page /Resources << /A 1 >> >>");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  const sx::obj_entry *page = sx::doc_find(d, 3);
  // Starts out true so that the check after the successful call proves the flag is cleared, not
  // merely left untouched.
  bool oom = true;
  sx::mem_ptr<char> ok(sx::get_resources_inherited(d, page, -1, &oom));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(oom);
  // There is no reset between the next two calls, so both run under the shortage. The first
  // reports it through the flag; the second passes no flag and gets a bare null, which looks the
  // same as having no resources.
  sx::alloc_fail_after(1);
  EXPECT_EQ(sx::get_resources_inherited(d, page, -1, &oom), nullptr);
  EXPECT_TRUE(oom);
  EXPECT_EQ(sx::get_resources_inherited(d, page, -1), nullptr);
}

// ---- reference recognition ------------------------------------------------

std::string refs_in(const std::string &text) {
  std::string out;
  std::int64_t pos = 0;
  sx::ref_span r;
  const auto *t = reinterpret_cast<const std::uint8_t *>(text.data());
  auto len = static_cast<std::int64_t>(text.size());
  while (sx::ref_scan_next(t, len, &pos, &r)) {
    if (!out.empty()) out += ",";
    out += std::to_string(r.num) + "@" + std::to_string(r.start) + "-" + std::to_string(r.end);
  }
  // Once nothing more is found, the position must stand at the end of the text, even when an
  // unclosed string swallowed the remainder.
  EXPECT_EQ(pos, len);
  return out;
}

TEST(RefScan, Cases) {
  struct Case {
    const char *text;
    // The end is one past the R: "12 0R" has five characters and gives 0-5. A number too large for
    // 64 bits is held at the maximum, 9223372036854775807, instead of wrapping round to the number
    // of some other object.
    const char *refs;  // number@start-end, in order
    const char *note;
  } cases[] = {
      // The collection's examples.
      {"12 0 R", "12@0-6", ""},
      {"12 0R", "12@0-5", ""},
      {"12R", "12@0-3", ""},
      {"12 R", "12@0-4", ""},
      {"12 10 R", "12@0-7", "a generation of any length (the collection alone took 10)"},
      {"5 0 0 R", "0@2-7", "the first candidate fails, the second is a reference"},
      {"7 0 RG", "", "R followed by a letter"},
      {"7 0 R/Next", "7@0-5", ""},
      // The renumbering's examples.
      {"/F1 5 0 R", "5@4-9", ""},
      {"[5 0 R 6 0 R]", "5@1-6,6@7-12", ""},
      {"5 0\nR", "5@0-5", "any PDF white space (the renumbering alone took spaces only)"},
      {"5\t0\r\nR", "5@0-6", ""},
      {"5 R", "5@0-3", ""},
      {"", "", ""},
      // Digits that are not numbers.
      {"/F1 2 R", "2@4-7", "the name keeps its digit; 2 R is a reference"},
      {"/F12 0 R", "0@5-8", "/F12 is one name"},
      {"/A#201 R", "", "an escaped name is one name"},
      {"(5 0 R) 6 0 R", "6@8-13", "literal string"},
      {"(a\\) 5 0 R) 6 0 R", "6@12-17", "escaped parenthesis"},
      {"(a (5 0 R) b) 6 0 R", "6@14-19", "nested parentheses"},
      {"<05 0 52> 6 0 R", "6@10-15", "hexadecimal string"},
      {"<<5 0 R>>", "5@2-7", "a dictionary is no string"},
      {"% 5 0 R\n6 0 R", "6@8-13", "comment"},
      {"% 5 0 R\r6 0 R", "6@8-13", "comment ended by CR"},
      {"1.5 R", "", "a real number is no object number"},
      {"-5 R", "", "nor a negative one"},
      {"x5 R", "", "nor digits inside a keyword"},
      {"1.5 0 R", "0@4-7", "not 5 or 1: the 0 R behind them is a reference"},
      {"5 0.5 R", "", "nor is a real number a generation"},
      {"[1 2 3 R]", "2@3-8", ""},
      {"99999999999999999999999 0 R", "9223372036854775807@0-27", "saturates"},
      {"(unclosed 5 0 R", "", "an open string runs to the end"},
      {"<unclosed 5 0 R", "", "an open hexadecimal string too"},
      {"12 0 R_", "12@0-6", "only letters and digits stop an R"},
  };
  for (const auto &c : cases) {
    // The text goes into the trace along with the note because many rows have an empty note.
    SCOPED_TRACE(std::string(c.text) + " " + c.note);
    EXPECT_EQ(refs_in(c.text), c.refs);
  }
}

// ---- renumbering ----------------------------------------------------------

std::string remap(const std::string &text, const sx::renum_table &t) {
  // Starts at -1, so a call that never stored a length fails the comparison with strlen below.
  // That comparison also fixes the meaning of the length: it leaves out the terminating zero.
  std::int64_t n = -1;
  sx::mem_ptr<char> r(sx::remap_res_n(text.data(), static_cast<std::int64_t>(text.size()), t, &n));
  EXPECT_TRUE(r);
  if (!r) return "(null)";
  EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(r.get()));
  return std::string(r.get(), static_cast<std::size_t>(n));
}

// The table maps 5 to 12, 1 to 7 and 0 to 3. The entries for 40 and 41 have new numbers of zero
// and below, which means the reference stays as it is, just like 6, which is not listed. A
// replaced reference is written out in full with generation 0, so "5R" and "5 10 R" both become
// "12 0 R".
TEST(Remap, Cases) {
  const std::int64_t olds[] = {5, 1, 0, 40, 41};
  const std::int64_t news[] = {12, 7, 3, 0, -2};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 5;
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"/F1 5 0 R", "/F1 12 0 R"},
      {"[5 0 R 6 0 R]", "[12 0 R 6 0 R]"},
      {"5 0 RG", "5 0 RG"},
      {"5 0\nR", "12 0 R"},
      {"5 R", "12 0 R"},
      {"5R", "12 0 R"},
      {"5 0R", "12 0 R"},
      {"5 10 R", "12 0 R"},
      {"", ""},
      {"/F1 2 R", "/F1 2 R"},
      {"/F5 5 0 R", "/F5 12 0 R"},
      {"(5 0 R) 5 0 R", "(5 0 R) 12 0 R"},
      {"<05 0 52> % 5 0 R\n5 0 R", "<05 0 52> % 5 0 R\n12 0 R"},
      {"1.5 R -5 R x5 R", "1.5 R -5 R x5 R"},
      {"<</A 1 0 R/B 0 0 R>>", "<</A 7 0 R/B 3 0 R>>"},
      {"40 0 R 41 0 R", "40 0 R 41 0 R"},
      {"/Widths [5 5 5] /W 5 0 R", "/Widths [5 5 5] /W 12 0 R"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(remap(c.in, t), c.out);
  }
  // A table with no entries is valid input and leaves the text unchanged.
  sx::renum_table empty;
  EXPECT_EQ(remap("5 0 R", empty), "5 0 R");
}

TEST(Remap, DenseMapAndFarHash) {
  // 0..9 in the dense map, two far numbers in a four-slot hash.
  std::int64_t map[10] = {0, 0, 0, 0, 0, 1234, 0, 0, 0, 9};
  // A key of -1 marks a free slot, both for the insertion below and for the lookup, which needs a
  // free slot to know that a number is absent.
  std::int64_t keys[4] = {-1, -1, -1, -1};
  std::int64_t vals[4] = {0, 0, 0, 0};
  for (std::int64_t k : {std::int64_t{1000000}, std::int64_t{77}}) {
    // Insertion starts at the slot far_slot gives and steps forward past taken ones, wrapping with
    // the mask 3 because there are four slots. Two keys in four slots leave room, so the search
    // ends. The lookup must probe in the same order or it would miss a key that was moved along.
    std::int64_t i = sx::far_slot(k, 4);
    while (keys[i] != -1) i = (i + 1) & 3;
    keys[i] = k;
    vals[i] = k == 77 ? 21 : 22;
  }
  const std::int64_t olds[] = {5, 9, 1000000, 77};
  const std::int64_t news[] = {1234, 9, 22, 21};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 4;
  // The dense map is indexed by old number: 5 gives 1234 and 9 gives 9, while the zero at 6 means
  // not renumbered.
  t.map = map;
  t.map_len = 10;
  t.far_keys = keys;
  t.far_vals = vals;
  t.far_cap = 4;
  EXPECT_EQ(remap("5 0 R 9 0 R 6 0 R 77 0 R 1000000 0 R 78 0 R", t),
            "1234 0 R 9 0 R 6 0 R 21 0 R 22 0 R 78 0 R");
  // A negative number must give 0 instead of being used as an index into the map.
  EXPECT_EQ(sx::renum_lookup(t, -3), 0);
  // Without a hash, numbers beyond the map are not renumbered.
  t.far_cap = 0;
  // The plain lists still pair 77 with 21, yet 77 stays: once a map is set, the lists are not
  // consulted for numbers beyond it. The 5 is still found in the map.
  EXPECT_EQ(remap("77 0 R 5 R", t), "77 0 R 1234 0 R");
}

TEST(Remap, ShortReferencesGrowingLongNeverOverflow) {
  // "1R" (2 bytes) becomes "123456789012345 0 R" (19 bytes): nearly ten
  // times longer, well past any fixed multiple of the input.
  const std::int64_t olds[] = {1};
  const std::int64_t news[] = {123456789012345};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 1;
  for (int reps : {1, 7, 64, 5000}) {
    SCOPED_TRACE(reps);
    std::string in, want;
    for (int i = 0; i < reps; i++) {
      // Some separator is needed, since a digit or letter straight after the R would stop it from
      // being a reference. Alternating space and bracket tries both kinds of neighbour.
      const char *sep = i % 3 == 0 ? " " : "]";
      in += std::string("1R") + sep;
      want += std::string("123456789012345 0 R") + sep;
    }
    // At 5000 repetitions, 15000 bytes of input grow to 100000 bytes of output, so the result
    // buffer has to follow the real output size.
    EXPECT_EQ(remap(in, t), want);
  }
}

TEST(Remap, NullOnlyWhenMemoryRunsOut) {
  AllocGuard g;
  const std::int64_t olds[] = {1};
  const std::int64_t news[] = {123456789012345};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 1;
  std::string in;
  for (int i = 0; i < 200; i++) in += "1R ";
  // Taken while allocation still works, this is the reference for all the runs below: 600 bytes
  // in, 4000 bytes out.
  std::string want = remap(in, t);
  // Each k moves the failure to a later allocation, so the shortage strikes at different stages of
  // building the result.
  for (std::int64_t k = 1; k < 40; k++) {
    SCOPED_TRACE(k);
    sx::alloc_fail_after(k);
    std::int64_t n = -1;
    char *r = sx::remap_res_n(in.data(), static_cast<std::int64_t>(in.size()), t, &n);
    // Reset before anything is checked, so that only the call under test meets the failure.
    sx::alloc_fail_reset();
    // Null is an accepted outcome here, but a non-null result must be complete: text cut short by
    // a failed allocation would not match.
    if (r) {
      EXPECT_EQ(std::string(r, static_cast<std::size_t>(n)), want);
      sx::mem_free(r);
    }
  }
}

}  // namespace
