// Keyword, key and value scanning over raw bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "core/alloc.h"
#include "core/doc.h"
#include "reader/byte_scan.h"
#include "reader/syntax.h"

namespace {

using sx::i64;

// Only reinterprets the view's bytes, so the string behind the view must outlive the use of the
// pointer. The length goes separately, through n or n_of, because the scanners take raw bytes that
// may hold NUL.
const sx::u8 *u(std::string_view s) { return reinterpret_cast<const sx::u8 *>(s.data()); }
i64 n(std::string_view s) { return static_cast<i64>(s.size()); }
// The same as n, for the tests whose local variable n hides that function.
i64 n_of(std::string_view s) { return static_cast<i64>(s.size()); }
// Position of the k-th (0-based) occurrence of needle in s.
i64 nth(std::string_view s, std::string_view needle, int k = 0) {
  // k counts from 0, so k = 1 asks for the second occurrence. Each further search starts one byte
  // after the last match, and running out of matches gives -1, the value the scanners use for "not
  // found".
  std::size_t p = s.find(needle);
  while (k-- > 0 && p != std::string_view::npos) p = s.find(needle, p + 1);
  return p == std::string_view::npos ? -1 : static_cast<i64>(p);
}

// Runs through all 256 byte values, so bytes above 127 are checked too: they belong to none of the
// letter, digit or white space sets.
TEST(CharClasses, FollowThePdfSetsNotTheLocale) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    auto b = static_cast<std::uint8_t>(c);
    // The two white space sets differ in two bytes: is_ws takes NUL (0) but not vertical tab (11),
    // while is_space_c on the next line takes 11 but not 0.
    bool ws = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
    bool sp = (c >= 9 && c <= 13) || c == 32;
    bool dg = c >= '0' && c <= '9';
    bool wd = dg || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    EXPECT_EQ(sx::is_ws(b), ws);
    EXPECT_EQ(sx::is_space_c(b), sp);
    EXPECT_EQ(sx::is_digit(b), dg);
    EXPECT_EQ(sx::is_word(b), wd);
    EXPECT_EQ(sx::is_name_cont(b), wd || c == '+' || c == '-' || c == '_');
    // For c = 0 strchr finds the terminator and returns non-null. That does no harm, because NUL
    // is white space and so no token byte either way.
    EXPECT_EQ(sx::is_token_byte(b), !ws && !std::strchr("()<>[]{}/%", c)) << c;
  }
}

// The wide loop and the byte loop give the same answer: every length
// around the 16-byte steps, the wanted byte at every place or nowhere,
// and starts and ends that cut a step.
TEST(NextOf, EqualsAByteByByteSearch) {
  // The fixed seed gives the same texts in every run, so a failing round can be repeated.
  std::mt19937 rng(11);
  const char kBytes[] = "0123456789 R\n/%<>()[]xyz";
  for (int round = 0; round < 20000; round++) {
    std::string t;
    const int n = static_cast<int>(rng() % 70);
    // Plain texts hold long runs without a stop byte, so the search has to cross whole 16-byte
    // steps; the mixed texts nearly always stop it early.
    const bool plain = rng() % 3 == 0;  // digits and spaces only, with at most one stop
    // The - 1 leaves out the terminating NUL of kBytes. A NUL in the text would match in naive,
    // since strchr also finds the end of its set.
    for (int i = 0; i < n; i++) t += plain ? "0123456789 "[rng() % 11] : kBytes[rng() % (sizeof kBytes - 1)];
    if (plain && n > 0 && rng() % 2) t[rng() % n] = "/%<>("[rng() % 5];
    // p lies in 0..n and e in p..n, so empty ranges and ranges that end before the text does both
    // occur.
    const i64 p = n ? static_cast<i64>(rng() % (n + 1)) : 0;
    const i64 e = p + static_cast<i64>(rng() % (n - p + 1));
    // The reference answer: the first position in p..e-1 whose byte is in the set, or e when there
    // is none. next_of reports a miss the same way, not with -1.
    auto naive = [&](const char *set) {
      for (i64 i = p; i < e; i++)
        if (std::strchr(set, t[i])) return i;
      return e;
    };
    ASSERT_EQ((sx::next_of<'%', '(', '<', '>', '/'>(u(t), p, e)), naive("%(<>/")) << t << " " << p << " " << e;
    ASSERT_EQ((sx::next_of<'[', ']', '<', '>', '(', '%'>(u(t), p, e)), naive("[]<>(%")) << t;
    ASSERT_EQ((sx::next_of<'R'>(u(t), p, e)), naive("R")) << t;
  }
  // A byte of the set found behind a long run, past the last whole step.
  std::string s(100, '7');
  // The places lie around the step borders at 16 and 32 and near the end. From position 0 six
  // whole steps cover bytes 0 to 95, so 99 is left to the tail.
  for (i64 k : {0, 15, 16, 17, 31, 32, 83, 84, 99}) {
    std::string w = s;
    w[static_cast<std::size_t>(k)] = '/';
    EXPECT_EQ((sx::next_of<'%', '(', '<', '>', '/'>(u(w), 0, n(w))), k);
    EXPECT_EQ((sx::next_of<'%', '(', '<', '>', '/'>(u(w), 0, k)), k);  // the end stops it
  }
}

