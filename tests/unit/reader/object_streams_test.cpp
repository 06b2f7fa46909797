// Expanding object streams into member entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/wait.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "pdf_builder.h"
#include "saddlix.h"
#include "filters/inflate.h"
#include "reader/object_index.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"
#include "reader_fixture.h"
#include "reader_inputs.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bytes = std::string;
using namespace std::string_literals;

struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// One stream object of a fixture file: its dictionary text (without the
// "<<" ">>") and its stream data.
struct stm {
  std::string dict;
  bytes data;
};

// Builds a document record as the object scan leaves it: the file bytes and
// one candidate entry per stream object, positions computed here.
void make_doc(sx::doc &d, const std::vector<stm> &objs) {
  bytes file = "%PDF-1.5\n";
  std::vector<sx::obj_entry> es;
  std::int64_t num = 1;
  for (const auto &o : objs) {
    sx::obj_entry e;
    e.num = num;
    e.hdr_pos = static_cast<std::int64_t>(file.size());
    file += std::to_string(num++) + " 0 obj\n";
    e.dict_pos = static_cast<std::int64_t>(file.size());
    file += "<<" + o.dict + ">>\n";
    e.stream_pos = static_cast<std::int64_t>(file.size());
    file += "stream\n";
    e.data_start = static_cast<std::int64_t>(file.size());
    file += o.data;
    e.data_end = static_cast<std::int64_t>(file.size());
    file += "\nendstream\n";
    e.endobj_pos = static_cast<std::int64_t>(file.size());
    file += "endobj\n";
    e.has_stream = 1;
    es.push_back(e);
  }
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(file.size()));
  std::memcpy(d.data, file.data(), file.size());
  d.len = static_cast<std::int64_t>(file.size());
  for (const auto &e : es) sx::objvec_push(d.objs, e);
}

// The body of an object stream: the header pairs, then the member texts.
// first receives the /First value.
bytes objstm_body(const std::vector<std::pair<int, std::string>> &members, std::int64_t *first) {
  bytes head, texts;
  for (const auto &m : members) {
    head += std::to_string(m.first) + " " + std::to_string(texts.size()) + " ";
    texts += m.second;
  }
  *first = static_cast<std::int64_t>(head.size());
  return head + texts;
}

struct member {
  std::int64_t num;
  std::string text;
  bool operator==(const member &) const = default;
};

std::ostream &operator<<(std::ostream &os, const member &m) { return os << m.num << ": [" << m.text << "]"; }

// The members appended behind the scanned entries.
std::vector<member> members_of(const sx::doc &d, std::int32_t scanned) {
  std::vector<member> out;
  for (std::int32_t i = scanned; i < d.objs.count; i++) {
    const auto &e = d.objs.items[i];
    EXPECT_EQ(e.in_objstm, 1);
    EXPECT_EQ(e.has_stream, 0);
    EXPECT_EQ(e.hdr_pos, -1);
    EXPECT_EQ(e.dict_pos, -1);
    EXPECT_EQ(e.stream_pos, -1);
    EXPECT_EQ(e.data_start, -1);
    EXPECT_EQ(e.data_end, -1);
    EXPECT_EQ(e.endobj_pos, -1);
    out.push_back({e.num, std::string(reinterpret_cast<const char *>(e.text), static_cast<std::size_t>(e.text_len))});
  }
  return out;
}

// Every member text must lie inside one arena block.
void expect_texts_in_arena(const sx::doc &d) {
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const auto &e = d.objs.items[i];
    if (!e.in_objstm) continue;
    bool found = false;
    for (std::int32_t b = 0; b < d.arn.count; b++)
      if (e.text >= d.arn.blocks[b] && e.text < d.arn.blocks[b] + (1 << 30)) found = true;
    EXPECT_TRUE(found) << "member " << e.num;
  }
}

std::vector<member> expand(const std::vector<stm> &objs, std::int32_t *arena_blocks = nullptr) {
  sx::doc d;
  make_doc(d, objs);
  const std::int32_t scanned = d.objs.count;
  sx::objstm_expand(d);
  expect_texts_in_arena(d);
  if (arena_blocks) *arena_blocks = d.arn.count;
  return members_of(d, scanned);
}

