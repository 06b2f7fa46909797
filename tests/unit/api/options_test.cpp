// The option vocabulary: every value the parser accepts lands in the record
// as the writer reads it, and every refusal names the option and the value
// and leaves the object as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "saddlix.h"

#include "api/options.h"

namespace {

// Tests how option text is parsed into sx::booklet_options, and then what the options do to a
// finished booklet. The parser tests are mostly tables: each row sets one value on a new options
// object and compares the fields it should have changed, or the refusal text and the fields that
// had to stay. The last tests go through the exported C calls and compare whole output files byte
// for byte, once for default options and, where zlib is available, once for several thread counts.
struct accepted_length {
  const char *value;
  double points;
};

TEST(Options, LengthsInEveryUnit) {
  // Units are matched in any case, and spaces around the value or before the unit are ignored. A
  // bare number is in points, and an inch is 72 points or 25.4 mm, so " 3MM " gives 3 * 72 / 25.4
  // = 216 / 25.4.
  static const accepted_length kCases[] = {
      {"0", 0},          {"12", 12},          {"12pt", 12},          {"1in", 72},
      {"0.5in", 36},     {"25.4mm", 72},      {"2.54cm", 72},        {"10 mm", 720 / 25.4},
      {" 3MM ", 216 / 25.4}, {".5in", 36},   {"7.", 7},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    // A new object for each row, so a value left by the row before cannot satisfy the check.
    sx::booklet_options o;
    ASSERT_EQ(sx::options_set(o, "margin", c.value), 1) << saddlix_last_error();
    EXPECT_NEAR(o.margin, c.points, 1e-9);
  }
}

// Codes 0 to 2 stand for the three built-in sheets. With -1, the custom flag tells a size held in
// sheet_w and sheet_h from auto, which has no size yet.
struct sheet_case {
  const char *value;
  int code;
  bool custom;
  double w, h;
};

TEST(Options, SheetNamesAndSizes) {
  // Sizes are stored with the longer side as the width, whichever way they are typed: 400x600 and
  // 600x400 both give 600 by 400. One unit at the end covers both sides, but each may have its
  // own: 10cmx5in is 283.46 by 360 points, turned to 360 by 283.46. Named sheets use sizes rounded
  // to hundredths, so a4 is 841.89 wide while 210x297mm keeps 841.8898; the tolerance is tight
  // enough to tell them apart.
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
    // Skips auto, whose zeros in the table are only fillers.
    if (c.custom || c.code >= 0) {
      EXPECT_NEAR(o.sheet_w, c.w, 1e-9);
      EXPECT_NEAR(o.sheet_h, c.h, 1e-9);
    }
  }
}

TEST(Options, RangeItems) {
  sx::booklet_options o;
  // The number of pages is unknown while parsing, so z is stored as the mark kRangeLast and an
  // open end as the separate mark kRangeOpen. A range that runs backwards, such as 9-2 or z-1, is
  // accepted with its ends in the order typed.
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
  // Stops the test on a wrong count, since the loop below indexes kWant by the parsed list's
  // length.
  ASSERT_EQ(o.range.size(), std::size(kWant));
  for (std::size_t i = 0; i < o.range.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o.range[i].blank, kWant[i].blank);
    // A blank item has no page numbers to compare; the zeros in its row are fillers.
    if (!kWant[i].blank) {
      EXPECT_EQ(o.range[i].from, kWant[i].from);
      EXPECT_EQ(o.range[i].to, kWant[i].to);
    }
  }
}

