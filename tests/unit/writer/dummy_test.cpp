// The dummy: placeholders stand where the pages would, say which page,
// side and sheet they are, and the source's content is never read (a page
// the booklet refuses still has its placeholder).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "core/last_error.h"
#include "core/options.h"
#include "pdf_builder.h"
#include "writer/output_file.h"
#include "writer_fixture.h"

namespace {

// Three pages: 10 draws an array whose second part has a filter that
// cannot be joined, so a booklet refuses it; 11 is turned by 90 degrees.
void three_pages(sx::doc &d) {
  sxt::pdf_builder pb;
  pb.stream(5, "", "BT /F1 12 Tf (SOURCE) Tj ET");
  pb.stream(6, "/Filter /DCTDecode", "JPEG");
  pb.obj(10, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  pb.obj(11, "<< /Type /Page /Rotate 90 /Contents 5 0 R >>");
  pb.obj(12, "<< /Type /Page /Contents 5 0 R >>");
  sxt::fixture_doc(d, pb, {{10, -1, 0, 0, 0, 400, 600}, {11, -1, 0, 0, 0, 400, 600}, {12, -1, 0, 0, 0, 400, 600}});
}

std::string make(const sx::doc &d, const sx::booklet_options &o, int *ok) {
  const std::string path = ::testing::TempDir() + "/dummy-test.pdf";
  std::remove(path.c_str());
  *ok = sx::booklet_doc(d, path.c_str(), o, nullptr);
  std::string file = *ok ? sxt::read_file(path) : std::string();
  std::remove(path.c_str());
  return file;
}

TEST(Dummy, ReadsNoContentAndDrawsEveryCell) {
  sx::doc d;
  three_pages(d);
  sx::booklet_options o;
  o.sheet = sx::kSheetLetter;
  int ok = 0;
  make(d, o, &ok);
  EXPECT_EQ(ok, 0) << "the booklet itself refuses page 1";
  EXPECT_NE(std::string(sx::error_text()).find("page 1"), std::string::npos) << sx::error_text();

  o.dummy = true;
  const std::string file = make(d, o, &ok);
  ASSERT_EQ(ok, 1) << sx::error_text();
  EXPECT_EQ(file.find("SOURCE"), std::string::npos) << "no content of the source";
  EXPECT_EQ(file.find("JPEG"), std::string::npos);
  // Four cells of one sheet, every one drawn: pages 1 to 3 and a blank.
  for (const char *word : {"(1) Tj", "(2) Tj", "(3) Tj", "(blank) Tj", "(front, sheet 1) Tj", "(back, sheet 1) Tj",
                           "(head) Tj", "(spine) Tj"})
    EXPECT_NE(file.find(word), std::string::npos) << word;
  EXPECT_EQ(std::regex_search(file, std::regex("/FmL \\d+ 0 R/FmR \\d+ 0 R")), true);
  // The placeholder of the turned page stands as the page shows: 600 wide.
  EXPECT_NE(file.find("/BBox [0 0 600 400]"), std::string::npos);
  EXPECT_NE(file.find("/BaseFont /Helvetica"), std::string::npos);
}

// Occurrences of what in s.
long count(const std::string &s, const std::string &what) {
  long n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Pages of widths w (500 high), all drawing one content stream.
void pages_of(sx::doc &d, const std::vector<double> &widths) {
  sxt::pdf_builder pb;
  pb.stream(5, "", "0 0 m 1 1 l S");
  std::vector<sxt::fixture_page> pages;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    const long num = 10 + static_cast<long>(k);
    pb.obj(num, "<< /Type /Page /Contents 5 0 R >>");
    pages.push_back({num, -1, 0, 0, 0, widths[k], 500});
  }
  sxt::fixture_doc(d, pb, pages);
}

TEST(Dummy, PlaceholdersOfOneShapeShareTheirGuide) {
  // The frame, head and spine of a shape are drawn once; each placeholder
  // says only its page, side and sheet, and every guide it names exists.
  struct {
    std::vector<double> widths;
    long guides, full;  // guide forms written, placeholders drawn in full
    const char *note;
  } cases[] = {
      {std::vector<double>(8, 300), 2, 0, "one size: a guide for each spine edge"},
      {{300, 300, 300, 310, 300, 300, 300, 300}, 3, 0, "a wider page is a shape of its own"},
      {[] {
         std::vector<double> w;
         for (int k = 0; k < 40; ++k) w.push_back(300 + k);
         return w;
       }(),
       sx::kMaxDummyGuides, 40 - sx::kMaxDummyGuides, "more shapes than guides: the rest are drawn in full"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    pages_of(d, c.widths);
    sx::booklet_options o;
    o.sheet = sx::kSheetA3;
    o.dummy = true;
    int ok = 0;
    const std::string file = make(d, o, &ok);
    ASSERT_EQ(ok, 1) << sx::error_text();
    const long n = static_cast<long>(c.widths.size());
    EXPECT_EQ(count(file, "/SxGuide Do"), n - c.full);
    EXPECT_EQ(count(file, "(head) Tj"), c.guides + c.full);
    EXPECT_EQ(count(file, "(spine) Tj"), c.guides + c.full);
    for (long page = 1; page <= n; ++page) EXPECT_EQ(count(file, "(" + std::to_string(page) + ") Tj"), 1) << page;
    std::set<long> named;
    const std::regex guide("/SxGuide (\\d+) 0 R");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), guide); it != std::sregex_iterator(); ++it)
      named.insert(std::stol((*it)[1]));
    EXPECT_EQ(static_cast<long>(named.size()), c.guides);
    std::smatch size;
    ASSERT_TRUE(std::regex_search(file, size, std::regex("/Size (\\d+)")));
    for (long num : named) {
      EXPECT_NE(file.find("\n" + std::to_string(num) + " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 "),
                std::string::npos)
          << num;
      EXPECT_LT(num, std::stol(size[1]));
    }
  }
}

TEST(Dummy, PlaceholdersStandWhereThePagesWould) {
  // The page's own form and its placeholder are placed by the same line.
  sxt::pdf_builder pb;
  pb.stream(5, "", "0 0 m 1 1 l S");
  for (long k = 0; k < 4; ++k) pb.obj(10 + k, "<< /Type /Page /Contents 5 0 R >>");
  sx::doc d;
  sxt::fixture_doc(d, pb, {{10, -1, 0, 0, 0, 300, 500}, {11, -1, 0, 0, 0, 300, 500},
                           {12, -1, 0, 0, 0, 300, 500}, {13, -1, 0, 0, 0, 300, 500}});
  sx::booklet_options o;
  o.sheet = sx::kSheetA4;
  o.margin = 20;
  o.creep = 3;
  o.duplex_long = true;
  int ok = 0;
  const std::string real = make(d, o, &ok);
  ASSERT_EQ(ok, 1);
  o.dummy = true;
  const std::string dummy = make(d, o, &ok);
  ASSERT_EQ(ok, 1);
  const std::regex placing("q [^\\n]*cm /Fm[LR] Do Q\\n|-1 0 0 -1 [^\\n]* cm\\n");
  std::string a, b;
  for (auto it = std::sregex_iterator(real.begin(), real.end(), placing); it != std::sregex_iterator(); ++it) a += it->str();
  for (auto it = std::sregex_iterator(dummy.begin(), dummy.end(), placing); it != std::sregex_iterator(); ++it)
    b += it->str();
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

}  // namespace
