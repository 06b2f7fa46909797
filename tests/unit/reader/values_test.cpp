// The value layer: kinds and extents of values, own keys of dictionaries,
// and the resolution of references through the object index.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounds.h"
#include "core/doc.h"
#include "pdf_builder.h"
#include "reader/syntax.h"
#include "reader/values.h"
#include "reader_fixture.h"

namespace {

using sx::i64;
using sx::value;
using sx::value_kind;

// Hands out a pointer into the caller's bytes without a copy, so the text must outlive each value
// that is read through it. The tests pass string literals, which last for the whole run. The
// pointer carries no length, hence the separate n() for the limit.
const sx::u8 *u(std::string_view s) { return reinterpret_cast<const sx::u8 *>(s.data()); }
i64 n(std::string_view s) { return static_cast<i64>(s.size()); }

// Copies the half-open range from start up to, but not including, end: with start 1 and end 4 over
// " 612 " the result is "612". A null text or a reversed range gives an empty string, so a failed
// parse shows up as a mismatch and not as a bad read.
std::string text_of(const value &v) {
  if (!v.text || v.start < 0 || v.end < v.start) return "";
  return std::string(reinterpret_cast<const char *>(v.text + v.start), static_cast<std::size_t>(v.end - v.start));
}

// Parses whatever value stands first in the text, not just a dictionary; later tests also pass
// arrays, names, numbers and strings through it.
value dict_in(std::string_view s) { return sx::value_at(u(s), 0, n(s)); }

struct kind_case {
  const char *text;
  value_kind kind;
  const char *extent;  // the value's bytes
  const char *note;
};

// Each row is parsed from offset 0 with the full length as limit. The bytes left around many
// values show that the extent takes in neither leading white space nor what follows. Where a
// reference fails to complete, as in "12 0 RG", the value falls back to its first number, with
// extent "12".
TEST(ValueAt, KindAndExtentOfEachKindOfValue) {
  const kind_case kCases[] = {
      {" 612 ", value_kind::number, "612", "integer"},
      {"-12.5]", value_kind::number, "-12.5", "real ends at a delimiter"},
      {"+.5 ", value_kind::number, "+.5", "sign and point"},
      {"/MediaBox[", value_kind::name, "/MediaBox", "name ends at a delimiter"},
      {"/F1#20x /B", value_kind::name, "/F1#20x", "name with an escape"},
      {"(a (b) \\) c) x", value_kind::string, "(a (b) \\) c)", "literal string, nested and escaped"},
      {"<4142> x", value_kind::string, "<4142>", "hexadecimal string"},
      {"[0 0 (]) [1 2] 612 792] x", value_kind::array, "[0 0 (]) [1 2] 612 792]", "array, nested, bracket in a string"},
      {"[1 % ]\n 2] x", value_kind::array, "[1 % ]\n 2]", "bracket in a comment"},
      {"<< /A << /B (>>) >> /C <41> >> x", value_kind::dict, "<< /A << /B (>>) >> /C <41> >>", "dictionary, nested"},
      {"12 0 R /X", value_kind::ref, "12 0 R", "reference"},
      {"12\n%c\n0 R", value_kind::ref, "12\n%c\n0 R", "reference with a comment inside"},
      {"12 0 RG", value_kind::number, "12", "RG is no R"},
      {"12 0 obj", value_kind::number, "12", "a header is no reference"},
      {"1.5 0 R", value_kind::number, "1.5", "a real is no object number"},
      {"12 R", value_kind::number, "12", "the generation is needed"},
      {"null>>", value_kind::null, "null", "null"},
      {"nullx", value_kind::other, "nullx", "a longer keyword"},
      {"true ", value_kind::other, "true", "boolean"},
      {"% note\n 7", value_kind::number, "7", "a comment before the value is white space"},
      {">>", value_kind::absent, "", "no value before the dictionary closes"},
      {"   ", value_kind::absent, "", "nothing at all"},
      {"[1 2", value_kind::array, "[1 2", "unclosed array runs to the limit"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::string_view s(c.text);
    value v = sx::value_at(u(s), 0, n(s));
    EXPECT_EQ(v.kind, c.kind);
    // An absent value has no bytes of its own, so its extent is left out of the comparison.
    if (c.kind != value_kind::absent) {
      EXPECT_EQ(text_of(v), c.extent);
    }
  }
}

// The leading spaces and the generation, 3, must not leak into the object number.
TEST(ValueAt, ReferenceNumber) {
  std::string_view s = "  4711 3 R";
  value v = sx::value_at(u(s), 0, n(s));
  ASSERT_EQ(v.kind, value_kind::ref);
  EXPECT_EQ(v.ref_num, 4711);
}

TEST(ValueAt, NeverReadsPastTheLimit) {
  // The limit cuts the reference after its generation: a number.
  std::string_view s = "12 0 R";
  // The limit is exclusive: in "12 0 R" the R is byte 5, so a limit of 5 hides it and the scan may
  // see only "12 0 ".
  value v = sx::value_at(u(s), 0, 5);
  EXPECT_EQ(v.kind, value_kind::number);
  // An empty range, with start equal to limit, and a negative start both give an absent value
  // instead of touching the text.
  EXPECT_EQ(sx::value_at(u(s), 6, 6).kind, value_kind::absent);
  EXPECT_EQ(sx::value_at(u(s), -1, 6).kind, value_kind::absent);
}

struct key_case {
  const char *dict;
  const char *key;
  value_kind kind;
  const char *extent;
  const char *note;
};

TEST(DictGet, OwnKeysOnly) {
  const key_case kCases[] = {
      {"<< /Rotate 90 >>", "Rotate", value_kind::number, "90", "plain"},
      {"<</Rotate/X>>", "Rotate", value_kind::name, "/X", "no white space"},
      {"<< /A << /Rotate 90 >> >>", "Rotate", value_kind::absent, "", "nested dictionary's key"},
      {"<< /A (/Rotate 90) >>", "Rotate", value_kind::absent, "", "inside a string"},
      {"<< % /Rotate 90\n >>", "Rotate", value_kind::absent, "", "inside a comment"},
      {"<< /Rotate % why\n 90 >>", "Rotate", value_kind::number, "90", "comment before the value"},
      {"<< /Rotates 90 >>", "Rotate", value_kind::absent, "", "another key"},
      {"<< /MediaBox 12 0 R >>", "MediaBox", value_kind::ref, "12 0 R", "reference stays one"},
      {"<< /Rotate >>", "Rotate", value_kind::absent, "", "key without value"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    // A key counts only at the dictionary's own level. In "<< /A << /Rotate 90 >> >>" the inner
    // dictionary is the value of /A and is stepped over whole, so Rotate is absent.
    value v = sx::dict_get(dict_in(c.dict), c.key);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind != value_kind::absent) {
      EXPECT_EQ(text_of(v), c.extent);
    }
    // The quick test may say yes to a key that is not there, never no to
    // one that is.
    if (v.present()) {
      EXPECT_TRUE(sx::dict_may_have(dict_in(c.dict), c.key));
    }
  }
  // Three near misses in one dictionary: a name that goes on after the key, a name that ends with
  // it, and the bare word inside a string. None of them may pass for /Rotate.
  EXPECT_FALSE(sx::dict_may_have(dict_in("<< /Rotates 90 /XRotate 1 (Rotate) >>"), "Rotate"));
  EXPECT_FALSE(sx::dict_may_have(dict_in("[/Rotate 90]"), "Rotate"));
  // A nested key is enough for a yes here, though dict_get finds the key absent in this same text.
  // A yes therefore still calls for the real lookup; only a no can be relied on.
  EXPECT_TRUE(sx::dict_may_have(dict_in("<< /A << /Rotate 90 >> >>"), "Rotate"));
  // Whether reading the key may follow a reference: never "no" where the
  // own key names an object.
  struct ref_case {
    const char *dict;
    bool may;
  } const kRefs[] = {
      {"<< /Rotate 5 0 R >>", true},
      {"<< /Rotate 90 >>", false},
      {"<< /Rotate -90 /Parent 2 0 R >>", false},
      {"<< /A << /Rotate 3 0 R >> /Rotate 0 >>", true},  // a nested key may say yes
      {"<< /Rotates 5 0 R >>", false},
      {"<< /Type /Page >>", false},
      {"[/Rotate 5 0 R]", false},
  };
  for (const auto &c : kRefs) {
    SCOPED_TRACE(c.dict);
    // What counts is the value right after the key. In "<< /Rotate -90 /Parent 2 0 R >>" the
    // reference belongs to /Parent, so the answer is no.
    EXPECT_EQ(sx::dict_may_ref(dict_in(c.dict), "Rotate"), c.may);
  }
}

TEST(DictGet, RepeatedKeysAndSeveralAtOnce) {
  std::string_view s = "<< /B 1 /A (x) /B [2] /C << /B 3 >> /B /N >>";
  value d = dict_in(s);
  value b = sx::dict_get(d, "B");
  EXPECT_EQ(text_of(b), "1");
  // The search goes on after the value passed in, so b has to be one found in this same
  // dictionary. The walk gives 1, [2], /N and then nothing; the 3 is missing because it sits
  // inside the value of /C.
  b = sx::dict_get_next(d, b, "B");
  EXPECT_EQ(text_of(b), "[2]");
  b = sx::dict_get_next(d, b, "B");
  EXPECT_EQ(text_of(b), "/N");
  EXPECT_FALSE(sx::dict_get_next(d, b, "B").present());

  static const char *const kNames[] = {"C", "A", "Z"};
  value out[3];
  // Results follow the order of the names asked for, not that of the dictionary: out[0] belongs to
  // C although A is written earlier. A name that isn't found leaves its slot not present.
  sx::dict_get_many(d, kNames, 3, out);
  EXPECT_EQ(out[0].kind, value_kind::dict);
  EXPECT_EQ(text_of(out[1]), "(x)");
  EXPECT_FALSE(out[2].present());
  // Not a dictionary: nothing.
  EXPECT_FALSE(sx::dict_get(dict_in("[/B 1]"), "B").present());
}

TEST(ArrayNext, ElementsAsWritten) {
  std::string_view s = "[ 3 0 R %c\n 4 0 R (s) /N [1] << /K 5 0 R >> 7 null ]";
  value a = dict_in(s);
  std::vector<std::string> got;
  std::vector<value_kind> kinds;
  // The position starts at 0 and is carried from call to call by array_next, so it must not be
  // reset or changed inside the loop.
  i64 pos = 0;
  value e;
  while (sx::array_next(a, &pos, &e)) {
    got.push_back(text_of(e));
    kinds.push_back(e.kind);
  }
  // A reference is one element, not three: the two references come out as "3 0 R" and "4 0 R",
  // unresolved, and the comment between them yields nothing.
  std::vector<std::string> want = {"3 0 R", "4 0 R", "(s)", "/N", "[1]", "<< /K 5 0 R >>", "7", "null"};
  EXPECT_EQ(got, want);
  std::vector<value_kind> want_kinds = {value_kind::ref,   value_kind::ref,  value_kind::string, value_kind::name,
                                        value_kind::array, value_kind::dict, value_kind::number, value_kind::null};
  EXPECT_EQ(kinds, want_kinds);
}

TEST(TypedReaders, NumbersAndNames) {
  struct num_case {
    const char *text;
    bool int_ok;
    i64 i;
    bool real_ok;
    double r;
  } const kCases[] = {
      {"90", true, 90, true, 90},       {"-90", true, -90, true, -90},   {"12.75", true, 12, true, 12.75},
      {"+5", false, 0, true, 5},         {".5", false, 0, true, 0.5},     {"-", false, 0, false, 0},
      {"99999999999999999999", true, INT64_MAX, true, 1e20},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    value v = dict_in(c.text);
    // Even "-" scans as a number. The kind alone thus does not promise that a reader will succeed,
    // and its result has to be checked.
    ASSERT_EQ(v.kind, value_kind::number);
    i64 i = 0;
    double r = 0;
    // The integer reader is the stricter of the two about form: "+5" and ".5" are refused here yet
    // read as reals. It cuts "12.75" to 12, and a number too large for 64 bits stops at INT64_MAX.
    EXPECT_EQ(sx::value_int(v, &i), c.int_ok);
    if (c.int_ok) {
      EXPECT_EQ(i, c.i);
    }
    EXPECT_EQ(sx::value_real(v, &r), c.real_ok);
    if (c.real_ok) {
      EXPECT_DOUBLE_EQ(r, c.r);
    }
  }
  i64 i = 0;
  EXPECT_FALSE(sx::value_int(dict_in("/N"), &i));
  // The name is compared whole and without its slash, and the kind must match as well: one extra
  // letter, or the same letters in a string, fails.
  EXPECT_TRUE(sx::value_name_is(dict_in("/FlateDecode"), "FlateDecode"));
  EXPECT_FALSE(sx::value_name_is(dict_in("/FlateDecoder"), "FlateDecode"));
  EXPECT_FALSE(sx::value_name_is(dict_in("(FlateDecode)"), "FlateDecode"));
}

TEST(TypedReaders, StringsAndBooleans) {
  struct str_case {
    const char *text;
    i64 want_len;  // -1: not a string that reads
    const char *bytes;
    const char *note;
  } const kCases[] = {
      {"(abc)", 3, "abc", "literal"},
      {"(a\\)b\\nc)", 5, "a)b\nc", "escapes"},
      {"(a(b)c)", 5, "a(b)c", "balanced parentheses"},
      {"(\\101\\60)", 2, "A0", "octal escapes"},
      {"(a\r\nb)", 3, "a\nb", "an end of line is one LF"},
      {"<41 42\n43>", 3, "ABC", "hexadecimal, white space between digits"},
      {"<414>", 2, "A@", "an odd last digit stands for a 0 after it"},
      {"% c\n(x)", 1, "x", "after a comment"},
      {"(abc", -1, "", "not closed"},
      {"<4142", -1, "", "hexadecimal not closed"},
      {"/abc", -1, "", "a name is no string"},
      {"<< /A 1 >>", -1, "", "nor is a dictionary"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::string_view s(c.text);
    sx::u8 out[16] = {};
    const i64 got = sx::value_string(sx::value_at(u(s), 0, n(s)), out, 16);
    EXPECT_EQ(got, c.want_len);
    // A result of -1 must not reach the cast below, where it would turn into a huge unsigned
    // length.
    if (got >= 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), static_cast<std::size_t>(got)), c.bytes);
    }
  }
  // Bytes beyond the room are counted, not written.
  sx::u8 two[3] = {0, 0, 0x55};
  // The return value is the full length, 4, even though there is room for 2, so a caller can tell
  // that the text was cut by comparing the two. The third byte is a guard, holding 0x55 to reveal
  // a write past the room.
  EXPECT_EQ(sx::value_string(dict_in("(abcd)"), two, 2), 4);
  EXPECT_EQ(two[2], 0x55);

