// The object scan: headers, stream extents and the nesting filter.
//
// Besides the hand-made cases, the scan is compared with a plain,
// position-by-position rendering of the same rules (reference_scan below,
// with linear searches everywhere) on many generated inputs: the keyword
// lists, the shared dictionary scans and the lookup tables of the real
// scan must not change a single result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "reader/name_index.h"
#include "reader/object_scan.h"
#include "core/work_pool.h"
#include "pdf_builder.h"
#include "reader_fixture.h"
#include "reader/syntax.h"

namespace {

using sx::i64;
using sx::obj_entry;

// The `sx` calls take unsigned bytes. The pointer refers into the viewed text itself, so that text
// must outlive each use of it.
const sx::u8 *u(std::string_view s) { return reinterpret_cast<const sx::u8 *>(s.data()); }

// ---------------------------------------------------------------------------
// The rules of the scan, written out the simple way.

std::vector<obj_entry> reference_scan(std::string_view s, bool filter = true) {
  const sx::u8 *t = u(s);
  i64 len = static_cast<i64>(s.size());
  std::vector<obj_entry> list;
  // `p + 3 < len` keeps the read of `t[p + 3]` in range and also means that an "obj" ending the
  // text is not a header: "1 0 obj" has length 7 and its keyword at 4, so 4 + 3 < 7 fails.
  for (i64 p = 0; p + 3 < len; p++) {
    if (std::memcmp(t + p, "obj", 3) != 0) continue;
    // This turns away the "obj" in "endobj", whose preceding byte is a letter, and "5 0obj", where
    // the generation touches the keyword.
    if (p > 0 && sx::is_word(t[p - 1])) continue;
    if (sx::is_word(t[p + 3])) continue;
    if (p < 2) continue;
    i64 q = p - 1;
    bool all_space = true;
    // The walk back stops at index 1 and leaves byte 0 unread. If all it meets is white space, at
    // most one digit can stand in front, a generation without a number, so "0 obj" is passed over.
    for (i64 k = p - 1; k >= 1; k--)
      if (!sx::is_space_c(t[k])) {
        all_space = false;
        q = k;
        break;
      }
    if (all_space) continue;
    if (!sx::is_digit(t[q])) continue;
    i64 g = q;
    while (g - 1 >= 0 && sx::is_digit(t[g - 1])) g--;
    // A generation starting at byte 0 leaves no room for a number. With `k == 0` just below, a
    // single byte is left, which cannot be both number and separator.
    if (g == 0) continue;
    i64 k = g - 1;
    if (k == 0) continue;
    i64 h = -1;
    bool rest_space = true;
    i64 r = k;
    // The second walk back, now over the gap before the generation, also leaves out byte 0. In "1
    // 0 obj" the generation is at 2 and the walk sees only the space at 1, so `rest_space` stays
    // true and byte 0 alone must be the number.
    for (i64 x = k; x >= 1; x--)
      if (!sx::is_space_c(t[x])) {
        rest_space = false;
        r = x;
        break;
      }
    i64 last_digit;
    if (rest_space) {
      if (!sx::is_digit(t[0])) continue;
      h = 0;
      last_digit = 0;
    } else {
      // No separate test for a separator is needed. Without white space `r` equals `k`, the byte
      // that ended the run of generation digits, so it is not a digit: "7/0 obj" fails here on the
      // slash.
      if (!sx::is_digit(t[r])) continue;
      h = r;
      while (h > 0 && sx::is_digit(t[h - 1])) h--;
      // The run of digits must not continue a word: "x7 0 obj" is dropped, while "[7 0 obj" is a
      // header at position 1.
      if (h > 0 && sx::is_word(t[h - 1])) continue;
      last_digit = r;
    }
    i64 num = 0;
    // Saturates before the multiplication could overflow. Eighteen nines still fit, the nineteenth
    // sets INT64_MAX, and that value exceeds the limit too, so further digits leave it unchanged.
    for (i64 x = h; x <= last_digit; x++) num = num > (INT64_MAX - 9) / 10 ? INT64_MAX : num * 10 + (t[x] - '0');
    if (num < 1) continue;
    obj_entry e;
    e.num = num;
    e.hdr_pos = h;
    i64 b = sx::skip_ws(t, p + 3, len);
    i64 eo;
    // One '<' is enough to count as a dictionary, so a hex string such as "<x>" takes this path as
    // well.
    bool dict = b < len && t[b] == '<';
    if (dict) {
      e.dict_pos = b;
      // A non-negative result is the position of the stream keyword. Such an entry is listed
      // without an endobj position, since that search has to start behind the data, whose end is
      // settled only in the second pass.
      i64 st = sx::dict_stream_kw(t, len, b);
      if (st >= 0) {
        e.has_stream = 1;
        e.stream_pos = st;
        i64 ds;
        if (st + 6 >= len) {
          ds = st + 6;
        } else {
          // Blanks after the keyword are skipped only if a line end follows: "stream", two spaces
          // and LF put the data at offset 9. In any other case the skipped blanks count for
          // nothing and the data start at offset 7, one byte past the keyword.
          i64 x = st + 6;
          while (x < len && (t[x] == ' ' || t[x] == '\t')) x++;
          if (x < len && t[x] == '\n')
            ds = x + 1;
          else if (x < len && t[x] == '\r')
            ds = (x + 1 < len && t[x + 1] == '\n') ? x + 2 : x + 1;
          else
            ds = st + 7;
        }
        e.data_start = ds;
        list.push_back(e);
        continue;
      }
      eo = sx::find_kw(t, len, b, "endobj");
    } else {
      eo = sx::find_kw(t, len, p + 3, "endobj");
    }
    // Without an endobj only an entry with a dictionary can stay. It ends at the nearer of "xref"
    // and "trailer", and is dropped if neither follows.
    if (eo < 0) {
      if (!dict) continue;
      i64 xr = sx::find_kw(t, len, p + 3, "xref");
      i64 tr = sx::find_kw(t, len, p + 3, "trailer");
      if (xr < 0 && tr < 0) continue;
      eo = xr < 0 ? tr : (tr < 0 ? xr : std::min(xr, tr));
    }
    e.endobj_pos = eo;
    list.push_back(e);
  }
  // Stream extents.
  for (auto &e : list) {
    // The extents need a pass of their own because a length given by reference may name an object
    // further on, which is in the list only once the first loop is done.
    if (!e.has_stream) continue;
    i64 L, R;
    sx::parse_length(t, len, e.dict_pos, e.stream_pos, &L, &R);
    // This pair of values is handled as a length held by object `R`. If nothing below resolves it,
    // `L` stays -1 and the end is found by searching.
    if (L == -1 && R >= 0) {
      for (const auto &c : list) {
        // The first entry with the number decides and the loop stops there, even when that entry
        // is a stream and gives no length. Later definitions of the same number are not consulted.
        if (c.num != R) continue;
        if (!c.has_stream) {
          // An entry stores no position for its value, so the header is read again from its start:
          // number, optional generation, "obj", then the integer.
          i64 q = c.hdr_pos;
          sx::parse_int_at(t, len, &q);
          q = sx::skip_ws(t, q, len);
          if (q < len && sx::is_digit(t[q])) {
            sx::parse_int_at(t, len, &q);
            q = sx::skip_ws(t, q, len);
          }
          if (sx::kw_at(t, q, len, "obj")) q = sx::skip_ws(t, q + 3, len);
          L = sx::parse_int_at(t, len, &q);
        }
        break;
      }
    }
    i64 ds = e.data_start;
    i64 end = -1;
    // A length counts only if "endstream" follows the data it spans, with white space allowed
    // between. Comparing `L` with `len - ds` avoids an overflow in `ds + L`, and `q + 8 < len`
    // guarantees nine readable bytes. Length 0 directly before "endstream" passes and gives an
    // empty stream.
    if (L >= 0 && L <= len - ds) {
      i64 q = ds + L;
      while (q < len && sx::is_space_c(t[q])) q++;
      if (q + 8 < len && std::memcmp(t + q, "endstream", 9) == 0) end = ds + L;
    }
    if (end < 0) {
      // The search starts one byte into the data, so an "endstream" exactly at `ds` is passed over
      // unless a length of 0 has already confirmed it above.
      i64 es = sx::find_kw(t, len, ds + 1, "endstream");
      if (es < 0)
        end = len;
      else if (t[es - 1] == '\n')
        end = (es - 1 > ds && t[es - 2] == '\r') ? es - 2 : es - 1;
      else if (t[es - 1] == '\r')
        end = es - 1;
      else
        end = es;
    }
    if (end < ds) end = ds;
    e.data_end = end;
    // Searched from behind the data, so an "endobj" within the data does not end the object. When
    // there is none, the filter below recognises the stream by its -1 and drops it.
    e.endobj_pos = sx::find_kw(t, len, end + 1, "endobj");
  }
  // Without the filter the caller gets every candidate in file order, including those inside
  // stream data.
  if (!filter) return list;
  // Nesting filter, with every range compared directly, in file order: a
  // header inside the data of a stream that counts is dropped, and the
  // stream it seems to open counts for nothing; every other stream with
  // data counts.
  std::vector<std::pair<i64, i64>> ranges;
  // Runs parallel to `list`, so each removal below has to move both in the same way.
  std::vector<char> inside(list.size(), 0);
  for (std::size_t k = 0; k < list.size(); k++) {
    const obj_entry &e = list[k];
    // Comparing with earlier ranges is enough: headers come in ascending order and a stream's data
    // lie behind its own header, so no later range can hold this one. Ranges are half open.
    for (const auto &rg : ranges)
      if (rg.first <= e.hdr_pos && e.hdr_pos < rg.second) inside[k] = 1;
    // The missing endobj is not looked at here. An unterminated stream is dropped itself and still
    // hides the headers in its data.
    if (!inside[k] && e.has_stream && e.data_start >= 0 && e.data_start < e.data_end)
      ranges.emplace_back(e.data_start, e.data_end);
  }
  std::size_t i = 0;
  while (i < list.size()) {
    const obj_entry &e = list[i];
    bool drop = (e.has_stream && e.endobj_pos == -1) || inside[i];
    // The last entry fills the gap and `i` stays put, so the moved entry is tested next. The order
    // of the result therefore differs from file order, and the real scan has to reproduce it.
    if (drop) {
      list[i] = list.back();
      inside[i] = inside.back();
      list.pop_back();
      inside.pop_back();
    } else {
      i++;
    }
  }
  return list;
}

// Runs without a pool. The entries are copied out because `d`, which holds the array, ends with
// this function.
std::vector<obj_entry> real_scan(std::string_view s) {
  sx::doc d;
  sxt::set_bytes(d, s);
  sx::object_scan(d);
  return std::vector<obj_entry>(d.objs.items, d.objs.items + d.objs.count);
}

// Comparing entries as text makes a mismatch print all positions at once. `in_objstm` and `text`
// are left out, so `expect_same` checks them itself. Seven 64-bit values of up to 20 characters
// and the labels fit into 256 bytes.
std::string describe(const obj_entry &e) {
  char b[256];
  std::snprintf(b, sizeof b, "num %lld hdr %lld dict %lld stream %lld data %lld..%lld endobj %lld has_stream %d",
                static_cast<long long>(e.num), static_cast<long long>(e.hdr_pos), static_cast<long long>(e.dict_pos),
                static_cast<long long>(e.stream_pos), static_cast<long long>(e.data_start),
                static_cast<long long>(e.data_end), static_cast<long long>(e.endobj_pos), e.has_stream);
  return b;
}

// Entries are compared index by index, so order counts. A failed ASSERT leaves only this helper,
// which is why callers in loops ask `HasFatalFailure()` before going on.
void expect_same(const std::vector<obj_entry> &want, const std::vector<obj_entry> &got) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(describe(got[i]), describe(want[i])) << "entry " << i;
    EXPECT_EQ(got[i].in_objstm, 0);
    EXPECT_EQ(got[i].text, nullptr);
  }
}