std::string dict_of(std::int64_t n, std::int64_t first, const std::string &extra = "") {
  return " /Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(first) + extra + " ";
}

const std::vector<std::pair<int, std::string>> kThree = {
    {4, "<< /Type /Page /Parent 2 0 R >>"},
    {7, "[1 2 3]"},
    {9, "<< /Type /Font /Subtype /Type1 >>"},
};

const std::vector<member> kThreeMembers = {
    {4, "<< /Type /Page /Parent 2 0 R >>"},
    {7, "[1 2 3]"},
    {9, "<< /Type /Font /Subtype /Type1 >>"},
};

// --------------------------------------------------------------- unfiltered

TEST(ObjectStreams, UnfilteredStreamIsReadFromTheFileBytes) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  std::int32_t blocks = 0;
  EXPECT_EQ(expand({{dict_of(3, f), body}}, &blocks), kThreeMembers);
  EXPECT_EQ(blocks, 1);
}

TEST(ObjectStreams, AnotherFilterIsReadAsIfUnfiltered) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  EXPECT_EQ(expand({{dict_of(3, f, " /Filter /ASCIIHexDecode /DecodeParms << /Predictor 12 /Columns 3 >>"), body}}),
            kThreeMembers);
}

TEST(ObjectStreams, ObjectsThatAreNotObjectStreamsAreLeftAlone) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  EXPECT_TRUE(expand({{" /Type /XObject /N 3 /First " + std::to_string(f) + " ", body}}).empty());
  EXPECT_TRUE(expand({{" /Type /ObjStmX /N 3 /First " + std::to_string(f) + " ", body}}).empty());
  // Only the name counts, wherever it stands in the dictionary.
  EXPECT_EQ(expand({{" /N 3 /First " + std::to_string(f) + " /X [/ObjStm] ", body}}), kThreeMembers);

  sx::doc d;
  make_doc(d, {{dict_of(3, f), body}});
  d.objs.items[0].has_stream = 0;
  sx::objstm_expand(d);
  EXPECT_EQ(d.objs.count, 1);
  d.objs.items[0].has_stream = 1;
  d.objs.items[0].dict_pos = -1;
  sx::objstm_expand(d);
  EXPECT_EQ(d.objs.count, 1);
  d.objs.items[0].dict_pos = 0;
  d.objs.items[0].in_objstm = 1;
  sx::objstm_expand(d);
  EXPECT_EQ(d.objs.count, 1);
  EXPECT_EQ(d.arn.count, 0);
}

// The dictionary stretch ends at the stream keyword: names in the data do
// not make an object stream.
TEST(ObjectStreams, NamesInTheStreamDataAreNotSeen) {
  std::int64_t f = 0;
  bytes body = objstm_body({{4, "<< /Type /ObjStm /N 1 /First 0 >>"}}, &f);
  EXPECT_TRUE(expand({{" /Length 99 ", body}}).empty());
}

// ---------------------------------------------------------- /N and /First

struct header_case {
  std::string dict;
  bool adds;
  const char *note;
};

