// The shared search for an integer-valued key against the plain search
// that reads every occurrence in the region afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reader/name_index.h"
#include "reader/syntax.h"

namespace {

using i64 = std::int64_t;

const std::uint8_t *u(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

// The value behind the first occurrence of /name in [start, end) that is
// at least min, each read with the region end as the limit; -1 for none.
i64 reference(const std::string &s, i64 start, i64 end, const char *name, i64 min) {
  auto len = static_cast<i64>(s.size());
  auto n = static_cast<i64>(std::char_traits<char>::length(name));
  for (i64 k = sx::find_name(u(s), len, start, end, name); k >= 0; k = sx::find_name(u(s), len, k + 1, end, name)) {
    i64 p = sx::skip_ws(u(s), k + 1 + n, end);
    i64 v = sx::parse_int_at(u(s), end, &p);
    if (v >= min) return v;
  }
  return -1;
}

TEST(NameIntFinder, EqualsThePlainSearch) {
  std::mt19937 rng(2718);
  // Values of every kind right at a region end: digits, a sign, white space
  // running into the keyword.
  const char *const kPieces[] = {"/N", "/N ", "/N\n", "/Nx", "/N-", "/First", "/First ", "/Firsts", "0", "7",
                                 "12", "-3", "+4", " ", "\r\n", "stream", " stream", "endobj", " endobj",
                                 "<<", ">>", "/", "x", "\x00"};
  struct Key {
    const char *name;
    i64 min;
  };
  const Key kKeys[] = {{"N", 1}, {"First", 0}};
  for (int round = 0; round < 800; round++) {
    std::string s;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) {
      const char *piece = kPieces[rng() % std::size(kPieces)];
      s += piece[0] ? std::string(piece) : std::string(1, '\0');
    }
    auto len = static_cast<i64>(s.size());
    // Regions end where the shared searches allow: the end of the text or a
    // whole-word keyword.
    std::vector<i64> ends{len};
    for (const char *kw : {"stream", "endobj"})
      for (i64 at = sx::find_kw(u(s), len, 0, kw); at >= 0; at = sx::find_kw(u(s), len, at + 1, kw))
        ends.push_back(at);
    for (const Key &key : kKeys) {
      for (i64 budget : {i64{0}, i64{1} << 40, len}) {
        sx::name_int_finder f(u(s), len, key.name, key.min, budget);
        for (int q = 0; q < 30; q++) {
          i64 start = static_cast<i64>(rng() % (s.size() + 1));
          i64 end = ends[rng() % ends.size()];
          ASSERT_EQ(f.first(start, end), reference(s, start, end, key.name, key.min))
              << s << " /" << key.name << " [" << start << ", " << end << ") budget " << budget;
        }
      }
    }
  }
}

TEST(NameIntFinder, SkipsValuesBelowTheMinimum) {
  std::string s = "<< /N 0 /N -2 /N 5 >>stream";
  auto end = static_cast<i64>(s.find("stream"));
  for (i64 budget : {i64{0}, i64{1} << 40}) {
    sx::name_int_finder n(u(s), static_cast<i64>(s.size()), "N", 1, budget);
    EXPECT_EQ(n.first(0, end), 5);
    EXPECT_EQ(n.first(static_cast<i64>(s.find("/N 5")) + 1, end), -1);
    sx::name_int_finder z(u(s), static_cast<i64>(s.size()), "N", 0, budget);
    EXPECT_EQ(z.first(0, end), 0);
  }
}

}  // namespace