TEST(Options, WordsSwitchesCountsAndSizes) {
  // One object takes all these settings in turn, so a later value for the same option must replace
  // the earlier one.
  sx::booklet_options o;
  EXPECT_EQ(sx::options_set(o, "binding", "right"), 1);
  EXPECT_TRUE(o.bind_right);
  EXPECT_EQ(sx::options_set(o, "duplex", "LONG"), 1);
  EXPECT_TRUE(o.duplex_long);
  EXPECT_EQ(sx::options_set(o, "scale", "0.9"), 1);
  // A number sets two fields, the mode and the factor; a word such as shrink, below, changes the
  // mode.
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
  // A single number sets both ends, so the 5 left by "3-5" must be overwritten too.
  EXPECT_EQ(sx::options_set(o, "sheets", "2"), 1);
  EXPECT_EQ(o.sheets_from, 2);
  EXPECT_EQ(o.sheets_to, 2);
  EXPECT_EQ(sx::options_set(o, "signature", "4"), 1);
  EXPECT_EQ(o.signature, 4);
  EXPECT_EQ(sx::options_set(o, "content", "kept"), 1);
  EXPECT_EQ(o.content, sx::content_mode::kept);
  // Read before objects is first set, so this checks the default.
  EXPECT_EQ(o.objects, sx::objects_mode::plain);
  EXPECT_EQ(sx::options_set(o, "objects", "packed"), 1);
  EXPECT_EQ(o.objects, sx::objects_mode::packed);
  EXPECT_EQ(sx::options_set(o, "objects", " Auto"), 1);
  EXPECT_EQ(o.objects, sx::objects_mode::automatic);
  EXPECT_EQ(sx::options_set(o, "objects", "PLAIN"), 1);
  EXPECT_EQ(o.objects, sx::objects_mode::plain);
  EXPECT_EQ(sx::options_set(o, "max-decode", "512M"), 1);
  // The suffix M counts units of 2^20 bytes, giving 536870912; a number without a suffix, as
  // below, is bytes.
  EXPECT_EQ(o.max_decode, 512LL << 20);
  EXPECT_EQ(sx::options_set(o, "max-decode", "1000"), 1);
  EXPECT_EQ(o.max_decode, 1000);
  // The default is one thread; automatic choice has to be asked for.
  EXPECT_EQ(o.threads, 1);
  // auto is 0: the processors decide when the call starts.
  const struct {
    const char *text;
    std::int64_t threads;
  } kThreads[] = {{"4", 4}, {"Auto", 0}, {"64", 64}, {" 1 ", 1}};
  for (const auto &t : kThreads) {
    EXPECT_EQ(sx::options_set(o, "threads", t.text), 1) << t.text;
    EXPECT_EQ(o.threads, t.threads) << t.text;
  }
  EXPECT_EQ(sx::options_set(o, "password", "s3cret"), 1);
  // Compared as a C string, so a null byte must follow the last character of the password.
  EXPECT_STREQ(o.password.data(), "s3cret");
  sx::options_wipe(o);
  EXPECT_TRUE(o.password.empty());
}

// Back corrections: signed lengths in any unit, a factor near 1; a
// correction that sets nothing back to zero.
TEST(Options, BackOffsetAndScale) {
  struct offset_case {
    const char *value;
    double x, y;
  };
  // Each half carries its own unit, so in "-2,+3pt" the -2 is points by default. 50mm is the
  // largest offset taken in either direction; 51mm is among the refusals further down.
  static const offset_case kCases[] = {
      {"1mm,-0.5mm", 72 / 25.4, -36 / 25.4}, {"-2,+3pt", -2, 3}, {" 0 , 0 ", 0, 0},
      {"-0,0.25in", 0, 18},                  {"50mm,-50mm", 50 * 72 / 25.4, -50 * 72 / 25.4},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    sx::booklet_options o;
    ASSERT_EQ(sx::options_set(o, "back-offset", c.value), 1) << saddlix_last_error();
    EXPECT_NEAR(o.back_x, c.x, 1e-9);
    EXPECT_NEAR(o.back_y, c.y, 1e-9);
    // Zero and negative zero compare equal, so EXPECT_NEAR cannot tell them apart; the sign bit
    // can. The row that starts with "-0" is the one that puts this to the test.
    if (c.x == 0) {
      EXPECT_FALSE(std::signbit(o.back_x)) << "no negative zero";
    }
  }
  sx::booklet_options o;
  EXPECT_EQ(o.back_scale, 1);
  // 0.98 and 1.02 are the ends of the accepted span and are themselves accepted; 0.97 and 1.03 are
  // refused below.
  for (double f : {0.98, 0.998, 1.0, 1.02}) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", f);
    ASSERT_EQ(sx::options_set(o, "back-scale", text), 1) << text;
    EXPECT_DOUBLE_EQ(o.back_scale, f);
  }
}

