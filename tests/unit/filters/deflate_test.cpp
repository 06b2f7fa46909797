// The DEFLATE encoder: every stream it writes decodes, through our decoder
// and through zlib, to exactly its input, at every level; over the
// decoder's corpus (each stream's content compressed again), over data
// shaped to reach each block form and code-length corner, and over random
// data. A stream is never larger than the bound, and a buffer one byte too
// small fails cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "filters/deflate.h"
#include "filters/inflate.h"

#if SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bytes = std::vector<std::uint8_t>;

bytes compress(const bytes &in, int level) {
  sx::deflate_scratch s;
  bytes out(sx::deflate_bound(in.size()));
  std::uint64_t n = 0;
  EXPECT_EQ(sx::deflate_compress(s, in.data(), in.size(), out.data(), out.size(), level, &n), 0);
  out.resize(n);
  return out;
}

// The stream decoded by our decoder and by zlib must both be `want`; zlib
// also checks the header and the Adler-32 trailer.
void expect_round_trip(const bytes &z, const bytes &want) {
  bytes got(want.size() + 1);
  std::uint64_t n = 0;
  ASSERT_EQ(sx::inflate_decompress_ex(z.data(), z.size(), got.data(), got.size(), &n), sx::inflate_result::ok);
  ASSERT_EQ(n, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
#if SADDLIX_HAVE_ZLIB
  bytes ref(want.size() + 1);
  uLongf rn = static_cast<uLongf>(ref.size());
  ASSERT_EQ(uncompress(ref.data(), &rn, z.data(), static_cast<uLong>(z.size())), Z_OK);
  ASSERT_EQ(rn, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), ref.begin()));
#endif
}

void check_all_levels(const bytes &in) {
  for (int level = 0; level <= sx::kDeflateMaxLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    bytes z = compress(in, level);
    ASSERT_FALSE(z.empty());
    EXPECT_LE(z.size(), sx::deflate_bound(in.size()));
    expect_round_trip(z, in);
  }
}

bytes text_of(const char *s) { return bytes(s, s + std::strlen(s)); }

bytes random_bytes(std::size_t n, std::uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto &c : b) c = static_cast<std::uint8_t>(rng() % static_cast<std::uint32_t>(alphabet));
  return b;
}

TEST(Deflate, ShapedInputsRoundTrip) {
  // Each row reaches a different part of the encoder.
  std::vector<std::pair<bytes, const char *>> cases = {
      {{}, "empty: one final block and nothing else"},
      {{0x41}, "one byte, below the hash width"},
      {text_of("abc"), "three bytes"},
      {text_of("abcd"), "four bytes: one hash, no match"},
      {bytes(1000, 0), "one byte repeated: distance 1, long runs of length 258"},
      {bytes(258 + 1 + 3, 'x'), "a run that ends just past one longest match"},
      {text_of("<< /Type /Page /Parent 2 0 R >>\n<< /Type /Page /Parent 2 0 R >>\n"), "PDF text repeated"},
      {random_bytes(70000, 1, 256), "incompressible: stored blocks, split at 65535"},
      {random_bytes(20000, 2, 2), "two symbols only"},
      {random_bytes(100000, 3, 20), "a small alphabet: dynamic codes"},
  };
  // Many distinct distances, from 1 to the window's end.
  {
    bytes d = random_bytes(40000, 5, 256);
    std::mt19937 rng(6);
    for (int i = 0; i < 3000; ++i) {
      std::size_t from = rng() % (d.size() - 300);
      std::size_t len = 4 + rng() % 200;
      d.insert(d.end(), d.begin() + static_cast<std::ptrdiff_t>(from),
               d.begin() + static_cast<std::ptrdiff_t>(from + len));
    }
    cases.push_back({d, "matches at every distance"});
  }
  // More symbols than one block holds.
  {
    bytes many;
    std::mt19937 rng(7);
    for (int i = 0; i < 120000; ++i) many.push_back(static_cast<std::uint8_t>("ab"[rng() % 2]));
    cases.push_back({many, "several blocks"});
  }
  for (const auto &[in, note] : cases) {
    SCOPED_TRACE(note);
    check_all_levels(in);
  }
}

// Kraft sum of the lengths, in units of 2^-15: 2^15 for a complete code.
std::uint64_t kraft(const std::uint8_t *lens, int n) {
  std::uint64_t k = 0;
  for (int s = 0; s < n; ++s)
    if (lens[s]) k += std::uint64_t{1} << (15 - lens[s]);
  return k;
}

TEST(Deflate, CodeLengthsAreCompleteAndLimited) {
  struct row {
    std::vector<std::uint32_t> freq;
    int max_len;
    const char *note;
  };
  std::vector<row> rows = {
      {{5, 5}, 15, "two equal symbols: one bit each"},
      {{1, 0, 0, 7}, 15, "two of four used"},
      {{1, 1, 2, 4, 8, 16}, 15, "powers of two: lengths 5 5 4 3 2 1"},
      {std::vector<std::uint32_t>(286, 3), 15, "all literal/length symbols alike"},
  };
  // Fibonacci frequencies give a tree as deep as it has symbols: the
  // limit must cut 40 levels to 15, and the code-length code's 19 to 7.
  {
    std::vector<std::uint32_t> fib = {1, 1};
    while (fib.size() < 40) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
    rows.push_back({fib, 15, "Fibonacci, limited to 15"});
    rows.push_back({std::vector<std::uint32_t>(fib.begin(), fib.begin() + 19), 7, "Fibonacci, limited to 7"});
    std::vector<std::uint32_t> sparse(286, 0);
    for (std::size_t k = 0; k < 30; ++k) sparse[k * 9] = fib[k];
    rows.push_back({sparse, 15, "Fibonacci spread among unused symbols"});
  }
  for (const auto &r : rows) {
    SCOPED_TRACE(r.note);
    const int n = static_cast<int>(r.freq.size());
    std::vector<std::uint8_t> lens(n, 99);
    sx::deflate_detail::code_lengths(r.freq.data(), n, r.max_len, lens.data());
    for (int s = 0; s < n; ++s) {
      EXPECT_EQ(lens[s] == 0, r.freq[s] == 0) << "symbol " << s;
      EXPECT_LE(lens[s], r.max_len) << "symbol " << s;
      // More frequent symbols never have longer codes.
      for (int t = 0; t < n; ++t) {
        if (r.freq[s] && r.freq[t] > r.freq[s]) {
          EXPECT_LE(lens[t], lens[s]) << s << " " << t;
        }
      }
    }
    EXPECT_EQ(kraft(lens.data(), n), std::uint64_t{1} << 15);
  }
  const std::uint32_t pow2[] = {1, 1, 2, 4, 8, 16};
  std::uint8_t l[6];
  sx::deflate_detail::code_lengths(pow2, 6, 15, l);
  EXPECT_EQ(std::vector<int>(l, l + 6), (std::vector<int>{5, 5, 4, 3, 2, 1}));
}

