// Consolidation of the candidate list into the object index, and the
// constant-time lookup built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/doc.h"
#include "reader/object_index.h"
#include "pdf_builder.h"
#include "reader_fixture.h"

namespace {

using sx::obj_entry;

obj_entry direct(std::int64_t num, std::int64_t hdr) {
  obj_entry e;
  e.num = num;
  e.hdr_pos = hdr;
  return e;
}

// A member of an object stream whose header is at container (-1: none).
obj_entry member(std::int64_t num, const char *text, std::int64_t container = -1) {
  obj_entry e;
  e.num = num;
  e.hdr_pos = -1;
  e.in_objstm = 1;
  e.text = reinterpret_cast<const std::uint8_t *>(text);
  e.text_len = static_cast<std::int64_t>(std::strlen(text));
  e.container_pos = container;
  return e;
}

// The body text of an index entry read from the file.
std::string body_of(const sx::doc &d, std::int64_t num) {
  const obj_entry *e = sx::doc_find(d, num);
  if (!e) return "<none>";
  if (e->in_objstm) return std::string(reinterpret_cast<const char *>(e->text), static_cast<std::size_t>(e->text_len));
  std::string s(reinterpret_cast<const char *>(d.data), static_cast<std::size_t>(d.len));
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

// The newest definition wins, newest meaning written last in the file: an
// update appended as an object stream replaces a direct definition written
// before it, and a direct definition written after an object stream
// replaces its member. The list order does not decide (the scan's removals
// reorder it); only members of one object stream go by their header order.
TEST(ObjectIndex, Precedence) {
  struct Case {
    std::vector<obj_entry> list;
    std::int64_t num;
    int want;  // index into list of the entry that must be found, -1 none
    const char *note;
  };
  const Case kCases[] = {
      {{direct(7, 0), member(7, "m", 50)}, 7, 1, "a member written after the direct definition wins"},
      {{direct(7, 100), member(7, "m", 50)}, 7, 0, "a direct definition written after the object stream wins"},
      {{member(7, "m", 0), direct(7, 10)}, 7, 1, "a direct definition after the object stream, listed last"},
      {{member(9, "a", 10), member(9, "b", 10)}, 9, 1, "one object stream: the later header pair wins"},
      {{member(9, "a", 30), member(9, "b", 10)}, 9, 0, "the later object stream wins, whatever the list order"},
      {{member(9, "a", 10), member(9, "b", 30)}, 9, 1, "the later object stream, listed last"},
      {{direct(3, 0), direct(3, 10), direct(3, 20)}, 3, 2, "the last of three direct definitions"},
      {{direct(3, 20), direct(3, 0), direct(3, 10)}, 3, 0, "the newest direct definition, listed first"},
      {{direct(3, 10), member(3, "a", 30), direct(3, 20), member(3, "b", 5)}, 3, 1, "mixed kinds"},
      {{direct(sx::kMaxObjectNumber + 1, 0)}, sx::kMaxObjectNumber + 1, -1, "numbers above the limit are left out"},
      {{direct(sx::kMaxObjectNumber, 0)}, sx::kMaxObjectNumber, 0, "the highest number is kept"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    for (bool mapped : {true, false}) {
      SCOPED_TRACE(mapped ? "with the map" : "sorting in place");
      sx::doc d;
      sxt::set_bytes(d, "x");
      for (const auto &e : c.list) sx::objvec_push(d.objs, e);
      if (mapped)
        sx::objindex_consolidate(d);
      else
        sx::objindex_consolidate_unmapped(d);
      const obj_entry *got = sx::doc_find(d, c.num);
      if (c.want < 0) {
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(d.objs.count, 0);
        EXPECT_EQ(d.max_num, 0);
      } else {
        ASSERT_NE(got, nullptr);
        const obj_entry &w = c.list[static_cast<std::size_t>(c.want)];
        EXPECT_EQ(got->hdr_pos, w.hdr_pos);
        EXPECT_EQ(got->text, w.text);
        EXPECT_EQ(got->container_pos, w.container_pos);
        EXPECT_EQ(d.objs.count, 1);
        EXPECT_EQ(d.max_num, c.num);
      }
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
  c.dict_pos = 8;
  c.has_stream = 1;
  c.stream_pos = static_cast<std::int64_t>(s.find("stream"));
  c.data_start = c.stream_pos + 7;
  c.data_end = c.data_start + 8;
  c.endobj_pos = static_cast<std::int64_t>(s.find("endobj"));
  // A container never stands for its number, not even against an older
  // member of another object stream with that number.
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "with the map" : "sorting in place");
    auto consolidate = mapped ? sx::objindex_consolidate : sx::objindex_consolidate_unmapped;
    sx::doc d;
    sxt::set_bytes(d, s);
    sx::objvec_push(d.objs, c);
    sx::objvec_push(d.objs, member(9, "(x)", 0));
    sx::objvec_push(d.objs, member(4, "(four)", -1));
    consolidate(d);
    ASSERT_NE(sx::doc_find(d, 4), nullptr);
    EXPECT_EQ(sx::doc_find(d, 4)->in_objstm, 1);
    ASSERT_NE(sx::doc_find(d, 9), nullptr);
    EXPECT_EQ(d.objs.count, 2);
    EXPECT_EQ(d.max_num, 9);

    // Only containers: nothing is left.
    sx::doc e;
    sxt::set_bytes(e, s);
    sx::objvec_push(e.objs, c);
    consolidate(e);
    EXPECT_EQ(e.objs.count, 0);
    EXPECT_EQ(sx::doc_find(e, 4), nullptr);
  }
}

// The scan removes object 2 (inside object 1's stream data) by moving the
// last candidate, the newer object 5, in front of the older one. Taking the
// definition that stands last in the list would then give the old one;
// the position in the file gives the new one.
TEST(ObjectIndex, RemovalOrderDoesNotLetTheOlderDefinitionWin) {
  std::string s =
      "1 0 obj <<>>stream\n2 0 obj 1 endobj\nendstream endobj\n"
      "5 0 obj\n(old)\nendobj\n5 0 obj\n(new)\nendobj\n";
  sx::doc d;
  sxt::index_bytes(d, s);
  EXPECT_EQ(body_of(d, 5), "(new)");
  EXPECT_EQ(sx::doc_find(d, 2), nullptr);
}

// An update written as an object stream over a classic file: the members
// replace the direct definitions before them, and a direct definition
// written after the object stream replaces its member in turn.
TEST(ObjectIndex, UpdateInAnObjectStreamReplacesOlderDirectDefinitions) {
  std::string members = "(new2) (new5) (new6)";
  std::string head = "2 0 5 7 6 14 ";
  sxt::pdf_builder b;
  b.obj(2, "(old2)").obj(5, "(old5)").obj(7, "(seven)");
  b.xref(sxt::with_root(1));
  b.stream(20, "/Type /ObjStm /N 3 /First " + std::to_string(head.size()), head + members);
  b.obj(6, "(newest6)");
  sx::doc d;
  sxt::index_bytes(d, b.bytes());
  EXPECT_EQ(body_of(d, 2), "(new2) ");
  EXPECT_EQ(body_of(d, 5), "(new5) ");
  EXPECT_EQ(body_of(d, 6), "(newest6)");
  EXPECT_EQ(body_of(d, 7), "(seven)");
  EXPECT_EQ(sx::doc_find(d, 20), nullptr);
  EXPECT_EQ(d.objs.count, 4);
}

// Random candidate lists: sorting in place keeps exactly the entries the
// map keeps, in the same order, and both keep the newest definition.
TEST(ObjectIndex, SortingInPlaceEqualsTheMap) {
  std::mt19937 rng(7);
  static const char kTexts[] = "abcdefghijklmnopqrstuvwxyz";
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    std::vector<obj_entry> list;
    int n = 1 + static_cast<int>(rng() % 120);
    for (int i = 0; i < n; i++) {
      auto num = static_cast<std::int64_t>(rng() % 25);
      if (rng() % 40 == 0) num = sx::kMaxObjectNumber + 1;
      // Few distinct places, so that ties occur.
      auto at = static_cast<std::int64_t>(rng() % 12) * 10 - 10;
      if (rng() % 2)
        list.push_back(direct(num, at));
      else
        list.push_back(member(num, kTexts + rng() % 26, at));
    }
    sx::doc a, b;
    sxt::set_bytes(a, "x");
    sxt::set_bytes(b, "x");
    for (const auto &e : list) {
      sx::objvec_push(a.objs, e);
      sx::objvec_push(b.objs, e);
    }
    sx::objindex_consolidate(a);
    sx::objindex_consolidate_unmapped(b);
    ASSERT_EQ(a.objs.count, b.objs.count);
    EXPECT_EQ(a.max_num, b.max_num);
    for (std::int32_t i = 0; i < a.objs.count; i++) {
      const obj_entry &x = a.objs.items[i], &y = b.objs.items[i];
      EXPECT_EQ(x.num, y.num);
      EXPECT_EQ(x.hdr_pos, y.hdr_pos);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.container_pos, y.container_pos);
    }
    // The reference rule: for each number, the greatest place, then the
    // last in the list.
    for (std::int64_t num = 0; num < 25; num++) {
      int want = -1;
      for (int i = 0; i < n; i++) {
        if (list[static_cast<std::size_t>(i)].num != num) continue;
        const obj_entry &e = list[static_cast<std::size_t>(i)];
        auto place = [](const obj_entry &x) { return x.in_objstm ? x.container_pos : x.hdr_pos; };
        if (want < 0 || place(e) >= place(list[static_cast<std::size_t>(want)])) want = i;
      }
      const obj_entry *got = sx::doc_find(a, num);
      if (want < 0) {
        EXPECT_EQ(got, nullptr);
        continue;
      }
      ASSERT_NE(got, nullptr) << num;
      EXPECT_EQ(got->hdr_pos, list[static_cast<std::size_t>(want)].hdr_pos) << num;
      EXPECT_EQ(got->text, list[static_cast<std::size_t>(want)].text) << num;
      EXPECT_EQ(sx::doc_find(b, num), sx::objvec_find(b.objs, num));
    }
  }
}

TEST(ObjectIndex, SurvivesExhaustedMemory) {
  const std::vector<obj_entry> list = {direct(3, 0), direct(3, 10), member(3, "m", 5), member(4, "a", 5),
                                       member(4, "b", 5), direct(6, 30), member(6, "c", 40)};
  sx::doc want;
  sxt::set_bytes(want, "x");
  for (const auto &e : list) sx::objvec_push(want.objs, e);
  sx::objindex_consolidate(want);
  for (bool lasting : {true, false}) {
    for (std::int64_t k = 1; k <= 5; k++) {
      SCOPED_TRACE(std::to_string(k) + (lasting ? " lasting" : " passing"));
      sx::doc d;
      sxt::set_bytes(d, "x");
      for (const auto &e : list) sx::objvec_push(d.objs, e);
      if (lasting)
        sx::alloc_fail_after(k);
      else
        sx::alloc_fail_only(k);
      sx::objindex_consolidate(d);
      sx::alloc_fail_reset();
      // Without memory the same entries are kept, and found.
      ASSERT_EQ(d.objs.count, want.objs.count);
      for (std::int64_t num = 0; num < 8; num++) {
        EXPECT_EQ(sx::doc_find(d, num), sx::objvec_find(d.objs, num));
        const obj_entry *x = sx::doc_find(d, num), *y = sx::doc_find(want, num);
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x) {
          EXPECT_EQ(x->text, y->text);
          EXPECT_EQ(x->hdr_pos, y->hdr_pos);
        }
      }
    }
  }
}

TEST(DocFind, EqualsTheFirstMatchOfALinearSearch) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; round++) {
    sx::doc d;
    int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; i++) {
      obj_entry e = direct(static_cast<std::int64_t>(rng() % 60), i);
      if (rng() % 50 == 0) e.num = sx::kMaxObjectNumber + 1 + static_cast<std::int64_t>(rng() % 3);
      sx::objvec_push(d.objs, e);  // duplicates on purpose
    }
    sx::doc_build_lookup(d);
    for (std::int64_t num = -2; num < 70; num++) {
      const obj_entry *want = sx::objvec_find(d.objs, num);
      EXPECT_EQ(sx::doc_find(d, num), want) << "num " << num;
    }
  }
}

}  // namespace