TEST(ObjectStreams, CountAndFirstOffset) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  const std::string fs = std::to_string(f);
  const header_case kCases[] = {
      {dict_of(3, f), true, "plain"},
      {" /Type /ObjStm /N 0 /First " + fs, false, "/N 0"},
      {" /Type /ObjStm /First " + fs, false, "no /N"},
      {" /Type /ObjStm /N 100001 /First " + fs, false, "/N 100001"},
      {" /Type /ObjStm /N -3 /First " + fs, false, "negative /N"},
      {" /Type /ObjStm /N /X /First " + fs, false, "/N without a number"},
      {" /Type /ObjStm /N 0 /N 3 /First " + fs, true, "the first /N above 0 counts"},
      {" /Type /ObjStm /N 3 /N 5 /First " + fs, true, "later /N ignored"},
      {" /Type /ObjStm /N\n3\r/First\t" + fs, true, "white space around values"},
      {" /Type /ObjStm /N 3", false, "no /First"},
      {" /Type /ObjStm /N 3 /First -1 /First " + fs, true, "the first /First of 0 or more counts"},
      {" /Type /ObjStm /N 3 /First " + std::to_string(body.size() + 1), false, "/First beyond the data"},
      {" /Type /ObjStm /N 3 /Nx 5 /First " + fs, true, "/Nx is another key"},
      {" /Type /ObjStm /Nums 5 /N 3 /First " + fs, true, "/Nums is another key"},
      {" /Type /ObjStm /N 3 /Firsts 0 /First " + fs, true, "/Firsts is another key"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    std::int32_t blocks = -1;
    auto m = expand({{c.dict, body}}, &blocks);
    if (c.adds) {
      EXPECT_EQ(m, kThreeMembers);
      EXPECT_EQ(blocks, 1);
    } else {
      EXPECT_TRUE(m.empty());
      // A stream that gives no member keeps no block.
      EXPECT_EQ(blocks, 0);
    }
  }
}

TEST(ObjectStreams, FirstAtTheEndOfTheDataAddsNothing) {
  std::int64_t f = 0;
  bytes body = objstm_body({{4, "x"}}, &f);
  EXPECT_TRUE(expand({{dict_of(1, static_cast<std::int64_t>(body.size())), body}}).empty());
}

// ------------------------------------------------------------- header pairs

struct pairs_case {
  bytes body;  // header and texts
  std::int64_t n;
  std::int64_t first;
  std::vector<member> expect;
  const char *note;
};

TEST(ObjectStreams, HeaderPairs) {
  const pairs_case kCases[] = {
      {"1 0 2 3 abcdef", 2, 8, {{1, "abc"}, {2, "def"}}, "two members"},
      {"1 0 2 3 abcdef", 3, 8, {}, "N - 1 readable pairs add nothing"},
      {"1 0 2 3 4 abcdef", 3, 10, {}, "a lone number is not a pair"},
      {"1 0 2 -3 abcdef", 2, 9, {}, "a negative offset drops the whole stream"},
      {"-1 0 2 3 abcdef", 2, 9, {}, "a negative number drops the whole stream"},
      {"1 0 +2 3 abcdef", 2, 9, {{1, "abc"}, {2, "def"}}, "a plus sign is accepted"},
      {"1 0 2 0 abcdef", 2, 8, {{2, "abcdef"}}, "same offsets: the first has length 0"},
      {"0 0 2 3 abcdef", 2, 8, {{2, "def"}}, "object number 0 passed over alone"},
      {"1 3 2 0 abcdef", 2, 8, {{2, "abcdef"}}, "decreasing offsets: negative length passed over"},
      {"1 0 2 3 abcdef", 2, 11, {{1, "def"}}, "last member runs to the end; /First inside the texts"},
      {"1 0 2 6 abcdef", 2, 8, {{1, "abcdef"}}, "last member starting at the end has no text"},
      {"1 0 2 9 abcdef", 2, 8, {{1, "abcdef"}}, "a next offset past the end cuts the member at the end"},
      {"1 7 2 9 abcdef", 2, 8, {}, "a member starting past the end is passed over"},
      {"1 0\n2\t3\r\nabcdef", 2, 9, {{1, "abc"}, {2, "def"}}, "any white space between numbers"},
      {"1 0 2 3 R abcdef", 2, 10, {{1, "abc"}, {2, "def"}}, "bytes behind the pairs are not read"},
      {"1 0 x 2 3 abcdef", 2, 10, {}, "a non-number in the header drops the stream"},
      {"5 0 5 3 abcdef", 2, 8, {{5, "abc"}, {5, "def"}}, "duplicate numbers are both added, in order"},
      {"1 0 2 000000000000000003 abcdef", 2, 25, {{1, "abc"}, {2, "def"}}, "eighteen digits"},
      {"1 0 2 000000000000000000003 abcdef", 2, 28, {{1, "abc"}, {2, "def"}}, "more digits than eighteen"},
      {"1 0 2 3", 2, 7, {}, "the header ends with the data"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(expand({{dict_of(c.n, c.first), c.body}}), c.expect);
  }
}

// Members come in the order of the object streams, then of their headers;
// that order decides between duplicates later.
TEST(ObjectStreams, MembersOfSeveralStreamsInCandidateOrder) {
  std::vector<member> m =
      expand({{dict_of(2, 8), "3 0 1 3 abcdef"}, {" /Length 3 ", "xyz"}, {dict_of(2, 8), "1 0 8 3 ghijkl"}});
  std::vector<member> expect = {{3, "abc"}, {1, "def"}, {1, "ghi"}, {8, "jkl"}};
  EXPECT_EQ(m, expect);
}

// A member that is itself an object stream is not expanded: it has no
// stream of its own.
TEST(ObjectStreams, MemberObjectStreamsAreNotExpanded) {
  std::int64_t f = 0;
  bytes body = objstm_body({{4, "<< /Type /ObjStm /N 1 /First 4 >>"}}, &f);
  std::vector<member> expect = {{4, "<< /Type /ObjStm /N 1 /First 4 >>"}};
  EXPECT_EQ(expand({{dict_of(1, f), body}}), expect);
}

// Object streams whose dictionaries enclose one another, 100000 deep: each
// dictionary's stretch holds every later one, so searching each stretch
// afresh for its names would read about 250 GB. The shared searches read
// the file a few times; every object stream still gives its member, and
// the innermost, written last, wins.
TEST(ObjectStreams, DeeplyNestedDictionariesAreReadInOnePass) {
  const std::int64_t levels = 100000;
  sx::doc d;
  sxt::set_bytes(d, sxt::nested_object_streams(levels));
  sx::object_scan(d);
  const std::int32_t scanned = d.objs.count;
  ASSERT_EQ(scanned, levels + 3);
  sx::objstm_expand(d);
  EXPECT_EQ(d.objs.count - scanned, levels);
  sx::objindex_consolidate(d);
  const sx::obj_entry *m = sx::doc_find(d, 7);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(m->text), static_cast<std::size_t>(m->text_len)),
            "(L" + std::to_string(levels) + ")");
  EXPECT_EQ(d.objs.count, 4);
}