TEST(Deflate, RandomDataRoundTrips) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    std::size_t n = rng() % 20000;
    int alphabet = 1 + static_cast<int>(rng() % 256);
    bytes in = random_bytes(n, rng(), alphabet);
    // Some copies of earlier stretches, as real documents have.
    for (int k = 0; k < 20 && n > 50; ++k) {
      std::size_t from = rng() % (n - 40);
      std::size_t to = rng() % (n - 40);
      std::memmove(in.data() + to, in.data() + from, 1 + rng() % 39);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    check_all_levels(in);
  }
}

TEST(Deflate, DecoderCorpusRoundTrips) {
  // Whatever our decoder makes of each corpus stream (damaged ones
  // included) is compressed again.
  const std::filesystem::path dir = std::filesystem::path(SADDLIX_SOURCE_DIR) / "fuzz" / "corpus" / "inflate";
  int seen = 0;
  for (const auto &ent : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(ent.path(), std::ios::binary);
    bytes z((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    bytes plain(1 << 20);
    std::uint64_t n = 0;
    if (sx::inflate_decompress(z.data(), z.size(), plain.data(), plain.size(), &n) != 0) continue;
    plain.resize(n);
    SCOPED_TRACE(ent.path().filename().string());
    for (int level : {1, 4, 6, 9}) {
      SCOPED_TRACE("level " + std::to_string(level));
      expect_round_trip(compress(plain, level), plain);
    }
    ++seen;
  }
  EXPECT_GT(seen, 100);
}

TEST(Deflate, CompressesText) {
  // Not a figure to chase, a sign that matching works: repeated PDF
  // dictionaries shrink to a small part of their size.
  std::string s;
  for (int i = 0; i < 2000; ++i)
    s += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Contents " + std::to_string(3 + 10 * i) +
         " 0 R >>\n";
  bytes in(s.begin(), s.end());
  for (int level = 1; level <= sx::kDeflateMaxLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    EXPECT_LT(compress(in, level).size(), in.size() / 8);
  }
}

TEST(Deflate, ShortBufferAndLimitsFailCleanly) {
  bytes in = random_bytes(5000, 8, 16);
  sx::deflate_scratch s;
  bytes out(sx::deflate_bound(in.size()));
  std::uint64_t n = 0;
  ASSERT_EQ(sx::deflate_compress(s, in.data(), in.size(), out.data(), out.size(), 6, &n), 0);
  const std::uint64_t need = n;
  for (std::uint64_t cap : {need - 1, need / 2, std::uint64_t{5}, std::uint64_t{0}}) {
    SCOPED_TRACE(cap);
    bytes small(cap + 1, 0xEE);  // one guard byte
    n = 7;
    EXPECT_EQ(sx::deflate_compress(s, in.data(), in.size(), small.data(), cap, 6, &n), -1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(small[cap], 0xEE);
  }
  // A buffer of exactly the stream's size is enough.
  bytes exact(need);
  EXPECT_EQ(sx::deflate_compress(s, in.data(), in.size(), exact.data(), need, 6, &n), 0);
  EXPECT_EQ(n, need);
  EXPECT_EQ(sx::deflate_compress(s, in.data(), sx::kDeflateMaxInput + 1, out.data(), out.size(), 6, &n), -1);
}

TEST(Deflate, ScratchOutOfMemoryFails) {
  bytes in = random_bytes(5000, 9, 16);
  bytes out(sx::deflate_bound(in.size()));
  for (int k = 1; k <= 3; ++k) {
    sx::deflate_scratch s;
    std::uint64_t n = 0;
    sx::alloc_fail_only(k);
    EXPECT_EQ(sx::deflate_compress(s, in.data(), in.size(), out.data(), out.size(), 6, &n), -1);
    sx::alloc_fail_reset();
    // The same scratch works once memory is back.
    EXPECT_EQ(sx::deflate_compress(s, in.data(), in.size(), out.data(), out.size(), 6, &n), 0);
    expect_round_trip(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), in);
  }
}

TEST(Deflate, Adler32MatchesTheDefinition) {
  bytes in = random_bytes(20000, 10, 256);
  std::uint32_t s1 = 1, s2 = 0;
  for (auto c : in) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  EXPECT_EQ(sx::adler32_update(1, in.data(), in.size()), s2 << 16 | s1);
  // In two parts.
  std::uint32_t a = sx::adler32_update(1, in.data(), 7777);
  EXPECT_EQ(sx::adler32_update(a, in.data() + 7777, in.size() - 7777), s2 << 16 | s1);
}

}  // namespace