  struct bool_case {
    const char *text;
    bool ok, want;
  } const kBools[] = {{"true", true, true}, {"false", true, false}, {"falsey", false, false},
                      {"(true)", false, false}, {"/false", false, false}, {"1", false, false}};
  for (const auto &c : kBools) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected answer, so a reader that reports success without
    // storing anything is caught.
    bool b = !c.want;
    EXPECT_EQ(sx::value_bool(dict_in(c.text), &b), c.ok);
    if (c.ok) {
      EXPECT_EQ(b, c.want);
    }
  }
}

// ------------------------------------------------------------- resolution

// An uncompressed object stream holding members 20 (after a comment) and
// 21, beside objects in the file.
std::string resolve_fixture() {
  const std::string m20 = "% a comment first\n[1 2 3]";
  const std::string m21 = "20 0 R";
  // The header pairs each member's number with its offset, counted from /First. The first member
  // is 25 bytes long, so this is "20 0 21 25 ", 11 bytes, and /First becomes 11. Offset 25 falls
  // on the space put between the members, which is skipped as white space before "20 0 R". Both
  // figures are computed, so a member's text can be changed freely.
  const std::string hdr = "20 0 21 " + std::to_string(m20.size()) + " ";
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(3, "[0 0 612 792]");
  b.obj(4, "3 0 R");
  b.obj(5, "5 0 R");  // a cycle
  b.obj(6, "  % comment\n 90");
  // The builder adds the /Length entry itself; the expected text in the resolve cases relies on it
  // being 3 for these bytes.
  b.stream(7, "/Filter /FlateDecode", "xyz");
  b.stream(8, "/Type /ObjStm /N 2 /First " + std::to_string(hdr.size()), hdr + m20 + " " + m21);
  b.obj(9, "<< /Next 4 0 R >>");
  b.xref(sxt::with_root(1));
  return b.bytes();
}