// Random text made of the pieces of syntax the scan reacts to.
std::string random_text(std::mt19937 &rng, int pieces) {
  // Pieces are joined without separators, so neighbours form new syntax: "9" before "1 0 obj"
  // gives object 91, and two "<" open a dictionary. Near misses such as "x5 0 obj" and "5 0obj"
  // are mixed in.
  static const char *const kPieces[] = {
      "1 0 obj",   "12 0 obj", "3 0 obj\n", "0 0 obj", "7\n0\nobj", "x5 0 obj", "5 0obj", "endobj",  "endobj\n",
      "<<",        ">>",       "<",         ">",       "(",        ")",        "\\",     "stream",  "stream\r\n",
      "stream \n", "endstream", "\nendstream", "\r\nendstream", "/Length 4", "/Length 3 0 R", "/Length 0",
      "/Length [2 9]", "/Length -1", "xref",  "trailer", " ",      "  ",       "\n",     "\r",      "\t",
      "abcd",      "9",        "4 0 R",     "%",       "/Type",    "\v",       "1 0 obj 6 endobj",
  };
  std::string s;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  for (int i = 0; i < pieces; i++) s += kPieces[pick(rng)];
  return s;
}

TEST(ObjectScan, MatchesThePlainRulesOnGeneratedText) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; round++) {
    // Between 5 and 124 pieces. The seed is fixed, so a failing text comes up again on the next
    // run.
    std::string s = random_text(rng, 5 + round % 120);
    SCOPED_TRACE(s);
    expect_same(reference_scan(s), real_scan(s));
    if (HasFatalFailure()) return;
  }
  // Longer texts, where many scans cross the same structures.
  for (int round = 0; round < 40; round++) {
    std::string s = random_text(rng, 3000);
    SCOPED_TRACE(round);
    expect_same(reference_scan(s), real_scan(s));
    if (HasFatalFailure()) return;
  }
}

