// The option vocabulary: every value the parser accepts lands in the record
// as the writer reads it, and every refusal names the option and the value
// and leaves the object as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "saddlix.h"

#include "api/options.h"

namespace {

struct accepted_length {
  const char *value;
  double points;
};

TEST(Options, LengthsInEveryUnit) {
  static const accepted_length kCases[] = {
      {"0", 0},          {"12", 12},          {"12pt", 12},          {"1in", 72},
      {"0.5in", 36},     {"25.4mm", 72},      {"2.54cm", 72},        {"10 mm", 720 / 25.4},
      {" 3MM ", 216 / 25.4}, {".5in", 36},   {"7.", 7},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    sx::booklet_options o;
    ASSERT_EQ(sx::options_set(o, "margin", c.value), 1) << saddlix_last_error();
    EXPECT_NEAR(o.margin, c.points, 1e-9);
  }
}

struct sheet_case {
  const char *value;
  int code;
  bool custom;
  double w, h;
};

TEST(Options, SheetNamesAndSizes) {
  static const sheet_case kCases[] = {
      {"auto", -1, false, 0, 0},
      {"A4", 0, false, 841.89, 595.28},
      {"letter", 1, false, 792, 612},
      {"a3", 2, false, 1190.55, 841.89},
      {"a5", -1, true, 595.28, 419.53},
      {"a6", -1, true, 419.53, 297.64},
      {"b4", -1, true, 1000.63, 708.66},
      {"b5", -1, true, 708.66, 498.90},
      {"legal", -1, true, 1008, 612},
      {"Tabloid", -1, true, 1224, 792},
      {"half-letter", -1, true, 612, 396},
      {"210x297mm", -1, true, 297 * 72 / 25.4, 210 * 72 / 25.4},
      {"8.5x11in", -1, true, 792, 612},
      {"600x400", -1, true, 600, 400},
      {"400x600", -1, true, 600, 400},
      {"10cmx5in", -1, true, 360, 100 * 72 / 25.4},
      {"300 x 200 pt", -1, true, 300, 200},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    sx::booklet_options o;
    ASSERT_EQ(sx::options_set(o, "sheet", c.value), 1) << saddlix_last_error();
    EXPECT_EQ(o.sheet, c.code);
    EXPECT_EQ(o.custom_size, c.custom);
    if (c.custom || c.code >= 0) {
      EXPECT_NEAR(o.sheet_w, c.w, 1e-9);
      EXPECT_NEAR(o.sheet_h, c.h, 1e-9);
    }
  }
}

TEST(Options, RangeItems) {
  sx::booklet_options o;
  ASSERT_EQ(sx::options_set(o, "range", "1-3, blank,z,5-,9-2,4-z,z-1,7"), 1) << saddlix_last_error();
  struct want {
    bool blank;
    std::int64_t from, to;
  };
  const want kWant[] = {{false, 1, 3},  {true, 0, 0},
                        {false, sx::kRangeLast, sx::kRangeLast},
                        {false, 5, sx::kRangeOpen}, {false, 9, 2},
                        {false, 4, sx::kRangeLast}, {false, sx::kRangeLast, 1},
                        {false, 7, 7}};
  ASSERT_EQ(o.range.size(), std::size(kWant));
  for (std::size_t i = 0; i < o.range.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o.range[i].blank, kWant[i].blank);
    if (!kWant[i].blank) {
      EXPECT_EQ(o.range[i].from, kWant[i].from);
      EXPECT_EQ(o.range[i].to, kWant[i].to);
    }
  }
}

TEST(Options, WordsSwitchesCountsAndSizes) {
  sx::booklet_options o;
  EXPECT_EQ(sx::options_set(o, "binding", "right"), 1);
  EXPECT_TRUE(o.bind_right);
  EXPECT_EQ(sx::options_set(o, "duplex", "LONG"), 1);
  EXPECT_TRUE(o.duplex_long);
  EXPECT_EQ(sx::options_set(o, "scale", "0.9"), 1);
  EXPECT_EQ(o.scale, sx::scale_mode::factor);
  EXPECT_DOUBLE_EQ(o.scale_factor, 0.9);
  // The extremes of the factor (the matrix keeps four decimals).
  EXPECT_EQ(sx::options_set(o, "scale", "0.01"), 1);
  EXPECT_DOUBLE_EQ(o.scale_factor, 0.01);
  EXPECT_EQ(sx::options_set(o, "scale", "100"), 1);
  EXPECT_DOUBLE_EQ(o.scale_factor, 100);
  EXPECT_EQ(sx::options_set(o, "scale", "shrink"), 1);
  EXPECT_EQ(o.scale, sx::scale_mode::shrink);
  EXPECT_EQ(sx::options_set(o, "cover", "yes"), 1);
  EXPECT_TRUE(o.cover);
  EXPECT_EQ(sx::options_set(o, "recover", "1"), 1);
  EXPECT_TRUE(o.recover);
  EXPECT_EQ(sx::options_set(o, "sides", "back"), 1);
  EXPECT_EQ(o.sides, sx::sides_mode::back);
  EXPECT_EQ(sx::options_set(o, "sheets", "3-5"), 1);
  EXPECT_EQ(o.sheets_from, 3);
  EXPECT_EQ(o.sheets_to, 5);
  EXPECT_EQ(sx::options_set(o, "sheets", "2"), 1);
  EXPECT_EQ(o.sheets_from, 2);
  EXPECT_EQ(o.sheets_to, 2);
  EXPECT_EQ(sx::options_set(o, "signature", "4"), 1);
  EXPECT_EQ(o.signature, 4);
  EXPECT_EQ(sx::options_set(o, "content", "kept"), 1);
  EXPECT_EQ(o.content, sx::content_mode::kept);
  EXPECT_EQ(sx::options_set(o, "max-decode", "512M"), 1);
  EXPECT_EQ(o.max_decode, 512LL << 20);
  EXPECT_EQ(sx::options_set(o, "max-decode", "1000"), 1);
  EXPECT_EQ(o.max_decode, 1000);
  EXPECT_EQ(sx::options_set(o, "password", "s3cret"), 1);
  EXPECT_STREQ(o.password.data(), "s3cret");
  sx::options_wipe(o);
  EXPECT_TRUE(o.password.empty());
}