struct refusal {
  const char *name;
  const char *value;
};

TEST(Options, RefusalsNameOptionAndValueAndChangeNothing) {
  // Many rows sit just past a limit: scale 0.009 and 100.01 around 0.01 to 100, threads 0 and 65
  // around 1 to 64, and a back offset of -2in, which is 50.8 mm against the 50 allowed. "1e3",
  // "inf", "nan" and "0x10" are forms that strtod would read, so the option's number format is
  // narrower than C's. Sheets "5-3" is refused although a page range may run backwards.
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
      {"max-decode", "-5M"}, {"recover", "2"},      {"threads", "0"},    {"threads", "65"},
      {"threads", "-2"},     {"threads", "many"},  {"threads", "2.5"},  {"threads", ""}, {"objects", "compressed"}, {"objects", ""},
      {"back-offset", "1mm"}, {"back-offset", "1,2,3"}, {"back-offset", "--1,2"}, {"back-offset", ",2"},
      {"back-offset", "51mm,0"}, {"back-offset", "0,-2in"}, {"back-offset", "1xx,2"}, {"back-offset", ""},
      {"back-scale", "0.97"}, {"back-scale", "1.03"},    {"back-scale", "-1"},   {"back-scale", "98%"},
      {"back-scale", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    sx::booklet_options o;
    // Values that differ from the defaults are planted first, so a refusal that reset the object
    // or stored part of a list would be noticed.
    o.margin = 3;
    o.range.push_back({});
    EXPECT_EQ(sx::options_set(o, c.name, c.value), 0);
    std::string msg = saddlix_last_error();
    // The quotes are part of the search, so an empty value must still appear as ''.
    EXPECT_NE(msg.find(std::string("'") + c.name + "'"), std::string::npos) << msg;
    EXPECT_NE(msg.find(std::string("'") + c.value + "'"), std::string::npos) << msg;
    EXPECT_EQ(o.margin, 3);
    EXPECT_EQ(o.range.size(), 1u);
    EXPECT_EQ(o.sheet, -1);
  }
}

// Lengths without a unit are points, so a size typed in inches or
// millimetres without its unit would be a sheet a few points wide: under an
// inch either way is refused, with the size it would have been; a size
// with its unit is taken as meant.
TEST(Options, SheetUnderAnInchIsRefusedWithItsSize) {
  // A null message marks a size that is accepted. The refusal gives the size in inches to two
  // decimals, in the order typed: 8.5 / 72 = 0.12 and 11 / 72 = 0.15. One side under 72 points is
  // enough, as 71x600 shows, while exactly 72 passes. 20x20mm is only about 56.7 points a side but
  // has a unit, so the rule does not apply.
  static const struct {
    const char *value;
    const char *message;
  } kCases[] = {
      {"8.5x11", "sheet 8.5x11 is 0.12 x 0.15 in: give a unit, such as 8.5x11in"},
      {" 210x297 ", nullptr},  // points: 2.92 x 4.12 in, a small sheet but a sheet
      {"71x600", "sheet 71x600 is 0.99 x 8.33 in: give a unit, such as 71x600in"},
      {"72x72", nullptr},
      {"20x20mm", nullptr},  // a unit given: meant as it stands
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.value);
    sx::booklet_options o;
    EXPECT_EQ(sx::options_set(o, "sheet", c.value), c.message ? 0 : 1);
    if (c.message) {
      EXPECT_STREQ(saddlix_last_error(), c.message);
      EXPECT_FALSE(o.custom_size);
    }
  }
  // A refusal of another value after it has its own message.
  sx::booklet_options o;
  EXPECT_EQ(sx::options_set(o, "sheet", "b9"), 0);
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the rest open.
  EXPECT_EQ(std::string(saddlix_last_error()).rfind("bad value for option 'sheet': 'b9'", 0), 0u);
}

