// The decoding budget of a call: every stage of every content stream and
// object stream counts, a stage is sized before it is made, and what the
// budget cannot cover is carried encoded (content) or passed over (object
// streams).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bounds.h"
#include "core/doc.h"
#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "reader/content_filters.h"
#include "reader/object_index.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"
#include "reader/syntax.h"
#include "reader/values.h"
#include "reader_fixture.h"
#include "saddlix.h"

namespace {

using sx::i64;

const sx::u8 *u(std::string_view s) { return reinterpret_cast<const sx::u8 *>(s.data()); }

struct budget_case {
  std::string dict;
  std::string data;
  i64 left;        // the budget before the stream
  int result;      // 1 decoded, 2 carried
  i64 left_after;  // the budget after it; -1: below the budget less the output
  const char *note;
};

// Three run-length stages of "\x81\x81": 128, 8192 and 524288 bytes.
constexpr i64 kRl3 = 128 + 8192 + 524288;

TEST(DecodeBudget, ContentStagesAreCountedAndSizedFirst) {
  const std::string z = sxt::zlib_zeros(100000);
  const std::string stored = sxt::zlib_stored(std::string(1000, 'x'));
  const budget_case kCases[] = {
      {"<< /Filter [/RL /RL /RL] >>", "\x81\x81", kRl3, 1, 0, "exactly enough"},
      {"<< /Filter [/RL /RL /RL] >>", "\x81\x81", kRl3 - 1, 2, kRl3 - 1 - 8320,
       "one byte short: the last stage is never made"},
      {"<< /Filter [/RL /RL /RL] >>", "\x81\x81", 127, 2, 127, "not even the first stage"},
      {"<< /Filter [/RL /RL /RL] >>", "\x81\x81", 0, 2, 0, "nothing left"},
      {"<< /Filter /FlateDecode >>", stored, 1000, 1, 0, "Flate, exactly enough"},
      {"<< /Filter /FlateDecode >>", stored, 999, 2, 0, "Flate one byte short: the filled buffer is spent"},
      // Buffers that filled in vain on the way count too.
      {"<< /Filter /FlateDecode >>", z, 1000000, 1, -1, "Flate grown to the output"},
      {"<< /Filter /FlateDecode >>", z, 100000, 2, 0, "Flate whose growth spends the budget"},
      {"<< /Filter /LZWDecode >>", "x", 5, 2, 5, "a filter not decoded costs nothing"},
      {"<< >>", "BT ET", 0, 1, 0, "no filter costs nothing"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    d.decode_left = c.left;
    const sx::value dict = sx::value_at(u(c.dict), 0, static_cast<i64>(c.dict.size()));
    sx::stream_bytes sb;
    EXPECT_EQ(sx::stream_decode(d, dict, u(c.data), static_cast<i64>(c.data.size()), sb), c.result);
    if (c.left_after >= 0) {
      EXPECT_EQ(d.decode_left, c.left_after);
    } else {
      EXPECT_LT(d.decode_left, c.left - 100000);
      EXPECT_GT(d.decode_left, 0);
    }
  }
}

TEST(DecodeBudget, TheBudgetIsAMultipleOfTheInputWithAFloor) {
  EXPECT_EQ(sx::decode_budget_for(0), sx::kDecodeBudgetFloor);
  EXPECT_EQ(sx::decode_budget_for(1000), sx::kDecodeBudgetFloor);
  EXPECT_EQ(sx::decode_budget_for(sx::kDecodeBudgetFloor), sx::kDecodeBudgetFloor * sx::kDecodeBudgetPerByte);
  EXPECT_EQ(sx::decode_budget_for(INT64_MAX / 2), INT64_MAX);
  // A stream alone is measured by itself: a few bytes never decode to more
  // than the floor however long the chain.
  const std::string dict = "<< /Filter [/RL /RL /RL /RL /RL] >>";
  sx::stream_bytes sb;
  EXPECT_EQ(sx::content_decode(u(dict), static_cast<i64>(dict.size()), 0, static_cast<i64>(dict.size()),
                               u("\x81\x81"), 2, sb),
            2);
}

TEST(DecodeBudget, ObjectStreamsBeyondTheBudgetArePassedOver) {
  // The bomb's tree is in its object stream; with the budget spent the
  // stream is passed over as a damaged one is.
  const std::string bomb = sxt::hostile_objstm_bomb(1 << 20);
  for (i64 left : {i64{2} << 20, i64{1} << 20, i64{4096}}) {
    SCOPED_TRACE(left);
    sx::doc d;
    sxt::set_bytes(d, bomb);
    sx::object_scan(d);
    d.decode_left = left;
    sx::objstm_expand(d);
    sx::objindex_consolidate(d);
    const bool fits = left >= (i64{1} << 20) + 100;
    EXPECT_EQ(sx::doc_find(d, 2) != nullptr, fits);
    if (fits) {
      EXPECT_LT(d.decode_left, left - (i64{1} << 20) + 1);
    } else {
      EXPECT_LE(d.decode_left, left);
    }
  }
}

// The option sets the budget of a call; each way in has one.
TEST(DecodeBudget, MaxDecodeOption) {
  // Two pages whose content is Flate (zlib's stored blocks), 4 KiB each.
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  const std::string text = "BT /F1 12 Tf 72 720 Td (" + std::string(4000, 'x') + ") Tj ET";
  for (long p : {3, 5}) {
    b.obj(p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(p + 1) + " 0 R >>");
    b.stream(p + 1, "/Filter /FlateDecode", sxt::zlib_stored(text));
  }
  b.xref(sxt::with_root(1));
  const std::string pdf = b.bytes();
  sxt::temp_file in(pdf);
  sxt::temp_file out;
  struct opt_case {
    const char *value;  // null: the default
    bool carried;
    const char *note;
  } const kCases[] = {
      {nullptr, false, "the default budget decodes real content"},
      {"1", true, "one byte: content carried with its filter"},
      {"1K", true, "too little for the pages"},
      {"1M", false, "enough"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    saddlix_options *o = saddlix_options_new();
    if (c.value) {
      ASSERT_EQ(saddlix_options_set(o, "max-decode", c.value), 1);
    }
    ASSERT_EQ(saddlix_create_with(in.c_str(), out.c_str(), o), 1) << saddlix_last_error();
    saddlix_options_free(o);
    const std::string booklet = sxt::read_file(out.path());
    EXPECT_EQ(booklet.find("/Filter /FlateDecode") != std::string::npos, c.carried);
  }
  // The original functions have the default budget.
  ASSERT_EQ(saddlix_create(in.c_str(), out.c_str()), 1);
  EXPECT_EQ(sxt::read_file(out.path()).find("/Filter /FlateDecode"), std::string::npos);
}

// Pages whose content streams each expand 64-fold through six run-length
// stages: the first pages spend the budget, the rest are carried, and the
// work stays bounded by the budget whatever the page count.
TEST(DecodeBudget, ManyExpandingPagesShareOneBudget) {
  const std::string pdf = sxt::hostile_rl_pages(300);
  sxt::temp_file in(pdf);
  sxt::temp_file out;
  ASSERT_EQ(saddlix_create(in.c_str(), out.c_str()), 1) << saddlix_last_error();
  const std::string booklet = sxt::read_file(out.path());
  EXPECT_NE(booklet.find("/Filter [/RL /RL /RL /RL /RL /RL]"), std::string::npos);
}

}  // namespace