// The search shared out on threads, the text cut into parts of a few bytes
// (parts that split keywords, headers and their numbers): the same list as
// the search in file order.
TEST(ObjectScan, PartsOnThreadsFindTheSameList) {
  // The part size is set outside any document and so outlasts this test unless it is set back at
  // the end. For that reason a fatal failure in the loop uses `break`, not `return`.
  sx::object_scan_set_part_bytes(1);
  std::mt19937 rng(777);
  for (int threads : {2, 3, 8}) {
    sx::work_pool pool(threads);
    for (int round = 0; round < 400; round++) {
      std::string s = random_text(rng, 5 + round % 300);
      SCOPED_TRACE(s);
      sx::doc d;
      sxt::set_bytes(d, s);
      sx::object_scan(d, &pool);
      expect_same(real_scan(s), std::vector<obj_entry>(d.objs.items, d.objs.items + d.objs.count));
      if (HasFatalFailure()) break;
    }
  }
  sx::object_scan_set_part_bytes(0);
}

TEST(DictStreamKwMany, EqualsOneScanPerPosition) {
  std::mt19937 rng(777);
  const char kAlphabet[] = "<<>>()\\ s\nstream<(x)>";
  // `sizeof` counts the closing NUL, so the last index drawn is 20, the final '>'.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  for (int round = 0; round < 3000; round++) {
    std::string s;
    int n = 1 + round % 90;
    for (int i = 0; i < n; i++) {
      int c = pick(rng);
      // Index 10 is the "s" of "stream" in the alphabet. One time in three it stands for the whole
      // keyword, which single random letters would hardly ever spell out.
      if (c == 10 && rng() % 3 == 0)
        s += "stream";
      else
        s += kAlphabet[c];
    }
    SCOPED_TRACE(s);
    // Every byte is a start, also those that open no dictionary, so the answers for such positions
    // have to agree too.
    std::vector<i64> starts(s.size()), got(s.size());
    for (std::size_t i = 0; i < s.size(); i++) starts[i] = static_cast<i64>(i);
    // Shared scans only, plain scans only, and a budget running out midway.
    for (i64 budget : {i64{0}, i64{1} << 40, static_cast<i64>(s.size())}) {
      ASSERT_TRUE(sx::dict_stream_kw_many(u(s), static_cast<i64>(s.size()), starts.data(),
                                          static_cast<i64>(starts.size()), got.data(), budget));
      for (std::size_t i = 0; i < s.size(); i++)
        ASSERT_EQ(got[i], sx::dict_stream_kw(u(s), static_cast<i64>(s.size()), starts[i]))
            << "at " << i << " budget " << budget;
    }
  }
}