TEST(ObjectStreams, MemberLengthLimits) {
  bytes big(1048577, 'a');
  std::vector<member> m = expand({{dict_of(2, 14), "1 0 2 1048577 " + big + "xy"}});
  std::vector<member> expect = {{2, "xy"}};
  EXPECT_EQ(m, expect);
  m = expand({{dict_of(1, 4), "1 0 " + big}});
  EXPECT_TRUE(m.empty());
  m = expand({{dict_of(1, 4), "1 0 " + big.substr(1)}});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].text.size(), 1048576u);
}

TEST(ObjectStreams, EmptyUnfilteredStreamAddsNothing) {
  std::int32_t blocks = -1;
  EXPECT_TRUE(expand({{dict_of(1, 0), ""}}, &blocks).empty());
  EXPECT_EQ(blocks, 0);
}

// Every allocation failure only loses members; nothing leaks and nothing
// is left half added.
TEST(ObjectStreams, AllocationFailuresOnlyLoseMembers) {
  AllocGuard g;
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  for (std::int64_t k = 1; k <= 6; k++) {
    SCOPED_TRACE(k);
    sx::doc d;
    make_doc(d, {{dict_of(3, f), body}, {dict_of(3, f), body}});
    sx::alloc_fail_after(k);
    sx::objstm_expand(d);
    sx::alloc_fail_reset();
    for (std::int32_t i = 2; i < d.objs.count; i++) EXPECT_EQ(d.objs.items[i].in_objstm, 1);
    expect_texts_in_arena(d);
  }
}

#ifdef SADDLIX_HAVE_ZLIB

