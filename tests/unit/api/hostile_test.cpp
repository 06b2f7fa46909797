// Hostile inputs through the public calls: each one must finish and either
// make a booklet or fail with a message, leaving no output behind on
// failure and the input untouched. Time and memory per case are measured
// by bench/hostile.cpp at several sizes, not here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "reader/content_filters.h"
#include "hardening_inputs.h"
#include "filters/inflate.h"
#include "pdf_builder.h"
#include "saddlix.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Runs damaged, cyclic and hugely expanding PDFs through saddlix_create and checks what is left on
// disk and in the last-error text. Each row of a table builds its input on demand, and one
// parameterized test writes it to a temporary file, makes the call and compares the outcome with
// the row. The later tests call the inflater and the content decoder directly, to show that the
// generated streams really hold what the table relies on and where decoding gives way to carrying
// a stream unchanged.
enum class outcome { any, booklet, refused };

// The input is held as a function, not as bytes, so filling the table costs little and a document
// of many megabytes exists only while its own case runs.
struct hostile_case {
  const char *name;
  std::function<std::string()> make;
  outcome want;
  const char *message;  // expected refusal text (when refused), %s for the input path
  const char *output_has = nullptr;  // text the booklet must hold
};

// Replaces the first %s only and returns a text without one unchanged. It is a plain search, not
// printf, so a percent sign in the path has no effect.
std::string with_path(const char *fmt, const std::string &path) {
  std::string m = fmt;
  auto at = m.find("%s");
  if (at != std::string::npos) m.replace(at, 2, path);
  return m;
}

// Damage alone is no reason for refusal: most rows expect a booklet, and the refused ones are
// those whose page tree cannot be followed. Where output_has names a filter, finding it in the
// booklet shows that the stream was carried still encoded.
const hostile_case kCases[] = {
    {"ten megabytes of headers without endobj", [] { return sxt::hostile_headers_no_endobj(10 << 20); },
     outcome::booklet, nullptr},
    {"unterminated dictionaries", [] { return sxt::hostile_open_dicts(4 << 20); }, outcome::booklet, nullptr},
    {"unterminated strings", [] { return sxt::hostile_open_strings(4 << 20); }, outcome::booklet, nullptr},
    {"unterminated streams", [] { return sxt::hostile_open_streams(100000); }, outcome::booklet, nullptr},
    {"page tree a million levels deep", [] { return sxt::hostile_deep_tree(1000000); }, outcome::refused,
     "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree is broken)"},
    {"cycle of /Kids", [] { return sxt::hostile_kids_cycle(1000); }, outcome::refused,
     "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree is broken)"},
    {"cycle of /Parent", [] { return sxt::hostile_parent_cycle(2000); }, outcome::booklet, nullptr},
    {"/N 100000 in tiny object streams", [] { return sxt::hostile_objstm_huge_n(2000); }, outcome::booklet, nullptr},
    // Too large to decode, so carried as it is, with its filter.
    {"content stream inflating past 1 GiB", [] { return sxt::hostile_content_bomb((1ull << 30) + 4096); },
     outcome::booklet, nullptr, "/Filter /FlateDecode"},
    {"object stream inflating to 64 MiB", [] { return sxt::hostile_objstm_bomb(64ull << 20); }, outcome::booklet,
     nullptr},
    {"sixteen object streams of 64 MiB each", [] { return sxt::hostile_objstm_bombs(16); }, outcome::booklet,
     nullptr},
    {"eight run-length filters", [] { return sxt::hostile_rl_chain(); }, outcome::booklet, nullptr,
     "/Filter [/RL /RL /RL /RL /RL /RL /RL /RL]"},
    {"references to object 8388607 and beyond", [] { return sxt::hostile_high_number(); }, outcome::booklet, nullptr},
    {"100000 pages sharing one font", [] { return sxt::hostile_shared_font(100000); }, outcome::booklet, nullptr},
    {"20000 pages inheriting resources from one node", [] { return sxt::hostile_inherited_flat(20000); },
     outcome::booklet, nullptr, "/F1 "},
    {"thousands of object streams that do not decode", [] { return sxt::hostile_bad_objstms(4000); },
     outcome::booklet, nullptr},
};

// GoogleTest finds this through the argument's namespace and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const hostile_case &c, std::ostream *os) { *os << c.name; }

class Hostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(Hostile, FinishesWithABookletOrAMessage) {
  const hostile_case &c = GetParam();
  const std::string input = c.make();
  sxt::temp_file in(input);
  sxt::temp_file out;

  int ok = saddlix_create(in.c_str(), out.c_str());
  // Copied at once, because a later library call may replace the text behind the pointer.
  std::string msg = saddlix_last_error();
  bool exists = std::filesystem::exists(out.path());
  if (ok) {
    EXPECT_TRUE(msg.empty()) << msg;
    EXPECT_TRUE(exists);
    std::string got = sxt::read_file(out.path());
    EXPECT_EQ(got.compare(0, 8, "%PDF-1.4"), 0);
    EXPECT_GE(got.size(), 6u);
    EXPECT_EQ(got.substr(got.size() - 6), "%%EOF\n");
    if (c.output_has) {
      EXPECT_NE(got.find(c.output_has), std::string::npos) << c.output_has;
    }
  } else {
    EXPECT_FALSE(msg.empty());
    EXPECT_FALSE(exists);
  }
  switch (c.want) {
    case outcome::booklet: EXPECT_EQ(ok, 1) << msg; break;
    case outcome::refused:
      EXPECT_EQ(ok, 0);
      if (c.message) {
        EXPECT_EQ(msg, with_path(c.message, in.path()));
      }
      break;
    case outcome::any: break;
  }
  // The comparison is made inside EXPECT_TRUE so that a failure prints one short line, not two
  // copies of an input that may be megabytes long.
  EXPECT_TRUE(sxt::read_file(in.path()) == input) << "the input file changed";
}