TEST(DictStreamKwMany, ReportsExhaustedMemory) {
  std::string s = "<< /A << /B (x) >> >> stream";
  i64 start = 0, out = 0;
  // Makes the first allocation fail. The budget of 0 forces the shared scan, which needs memory,
  // and the failure must come back as false. The reset stands before the check so that later tests
  // allocate normally.
  sx::alloc_fail_after(1);
  bool ok = sx::dict_stream_kw_many(u(s), static_cast<i64>(s.size()), &start, 1, &out, 0);
  sx::alloc_fail_reset();
  EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// The cases that decide which objects exist.

using namespace std::literals;

struct HeaderCase {
  std::string_view text;
  long num;      // expected object number, 0 for no candidate
  i64 hdr_pos;
  const char *note;
};

TEST(ObjectScan, HeaderRules) {
  // The NUL case is written as two literals because a hex escape takes in every hex digit that
  // follows, and "\x000" would lose the "0". Its `sv` suffix keeps the bytes behind the NUL.
  const HeaderCase kCases[] = {
      {"1 0 obj 5 endobj", 1, 0, "one-digit number at position 0"},
      {"12 0 obj 5 endobj", 12, 0, "two-digit number at position 0"},
      {"  7 0 obj 5 endobj", 7, 2, "after white space"},
      {"x7 0 obj 5 endobj", 0, 0, "letter before the number"},
      {"7 0obj 5 endobj", 0, 0, "nothing between generation and keyword"},
      {"7/0 obj 5 endobj", 0, 0, "slash between number and generation"},
      {"7\n0\nobj\n5\nendobj", 7, 0, "line feeds between the parts"},
      {"0 0 obj 5 endobj", 0, 0, "object number 0"},
      {"7 0 objx 5 endobj", 0, 0, "keyword followed by a word byte"},
      {"%x\n7\v0\vobj 5 endobj", 7, 3, "vertical tabs separate too"},
      {"7\x00" "0 obj 5 endobj"sv, 0, 0, "NUL is not in the isspace class"},
      {"[7 0 obj 5 endobj", 7, 1, "a bracket before the number"},
      {"0 obj 5 endobj", 0, 0, "generation only"},
      {"00012 0 obj 5 endobj", 12, 0, "leading zeros"},
      {"1 0 obj", 0, 0, "keyword at the very end is never a header"},
  };
  for (const auto &c : kCases) {
    std::string s(c.text);
    SCOPED_TRACE(c.note);
    auto got = real_scan(s);
    if (c.num == 0) {
      EXPECT_TRUE(got.empty()) << describe(got.empty() ? obj_entry{} : got[0]);
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].num, c.num);
      EXPECT_EQ(got[0].hdr_pos, c.hdr_pos);
    }
    // The table pins both scans to fixed values. Comparing them only with each other would let a
    // mistake they share go unnoticed.
    expect_same(reference_scan(s), got);
  }
}

