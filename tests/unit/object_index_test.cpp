// Consolidation of the candidate list into the object index, and the
// constant-time lookup built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "alloc.h"
#include "bounds.h"
#include "doc.h"
#include "object_index.h"
#include "pdf_builder.h"
#include "reader_fixture.h"

namespace {

using sx::obj_entry;

// A candidate whose object stands in the file itself. The header position is also what tells two
// direct entries of one number apart in the checks below, so cases that repeat a number give each
// entry its own.
obj_entry direct(std::int64_t num, std::int64_t hdr) {
  obj_entry e;
  e.num = num;
  e.hdr_pos = hdr;
  return e;
}

// A candidate that came out of an object stream. It has no header in the file, hence -1, and it
// borrows the text instead of copying it, so callers pass string literals, which outlive the
// document.
obj_entry member(std::int64_t num, const char *text) {
  obj_entry e;
  e.num = num;
  e.hdr_pos = -1;
  e.in_objstm = 1;
  e.text = reinterpret_cast<const std::uint8_t *>(text);
  e.text_len = static_cast<std::int64_t>(std::strlen(text));
  return e;
}

// The body text of an index entry read from the file.
std::string body_of(const sx::doc &d, std::int64_t num) {
  const obj_entry *e = sx::doc_find(d, num);
  if (!e) return "<none>";
  if (e->in_objstm) return std::string(reinterpret_cast<const char *>(e->text), static_cast<std::size_t>(e->text_len));
  std::string s(reinterpret_cast<const char *>(d.data), static_cast<std::size_t>(d.len));
  // The 4 steps over obj and the line break behind it, and the body stops at the line break before
  // endobj, so an object 5 written on three lines as header, (old) and endobj gives (old).
  std::size_t b = s.find("obj", static_cast<std::size_t>(e->hdr_pos)) + 4;
  return s.substr(b, s.find("\nendobj", b) - b);
}

TEST(ObjectIndex, IncrementalUpdateNewestDefinitionWins) {
  sxt::pdf_builder b;
  b.obj(5, "(old)").obj(6, "(six)");
  b.xref(sxt::with_root(1));
  b.obj(5, "(new)");
  b.xref(sxt::with_root(1));
  sx::doc d;
  sxt::index_bytes(d, b.bytes());
  EXPECT_EQ(d.objs.count, 2);
  EXPECT_EQ(body_of(d, 5), "(new)");
  EXPECT_EQ(body_of(d, 6), "(six)");
  EXPECT_EQ(d.max_num, 6);
}

TEST(ObjectIndex, Precedence) {
  struct Case {
    std::vector<obj_entry> list;
    std::int64_t num;
    int want;  // index into list of the entry that must be found, -1 none
    const char *note;
  };
  const Case kCases[] = {
      {{direct(7, 0), member(7, "m")}, 7, 0, "direct beats a newer member"},
      {{member(7, "m"), direct(7, 10)}, 7, 1, "direct beats an older member"},
      {{member(9, "a"), member(9, "b")}, 9, 1, "the later member wins"},
      {{direct(3, 0), direct(3, 10), direct(3, 20)}, 3, 2, "the last direct definition wins"},
      {{direct(sx::kMaxObjectNumber + 1, 0)}, sx::kMaxObjectNumber + 1, -1, "numbers above the limit are left out"},
      {{direct(sx::kMaxObjectNumber, 0)}, sx::kMaxObjectNumber, 0, "the highest number is kept"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    // The document is a single byte, so header positions such as 10 and 20 point at nothing; in
    // these cases they serve as labels, and the outcome rests on number, kind and order in the
    // list.
    sxt::set_bytes(d, "x");
    for (const auto &e : c.list) sx::objvec_push(d.objs, e);
    sx::objindex_consolidate(d);
    const obj_entry *got = sx::doc_find(d, c.num);
    if (c.want < 0) {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(d.objs.count, 0);
      EXPECT_EQ(d.max_num, 0);
    } else {
      ASSERT_NE(got, nullptr);
      // Position and text pointer together identify the entry: direct ones differ in hdr_pos,
      // while members share -1 and differ in the pointer. The text is compared by address, not by
      // content, so the very entry of the list must have survived.
      const obj_entry &w = c.list[static_cast<std::size_t>(c.want)];
      EXPECT_EQ(got->hdr_pos, w.hdr_pos);
      EXPECT_EQ(got->text, w.text);
      EXPECT_EQ(d.objs.count, 1);
      EXPECT_EQ(d.max_num, c.num);
    }
  }
}

TEST(ObjectIndex, ObjectStreamsThemselvesAreLeftOut) {
  std::string s = "4 0 obj << /Type /ObjStm /N 1 /First 4 /Length 8 >>\nstream\n9 0 (x)\nendstream\nendobj\n";
  sx::doc d;
  sxt::set_bytes(d, s);
  obj_entry c;
  c.num = 4;
  c.hdr_pos = 0;
  // The header "4 0 obj " is 8 bytes long, so the dictionary starts at 8. Below, 7 steps over the
  // word stream and its line break, and the 8 data bytes are "9 0 (x)" with the line break after
  // it, as /Length says.
  c.dict_pos = 8;
  c.has_stream = 1;
  c.stream_pos = static_cast<std::int64_t>(s.find("stream"));
  c.data_start = c.stream_pos + 7;
  c.data_end = c.data_start + 8;
  c.endobj_pos = static_cast<std::int64_t>(s.find("endobj"));
  sx::objvec_push(d.objs, c);
  sx::objvec_push(d.objs, member(9, "(x)"));
  sx::objindex_consolidate(d);
  EXPECT_EQ(sx::doc_find(d, 4), nullptr);
  ASSERT_NE(sx::doc_find(d, 9), nullptr);
  EXPECT_EQ(d.objs.count, 1);
  EXPECT_EQ(d.max_num, 9);

  // Only containers: nothing is left.
  sx::doc e;
  sxt::set_bytes(e, s);
  sx::objvec_push(e.objs, c);
  sx::objindex_consolidate(e);
  EXPECT_EQ(e.objs.count, 0);
}

TEST(ObjectIndex, RemovalOrderCanLetTheOlderDefinitionWin) {
  // The scan removes object 2 (inside object 1's stream data) by moving the
  // last candidate, the newer object 5, in front of the older one.
  std::string s =
      "1 0 obj <<>>stream\n2 0 obj 1 endobj\nendstream endobj\n"
      "5 0 obj\n(old)\nendobj\n5 0 obj\n(new)\nendobj\n";
  // The candidates are 1, 2, old 5, new 5. Taking out 2 moves the last one into its place and
  // leaves 1, new 5, old 5; the rule that the last direct definition wins then picks the old one.
  sx::doc d;
  sxt::index_bytes(d, s);
  EXPECT_EQ(body_of(d, 5), "(old)");
}

TEST(ObjectIndex, WithoutMapsDuplicatesStayAndTheFirstIsFound) {
  std::string s = "4 0 obj << /Type /ObjStm >>\nstream\nx\nendstream\nendobj\n";
  obj_entry c;
  // The entry is filed under 8 although its header text says 4, so that it competes with member 8
  // of the list and not with the two members numbered 4.
  c.num = 8;
  c.hdr_pos = 0;
  c.dict_pos = 8;
  c.has_stream = 1;
  c.stream_pos = static_cast<std::int64_t>(s.find("stream"));
  c.data_start = c.stream_pos + 7;
  c.data_end = c.data_start + 1;
  c.endobj_pos = static_cast<std::int64_t>(s.find("endobj"));
  sx::doc d;
  sxt::set_bytes(d, s);
  for (auto x : {direct(3, 0), direct(3, 10), member(3, "m"), member(4, "a"), member(4, "b"), c, member(8, "in"),
                 direct(sx::kMaxObjectNumber + 1, 20)})
    sx::objvec_push(d.objs, x);
  // Of the eight candidates, member 3 falls to the direct entries of its number, the container and
  // member 8 go, and the number above the limit goes too. That leaves 3, 3, 4, 4 and a highest
  // number of 4.
  sx::objindex_consolidate_unmapped(d);
  // 3 twice (direct), 4 twice (members without a direct rival); the
  // container is left out but still shadows its number's member.
  ASSERT_EQ(d.objs.count, 4);
  EXPECT_EQ(sx::doc_find(d, 3)->hdr_pos, 0);
  EXPECT_EQ(sx::doc_find(d, 4)->text[0], 'a');
  EXPECT_EQ(sx::doc_find(d, 8), nullptr);
  EXPECT_EQ(d.max_num, 4);
}

TEST(ObjectIndex, SurvivesExhaustedMemory) {
  for (std::int64_t k = 1; k <= 5; k++) {
    SCOPED_TRACE(k);
    sx::doc d;
    sxt::set_bytes(d, "x");
    // The list is filled before failures are switched on, so it is complete in every round and the
    // failures can only hit the consolidation. The switch is reset before the checks.
    for (auto x : {direct(3, 0), direct(3, 10), member(3, "m"), member(4, "a")}) sx::objvec_push(d.objs, x);
    sx::alloc_fail_after(k);
    sx::objindex_consolidate(d);
    sx::alloc_fail_reset();
    // Whatever is kept is found by the first-match rule.
    for (std::int64_t num = 0; num < 6; num++) EXPECT_EQ(sx::doc_find(d, num), sx::objvec_find(d.objs, num));
  }
}

TEST(DocFind, EqualsTheFirstMatchOfALinearSearch) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; round++) {
    sx::doc d;
    // Up to 300 entries share 60 numbers, so most lists hold duplicates. About one entry in fifty
    // gets a number above the limit, which the lookup has to cope with although no query below
    // asks for it.
    int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; i++) {
      obj_entry e = direct(static_cast<std::int64_t>(rng() % 60), i);
      if (rng() % 50 == 0) e.num = sx::kMaxObjectNumber + 1 + static_cast<std::int64_t>(rng() % 3);
      sx::objvec_push(d.objs, e);  // duplicates on purpose
    }
    sx::doc_build_lookup(d);
    // The range goes past both ends of the numbers in use, so negative and absent numbers are
    // asked for as well. The pointers are compared, which means that among duplicates it must be
    // the same entry and not just an equal number.
    for (std::int64_t num = -2; num < 70; num++) {
      const obj_entry *want = sx::objvec_find(d.objs, num);
      EXPECT_EQ(sx::doc_find(d, num), want) << "num " << num;
    }
  }
}

}  // namespace