bytes zlib_of(const bytes &in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  bytes out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(in.data()),
                      static_cast<uLong>(in.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(n);
  return out;
}

// ------------------------------------------------------------------- Flate

TEST(ObjectStreams, FlateStream) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  std::int32_t blocks = 0;
  EXPECT_EQ(expand({{dict_of(3, f, " /Filter /FlateDecode"), zlib_of(body)}}, &blocks), kThreeMembers);
  EXPECT_EQ(blocks, 1);
  // The name may stand anywhere in the dictionary, in an array too.
  EXPECT_EQ(expand({{dict_of(3, f, " /Filter [/FlateDecode]"), zlib_of(body)}}), kThreeMembers);
}

// Data that decode to more than 8 x raw + 64 bytes are decoded again into a
// buffer four (sixteen, ...) times larger; the blocks of the runs that did
// not fit are given back at once.
TEST(ObjectStreams, FlateGrowsTheBlockUntilTheDataFit) {
  const std::string pad(200000, ' ');
  std::vector<std::pair<int, std::string>> ms = {{10, "<< /A (" + pad + ") >>"}, {11, "<< /B 1 >>"}};
  std::int64_t f = 0;
  bytes body = objstm_body(ms, &f);
  bytes z = zlib_of(body);
  ASSERT_LT(8 * z.size() + 64, body.size() / 16) << "needs at least two retries";
  sx::doc d;
  make_doc(d, {{dict_of(2, f, " /Filter /FlateDecode"), z}});
  sx::objstm_expand(d);
  auto m = members_of(d, 1);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, ms[0].second);
  EXPECT_EQ(m[1].text, ms[1].second);
  EXPECT_EQ(d.arn.count, 1);
}

// A damaged stream is decoded once: the decoder tells that more room would
// not help, so the stream is passed over without growing buffers and keeps
// no block.
TEST(ObjectStreams, DamagedFlateStreamIsPassedOverAtOnce) {
  AllocGuard g;
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  bytes z = zlib_of(body);
  struct damaged {
    bytes data;
    const char *note;
  };
  const damaged kCases[] = {
      {"", "empty data"},
      {"\x79\x9c" + z.substr(2), "compression method 9"},
      {"\x78\xbc" + z.substr(2), "preset dictionary"},
      {z.substr(0, z.size() / 2), "cut in the middle"},
      {"plain text, not zlib", "unfiltered data named Flate"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    make_doc(d, {{dict_of(3, f, " /Filter /FlateDecode"), c.data}, {dict_of(3, f), body}});
    sx::alloc_fail_reset();
    sx::objstm_expand(d);
    // One decode attempt for the damaged stream; a block, the two arrays
    // and (at most) one growth of the index for the good one.
    EXPECT_LE(sx::alloc_count(), 6);
    EXPECT_EQ(members_of(d, 2), kThreeMembers);
    EXPECT_EQ(d.arn.count, 1);
  }
}

// A stream that decodes gives the members that growing buffers up to the
// ceiling would give: the same as one buffer large enough for anything the
// data can produce.
TEST(ObjectStreams, DamagedFlateMatchesAnUnboundedBuffer) {
  std::mt19937 rng(777);
  std::vector<std::pair<int, std::string>> ms;
  for (int i = 0; i < 300; i++)
    ms.push_back({i + 1, "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [0 0 " + std::to_string(rng() % 3) +
                             " 10] >>"});
  std::int64_t f = 0;
  const bytes body = objstm_body(ms, &f);
  const bytes good = zlib_of(body);
  // The intact stream needs a larger block than the first guess.
  ASSERT_GT(body.size(), 8 * good.size() + 64);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    bytes z = good;
    std::size_t at = 2 + rng() % (z.size() - 2);
    z[at] = static_cast<char>(z[at] ^ (1 << (rng() % 8)));
    if (round % 4 == 0) z.resize(2 + rng() % (z.size() - 2));

    std::vector<std::uint8_t> ref(z.size() * 8 * 258 + 64);
    std::uint64_t got = 0;
    int r = sx::inflate_decompress(reinterpret_cast<const std::uint8_t *>(z.data()), z.size(), ref.data(),
                                   ref.size(), &got);
    // Expected members, from the reference output by the same rules.
    std::vector<member> expect;
    if (r == 0) {
      sx::doc rd;
      make_doc(rd, {{dict_of(300, f), bytes(reinterpret_cast<const char *>(ref.data()), got)}});
      sx::objstm_expand(rd);
      expect = members_of(rd, 1);
    }
    EXPECT_EQ(expand({{dict_of(300, f, " /Filter /FlateDecode"), z}}), expect);
  }
}