// The second "endobj" has a number and a generation in front of it, as a header would, but its
// "obj" follows a letter.
TEST(ObjectScan, EndobjNeverYieldsAHeader) {
  auto got = real_scan("1 0 obj 5 endobj 2 0 endobj");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].num, 1);
}

TEST(ObjectScan, ObjectSyntaxInsideStreamDataIsRemoved) {
  sxt::pdf_builder b("");
  b.stream(4, "", "q 9 0 obj << /Type /Page >> endobj Q");
  b.obj(5, "<< /A 1 >>");
  auto got = real_scan(b.bytes());
  ASSERT_EQ(got.size(), 2u);
  // Removing object 9 can reorder the rest, so the numbers are sorted: this test is about which
  // objects stay, not where.
  std::vector<long> nums{static_cast<long>(got[0].num), static_cast<long>(got[1].num)};
  std::sort(nums.begin(), nums.end());
  EXPECT_EQ(nums, (std::vector<long>{4, 5}));
}

// A stream held in another's data opens nothing: its /Length, which
// belongs to nobody, may reach the endstream of a later stream, and the
// objects in between stay objects.
TEST(ObjectScan, AStreamInStreamDataHidesNothing) {
  const std::string inner_tail = "xx\n";
  const std::string later = "\nendstream\nendobj\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                            "5 0 obj\n<< /Length 3 >>\nstream\nabc";
  // The inner /Length runs from its data to the "endstream" of object 5.
  const std::string inner_data = inner_tail + later;
  // The length given to object 9 covers `inner_tail` and all of `later`, ending right before the
  // last "endstream", so it passes the check on lengths. If this stream counted, its range would
  // take in the headers of 1, 2 and 5.
  const std::string data = "q\n9 0 obj\n<< /Length " + std::to_string(inner_data.size()) + " >>\nstream\n" + inner_tail;
  // The length of object 4 ends after `inner_tail`, where `later` supplies its "endstream". Object
  // 9 thus lies inside the data of 4, while 1, 2 and 5 lie outside.
  const std::string s = "%PDF-1.4\n4 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + later +
                        "\nendstream\nendobj\n";
  auto got = real_scan(s);
  std::vector<long> nums;
  for (const auto &e : got) nums.push_back(static_cast<long>(e.num));
  std::sort(nums.begin(), nums.end());
  EXPECT_EQ(nums, (std::vector<long>{1, 2, 4, 5}));
  expect_same(reference_scan(s), got);
}