struct resolve_case {
  const char *ref;
  value_kind kind;
  const char *extent;
  const char *note;
};

TEST(Resolve, OneStepToTheDirectValue) {
  sx::doc d;
  // The index has to be filled before anything is resolved, since references are looked up through
  // d.
  sxt::index_bytes(d, resolve_fixture());
  const resolve_case kCases[] = {
      {"3 0 R", value_kind::array, "[0 0 612 792]", "object in the file"},
      {"4 0 R", value_kind::array, "[0 0 612 792]", "a chain of two"},
      {"5 0 R", value_kind::null, "", "a cycle reads as null"},
      {"6 0 R", value_kind::number, "90", "comment before the object's value"},
      {"20 0 R", value_kind::array, "[1 2 3]", "object-stream member after a comment"},
      {"21 0 R", value_kind::array, "[1 2 3]", "member referring to a member"},
      {"99 0 R", value_kind::null, "", "missing object"},
      {"0 0 R", value_kind::null, "", "object 0"},
      {"7 0 R", value_kind::dict, "<< /Filter /FlateDecode /Length 3 >>", "stream object: its dictionary"},
      {"/Name", value_kind::name, "/Name", "no reference: as it is"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::string_view s(c.ref);
    // Chains are followed to their end: 21 0 R leads to a member that reads "20 0 R", and that
    // leads to the array after its comment. A cycle, a missing object and object 0 come back as
    // null, not as absent.
    value v = sx::resolve(d, sx::value_at(u(s), 0, n(s)));
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind != value_kind::null) {
      EXPECT_EQ(text_of(v), c.extent);
    }
  }
}