// Documents with much Flate data in object streams have them decoded side
// by side on a few threads. What comes out must be what decoding them one
// after the other gives: the same members, the same blocks kept, the same
// budget left, also when the budget runs out part way, when streams are
// damaged and when a stream needs a larger buffer than the first guess.
TEST(ObjectStreams, DecodedSideBySideAsOneAfterTheOther) {
  struct Ahead {
    ~Ahead() { sx::objstm_set_decode_ahead(sx::kDecodeAheadDefault); }
  } restore;
  std::mt19937 rng(4242);
  std::vector<stm> objs;
  std::int64_t decoded_total = 0;
  for (int s = 0; s < 160; s++) {
    std::vector<std::pair<int, std::string>> ms;
    for (int i = 0; i < 6; i++) {
      std::string hex;
      // Random hex strings barely compress, so the raw data pass the
      // threshold; every seventh stream is padding that needs a retry.
      const int len = s % 7 == 3 ? 4000 : 300;
      for (int k = 0; k < len; k++) hex += s % 7 == 3 ? '0' : "0123456789abcdef"[rng() % 16];
      ms.push_back({s * 10 + i + 1, "<< /Type /Annot /Contents <" + hex + "> >>"});
    }
    std::int64_t f = 0;
    bytes body = objstm_body(ms, &f);
    bytes z = zlib_of(body);
    if (s % 11 == 5) z = z.substr(0, z.size() / 2);           // cut short
    if (s % 13 == 8) z[2] = static_cast<char>(z[2] ^ 0x40);   // damaged
    decoded_total += static_cast<std::int64_t>(body.size());
    objs.push_back({dict_of(6, f, " /Filter /FlateDecode"), z});
    if (s % 17 == 0) objs.push_back({dict_of(6, f), body});  // unfiltered among them
  }
  struct outcome {
    std::vector<member> members;
    std::int64_t left;
    std::int32_t blocks;
  };
  auto run = [&](bool ahead, std::int64_t budget) {
    sx::objstm_set_decode_ahead(ahead ? 0 : -1);
    sx::doc d;
    make_doc(d, objs);
    const std::int32_t scanned = d.objs.count;
    d.decode_left = budget;
    d.threads = ahead ? 4 : 1;
    sx::objstm_expand(d);
    expect_texts_in_arena(d);
    return outcome{members_of(d, scanned), d.decode_left, d.arn.count};
  };
  for (std::int64_t budget : {INT64_MAX, decoded_total, decoded_total / 2, decoded_total / 7, std::int64_t{5000},
                              std::int64_t{0}}) {
    SCOPED_TRACE(budget);
    const outcome one = run(false, budget);
    const outcome side = run(true, budget);
    EXPECT_EQ(side.members, one.members);
    EXPECT_EQ(side.left, one.left);
    EXPECT_EQ(side.blocks, one.blocks);
    if (budget == INT64_MAX) {
      EXPECT_GT(one.members.size(), 700u);
    }
  }
}