TEST(ObjectScan, StreamExtents) {
  struct Case {
    std::string text;
    std::string data;  // the stream data expected
    const char *note;
  };
  // In the first case 14 bytes reach past the inner "endstream", and a search would have stopped
  // after "ab". Length 99 runs past the text and length 2 ends before "c", so both fall back to
  // the search.
  const Case kCases[] = {
      {"1 0 obj << /Length 14 >>\nstream\nab endstream c\nendstream\nendobj", "ab endstream c",
       "correct length over data that hold endstream"},
      {"1 0 obj << /Length 99 >>\nstream\nabc\r\nendstream\nendobj", "abc", "wrong length, CR LF not data"},
      {"1 0 obj << /Length 2 >>\nstream\nabc\nendstream\nendobj", "abc", "short length, LF not data"},
      {"1 0 obj << /Length 0 >>\nstream\nabc\rendstream\nendobj", "abc", "length 0 is searched, CR not data"},
      {"1 0 obj << /Length 0 >>\nstream\nendstream\nendobj 2 0 obj << /Length 3 >>\nstream\nabc\nendstream\nendobj",
       "", "an empty stream of length 0 (as qpdf writes them) ends at once"},
      {"1 0 obj << >>\nstream\nendstream\nendobj 2 0 obj << /Length 3 >>\nstream\nabc\nendstream\nendobj",
       "endstream\nendobj 2 0 obj << /Length 3 >>\nstream\nabc",
       "without a length the search starts past the first data byte, as ever"},
      {"1 0 obj << >>\nstream\nab>endstream\nendobj", "ab>", "no length, keyword right after data"},
      {"1 0 obj << /Length 3 >>stream\r\nabc\nendstream endobj", "abc", "CR LF after the keyword"},
      {"1 0 obj << /Length 3 >>stream  \nabc\nendstream endobj", "abc", "spaces and LF after the keyword"},
      {"1 0 obj << /Length 3 >>stream]abc\nendstream endobj", "abc", "one byte passed over"},
      {"1 0 obj << /Length 2 0 R >>stream\nabc\nendstream endobj 2 0 obj 3 endobj", "abc",
       "indirect length"},
      {"2 0 obj 3 endobj 1 0 obj << /Length 2 0 R >>stream\nabc\nendstream endobj", "abc",
       "indirect length defined before"},
      {"1 0 obj << /Length 2 0 R >>stream\nabcd\nendstream endobj 2 0 obj 3 endobj 2 0 obj 4 endobj", "abcd",
       "the first definition in the list holds the length"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    auto got = real_scan(c.text);
    expect_same(reference_scan(c.text), got);
    const obj_entry *e = nullptr;
    for (const auto &x : got)
      if (x.num == 1) e = &x;
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->has_stream);
    EXPECT_EQ(c.text.substr(static_cast<std::size_t>(e->data_start),
                            static_cast<std::size_t>(e->data_end - e->data_start)),
              c.data);
    // The expected value is the first "endobj" at or behind the end of the data; `rfind` from that
    // position returns the same position. An "endobj" of an object standing before the stream is
    // not taken.
    EXPECT_EQ(e->endobj_pos, static_cast<i64>(c.text.rfind("endobj", c.text.find("endobj", e->data_end))));
  }
}

TEST(ObjectScan, DataStartAfterTheStreamKeyword) {
  struct Case {
    const char *after;
    i64 offset;
  } const kCases[] = {{"\r\n", 8}, {"  \n", 9}, {"]", 7}, {"\n", 7}, {"\r", 7}, {" \t\r\n", 10}, {"%", 7}};
  for (const auto &c : kCases) {
    std::string s = std::string("1 0 obj <<>>stream") + c.after + "data\nendstream endobj";
    SCOPED_TRACE(s);
    auto got = real_scan(s);
    ASSERT_EQ(got.size(), 1u);
    // Measured from the "s" of "stream", so 6 bytes are the keyword: two blanks and LF make 9,
    // blank, tab and CR LF make 10, and a byte that is no line end makes 7.
    EXPECT_EQ(got[0].data_start - got[0].stream_pos, c.offset);
  }
}