// The length 8 is given because the literal starts with NUL, which would otherwise end it at once.
// The vertical tab is at index 6, so the skip from 0 stops there and a skip from 6 does not move.
TEST(SkipWs, StopsAtVerticalTabAndSkipsNul) {
  std::string s("\0 \t\r\n\f\vx", 8);
  EXPECT_EQ(sx::skip_ws(u(s), 0, n(s)), 6);
  EXPECT_EQ(sx::skip_ws(u(s), 6, n(s)), 6);
  EXPECT_EQ(sx::skip_ws(u(s), 0, 3), 3);
  EXPECT_EQ(sx::skip_ws(u(s), 5, 2), 5);  // pos not below end
}

// A match needs a non-word byte or an edge of the text on both sides. In "objobj obj" the match at
// 0 is followed by a letter and the one at 3 is preceded by one, so the answer is 7. Digits count
// as word bytes, parentheses do not.
TEST(FindKw, WholeWordsOnly) {
  struct Case {
    const char *text;
    const char *kw;
    i64 start;
    i64 want;
  } const kCases[] = {
      {"xstartxref", "startxref", 0, -1},
      {"startxref2", "startxref", 0, -1},
      {"startxref 12", "startxref", 0, 0},
      {"a startxref", "startxref", 0, 2},
      {"a startxref", "startxref", -5, 2},
      {"objobj obj", "obj", 0, 7},
      {"(obj)", "obj", 0, 1},
      {"obj", "obj", 1, -1},
      {"ob", "obj", 0, -1},
      // The byte before start is still tested.
      {"xobj obj", "obj", 1, 5},
      {"endstream", "stream", 0, -1},
      {"stream", "stream", 7, -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.kw);
    // A negative start is taken as 0, and a start beyond the text gives -1.
    EXPECT_EQ(sx::find_kw(u(c.text), n(c.text), c.start, c.kw), c.want);
  }
}

// The searches look for a keyword's rarest byte first; they must find
// exactly what a byte-by-byte search finds.
i64 naive_find_kw(std::string_view t, i64 start, const char *kw) {
  // This n is the keyword's length and hides the function n, so the text's length is read from
  // t.size() below. The left boundary test looks at t[i - 1] even when i equals start, which is
  // why "xobj obj" from 1 gives 5 and not 1.
  i64 n = static_cast<i64>(std::strlen(kw));
  for (i64 i = start < 0 ? 0 : start; i + n <= static_cast<i64>(t.size()); i++)
    if (t.compare(static_cast<std::size_t>(i), static_cast<std::size_t>(n), kw) == 0 &&
        (i == 0 || !sx::is_word(static_cast<std::uint8_t>(t[static_cast<std::size_t>(i - 1)]))) &&
        (i + n == static_cast<i64>(t.size()) || !sx::is_word(static_cast<std::uint8_t>(t[static_cast<std::size_t>(i + n)]))))
      return i;
  return -1;
}