// Decoding side by side under every failed allocation, the k-th and all
// later ones or the k-th alone: only members are lost (those found are
// those of a run without failures), nothing leaks.
TEST(ObjectStreams, DecodedSideBySideUnderAllocationFailures) {
  AllocGuard g;
  struct Ahead {
    ~Ahead() { sx::objstm_set_decode_ahead(sx::kDecodeAheadDefault); }
  } restore;
  sx::objstm_set_decode_ahead(0);
  std::vector<stm> objs;
  for (int s = 0; s < 6; s++) {
    std::vector<std::pair<int, std::string>> ms = {{s * 10 + 1, "<< /A " + std::to_string(s) + " >>"},
                                                   {s * 10 + 2, "[" + std::string(50 + s, 'x') + "]"}};
    std::int64_t f = 0;
    bytes body = objstm_body(ms, &f);
    objs.push_back({dict_of(2, f, " /Filter /FlateDecode"), s == 4 ? bytes("damaged") : zlib_of(body)});
  }
  auto run = [&](std::int64_t k, bool once, std::int64_t *allocs) {
    sx::doc d;
    make_doc(d, objs);
    d.threads = 3;
    const std::int32_t scanned = d.objs.count;
    sx::alloc_fail_reset();
    if (k > 0) {
      if (once)
        sx::alloc_fail_only(k);
      else
        sx::alloc_fail_after(k);
    }
    sx::objstm_expand(d);
    if (allocs) *allocs = sx::alloc_count();
    sx::alloc_fail_reset();
    expect_texts_in_arena(d);
    return members_of(d, scanned);
  };
  std::int64_t total = 0;
  const std::vector<member> all = run(0, false, &total);
  ASSERT_EQ(all.size(), 10u);
  for (std::int64_t k = 1; k <= total; k++) {
    for (bool once : {false, true}) {
      SCOPED_TRACE(std::to_string(k) + (once ? " alone" : " on"));
      for (const member &m : run(k, once, nullptr))
        EXPECT_NE(std::find(all.begin(), all.end(), m), all.end()) << m;
    }
  }
}

#endif  // SADDLIX_HAVE_ZLIB

// ------------------------------------------------ files written by qpdf

// Runs a command and returns its standard output; ok tells whether it ran
// and exited with 0 or 3 (qpdf's "succeeded with warnings").
std::string run_cmd(const std::string &cmd, bool *ok) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    *ok = false;
    return out;
  }
  char b[4096];
  std::size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  int st = pclose(p);
  *ok = st != -1 && WIFEXITED(st) && (WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 3);
  return out;
}

bool have_qpdf() {
  bool ok = false;
  run_cmd("qpdf --version 2>/dev/null", &ok);
  return ok;
}