TEST(Resolve, StreamObjectIsKnownByItsEntry) {
  sx::doc d;
  sxt::index_bytes(d, resolve_fixture());
  std::string_view s = "7 0 R";
  value v = sx::resolve(d, sx::value_at(u(s), 0, n(s)));
  // Stops the test here on null, because the next lines read through the pointer.
  ASSERT_NE(v.obj, nullptr);
  EXPECT_EQ(v.obj->num, 7);
  EXPECT_TRUE(v.obj->has_stream);
}

TEST(Resolve, ChainsAreBounded) {
  // Objects 1..k, each referring to the next; the last holds 42.
  for (int k : {sx::kMaxRefChain, sx::kMaxRefChain + 1}) {
    SCOPED_TRACE(k);
    sxt::pdf_builder b;
    // Starting from "1 0 R", reaching object k takes k steps. If the bound were 3, the chain 1, 2,
    // 3 would still give 42, while one more object would give null. The two rounds sit on either
    // side of that edge.
    for (int i = 1; i < k; i++) b.obj(i, std::to_string(i + 1) + " 0 R");
    b.obj(k, "42");
    b.xref(sxt::with_root(1));
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    std::string_view s = "1 0 R";
    value v = sx::resolve(d, sx::value_at(u(s), 0, n(s)));
    i64 x = 0;
    if (k <= sx::kMaxRefChain) {
      ASSERT_TRUE(sx::value_int(v, &x));
      EXPECT_EQ(x, 42);
    } else {
      EXPECT_EQ(v.kind, value_kind::null);
    }
  }
}