// GoogleTest allows only letters, digits and underscores in these names, so "cycle of /Kids"
// becomes "cycle_of__Kids". Names must still differ after the change. The cast is needed because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(kCases), [](const auto &info) {
  std::string n;
  for (const char *p = info.param.name; *p; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// The bombs are only as good as the streams behind them.
TEST(HostileInputs, ZeroStreamsDecodeToExactlyTheirSize) {
  // 257, 258 and 259 lie around 258, the longest match one deflate code can describe; 0 and 1 are
  // streams too short for a match.
  for (std::uint64_t n : {0ull, 1ull, 257ull, 258ull, 259ull, 100000ull}) {
    SCOPED_TRACE(n);
    std::string z = sxt::zlib_zeros(n);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[n + 1]);
    // Filled with ones so that the zeros checked below must come from the decoder. The spare byte
    // lets a stream that is one byte too long show up as a wrong count.
    std::memset(buf.get(), 1, n + 1);
    std::uint64_t got = 0;
    ASSERT_EQ(sx::inflate_decompress(reinterpret_cast<const std::uint8_t *>(z.data()), z.size(), buf.get(), n + 1,
                                     &got),
              0);
    EXPECT_EQ(got, n);
    for (std::uint64_t i = 0; i < n; i++) ASSERT_EQ(buf[i], 0) << i;
#ifdef SADDLIX_HAVE_ZLIB
    // uncompress reads the buffer's capacity from zn and writes the decoded length back to it.
    uLongf zn = static_cast<uLongf>(n + 1);
    std::memset(buf.get(), 1, n + 1);
    ASSERT_EQ(uncompress(buf.get(), &zn, reinterpret_cast<const Bytef *>(z.data()), z.size()), Z_OK);
    EXPECT_EQ(zn, n);
#endif
  }
  // Deflate shrinks at best about 1032 to 1, so the limit of 1073741 bytes for 1 GiB is met only
  // by a stream close to that ratio.
  EXPECT_LT(sxt::zlib_zeros(1 << 30).size(), (1u << 30) / 1000);
}

TEST(HostileInputs, StoredAndFixedStreamsHoldTheirData) {
  // 70000 bytes exceed the 65535 that one stored block can hold, so the stored form needs more
  // than one block.
  std::string data(70000, 'x');
  // Steps of 7 pass through all 256 byte values before repeating, as 7 and 256 share no factor.
  for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  for (const std::string &z : {sxt::zlib_stored(data), sxt::zlib_fixed(data)}) {
    std::string out(data.size(), '\0');
    std::uint64_t got = 0;
    ASSERT_EQ(sx::inflate_decompress(reinterpret_cast<const std::uint8_t *>(z.data()), z.size(),
                                     reinterpret_cast<std::uint8_t *>(out.data()), out.size(), &got),
              0);
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(out, data);
#ifdef SADDLIX_HAVE_ZLIB
    uLongf zn = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &zn, reinterpret_cast<const Bytef *>(z.data()),
                         z.size()),
              Z_OK);
    EXPECT_EQ(zn, data.size());
#endif
  }
}

// A chain of expanding filters must not grow without bound: past the decode
// ceiling the stream is carried with its filters instead.
TEST(HostileInputs, ExpandingFilterChainIsCarried) {
  const std::string dict = "<< /Filter [/RL /RL /RL /RL /RL /RL /RL /RL] >>";
  // In run-length coding a length byte of 0x81 (129) repeats the next byte 257 - 129 = 128 times.
  // Each pair thus becomes 128 equal bytes, or 64 new pairs, and every stage multiplies the size
  // by 64. Eight stages would make 2^49 bytes.
  const std::string data = "\x81\x81";
  sx::stream_bytes sb;
  int r = sx::content_decode(reinterpret_cast<const std::uint8_t *>(dict.data()),
                             static_cast<std::int64_t>(dict.size()), 0, static_cast<std::int64_t>(dict.size()),
                             reinterpret_cast<const std::uint8_t *>(data.data()), 2, sb);
  // 2 is the result for a stream carried with its filters; the decoded one below gives 1.
  EXPECT_EQ(r, 2);
  ASSERT_NE(sb.filter_entry, nullptr);
  EXPECT_STREQ(sb.filter_entry, " /Filter [/RL /RL /RL /RL /RL /RL /RL /RL]");
  // Four stages make 32 MiB, which is decoded.
  const std::string dict4 = "<< /Filter [/RL /RL /RL /RL] >>";
  sx::stream_bytes sb4;
  r = sx::content_decode(reinterpret_cast<const std::uint8_t *>(dict4.data()),
                         static_cast<std::int64_t>(dict4.size()), 0, static_cast<std::int64_t>(dict4.size()),
                         reinterpret_cast<const std::uint8_t *>(data.data()), 2, sb4);
  EXPECT_EQ(r, 1);
  // 2 bytes grow to 128, 8192, 524288 and then 33554432, which is 1 << 25.
  EXPECT_EQ(sb4.len, 1 << 25);
}

}  // namespace