i64 naive_find_name(std::string_view t, i64 start, i64 limit, const char *name) {
  // The search ends at the text's end or at limit, whichever comes first. A name that reaches
  // exactly to e counts as complete: in "/Lengthx" with limit 7 the name takes bytes 0 to 6, so
  // the x is never looked at.
  i64 e = std::min(static_cast<i64>(t.size()), limit);
  i64 n = static_cast<i64>(std::strlen(name));
  // start is used as it is, without the clamp of naive_find_kw, so callers must not pass a
  // negative one.
  for (i64 a = start; a + 1 + n <= e; a++)
    if (t[static_cast<std::size_t>(a)] == '/' && t.compare(static_cast<std::size_t>(a + 1), static_cast<std::size_t>(n), name) == 0 &&
        (a + 1 + n == e || !sx::is_name_cont(static_cast<std::uint8_t>(t[static_cast<std::size_t>(a + 1 + n)]))))
      return a;
  return -1;
}

TEST(FindKw, EqualsAByteByByteSearch) {
  std::mt19937 rng(5);
  const char *const kWords[] = {"startxref", "trailer", "xref", "obj", "endobj", "endstream", "stream"};
  const char *const kNames[] = {"Root", "Length", "Type", "Kids", "Encrypt", "ObjStm", "N"};
  // Mostly letters of the keywords and names, so that near misses are common. The bytes _ - +
  // continue a name but are not word bytes, which keeps the two kinds of boundary apart.
  const char kBytes[] = "startxefobjndmlgRLEKNTyp/ _-+1\n";
  for (int round = 0; round < 4000; round++) {
    std::string t;
    int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; i++) {
      // About one piece in eight is a whole keyword or a name with its slash; single bytes alone
      // would hardly ever spell one.
      if (rng() % 8 == 0)
        t += (rng() % 2 ? std::string("/") + kNames[rng() % 7] : std::string(kWords[rng() % 7]));
      else
        t += kBytes[rng() % (sizeof kBytes - 1)];
    }
    // start runs from -1 to the text's length and limit from 0 to two past it, so both edges are
    // crossed.
    i64 start = static_cast<i64>(rng() % (t.size() + 2)) - 1;
    i64 limit = static_cast<i64>(rng() % (t.size() + 3));
    for (const char *w : kWords) ASSERT_EQ(sx::find_kw(u(t), n_of(t), start, w), naive_find_kw(t, start, w)) << t;
    // find_name answers -1 for a negative start, as the FindName test checks, but naive_find_name
    // would index before the text. Only find_kw is compared for such a start.
    if (start < 0) continue;
    for (const char *nm : kNames)
      ASSERT_EQ(sx::find_name(u(t), n_of(t), start, limit, nm), naive_find_name(t, start, limit, nm)) << t;
  }
}

// Unlike find_kw, kw_at does not search: it answers 1 only when the keyword stands exactly at pos.
// Positions before the text or too near its end give 0.
TEST(KwAt, TestsBothBoundaries) {
  struct Case {
    const char *text;
    i64 pos;
    int want;
  } const kCases[] = {
      {"12 0 obj<<", 5, 1}, {"12 0 objx", 5, 0}, {"12 0 obj", 5, 1}, {"12 0xobj", 5, 0},
      {"obj", 0, 1},        {"obj", -1, 0},      {"obj", 1, 0},      {"ob", 0, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sx::kw_at(u(c.text), c.pos, n(c.text), "obj"), c.want);
  }
}

// Letters, digits, +, - and _ continue a name; every other byte ends it. So "/Length." and
// "/Length#20" both match Length, while "/Length1" and "/Length-x" do not.
TEST(FindName, EndsAtNameContinuationBytes) {
  struct Case {
    const char *text;
    const char *name;
    i64 limit;
    i64 want;  // -2: position of the last slash
  } const kCases[] = {
      {"/Subtype /Type1 /Type /Page", "Type", 100, 16},
      {"/Subtype /Type1 /Type /Page", "Type", 19, -1},  // limit inside the third /Type
      {"/Length1 5", "Length", 100, -1},
      {"/Length_2 5", "Length", 100, -1},
      {"/Length-x 5", "Length", 100, -1},
      {"/Length 5", "Length", 100, 0},
      {"/Length/Filter", "Length", 100, 0},
      {"/Length[", "Length", 100, 0},
      {"/Length.", "Length", 100, 0},
      {"/Length#20", "Length", 100, 0},
      {"/Length", "Length", 100, 0},
      // A name that ends at limit matches whatever follows it.
      {"/Lengthx", "Length", 7, 0},
      {"Length", "Length", 100, -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.text);
    // In the first text /Type stands at 16 and ends before 21, so limit 100 finds it and limit 19
    // does not. "/Type1" at 9 is passed over because the digit continues the name.
    EXPECT_EQ(sx::find_name(u(c.text), n(c.text), 0, c.limit, c.name), c.want);
  }
  std::string_view s = "/A /A /A";
  // The slash at 0 lies before start, so the next name, at 3, is found. A negative start gives -1
  // here, where find_kw would take it as 0.
  EXPECT_EQ(sx::find_name(u(s), n(s), 1, 100, "A"), 3);
  EXPECT_EQ(sx::find_name(u(s), n(s), -1, 100, "A"), -1);
}