TEST(ObjectScan, UnterminatedStreamRemovesItselfAndWhatFollows) {
  // Length 1000 runs past the text and no "endstream" follows, so the data of object 2 reach the
  // end. No endobj is left for 2, and 3 and 4 lie in its data.
  std::string s = "1 0 obj 5 endobj 2 0 obj << /Length 1000 >>stream\nxx 3 0 obj 6 endobj 4 0 obj 7 endobj";
  auto got = real_scan(s);
  expect_same(reference_scan(s), got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].num, 1);
}

TEST(ObjectScan, MissingEndobj) {
  // Without a dictionary the object is dropped; with one it ends at a later
  // "xref" or "trailer".
  EXPECT_TRUE(real_scan("1 0 obj 5 ").empty());
  EXPECT_TRUE(real_scan("1 0 obj << /A 1 >> ").empty());
  // Both words follow, and the nearer one wins: "trailer" at 19 comes before "xref".
  std::string s = "1 0 obj << /A 1 >> trailer xref";
  auto got = real_scan(s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].endobj_pos, static_cast<i64>(s.find("trailer")));
  EXPECT_EQ(got[0].dict_pos, 8);
}

TEST(ObjectScan, RemovalMovesTheLastEntryForward) {
  // Object 2 is inside object 1's data; the last entry (4) takes its place.
  std::string s = "1 0 obj <<>>stream\n2 0 obj 1 endobj\nendstream endobj 3 0 obj 2 endobj 4 0 obj 3 endobj";
  auto got = real_scan(s);
  ASSERT_EQ(got.size(), 3u);
  // The positions are checked unsorted: [1, 2, 3, 4] becomes [1, 4, 3], and a removal that kept
  // file order would fail here.
  EXPECT_EQ(got[0].num, 1);
  EXPECT_EQ(got[1].num, 4);
  EXPECT_EQ(got[2].num, 3);
}

TEST(ObjectScan, HugeObjectNumbersSaturate) {
  // A number too large for 64 bits keeps its object. Wrapping around could make it negative and
  // lose the entry.
  std::string s = std::string(40, '9') + " 0 obj 5 endobj";
  auto got = real_scan(s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].num, INT64_MAX);
}

// Hostile inputs that would make the searches behind every header run to
// the end of the file; the results are still the plain rules' results.
TEST(ObjectScan, ManyUnclosedDictionaries) {
  std::string s;
  for (int i = 0; i < 300000; i++) s += "1 0 obj <<";
  EXPECT_TRUE(real_scan(s).empty());
  // The plain rules search to the end of the text for each header, which takes quadratic time, so
  // equality is checked on 300 copies only.
  std::string small;
  for (int i = 0; i < 300; i++) small += "1 0 obj <<";
  expect_same(reference_scan(small), real_scan(small));
}

TEST(ObjectScan, ManyUnclosedVariants) {
  // No unit holds "endobj", "xref" or "trailer", so the plain rules drop every candidate. The
  // units differ in what is left open: a hex string, a literal string, a nested dictionary or a
  // stream.
  const char *const kUnits[] = {"1 0 obj <x>>", "1 0 obj <(", "1 0 obj << /A (", "1 0 obj <<>> stream\n",
                                "1 0 obj << /Length 5 >>stream\nabc", "1 0 obj << <<"};
  for (const char *unit : kUnits) {
    SCOPED_TRACE(unit);
    std::string big, small;
    for (int i = 0; i < 100000; i++) big += unit;
    for (int i = 0; i < 200; i++) small += unit;
    auto got = real_scan(big);
    expect_same(reference_scan(small), real_scan(small));
    // Every unit is alike, so the big input's result has the same shape.
    auto want_small = reference_scan(small);
    EXPECT_EQ(got.empty(), want_small.empty());
  }
}

TEST(ObjectScan, NestedStreamDictionaries) {
  // Every dictionary encloses the next one and is followed by "stream": each
  // region holds all deeper ones, and the searches in them are shared.
  for (int levels : {40, 3000}) {
    SCOPED_TRACE(levels);
    std::string s;
    for (int i = 1; i <= levels; i++) s += std::to_string(i) + " 0 obj << /A " + std::to_string(i) + " ";
    // The first ">>" closes the deepest dictionary and the last one that of object 1, so the
    // stream keywords come in the reverse order of the headers. All headers stand before the first
    // data, so none lies inside a stream.
    for (int i = 1; i <= levels; i++) s += ">> stream\nx\nendstream endobj ";
    expect_same(reference_scan(s), real_scan(s));
  }
}