struct refusal {
  const char *name;
  const char *value;
};

TEST(Options, RefusalsNameOptionAndValueAndChangeNothing) {
  static const refusal kCases[] = {
      {"margin", "-1mm"},    {"margin", "5xx"},    {"margin", ""},      {"margin", "1e3"},
      {"gutter", "mm"},      {"creep", "inf"},     {"creep", "nan"},    {"margin", "0x10"},
      {"sheet", "b9"},       {"sheet", "0x297mm"}, {"sheet", "210x"},   {"sheet", "210x297furlong"},
      {"sheet", "x297"},     {"scale", "0"},       {"scale", "-0.5"},   {"scale", "big"},
      {"scale", "0.009"},    {"scale", "100.01"},
      {"binding", "top"},    {"duplex", "both"},   {"cover", "maybe"},  {"sides", "left"},
      {"sheets", "0"},       {"sheets", "5-3"},    {"sheets", "1-"},    {"sheets", "a"},
      {"signature", "-1"},   {"signature", "2.5"}, {"signature", "x"},  {"range", ""},
      {"range", "1,,2"},     {"range", "0"},       {"range", "1-x"},    {"range", "-3"},
      {"range", "blank-2"},  {"content", "raw"},   {"max-decode", "0"}, {"max-decode", "12T"},
      {"max-decode", "-5M"}, {"recover", "2"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    sx::booklet_options o;
    o.margin = 3;
    o.range.push_back({});
    EXPECT_EQ(sx::options_set(o, c.name, c.value), 0);
    std::string msg = saddlix_last_error();
    EXPECT_NE(msg.find(std::string("'") + c.name + "'"), std::string::npos) << msg;
    EXPECT_NE(msg.find(std::string("'") + c.value + "'"), std::string::npos) << msg;
    EXPECT_EQ(o.margin, 3);
    EXPECT_EQ(o.range.size(), 1u);
    EXPECT_EQ(o.sheet, -1);
  }
}

TEST(Options, ThroughTheCInterface) {
  saddlix_options *o = saddlix_options_new();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(saddlix_options_set(o, "frobnicate", "1"), 0);
  EXPECT_STREQ(saddlix_last_error(), "unknown option 'frobnicate'");
  EXPECT_EQ(saddlix_options_set(o, nullptr, "1"), 0);
  EXPECT_EQ(saddlix_options_set(o, "margin", nullptr), 0);
  EXPECT_EQ(saddlix_options_set(nullptr, "margin", "1"), 0);
  EXPECT_EQ(saddlix_options_set(o, "margin", "1cm"), 1);
  saddlix_options_free(o);
  saddlix_options_free(nullptr);
}

}  // namespace

namespace {

std::string slurp(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char b[65536];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

// The defaults of the options interface are the original booklet, byte for
// byte, and the report tells what was made.
TEST(Options, DefaultsMakeTheOriginalBooklet) {
  const std::string in = std::string(SADDLIX_SOURCE_DIR) + "/examples/sample.pdf";
  const std::string dir = ::testing::TempDir();
  const std::string a = dir + "/opt-orig.pdf", b = dir + "/opt-null.pdf", c = dir + "/opt-fresh.pdf";
  ASSERT_EQ(saddlix_create(in.c_str(), a.c_str()), 1) << saddlix_last_error();
  ASSERT_EQ(saddlix_create_with(in.c_str(), b.c_str(), nullptr), 1) << saddlix_last_error();
  saddlix_options *o = saddlix_options_new();
  saddlix_report r{};
  r.size = sizeof r;
  ASSERT_EQ(saddlix_create_report(in.c_str(), c.c_str(), o, &r), 1) << saddlix_last_error();
  saddlix_options_free(o);
  const std::string orig = slurp(a);
  ASSERT_FALSE(orig.empty());
  EXPECT_EQ(slurp(b), orig);
  EXPECT_EQ(slurp(c), orig);
  EXPECT_EQ(r.input_pages, 10);
  EXPECT_EQ(r.selected_pages, 10);
  EXPECT_EQ(r.signatures, 1);
  EXPECT_EQ(r.sheets, 3);
  EXPECT_EQ(r.output_pages, 6);
  EXPECT_DOUBLE_EQ(r.sheet_width, 841.89);
  EXPECT_DOUBLE_EQ(r.sheet_height, 595.28);

  // An older, shorter record gets only the fields it has room for.
  struct {
    saddlix_report head;
  } shorter{};
  std::memset(&shorter, 0x5a, sizeof shorter);
  shorter.head.size = offsetof(saddlix_report, signatures);
  ASSERT_EQ(saddlix_create_report(in.c_str(), c.c_str(), nullptr, &shorter.head), 1);
  EXPECT_EQ(shorter.head.input_pages, 10);
  EXPECT_EQ(shorter.head.recovered_pages, 0);
  int untouched;
  std::memset(&untouched, 0x5a, sizeof untouched);
  EXPECT_EQ(shorter.head.signatures, untouched);
  std::remove(a.c_str());
  std::remove(b.c_str());
  std::remove(c.c_str());
}

}  // namespace
