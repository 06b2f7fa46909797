// The output piece list: text, borrowed slices and owned blocks come out in
// order, short ones as copies, and a list whose memory runs out holds
// nothing and ignores what follows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/out_pieces.h"

namespace {

struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

std::string flat(const sx::out_pieces &o) {
  std::string s;
  for (std::int64_t i = 0; i < o.count; ++i) s.append(reinterpret_cast<const char *>(o.items[i].p), o.items[i].n);
  return s;
}

// Taken outside the seam, so that a failure injected there never hits the
// test's own blocks (mem_free is free).
std::uint8_t *block_of(const std::string &s) {
  auto *b = static_cast<std::uint8_t *>(std::malloc(s.size() + 1));
  std::memcpy(b, s.data(), s.size());
  return b;
}

enum class op { text, slice, block, number };
struct step {
  op what;
  std::string bytes;
};

struct pieces_case {
  const char *note;
  std::vector<step> steps;
  std::int64_t pieces;  // entries of the list afterwards
};

const std::string kLong(5000, 'L');
const std::string kShort = "short";

const pieces_case kCases[] = {
    {"text joins the text before it", {{op::text, "1 0 obj\n"}, {op::text, "<< >>"}, {op::number, "42"}}, 1},
    {"a long slice stands alone", {{op::text, "a"}, {op::slice, kLong}, {op::text, "b"}}, 3},
    {"a short slice is copied", {{op::text, "a"}, {op::slice, kShort}, {op::text, "b"}}, 1},
    {"a short block is copied", {{op::text, "a"}, {op::block, kShort}, {op::text, "b"}}, 1},
    {"a long block is listed", {{op::block, kLong}, {op::text, "b"}}, 2},
    {"empty pieces count for nothing", {{op::text, ""}, {op::slice, ""}, {op::block, ""}, {op::text, "x"}}, 1},
};

TEST(OutPieces, InOrder) {
  for (const pieces_case &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::out_pieces o;
    std::string want;
    for (const step &s : c.steps) {
      auto n = static_cast<std::int64_t>(s.bytes.size());
      switch (s.what) {
        case op::text: sx::pieces_text(o, s.bytes.data(), n); break;
        case op::slice: sx::pieces_slice(o, s.bytes.data(), n); break;
        case op::block: sx::pieces_block(o, block_of(s.bytes), n); break;
        case op::number: sx::pieces_long(o, std::stol(s.bytes)); break;
      }
      want += s.bytes;
    }
    ASSERT_FALSE(o.failed);
    EXPECT_EQ(flat(o), want);
    EXPECT_EQ(o.len, want.size());
    EXPECT_EQ(o.count, c.pieces);
  }
}

// Text longer than a block gets a block of its own; text keeps going into
// fresh blocks, never moving what was written.
TEST(OutPieces, TextAcrossBlocks) {
  sx::out_pieces o;
  std::string want;
  const std::string big(3 * 1048576 + 5, 'x');
  sx::pieces_text(o, "head", 4);
  const std::uint8_t *first = o.items[0].p;
  sx::pieces_text(o, big.data(), static_cast<std::int64_t>(big.size()));
  for (int i = 0; i < 30000; ++i) sx::pieces_str(o, "0000000123 00000 n \n");
  want = "head" + big;
  for (int i = 0; i < 30000; ++i) want += "0000000123 00000 n \n";
  ASSERT_FALSE(o.failed);
  EXPECT_EQ(o.items[0].p, first);
  EXPECT_EQ(flat(o), want);
}

// The text of a large booklet lies in a few blocks, each about twice the
// text before it (many small ones would go back to the system after every
// call and be faulted in again on the next). A larger block that cannot be
// had costs only the growth: the text goes on in blocks of the least size.
TEST(OutPieces, BlocksGrowWithTheText) {
  AllocGuard guard;
  const std::string line(1000, 't');
  constexpr int kLines = 40000;
  constexpr std::int64_t kLinesABlock = static_cast<std::int64_t>(sx::kBufFirstBlock) / 1000;
  const std::int64_t least_blocks = (kLines + kLinesABlock - 1) / kLinesABlock;
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "every larger block refused" : "every block granted");
    sx::out_pieces o;
    for (int i = 0; i < kLines; ++i) {
      if (refused && o.chunk && o.chunk_cap - o.chunk_len < line.size()) sx::alloc_fail_only(1);
      sx::pieces_text(o, line.data(), static_cast<std::int64_t>(line.size()));
      sx::alloc_fail_reset();
    }
    ASSERT_FALSE(o.failed);
    EXPECT_EQ(o.len, static_cast<std::uint64_t>(kLines) * line.size());
    std::string want;
    for (int i = 0; i < kLines; ++i) want += line;
    EXPECT_EQ(flat(o), want);
    if (refused)
      EXPECT_EQ(o.owned_count, least_blocks);
    else  // each block at least as large as the text before it
      EXPECT_LE(o.owned_count, 2 + std::log2(static_cast<double>(o.len) / static_cast<double>(sx::kBufFirstBlock)));
  }
}

// A copy stays where pieces_copy says, whatever is written after it.
TEST(OutPieces, CopiesStayPut) {
  sx::out_pieces o;
  std::vector<std::pair<const std::uint8_t *, std::string>> copies;
  for (int i = 0; i < 2000; ++i) {
    std::string s = std::to_string(i) + std::string(static_cast<std::size_t>(i % 3000), 'c');
    copies.emplace_back(sx::pieces_copy(o, s.data(), static_cast<std::int64_t>(s.size())), s);
  }
  ASSERT_FALSE(o.failed);
  for (const auto &c : copies) ASSERT_EQ(std::memcmp(c.first, c.second.data(), c.second.size()), 0) << c.second;
  EXPECT_EQ(sx::pieces_copy(o, "x", 0), nullptr);
}

// Every allocation of a run failing in turn: the list either holds the
// whole text or has failed, holding nothing, and blocks handed to a failed
// list are released (the sanitizer build sees a leak otherwise).
TEST(OutPieces, RunningOutOfMemory) {
  AllocGuard guard;
  auto run = [](sx::out_pieces &o) {
    for (int i = 0; i < 400; ++i) {
      sx::pieces_text(o, "text ", 5);
      sx::pieces_slice(o, kLong.data(), static_cast<std::int64_t>(kLong.size()));
      sx::pieces_block(o, block_of(kLong), static_cast<std::int64_t>(kLong.size()));
    }
  };
  sx::alloc_fail_reset();
  {
    sx::out_pieces o;
    run(o);
  }
  const std::int64_t total = sx::alloc_count();
  for (std::int64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    sx::out_pieces o;
    sx::alloc_fail_only(k);
    run(o);
    sx::alloc_fail_reset();
    if (o.failed) {
      EXPECT_EQ(o.count, 0);
      EXPECT_EQ(o.owned_count, 0);
    } else {
      EXPECT_EQ(o.len, 400 * (5 + 2 * kLong.size()));
    }
  }
}

}  // namespace