// Names count outside any dictionary and directly inside the first one, not deeper. Strings, hex
// strings and comments are stepped over whole; when one of them is not closed, nothing after its
// start is found.
TEST(FindNameTop, SkipsNestedStringsAndComments) {
  struct Case {
    std::string_view text;
    i64 want;
  } const kCases[] = {
      {"<< /Resources << /Font << /Type /Font >> >> /Type /Page >>",
       nth("<< /Resources << /Font << /Type /Font >> >> /Type /Page >>", "/Type", 1)},
      {"<< /Resources << /Type /X >> >>", -1},
      {"<< /A (a \\) /Type b) /Type /Page >>", nth("<< /A (a \\) /Type b) /Type /Page >>", "/Type", 1)},
      {"<< /A (a (/Type) b) >>", -1},
      {"<< % /Type\n /Type /Page >>", nth("<< % /Type\n /Type /Page >>", "/Type", 1)},
      {"<< % /Type /Page >>", -1},           // comment to the end
      {"<< /A (unterminated /Type /Page", -1},
      {"<< /A <2F54797065> /Type /P >>", nth("<< /A <2F54797065> /Type /P >>", "/Type")},
      {"<< /A <2F5479 /Type /P", -1},        // hex string without end
      {"/Type /Page", 0},                    // depth 0 counts
      {">> >> /Type /Page", 6},              // never below 0
      {"<< /Typex /Type /P >>", nth("<< /Typex /Type /P >>", "/Type", 1)},
      {"<<", -1},
      {"<", -1},
      {"(", -1},
      {"<< /A (x\\", -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(sx::find_name_top(u(c.text), n(c.text), 0, n(c.text), "Type"), c.want);
  }
  std::string_view s = "<< /Type /Page >>";
  // The slash is at 3 and the name needs bytes up to 7, so an end of 5 cuts it off.
  EXPECT_EQ(sx::find_name_top(u(s), n(s), 0, 5, "Type"), -1);
  EXPECT_EQ(sx::find_name_top(u(s), n(s), n(s), n(s), "Type"), -1);
}

// Stricter than find_name_top: the text must open with a dictionary, after white space at most,
// and the search ends where that dictionary closes. A bare "/Contents 4" is therefore found by
// neither depth nor position and gives -1.
TEST(FindKeyTop, OnlyTheDictionarysOwnKeys) {
  struct Case {
    std::string_view text;
    std::string_view want_after;  // the key's slash is the first one of this text; "" none
  } const kCases[] = {
      {"<< /Annots [<< /Contents (x) >>] /Contents 5 0 R >>", "/Contents 5"},
      {"<< /A << /Contents 4 0 R >> >>", ""},
      {"<< /Contents 4 0 R >>", "/Contents 4"},
      {"  <</Contents 4 0 R>>", "/Contents 4"},
      {"<< /A (/Contents 1) >>", ""},
      {"<< % /Contents 1\n>>", ""},
      // Keys after the dictionary closed are not its own.
      {"<< /A 1 >> << /Contents 4 >>", ""},
      {"/Contents 4", ""},
      {"<abc> /Contents 4", ""},
      {"<< /Contentsx 1 /Contents 2 >>", "/Contents 2"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // want_after carries some of the value along to tell the right key from others in the same
    // text: "/Contents 2" skips "/Contentsx 1", and "/Contents 5" skips the key inside the /Annots
    // array.
    i64 want = c.want_after.empty() ? -1 : nth(c.text, c.want_after);
    EXPECT_EQ(sx::find_key_top(u(c.text), n(c.text), 0, n(c.text), "Contents"), want);
  }
}

// The keyword must be the next word after the >> that balances the dictionary, with or without
// white space between. A >> inside a string closes nothing, and an escaped parenthesis does not
// end the string.
TEST(DictStreamKw, FindsStreamAfterTheBalancedDictionary) {
  struct Case {
    std::string_view text;
    bool found;
  } const kCases[] = {
      {"<< /Length 5 /A (x>>y) /B << /D 1 >> >>\r\nstream", true},
      {"<< /Length 5 >>endstream", false},
      {"<< /Length 5 >> streamx", false},
      {"<< /Length 5 >>stream", true},
      {"<< /A << >>", false},
      {"<< /A (x) >> stream", true},
      {"<< /A (x", false},
      {"<< /A (x)", false},
      {"<< /A (a\\) b) >> stream", true},
      {"<< /A (a(b)c) >> stream", true},
      {"<< /A <", false},
      {"<< /A >", false},
      {"<< /A <0A> >> stream", true},
      // A stray ">>" before the dictionary lowers the depth further.
      {"< >> << >> << /A 1 >> stream", false},
      {"< >> << << /A 1 >> stream", true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // In the cases that succeed the keyword is the last "stream" in the text, so rfind gives its
    // position.
    i64 want = c.found ? static_cast<i64>(c.text.rfind("stream")) : -1;
    EXPECT_EQ(sx::dict_stream_kw(u(c.text), n(c.text), 0), want);
  }
}

// The answer is 1 for a page, 2 for a page tree node and 0 for anything else. The /Type of a
// nested dictionary counts as well, as the /Annot case shows. The value ends at a non-word byte,
// so /Page_x is still a page but /PageLabel is not.
TEST(ObjType, ClassifiesPagesAndPageTreeNodes) {
  struct Case {
    std::string_view text;
    int want;
  } const kCases[] = {
      {"<</Type/Page/Parent 3 0 R>>", 1},
      {"<< /Type /Pages /Kids [4 0 R] /Count 1 >>", 2},
      {"<< /Type /Catalog /Pages 2 0 R >>", 0},
      {"<< /Type /Annot /X << /Type /Page >> >>", 1},
      {"<< /Type /PageLabel >>", 0},
      {"<< /Type /Pagesx >>", 0},
      {"<< /Type /Page_x >>", 1},
      {"<< /Type /Page", 1},
      {"<< /Type /Pages", 2},
      {"<< /Type /Pag >>", 0},
      {"<< /A 1 >>", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // Each text is classified twice: first as an object in the file, whose region is given by
    // positions in the file's bytes, then as one from an object stream.
    sx::obj_entry file_e;
    file_e.dict_pos = 0;
    file_e.endobj_pos = n(c.text);
    EXPECT_EQ(sx::obj_type(u(c.text), n(c.text), file_e, nullptr, 0), c.want);
    sx::obj_entry mem_e;
    // For such an object the text comes in the last two arguments and the file's bytes are not
    // needed, hence the null pointer and the length 0.
    mem_e.in_objstm = 1;
    mem_e.hdr_pos = -1;
    EXPECT_EQ(sx::obj_type(nullptr, 0, mem_e, u(c.text), n(c.text)), c.want);
  }
  sx::obj_entry none;
  std::string_view s = "12";
  EXPECT_EQ(sx::obj_type(u(s), n(s), none, nullptr, 0), 0);
}

TEST(ObjType, RegionEndsAtTheStreamKeyword) {
  std::string_view s = "<< /Length 3 >>\nstream\n/Type /Page\nendstream";
  sx::obj_entry e;
  e.dict_pos = 0;
  // endobj_pos lies behind the stream data, so only stream_pos keeps the /Type /Page in the data
  // from making this object a page.
  e.stream_pos = nth(s, "stream");
  e.endobj_pos = n(s);
  EXPECT_EQ(sx::obj_type(u(s), n(s), e, nullptr, 0), 0);
}

// -1 is both a possible value and the sign of failure; what tells them apart is the position,
// which moves only when an integer was read. A plus sign is not accepted here, though read_int_adv
// takes one.
TEST(ParseIntAt, ReadsOneIntegerOrLeavesThePosition) {
  struct Case {
    std::string_view text;
    i64 want;
    i64 pos_after;  // -1: position unchanged
  } const kCases[] = {
      {"  -42abc", -42, 5},
      {"+5", -1, -1},
      {"-", -1, -1},
      {"-x", -1, -1},
      {"   ", -1, -1},
      {"", -1, -1},
      {"0", 0, 1},
      {std::string_view("\0\t7 ", 4), 7, 3},
      {"9223372036854775807", INT64_MAX, 19},
      // Longer runs saturate instead of wrapping.
      {"9223372036854775808", INT64_MAX, 19},
      {"123456789012345678901234567890", INT64_MAX, 30},
      {"-99999999999999999999", -INT64_MAX, 21},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    i64 pos = 0;
    EXPECT_EQ(sx::parse_int_at(u(c.text), n(c.text), &pos), c.want);
    // pos starts at 0, so "unchanged" means 0. In "  -42abc" two blanks, the sign and two digits
    // are taken, which gives 5.
    EXPECT_EQ(pos, c.pos_after < 0 ? 0 : c.pos_after);
  }
  // A value that saturates still has all its digits consumed; stopping early would leave the rest
  // to be read as another number.
  std::string digits(100000, '9');
  i64 pos = 0;
  EXPECT_EQ(sx::parse_int_at(u(digits), n(digits), &pos), INT64_MAX);
  EXPECT_EQ(pos, n(digits));
  // A position already beyond the end is a failure and stays where it was.
  pos = 3;
  EXPECT_EQ(sx::parse_int_at(u("12"), 2, &pos), -1);
  EXPECT_EQ(pos, 3);
}

// Where parse_int_at would stay put, this one steps past the bytes it could not use, so a loop
// calling it always gets on. Before R it stays, so the caller still finds the R there. " -x" is
// consumed whole and gives -1 with position 3.
TEST(ReadIntAdv, AlwaysMakesProgressExceptBeforeR) {
  struct Case {
    std::string_view text;
    i64 want;
    i64 pos_after;
  } const kCases[] = {
      {" +17 ", 17, 4}, {"-3", -3, 2}, {"R", -1, 0},   {"x", -1, 1},
      {"   ", -1, 3},   {"+", -1, 1},  {" -x", -1, 3}, {"99999999999999999999999", INT64_MAX, 23},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    i64 pos = 0;
    EXPECT_EQ(sx::read_int_adv(u(c.text), n(c.text), &pos), c.want);
    EXPECT_EQ(pos, c.pos_after);
  }
  // At the end of the text there is nothing to step over, so the position stays there too.
  i64 pos = 2;
  EXPECT_EQ(sx::read_int_adv(u("12"), 2, &pos), -1);
  EXPECT_EQ(pos, 2);
}

// At most one of the two results is set, the other being -1. From an array the last number counts.
// A negative or unusable value does not end the search: the next /Length is tried, so "/Length -5
// /Length 7" gives 7.
TEST(ParseLength, DirectIndirectAndBroken) {
  struct Case {
    std::string_view text;
    i64 direct;
    i64 ref;
  } const kCases[] = {
      {"/Length 1234 >>", 1234, -1},
      {"/Length 12 0 R", -1, 12},
      {"/Length 12 0 R>>", -1, 12},
      {"/Length 12 0 obj", 12, -1},
      {"/Length 12 0 RG", 12, -1},
      {"/Length -5 /Length 7", 7, -1},
      {"/Length [10 20]", 20, -1},
      {"/Length [x]", -1, -1},
      {"/Length [x] /Length 3", 3, -1},
      {"/Length /Foo", -1, -1},
      {"/Length1 5", -1, -1},
      {"/Length", -1, -1},
      {"/Length ", -1, -1},
      {"/Length 0", 0, -1},
      {"/Length 5 6", 5, -1},
      {"/Length 99999999999999999999999", INT64_MAX, -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // 77 is not an expected result in any case, so the test also shows that both outputs are
    // written when nothing is found.
    i64 d = 77, r = 77;
    sx::parse_length(u(c.text), n(c.text), 0, n(c.text), &d, &r);
    EXPECT_EQ(d, c.direct);
    EXPECT_EQ(r, c.ref);
  }
  // The end bounds the search.
  std::string_view s = "<< /A 1 >> /Length 4";
  i64 d, r;
  // /Length starts at 11, behind the end of 10.
  sx::parse_length(u(s), n(s), 0, 10, &d, &r);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(r, -1);
}

// parse_length as its rules read, with a byte-by-byte name search and an
// array walk that retries at every byte.
void naive_parse_length(std::string_view t, i64 start, i64 end, i64 *direct, i64 *ref) {
  const sx::u8 *p8 = u(t);
  *direct = *ref = -1;
  i64 len = static_cast<i64>(t.size());
  if (end > len) end = len;
  // Each continue below moves on to the next /Length after b; a return ends the search with
  // whatever has been set, which is -1 for both if nothing was.
  for (i64 b = naive_find_name(t, start, end, "Length"); b != -1; b = naive_find_name(t, b + 1, end, "Length")) {
    // The slash and six letters take seven bytes, and the byte after them is skipped unread. In
    // "/Length[ 12]" the bracket is passed over this way and 12 is read as a plain number.
    i64 p = b + 8;
    if (p >= end) return;
    p = sx::skip_ws(p8, p, end);
    if (p >= end) return;
    if (p8[p] == '[') {
      i64 q = p + 1, last = -1;
      // An array that is never closed runs up to end, and the numbers found by then still count.
      while (q < end && p8[q] != ']') {
        i64 at = q;
        i64 v = sx::parse_int_at(p8, end, &q);
        // An unmoved q means that no integer starts here, so one byte is skipped; without that
        // step the loop would not end. A negative number moves q but leaves last alone.
        if (q == at)
          q++;
        else if (v >= 0)
          last = v;
      }
      if (last >= 0) {
        *direct = last;
        return;
      }
      continue;
    }
    if (sx::is_digit(p8[p]) || p8[p] == '-') {
      i64 q = p;
      i64 v = sx::parse_int_at(p8, end, &q);
      // Covers a negative number and a lone minus sign, for which parse_int_at returns -1.
      if (v < 0) continue;
      q = sx::skip_ws(p8, q, end);
      // Without a second number this cannot be a reference, so v is the length itself.
      if (q >= end || !sx::is_digit(p8[q])) {
        *direct = v;
        return;
      }
      // Only steps over the second number; its value is not used. What follows decides: "12 0 R"
      // makes 12 an object number, "12 0 RG" and "5 6" keep the first number as the length.
      sx::parse_int_at(p8, end, &q);
      q = sx::skip_ws(p8, q, end);
      if (q < end && p8[q] == 'R' && (q + 1 == end || !sx::is_word(p8[q + 1])))
        *ref = v;
      else
        *direct = v;
      return;
    }
  }
}

TEST(ParseLength, EqualsTheRulesOnGeneratedText) {
  std::mt19937 rng(31);
  // Fragments rather than single bytes, so that most texts hold a /Length with something like a
  // value: open and closed arrays, references, signs and the near miss /Length1.
  const char *const kPieces[] = {"/Length", "/Length ", "[", "]", " ", "   ", "-", "-1", "12", "0", "R", "x",
                                 "/", "\n", "/Length1", "3 0 R", "[ ", "-0"};
  for (int round = 0; round < 20000; round++) {
    std::string t;
    int n = 1 + static_cast<int>(rng() % 25);
    for (int i = 0; i < n; i++) t += kPieces[rng() % std::size(kPieces)];
    // end may fall inside any piece, and may also lie one past the text, where it has to be
    // clamped.
    i64 end = static_cast<i64>(rng() % (t.size() + 2));
    i64 d1, r1, d2, r2;
    sx::parse_length(u(t), n_of(t), 0, end, &d1, &r1);
    naive_parse_length(t, 0, end, &d2, &r2);
    ASSERT_EQ(d1, d2) << t << " end " << end;
    ASSERT_EQ(r1, r2) << t << " end " << end;
  }
}

TEST(ParseLength, LongArraysAndBlankRunsStayLinear) {
  // Many unclosed arrays, and a long run of blanks in one: each would be
  // walked again and again by a plain reading.
  std::string many;
  // Two million bytes with no digit in them. Walking each array to the end would cost about 200000
  // times a million byte steps on average, so a return to that shows as a test that hardly
  // finishes; no time is asserted.
  for (int i = 0; i < 200000; i++) many += "/Length [ ";
  i64 d, r;
  sx::parse_length(u(many), n_of(many), 0, n_of(many), &d, &r);
  EXPECT_EQ(d, -1);
  // The x after the blanks is no integer, so the reader must get over it and still find the 7.
  std::string blanks = "/Length [" + std::string(4000000, ' ') + "x 7]";
  sx::parse_length(u(blanks), n_of(blanks), 0, n_of(blanks), &d, &r);
  EXPECT_EQ(d, 7);
}

TEST(FindKeysTop, EqualsOneSearchPerName) {
  std::mt19937 rng(8);
  const char *const kNames[] = {"Kids", "Rotate", "CropBox", "MediaBox"};
  const char *const kPieces[] = {"<<", ">>", "/Kids", "/Rotate", "/CropBox", "/MediaBox", "(", ")", "%", "\n",
                                 " ", "<a>", "<", "/Kidsx", "\\"};
  for (int round = 0; round < 5000; round++) {
    // The opening << is fixed because find_key_top finds keys only in a text that starts with a
    // dictionary.
    std::string t = "<<";
    int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; i++) t += kPieces[rng() % std::size(kPieces)];
    i64 got[4];
    // One call fills got[k] with the position of kNames[k], or -1, and must agree with four
    // separate searches.
    sx::find_keys_top(u(t), n_of(t), 0, n_of(t), kNames, 4, got);
    for (int k = 0; k < 4; k++) {
      i64 want = sx::find_key_top(u(t), n_of(t), 0, n_of(t), kNames[k]);
      ASSERT_EQ(got[k], want) << t << " " << kNames[k];
      if (want >= 0) {
        // find_key_top_next walks on exactly as a fresh search would.
        i64 after = sx::find_key_top_next(u(t), n_of(t), want, n_of(t), kNames[k]);
        i64 later = -1;
        for (i64 x = sx::find_key_top(u(t), n_of(t), 0, n_of(t), kNames[k]); x >= 0;) {
          if (x > want) {
            later = x;
            break;
          }
          x = sx::find_key_top_next(u(t), n_of(t), x, n_of(t), kNames[k]);
        }
        ASSERT_EQ(after, later) << t;
      }
    }
  }
}

// A dictionary is copied up to its balancing >>, an array only up to the first ], so "[[1 2] 3]"
// gives "[[1 2]". Other values end at white space or a delimiter: "12 0 R" gives "12" and "(a b)"
// gives "(a". An array or dictionary left open gives no value.
TEST(CopyValueText, CopiesOneValue) {
  struct Case {
    std::string_view text;
    const char *want;  // null: no value
  } const kCases[] = {
      {"[/FlateDecode /ASCII85Decode] >>", "[/FlateDecode /ASCII85Decode]"},
      {" << /Predictor 12 /Columns 4 >> >>", "<< /Predictor 12 /Columns 4 >>"},
      {"<< /A << /B 1 >> >> /C", "<< /A << /B 1 >> >>"},
      {"12 0 R", "12"},
      {"<ABCD>", "<ABCD"},
      {"/LZWDecode >>", "/LZWDecode"},
      {"/DCTDecode/DecodeParms", "/DCTDecode"},
      {"[[1 2] 3]", "[[1 2]"},
      {">>", nullptr},
      {"\v/A", nullptr},
      {"   ", nullptr},
      {"[1 2", nullptr},
      {"<< /A 1 >", nullptr},
      {"<", "<"},
      {"(a b)", "(a"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    char *got = sx::copy_value_text(u(c.text), 0, n(c.text));
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.want);
    }
    // The copy belongs to the caller and goes back through sx::mem_free, which is reached with
    // null as well in the cases without a value.
    sx::mem_free(got);
  }
  EXPECT_EQ(sx::copy_value_text(u("/A"), 2, 2), nullptr);
}

TEST(CopyValueText, ReportsExhaustedHeapAsNoValue) {
  // Makes the first allocation fail, the one for the copy. The setting is taken back before the
  // check so that it does not reach later tests.
  sx::alloc_fail_after(1);
  char *got = sx::copy_value_text(u("/A"), 0, 2);
  sx::alloc_fail_reset();
  EXPECT_EQ(got, nullptr);
}

}  // namespace