TEST(NameFinder, EqualsFindNameInEveryRegion) {
  std::mt19937 rng(4242);
  // "/Length1" and "/Lengthstream" begin with the name but go on, while "/Len" and "gth" form it
  // only when they happen to meet.
  const char *const kPieces[] = {"/Length", "/Length1", " stream", "/Lengthstream", " endobj", "/Len", "gth",
                                 " ", "/", "x"};
  for (int round = 0; round < 500; round++) {
    std::string s;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) s += kPieces[rng() % std::size(kPieces)];
    // Region ends where the rule holds: the end of the text or a whole-word
    // keyword.
    std::vector<i64> ends{static_cast<i64>(s.size())};
    for (const char *kw : {"stream", "endobj"})
      for (i64 at = sx::find_kw(u(s), static_cast<i64>(s.size()), 0, kw); at >= 0;
           at = sx::find_kw(u(s), static_cast<i64>(s.size()), at + 1, kw))
        ends.push_back(at);
    for (i64 budget : {i64{0}, i64{1} << 40, static_cast<i64>(s.size())}) {
      // One finder answers all 30 queries, in no order of position, so nothing it keeps from
      // earlier ones, nor a budget already spent, may change an answer. A start may also lie
      // behind its end.
      sx::name_finder f(u(s), static_cast<i64>(s.size()), "Length", budget);
      for (int q = 0; q < 30; q++) {
        i64 start = static_cast<i64>(rng() % (s.size() + 1));
        i64 end = ends[rng() % ends.size()];
        ASSERT_EQ(f.find(start, end), sx::find_name(u(s), static_cast<i64>(s.size()), start, end, "Length"))
            << s << " [" << start << ", " << end << ") budget " << budget;
      }
    }
  }
}

TEST(ObjectScan, ThousandsOfUnterminatedStreams) {
  std::string s = "1 0 obj 5 endobj\n";
  // Length 7 ends inside the next header and no "endstream" exists, so the data of object 2 run to
  // the end and hold all later headers. The only "endobj" belongs to object 1.
  for (int i = 0; i < 20000; i++) s += std::to_string(i + 2) + " 0 obj << /Length 7 >>\nstream\nabc\n";
  auto got = real_scan(s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].num, 1);
}

TEST(ObjectScan, EmptyAndTinyInputs) {
  // None of these texts has a byte behind "obj", so no position qualifies, and the shortest ones
  // must not be read past their end.
  for (const char *s : {"", "o", "ob", "obj", "1 obj"}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(real_scan(s).empty());
  }
}

TEST(ObjectScan, SurvivesExhaustedMemory) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.stream(3, "", "1 0 obj q Q endobj");
  b.stream_len(4, "", "abc", "5 0 R");
  b.obj(5, "3");
  b.xref(sxt::with_root(1));
  // Taken without the filter, because a scan short of memory may keep the object inside stream 3
  // that a full run removes.
  auto want = reference_scan(b.bytes(), false);
  sx::doc probe;
  sxt::set_bytes(probe, b.bytes());
  sx::alloc_fail_reset();
  sx::object_scan(probe);
  // The number of allocations in an undisturbed run; the loop then lets each of them be the first
  // to fail.
  std::int64_t total = sx::alloc_count();
  for (std::int64_t k = 1; k <= total; k++) {
    sx::doc d;
    sxt::set_bytes(d, b.bytes());
    // Set only after the bytes are in place, so that the failures hit the scan and not the set-up.
    sx::alloc_fail_after(k);
    sx::object_scan(d);
    sx::alloc_fail_reset();
    // Less memory may cost candidates or filter differently, but never
    // invents or damages one.
    for (std::int32_t i = 0; i < d.objs.count; i++) {
      bool known = false;
      // The whole description has to match, so a wrong data end or endobj position counts as
      // damage just as an unknown object does.
      for (const auto &w : want) known = known || describe(w) == describe(d.objs.items[i]);
      EXPECT_TRUE(known) << "k=" << k << " " << describe(d.objs.items[i]);
    }
  }
}

}  // namespace