// A classic PDF with n pages in a tree of /Pages nodes with at most fanout
// kids each. Page i is object 3 + 2i and its content 4 + 2i; the nodes
// follow, the root last. Once qpdf has rewritten it, every dictionary but
// the streams' own stands in an object stream.
std::string pages_pdf(int n, int fanout) {
  std::vector<std::pair<long, std::vector<long>>> nodes;  // node, kids
  std::map<long, long> parent, count;
  std::vector<long> cur;
  for (int i = 0; i < n; i++) {
    cur.push_back(3 + 2L * i);
    count[cur.back()] = 1;
  }
  long next = 3 + 2L * n;
  do {
    std::vector<long> up;
    for (std::size_t i = 0; i < cur.size(); i += static_cast<std::size_t>(fanout)) {
      const long node = next++;
      std::vector<long> kids;
      for (std::size_t k = i; k < cur.size() && k < i + static_cast<std::size_t>(fanout); k++) {
        kids.push_back(cur[k]);
        parent[cur[k]] = node;
        count[node] += count[cur[k]];
      }
      nodes.push_back({node, kids});
      up.push_back(node);
    }
    cur = up;
  } while (cur.size() > 1);

  sxt::pdf_builder f;
  f.obj(1, "<< /Type /Catalog /Pages " + std::to_string(cur[0]) + " 0 R >>");
  f.obj(2, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < n; i++) {
    const long page = 3 + 2L * i;
    f.stream(page + 1, "", "BT /F1 24 Tf 72 720 Td (page " + std::to_string(i + 1) + ") Tj ET");
    f.obj(page, "<< /Type /Page /Parent " + std::to_string(parent[page]) +
                    " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                    " 0 R /Resources << /Font << /F1 2 0 R >> >> >>");
  }
  for (const auto &[node, kids] : nodes) {
    std::string body = "<< /Type /Pages /Kids [";
    for (long kid : kids) body += std::to_string(kid) + " 0 R ";
    body += "] /Count " + std::to_string(count[node]);
    if (parent.count(node)) body += " /Parent " + std::to_string(parent[node]) + " 0 R";
    f.obj(node, body + " >>");
  }
  sxt::trailer_opts t;
  t.root = 1;
  f.xref(t);
  return f.bytes();
}

TEST(ObjectStreams, PageCountsOfQpdfObjectStreamFilesMatchQpdf) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf not installed";
  struct qcase {
    int pages;
    int fanout;
    const char *options;
  };
  static const qcase kCases[] = {
      {1, 4, ""},
      {7, 10, ""},
      {40, 3, ""},
      {130, 6, " --compression-level=1 --recompress-flate"},
      {25, 5, " --compress-streams=n"},
      {12, 2, " --linearize"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages" + c.options);
    sxt::temp_file in(pages_pdf(c.pages, c.fanout));
    sxt::temp_file out;
    bool ok = false;
    run_cmd(std::string("qpdf --object-streams=generate") + c.options + " " + in.path() + " " + out.path() +
                " 2>&1",
            &ok);
    ASSERT_TRUE(ok);
    const std::string bytes = sxt::read_file(out.path());
    ASSERT_NE(bytes.find("/ObjStm"), std::string::npos) << "qpdf wrote no object stream";
    std::string np = run_cmd("qpdf --show-npages " + out.path(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::atoi(np.c_str()), c.pages);
    EXPECT_EQ(saddlix_page_count(out.c_str()), c.pages) << saddlix_last_error();
  }
}

// Objects taken from object streams are copied into a booklet that other
// readers accept, with the text of every source page on it.
TEST(ObjectStreams, BookletOfAQpdfObjectStreamFileIsSound) {
  if (!have_qpdf()) GTEST_SKIP() << "qpdf not installed";
  sxt::temp_file in(pages_pdf(7, 3));
  sxt::temp_file gen;
  sxt::temp_file out;
  bool ok = false;
  run_cmd("qpdf --object-streams=generate " + in.path() + " " + gen.path() + " 2>&1", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(saddlix_create(gen.c_str(), out.c_str()), 1) << saddlix_last_error();
  std::string check = run_cmd("qpdf --check " + out.path() + " 2>&1", &ok);
  EXPECT_TRUE(ok) << check;
  std::string np = run_cmd("qpdf --show-npages " + out.path(), &ok);
  EXPECT_EQ(std::atoi(np.c_str()), 4);  // 7 pages padded to 8: two sheets, both sides
  bool have_pdftotext = false;
  run_cmd("pdftotext -v 2>&1", &have_pdftotext);
  if (have_pdftotext) {
    std::string text = run_cmd("pdftotext " + out.path() + " - 2>/dev/null", &ok);
    for (int i = 1; i <= 7; i++) EXPECT_NE(text.find("page " + std::to_string(i)), std::string::npos) << i;
  }
}

}  // namespace

// /N and /First given by reference are read through it, as every value.
TEST(ObjectStreams, CountAndFirstByReference) {
  std::int64_t f = 0;
  bytes body = objstm_body(kThree, &f);
  const std::string fs = std::to_string(f);
  struct ref_case {
    std::string dict;
    bool adds;
    const char *note;
  };
  const ref_case kCases[] = {
      {" /Type /ObjStm /N 90 0 R /First " + fs, true, "/N by reference"},
      {" /Type /ObjStm /N 3 /First 91 0 R", true, "/First by reference"},
      {" /Type /ObjStm /N 92 0 R /First 91 0 R", true, "/N through a chain"},
      {" /Type /ObjStm /N 93 0 R /First " + fs, false, "/N naming a missing object"},
      {" /Type /ObjStm /N 94 0 R /First " + fs, false, "/N naming a dictionary"},
      {" /Type /ObjStm /N % count\n 3 /First " + fs, true, "a comment before the value"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b("");
    b.obj(90, "3");
    b.obj(91, fs);
    b.obj(92, "90 0 R");
    b.obj(94, "<< /N 3 >>");
    b.stream(8, c.dict, body);
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    for (const auto &m : kThreeMembers) {
      const sx::obj_entry *e = sx::doc_find(d, m.num);
      EXPECT_EQ(e != nullptr && e->in_objstm, c.adds) << m.num;
    }
  }
}