TEST(Options, ThroughTheCInterface) {
  saddlix_options *o = saddlix_options_new();
  ASSERT_NE(o, nullptr);
  // An unknown name has its own message, unlike a bad value for a known option.
  EXPECT_EQ(saddlix_options_set(o, "frobnicate", "1"), 0);
  EXPECT_STREQ(saddlix_last_error(), "unknown option 'frobnicate'");
  EXPECT_EQ(saddlix_options_set(o, nullptr, "1"), 0);
  EXPECT_EQ(saddlix_options_set(o, "margin", nullptr), 0);
  EXPECT_EQ(saddlix_options_set(nullptr, "margin", "1"), 0);
  EXPECT_EQ(saddlix_options_set(o, "margin", "1cm"), 1);
  saddlix_options_free(o);
  // Freeing null must be harmless, so a host can release its options without testing the pointer.
  saddlix_options_free(nullptr);
}

}  // namespace

namespace {

// A file that cannot be opened reads as an empty string, so callers must make sure that the text
// they compare against is not empty. Binary mode keeps the bytes as they are on every platform.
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
  // A null options pointer and, next, an object on which nothing was set must both act as the
  // defaults.
  ASSERT_EQ(saddlix_create_with(in.c_str(), b.c_str(), nullptr), 1) << saddlix_last_error();
  saddlix_options *o = saddlix_options_new();
  saddlix_report r{};
  // The caller has to fill in size before the call, since it tells the library how much of the
  // record it may write.
  r.size = sizeof r;
  ASSERT_EQ(saddlix_create_report(in.c_str(), c.c_str(), o, &r), 1) << saddlix_last_error();
  saddlix_options_free(o);
  const std::string orig = slurp(a);
  // Without this, three outputs that could not be read would compare as equal.
  ASSERT_FALSE(orig.empty());
  EXPECT_EQ(slurp(b), orig);
  EXPECT_EQ(slurp(c), orig);
  EXPECT_EQ(r.input_pages, 10);
  EXPECT_EQ(r.selected_pages, 10);
  EXPECT_EQ(r.signatures, 1);
  // A folded sheet carries four pages, so 10 pages need 3 sheets with two places left blank, and 3
  // sheets have 6 sides, the output_pages below.
  EXPECT_EQ(r.sheets, 3);
  EXPECT_EQ(r.output_pages, 6);
  EXPECT_DOUBLE_EQ(r.sheet_width, 841.89);
  EXPECT_DOUBLE_EQ(r.sheet_height, 595.28);

  // An older, shorter record gets only the fields it has room for.
  struct {
    saddlix_report head;
  } shorter{};
  std::memset(&shorter, 0x5a, sizeof shorter);
  // Set after the fill, which overwrote size as well. The record now ends just before signatures,
  // so the fields ahead of it are written and signatures must keep its fill.
  shorter.head.size = offsetof(saddlix_report, signatures);
  ASSERT_EQ(saddlix_create_report(in.c_str(), c.c_str(), nullptr, &shorter.head), 1);
  EXPECT_EQ(shorter.head.input_pages, 10);
  EXPECT_EQ(shorter.head.recovered_pages, 0);
  int untouched;
  // Filling an int with the same byte gives the expected value without spelling it out.
  std::memset(&untouched, 0x5a, sizeof untouched);
  EXPECT_EQ(shorter.head.signatures, untouched);
  std::remove(a.c_str());
  std::remove(b.c_str());
  std::remove(c.c_str());
}

}  // namespace

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>

#include <random>