TEST(Resolve, ObjectDictionaryAndLookup) {
  sx::doc d;
  sxt::index_bytes(d, resolve_fixture());
  const sx::obj_entry *e = sx::doc_find(d, 9);
  ASSERT_NE(e, nullptr);
  value dict = sx::obj_dict(d, *e);
  ASSERT_EQ(dict.kind, value_kind::dict);
  // Looks up the key and resolves what it finds: /Next names object 4, which refers to object 3,
  // which holds the array.
  value next = sx::dict_lookup(d, dict, "Next");
  EXPECT_EQ(text_of(next), "[0 0 612 792]");
  // The entry recorded is the one where the chain ended, object 3, not object 4, which the
  // dictionary names.
  EXPECT_EQ(next.obj, sx::doc_find(d, 3));
  // The member after a comment has a dictionary view too.
  const sx::obj_entry *m = sx::doc_find(d, 20);
  ASSERT_NE(m, nullptr);
  // The view gives the object's value whatever its kind, here an array, so callers must check for
  // a dictionary themselves.
  EXPECT_EQ(sx::obj_dict(d, *m).kind, value_kind::array);
}

}  // namespace

namespace {

// int_at reads a number, or one through references, and nothing more.
TEST(IntAt, NumbersAndReferencesOnly) {
  sx::doc d;
  sxt::index_bytes(d, resolve_fixture());
  struct int_case {
    const char *text;
    // When false, a null index is passed: plain numbers need none, but a reference then cannot be
    // followed.
    bool doc;
    bool ok;
    i64 want;
    const char *note;
  } const kCases[] = {
      {" 42 ", true, true, 42, "a number"},
      {"% c\n -7", true, true, -7, "after a comment"},
      {"6 0 R", true, true, 90, "through a reference (comment in the object)"},
      {"6 0 R", false, false, 0, "no index: a reference is not read"},
      {"3 0 R", true, false, 0, "a reference to an array"},
      {"5 0 R", true, false, 0, "a cycle"},
      {"99 0 R", true, false, 0, "a missing object"},
      {"/N", true, false, 0, "a name"},
      {"[1]", true, false, 0, "an array"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::string_view s(c.text);
    i64 x = 0;
    EXPECT_EQ(sx::int_at(c.doc ? &d : nullptr, u(s), 0, n(s), &x), c.ok);
    if (c.ok) {
      EXPECT_EQ(x, c.want);
    }
  }
  EXPECT_EQ(sx::ref_at(u(std::string_view(" 12 0 R")), 0, 7), 12);
  // A bare number is accepted as an object number too, with no generation or R after it. Anything
  // else, such as a name, gives -1.
  EXPECT_EQ(sx::ref_at(u(std::string_view(" 12 ")), 0, 4), 12);
  EXPECT_EQ(sx::ref_at(u(std::string_view(" /X ")), 0, 4), -1);
}

}  // namespace