namespace {

// A one-page document whose objects are all in Flate object streams, with
// far more data than the page needs (objects of random hex), so that a
// call that may use threads decodes them side by side.
std::string document_in_object_streams() {
  // A fixed seed gives the same document on every run.
  std::mt19937 rng(99);
  std::vector<std::string> members;  // objects 2, 3, ... in order
  members.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  members.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 1000 0 R "
      "/Resources << /Font << /F1 4 0 R >> /Properties << /P1 5 0 R >> >> >>");
  members.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  members.push_back("<< /Extra 6 0 R >>");
  for (int i = 0; i < 2400; i++) {
    std::string hex;
    for (int k = 0; k < 120; k++) hex += "0123456789abcdef"[rng() % 16];
    // Member 0 is object 2 and four members come before the loop, so the one made here is object i
    // + 6 and /Next names the number after it. Object 5, which the page's resources name, leads
    // into this chain through /Extra 6 0 R.
    members.push_back("<< /Junk <" + hex + "> /Next " + std::to_string(i + 7) + " 0 R >>");
  }
  std::string file = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::string content = "BT /F1 24 Tf 72 700 Td (Side by side) Tj ET";
  file += "1000 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
          "\nendstream\nendobj\n";
  int num = 2, stm = 2000;
  // Sixty members go into each object stream; the 2404 members fill 40 streams and leave 4 for a
  // last one.
  for (std::size_t at = 0; at < members.size(); at += 60) {
    std::string head, body;
    const std::size_t end = std::min(members.size(), at + 60);
    for (std::size_t i = at; i < end; i++) {
      // The head lists pairs of object number and offset, counted from /First, so the offset must
      // be taken before the member is added to the body. The first stream begins "2 0 3 42",
      // because object 2 takes 41 characters and a newline.
      head += std::to_string(num++) + " " + std::to_string(body.size()) + " ";
      body += members[i] + "\n";
    }
    const std::string plain = head + body;
    // compressBound gives the largest size the result can have. compress2 replaces n with the real
    // size, and the string is then cut to it so that /Length below is exact.
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef *>(z.data()), &n, reinterpret_cast<const Bytef *>(plain.data()),
              static_cast<uLong>(plain.size()), 6);
    z.resize(n);
    file += std::to_string(stm++) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(end - at) + " /First " +
            std::to_string(head.size()) + " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
            " >>\nstream\n" + z + "\nendstream\nendobj\n";
  }
  // No cross-reference table or startxref is written, so a reader has to find the objects from the
  // body itself.
  return file + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// Threads change the time of a call, never its booklet: every number of
// them, and auto, gives the bytes of the original function.
TEST(Options, ThreadsMakeTheSameBooklet) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/threads-in.pdf", orig = dir + "/threads-orig.pdf", out = dir + "/threads-out.pdf";
  {
    const std::string doc = document_in_object_streams();
    FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(doc.data(), 1, doc.size(), f), doc.size());
    // Closing flushes the last buffered bytes to disk; the library opens the file by its path
    // next.
    std::fclose(f);
  }
  ASSERT_EQ(saddlix_create(in.c_str(), orig.c_str()), 1) << saddlix_last_error();
  const std::string want = slurp(orig);
  // If the junk objects were not copied, the booklet would hardly depend on the object streams and
  // equal outputs would prove little about threads.
  ASSERT_NE(want.find("/Junk"), std::string::npos) << "the page's objects were copied";
  for (const char *threads : {"1", "2", "4", "7", "auto"}) {
    SCOPED_TRACE(threads);
    saddlix_options *o = saddlix_options_new();
    ASSERT_EQ(saddlix_options_set(o, "threads", threads), 1);
    // The same output path is used on every turn; stopping on failure keeps a booklet from an
    // earlier turn from being compared.
    ASSERT_EQ(saddlix_create_with(in.c_str(), out.c_str(), o), 1) << saddlix_last_error();
    saddlix_options_free(o);
    EXPECT_EQ(slurp(out), want);
  }
  std::remove(in.c_str());
  std::remove(orig.c_str());
  std::remove(out.c_str());
}

}  // namespace
#endif  // SADDLIX_HAVE_ZLIB
