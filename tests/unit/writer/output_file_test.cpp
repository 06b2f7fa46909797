// The whole booklet file: object order and offsets, the cross-reference
// table and trailer, copied objects, and how the file reaches the disk
// (temporary file and rename, symbolic links, permissions, failures).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "writer/output_file.h"
#include "writer/packed_output.h"
#include "pdf_builder.h"
#include "saddlix.h"
#include "writer_fixture.h"

namespace fs = std::filesystem;

namespace {

// Puts the allocator back to normal when a test leaves its scope, also by the early return of a
// failed ASSERT. Without it a failure still armed could fire in whichever test runs next.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// A fresh directory, removed with everything in it.
struct temp_dir {
  std::string path;
  temp_dir() {
    // mkdtemp writes the final name over the XXXXXX in place, so the template must be a writable
    // string. A constructor cannot use ASSERT, which returns from a function, so failure aborts
    // the whole run.
    std::string t = (fs::temp_directory_path() / "saddlix-out-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    path = t;
  }
  // Owner rights are added before removal, because a directory left at 0555 would refuse to have
  // its entries deleted. Both calls take an error_code so that the destructor does not throw.
  ~temp_dir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  // Lists one level only and takes hidden names too, so a leftover temporary file shows up
  // whatever it is called. Sorting is needed for the comparisons, since directory_iterator
  // promises no order.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto &e : fs::directory_iterator(path)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// A failed ASSERT here returns from this helper only; the calling test goes on. An existing file
// is truncated, not replaced, so it keeps its mode and owner.
void put_file(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// n pages (objects 100, 101, ...) under the /Pages node 99, each with the
// page dictionary text given (default: a bare page).
sxt::pdf_builder pages_doc(int n, const std::string &page_dict = "<< /Type /Page /Parent 99 0 R >>") {
  sxt::pdf_builder b;
  b.obj(99, "<< /Type /Pages /Count " + std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i) b.obj(100 + i, page_dict);
  return b;
}

// The page objects are numbered from 100 with 99 as their node, so the list fits a document from
// pages_doc or fonts_doc made with the same n. The default size is US Letter in points.
std::vector<sxt::fixture_page> page_list(int n, double urx = 612, double ury = 792) {
  std::vector<sxt::fixture_page> v;
  for (int i = 0; i < n; ++i) v.push_back({100 + i, 99, 0, 0, 0, urx, ury});
  return v;
}

// Object numbers in the order their headers appear, with their offsets.
std::vector<std::pair<long, long>> object_headers(const std::string &pdf) {
  std::vector<std::pair<long, long>> v;
  // The header must start a line. Group 2 is the number without the line feed before it, so its
  // position is the offset that a cross-reference entry should give. Stream data is searched too,
  // so test data must not contain a line that looks like a header.
  std::regex hdr("(^|\n)([0-9]+) 0 obj\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), hdr); it != std::sregex_iterator(); ++it) {
    long at = static_cast<long>(it->position(2));
    v.emplace_back(std::stol((*it)[2]), at);
  }
  return v;
}

struct xref_line {
  long value;
  bool in_use;
};

// The cross-reference table: entry k of the result is the line for object k.
std::vector<xref_line> xref_of(const std::string &pdf, long *startxref = nullptr) {
  std::vector<xref_line> v;
  // The search runs from the end and expects the number on the same line as the keyword, as this
  // writer puts it. The 10 added below is the length of "startxref " with its space.
  std::size_t sx_at = pdf.rfind("startxref ");
  long x = std::stol(pdf.substr(sx_at + 10));
  if (startxref) *startxref = x;
  // An offset that does not land on the table gives an empty result. Callers notice it through
  // their size checks or, in expect_references_resolve, at the first reference.
  if (pdf.compare(static_cast<std::size_t>(x), 7, "xref\n0 ") != 0) return v;
  std::size_t p = static_cast<std::size_t>(x) + 7;
  long count = std::stol(pdf.substr(p));
  p = pdf.find('\n', p) + 1;
  // Entries have a fixed width of 20 bytes: ten digits, then ten characters such as " 00000 n \n".
  // Stepping by 20 without looking for line ends makes an entry of the wrong length upset the ones
  // after it, which the EXPECT on the tail then reports.
  for (long k = 0; k < count; ++k, p += 20) {
    std::string line = pdf.substr(p, 20);
    // For an entry in use the value is a file offset; for a free one it is just whatever the ten
    // digits say.
    v.push_back({std::stol(line.substr(0, 10)), line.substr(10) == " 00000 n \n"});
    EXPECT_TRUE(line.substr(10) == " 00000 n \n" || line.substr(10) == " 65535 f \n") << line;
  }
  return v;
}

// Every "N G R" of the output names an object that the output holds.
void expect_references_resolve(const std::string &pdf) {
  // Checks references against the table only. That the table's offsets are right is checked
  // elsewhere, by comparing xref_of with object_headers.
  std::vector<xref_line> x = xref_of(pdf);
  // The word boundary keeps "0 0 R" from matching at the start of a longer word such as RG. Text
  // inside literal strings is not skipped, so a document with "(41 0 R)" in a string would be
  // judged by that number as well.
  std::regex ref("([0-9]+) ([0-9]+) R\\b");
  // Stream data is not PDF syntax: look only outside "stream ... endstream".
  std::string text;
  std::size_t p = 0;
  for (;;) {
    // "stream\n" is also the tail of "endstream\n". The loop below passes over those hits, which
    // matters because each round resumes exactly at an "endstream".
    std::size_t s = pdf.find("stream\n", p);
    while (s != std::string::npos && s >= 3 && pdf.compare(s - 3, 3, "end") == 0) s = pdf.find("stream\n", s + 1);
    if (s == std::string::npos) {
      text += pdf.substr(p);
      break;
    }
    text += pdf.substr(p, s - p);
    std::size_t e = pdf.find("endstream", s);
    // An unclosed stream swallows the rest of the file. The next round then finds nothing, appends
    // an empty tail and ends the loop.
    p = e == std::string::npos ? pdf.size() : e;
  }
  for (auto it = std::sregex_iterator(text.begin(), text.end(), ref); it != std::sregex_iterator(); ++it) {
    long n = std::stol((*it)[1]);
    EXPECT_EQ((*it)[2], "0");
    // Must stop the helper, since the next line uses n as an index into the table.
    ASSERT_LT(n, static_cast<long>(x.size())) << it->str();
    EXPECT_TRUE(x[static_cast<std::size_t>(n)].in_use) << it->str();
  }
}

// Asks the shell, with its output silenced. The name goes into the command unquoted, so pass plain
// literals.
bool have_tool(const char *name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// qpdf's verdict on a file; true when qpdf is missing (the caller notes it).
::testing::AssertionResult qpdf_check(const std::string &path) {
  // The path is put between single quotes for the shell, so it must not contain one itself.
  if (!have_tool("qpdf")) return ::testing::AssertionSuccess() << "qpdf not installed";
  std::string cmd = "qpdf --check '" + path + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // 0: fine; 3: warnings only (qpdf's own code). Anything else: errors.
  if (rc == 0) return ::testing::AssertionSuccess();
  // Reached for any nonzero status, so a file that only draws warnings fails here as well. The
  // check is run again with its output shown, because the first run threw the explanation away.
  std::string again = "qpdf --check '" + path + "' 2>&1 | head -20";
  std::system(again.c_str());
  return ::testing::AssertionFailure() << "qpdf --check failed on " << path;
}

// Builds the booklet and returns the bytes read back from disk. On failure it records the error
// and returns an empty string, so callers assert that the result is not empty before looking into
// it.
std::string build(const sxt::pdf_builder &b, const std::vector<sxt::fixture_page> &pages, const std::string &path,
                  int sheet = -1) {
  sx::doc d;
  sxt::fixture_doc(d, b, pages);
  if (sx::booklet_doc(d, path.c_str(), sheet) != 1) {
    ADD_FAILURE() << "booklet_doc failed: " << sx::error_text();
    return "";
  }
  return sxt::read_file(path);
}

// One page fills one of the four places on a sheet. The three blank places show up as three absent
// numbers, 4, 8 and 9, while both sides (3 and 7) are still written.
TEST(BookletDoc, OnePageDocumentLayout) {
  temp_dir dir;
  std::string out = dir / "one.pdf";
  std::string pdf = build(pages_doc(1), page_list(1), out);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  auto headers = object_headers(pdf);
  std::vector<long> order;
  for (auto &h : headers) order.push_back(h.first);
  EXPECT_EQ(order, (std::vector<long>{1, 2, 3, 5, 6, 7, 10}));
  // The offsets follow from the lengths: the first header line has 9 bytes and the binary comment
  // 6, so object 1 is at 15. It is 49 bytes long, which puts object 2 at 64, and its 62 bytes put
  // object 3 at 126.
  EXPECT_EQ(headers[0].second, 15);
  EXPECT_EQ(headers[1].second, 64);
  EXPECT_EQ(headers[2].second, 126);
  EXPECT_EQ(pdf.substr(15, 49), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  EXPECT_EQ(pdf.substr(64, 62), "2 0 obj\n<< /Type /Pages /Count 2 /Kids [3 0 R 7 0 R]>>\nendobj\n");

  long startxref = 0;
  auto x = xref_of(pdf, &startxref);
  // Eleven entries, because entry 0 heads the table and the highest object is 10.
  ASSERT_EQ(x.size(), 11u);
  EXPECT_EQ(pdf.substr(static_cast<std::size_t>(startxref), 30), "xref\n0 11\n0000000000 65535 f \n");
  std::map<long, long> at;
  for (auto &h : headers) at[h.first] = h.second;
  for (long k : {1, 2, 3, 5, 6, 7, 10}) {
    EXPECT_TRUE(x[static_cast<std::size_t>(k)].in_use) << k;
    EXPECT_EQ(x[static_cast<std::size_t>(k)].value, at[k]) << k;
  }
  // Free numbers are pinned exactly too: 4 and 8 repeat the value of the entry before them, while
  // 9, which follows another free one, holds 0.
  EXPECT_FALSE(x[4].in_use);
  EXPECT_EQ(x[4].value, at[3]);
  EXPECT_FALSE(x[8].in_use);
  EXPECT_EQ(x[8].value, at[7]);
  EXPECT_FALSE(x[9].in_use);
  EXPECT_EQ(x[9].value, 0);
  // Compared with the very end of the file, so stray bytes after %%EOF would fail.
  std::string tail = "trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref " + std::to_string(startxref) + "\n%%EOF\n";
  EXPECT_EQ(pdf.substr(pdf.size() - tail.size()), tail);
  EXPECT_TRUE(qpdf_check(out));
}

// Two full sheets. Each sheet has a block of ten numbers of which eight are used: 3 to 10 for the
// first and 13 to 20 for the second, so the sides are 3, 7, 13 and 17. The gap, 11 and 12, has to
// be marked free.
TEST(BookletDoc, EightPages) {
  temp_dir dir;
  std::string out = dir / "eight.pdf";
  std::string pdf = build(pages_doc(8), page_list(8), out);
  ASSERT_FALSE(pdf.empty());
  EXPECT_NE(pdf.find("2 0 obj\n<< /Type /Pages /Count 4 /Kids [3 0 R 7 0 R 13 0 R 17 0 R]>>\nendobj\n"),
            std::string::npos);
  auto x = xref_of(pdf);
  ASSERT_EQ(x.size(), 21u);
  EXPECT_FALSE(x[11].in_use);
  EXPECT_EQ(x[11].value, x[10].value);
  EXPECT_FALSE(x[12].in_use);
  EXPECT_EQ(x[12].value, 0);
  for (long k = 13; k <= 20; ++k) EXPECT_TRUE(x[static_cast<std::size_t>(k)].in_use) << k;
  EXPECT_TRUE(qpdf_check(out));
}

TEST(BookletDoc, CopiedObjectsAreRenumberedAndWritten) {
  // Five pages (two sheets) sharing a font whose descriptor holds a font
  // file: the three copies are 21, 22 and 23.
  sxt::pdf_builder b = pages_doc(5, "<< /Type /Page /Parent 99 0 R /Resources << /Font << /F1 40 0 R >> >> >>");
  b.obj(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 41 0 R >>");
  b.obj(41, "<< /Type /FontDescriptor /FontFile 42 0 R >>");
  // Both the string in the dictionary and the data contain "41 0 R", which must come through
  // unchanged although object 41 itself becomes 22. The data is 13 bytes long, the /Length
  // expected below.
  b.stream(42, "/Note (data 41 0 R is not scanned)", "41 0 R binary");
  temp_dir dir;
  std::string out = dir / "copies.pdf";
  std::string pdf = build(b, page_list(5), out);
  ASSERT_FALSE(pdf.empty());
  // The page's resources sit in the dictionary of the form that draws it, with 40 already turned
  // into 21.
  EXPECT_NE(pdf.find("/Resources << /Font << /F1 21 0 R >> >> >> stream\n"), std::string::npos);
  EXPECT_NE(pdf.find("\n21 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 22 0 R "
                     ">>\nendobj\n22 0 obj\n<< /Type /FontDescriptor /FontFile 23 0 R >>\nendobj\n23 0 obj\n"),
            std::string::npos);
  // The stream's dictionary was followed by an LF before "stream": that LF,
  // the LF after every body, then the data exactly as in the source.
  EXPECT_NE(pdf.find("23 0 obj\n<< /Note (data 41 0 R is not scanned) /Length 13 >>\n\nstream\n41 0 R "
                     "binary\nendstream\nendobj\n"),
            std::string::npos);
  // Size 24 means that 23 is the last object. Five pages using the same font therefore made one
  // copy of it, not five.
  EXPECT_NE(pdf.find("trailer\n<< /Size 24 /Root 1 0 R >>"), std::string::npos);
  EXPECT_TRUE(qpdf_check(out));
}

TEST(BookletDoc, EveryReferencePointsAtACopy) {
  // Nested forms ten levels deep, a pattern with a shading and a function,
  // a reference to a missing object and a page object referenced from the
  // resources: every reference left in the output names an object of the
  // output.
  sxt::pdf_builder b = pages_doc(
      2,
      "<< /Type /Page /Parent 99 0 R /Resources << /XObject << /X0 200 0 R >> /Pattern << /P1 300 0 R >> "
      "/ExtGState << /G 400 0 R >> >> /Contents 500 0 R >>");
  // Forms 200 to 209 each name the next one, and 210 ends the chain. Following references only one
  // or two levels would leave the deeper ones dangling.
  for (int i = 0; i < 10; ++i)
    b.stream(200 + i, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X " +
                          std::to_string(201 + i) + " 0 R >> >>",
             "/X Do");
  b.stream(210, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m");
  b.obj(300, "<< /PatternType 2 /Shading 301 0 R >>");
  b.obj(301, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 302 0 R >>");
  b.obj(302, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  // Makes a cycle: page 100 leads to 400 through its resources, and 400 leads back to 100. Copying
  // has to come to an end and still leave a reference that resolves.
  b.obj(400, "<< /Type /ExtGState /SMask 401 0 R /Back 100 0 R >>");
  b.stream(500, "", "q /X0 Do Q");
  temp_dir dir;
  std::string out = dir / "deep.pdf";
  std::string pdf = build(b, page_list(2), out);
  ASSERT_FALSE(pdf.empty());
  expect_references_resolve(pdf);
  // Object 401 does not exist: its copy is the null object.
  std::smatch m;
  // The number given to the missing object is taken from the output, as it depends on the order in
  // which the others were met. The match refers into pdf, which must stay unchanged while m is
  // used.
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/SMask ([0-9]+) 0 R")));
  EXPECT_NE(pdf.find("\n" + m[1].str() + " 0 obj\nnull\nendobj\n"), std::string::npos);
  EXPECT_TRUE(qpdf_check(out));
}

TEST(BookletDoc, ObjectBodies) {
  // With one sheet the copies start at 11, so 50, 51 and 52 become 11, 12 and 13. Object 50 is
  // reached twice, from the page and from 51, and both places must name 11.
  sxt::pdf_builder b = pages_doc(1, "<< /Type /Page /Parent 99 0 R /Resources << /A 50 0 R /B 51 0 R /C 52 0 R >> >>");
  b.obj(50, "[1 2 3]   \r\n");
  b.obj(51, "<< /Ref 50 0 R >>");
  sx::doc d;
  sxt::fixture_doc(d, b, page_list(1));
  // Object 52 is added to the document directly and not through the builder, so that its text
  // comes from a member and not from a body in the file.
  sxt::fixture_member(d, 52, "<< /InStream 51 0 R >>");
  temp_dir dir;
  std::string out = dir / "bodies.pdf";
  ASSERT_EQ(sx::booklet_doc(d, out.c_str(), -1), 1) << sx::error_text();
  std::string pdf = sxt::read_file(out);
  // Trailing blanks of a body are dropped; member text is taken whole.
  EXPECT_NE(pdf.find("\n11 0 obj\n[1 2 3]\nendobj\n12 0 obj\n<< /Ref 11 0 R >>\nendobj\n13 0 obj\n<< /InStream 12 0 R "
                     ">>\nendobj\n"),
            std::string::npos);
  EXPECT_TRUE(qpdf_check(out));
}

// Pages 100.. each with a font of its own (40 + i, named /BaseFont /Fi).
sxt::pdf_builder fonts_doc(int n) {
  // The font name carries the page number, so the fonts found in the output tell which pages were
  // copied. Fonts count up from 40 and must stay below the node 99, which limits n to 59.
  sxt::pdf_builder b;
  b.obj(99, "<< /Type /Pages /Count " + std::to_string(n) + " >>");
  for (int i = 0; i < n; ++i) {
    b.obj(100 + i, "<< /Type /Page /Parent 99 0 R /Resources << /Font << /F1 " + std::to_string(40 + i) +
                       " 0 R >> >> >>");
    b.obj(40 + i, "<< /Type /Font /Subtype /Type1 /BaseFont /F" + std::to_string(i + 1) + " >>");
  }
  return b;
}

// Each row selects part of a booklet and checks three things: which sides are written, which pages
// had their objects copied, and what the report says. In the first row the {true, 0, 0} item
// counts as a selected page but brings no font.
TEST(BookletDoc, PageOptionsNumberTheWrittenSidesAndCopyOnlyTheirObjects) {
  struct Case {
    int pages;
    std::vector<sx::range_item> range;
    sx::sides_mode which;
    std::int64_t from, to;
    const char *kids;
    const char *fonts;  // the source fonts copied, in output order
    long first_copy;
    sx::booklet_report report;  // input, selected, recovered, signatures, sheets, output pages
    const char *note;
  } cases[] = {
      {3, {{false, 2, 2}, {false, 2, 2}, {true, 0, 0}}, sx::sides_mode::both, 0, 0, "3 0 R 7 0 R", "F2", 11,
       {3, 3, 0, 1, 1, 2, 0, 0, 1}, "a page twice has one copy of its objects"},
      {8, {}, sx::sides_mode::front, 0, 0, "3 0 R 7 0 R", "F1 F3 F6 F8", 11, {8, 8, 0, 1, 2, 2, 0, 0, 2},
       "fronts only: 8|1 and 6|3"},
      {12, {}, sx::sides_mode::back, 0, 0, "3 0 R 7 0 R 13 0 R", "F2 F4 F6 F7 F9 F11", 21,
       {12, 12, 0, 1, 3, 3, 0, 0, 3}, "three backs: the last block is half used"},
      {12, {}, sx::sides_mode::both, 3, 3, "3 0 R 7 0 R", "F5 F6 F7 F8", 11, {12, 12, 0, 1, 3, 2, 0, 0, 3},
       "the innermost sheet alone"},
  };
  // Twelve pages fold as 12|1 and 2|11, 10|3 and 4|9, 8|5 and 6|7, front and back of three sheets.
  // The backs thus use pages 2, 4, 6, 7, 9 and 11, and sheet 3 alone uses 5 to 8. Numbers are
  // packed by sides written, two to a block of ten: two sides put the first copy at 11, three
  // sides at 21.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sx::doc d;
    sxt::fixture_doc(d, fonts_doc(c.pages), page_list(c.pages));
    sx::booklet_options o;
    o.range = c.range;
    o.sides = c.which;
    // With both bounds 0, as in the first three rows, every sheet is written.
    o.sheets_from = c.from;
    o.sheets_to = c.to;
    temp_dir dir;
    std::string out = dir / "opts.pdf";
    sx::booklet_report r;
    ASSERT_EQ(sx::booklet_doc(d, out.c_str(), o, &r), 1) << sx::error_text();
    std::string pdf = sxt::read_file(out);
    EXPECT_NE(pdf.find(std::string("/Kids [") + c.kids + "]>>"), std::string::npos) << pdf.substr(60, 120);
    std::string fonts;
    std::regex font("\n([0-9]+) 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /(F[0-9]+) >>");
    long first = -1;
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), font); it != std::sregex_iterator(); ++it) {
      // The first font found is the first copied object, so its number shows where the blocks for
      // the sides end.
      if (first < 0) first = std::stol((*it)[1]);
      fonts += (fonts.empty() ? "" : " ") + (*it)[2].str();
    }
    EXPECT_EQ(fonts, c.fonts);
    EXPECT_EQ(first, c.first_copy);
    // Not every column of the table is compared. Sheets counts those of the whole booklet and
    // output_pages the sides written, which is why the last row has 3 and 2.
    EXPECT_EQ(r.input_pages, c.report.input_pages);
    EXPECT_EQ(r.selected_pages, c.report.selected_pages);
    EXPECT_EQ(r.signatures, c.report.signatures);
    EXPECT_EQ(r.sheets, c.report.sheets);
    EXPECT_EQ(r.output_pages, c.report.output_pages);
    EXPECT_EQ(r.signature_sheets, c.report.signature_sheets);
    expect_references_resolve(pdf);
    EXPECT_TRUE(qpdf_check(out));
  }
}

// Forms are counted by page drawn and not by place: the second row fills four places with pages 1,
// 1, 2 and 1 but needs two forms. The font is shared by both pages, so there is one copy of it in
// every row.
TEST(BookletDoc, APageDrawnAgainReusesItsForm) {
  struct Case {
    std::vector<sx::range_item> range;
    sx::content_mode content;
    int forms;
    const char *note;
  } cases[] = {
      {{}, sx::content_mode::decoded, 2, "every page once: a form each"},
      {{{false, 1, 1}, {false, 1, 1}, {false, 2, 2}, {false, 1, 1}}, sx::content_mode::decoded, 2,
       "page 1 three times, decoded"},
      {{{false, 2, 2}, {false, 2, 2}}, sx::content_mode::kept, 1, "page 2 twice, kept"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b;
    b.obj(99, "<< /Type /Pages /Count 2 >>");
    for (int i = 0; i < 2; ++i) {
      b.obj(100 + i, "<< /Type /Page /Parent 99 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents " +
                         std::to_string(50 + i) + " 0 R >>");
      b.stream(50 + i, "", "BT /F1 12 Tf 72 720 Td (page " + std::to_string(i + 1) + ") Tj ET");
    }
    b.obj(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    sx::doc d;
    sxt::fixture_doc(d, b, page_list(2));
    sx::booklet_options o;
    o.range = c.range;
    o.content = c.content;
    temp_dir dir;
    std::string out = dir / "again.pdf";
    ASSERT_EQ(sx::booklet_doc(d, out.c_str(), o, nullptr), 1) << sx::error_text();
    std::string pdf = sxt::read_file(out);
    // The pattern is a named variable because the iterators keep a pointer to it and a temporary
    // would be gone too soon. The search covers the whole file, so page text must not contain the
    // same words.
    std::regex form("/Subtype /Form");
    EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), form), std::sregex_iterator()), c.forms);
    std::regex font("/BaseFont /Helvetica");
    EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), font), std::sregex_iterator()), 1);
    expect_references_resolve(pdf);
    EXPECT_TRUE(qpdf_check(out));
  }
}

TEST(BookletDoc, FailedSideLeavesTheFileAndSaysWhy) {
  temp_dir dir;
  std::string out = dir / "keep.pdf";
  // Written once, before the loop, so the file has to survive both rows.
  put_file(out, "precious");
  struct row {
    const char *note;
    std::string page;
    bool missing_page;
    const char *message;
  } const kRows[] = {
      {"page object missing from the index", "<< /Type /Page >>", true,
       "failed to build output (damaged page tree or content)"},
      {"page refused", "<< /Type /Page /Contents [5 0 R] >>", false,
       "page 1: array /Contents mixes an unsupported filter"},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.note);
    sxt::pdf_builder b;
    b.obj(100, r.page);
    b.stream(5, "/Filter /DCTDecode", "JPEG");
    sx::doc d;
    // In the first row the list names object 77, which the builder does not have; the failure then
    // gets the general message. In the second the page exists and its own error, with the page
    // number, is reported.
    sxt::fixture_doc(d, b, {{r.missing_page ? 77 : 100, -1}});
    // A message of an earlier call is never taken for this call's.
    sx::set_error("page 9: earlier message");
    EXPECT_EQ(sx::booklet_doc(d, out.c_str(), -1), 0);
    EXPECT_STREQ(sx::error_text(), r.message);
    EXPECT_EQ(sxt::read_file(out), "precious");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.pdf"});
  }
}

TEST(BookletDoc, CannotWrite) {
  temp_dir dir;
  put_file(dir / "file", "x");
  fs::create_directory(dir / "sub");
  // Four ways to have no place for the file: a missing directory, a regular file used as a
  // directory, a directory as the target, and the same with a trailing slash. The message must
  // repeat the path as the caller gave it, slash included.
  const std::string kPaths[] = {dir / "missing/out.pdf", dir / "file/out.pdf", dir / "sub", dir / "sub/"};
  sxt::pdf_builder b = pages_doc(1);
  for (const std::string &p : kPaths) {
    SCOPED_TRACE(p);
    sx::doc d;
    sxt::fixture_doc(d, b, page_list(1));
    EXPECT_EQ(sx::booklet_doc(d, p.c_str(), -1), 0);
    EXPECT_EQ(std::string(sx::error_text()), "cannot write " + p);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"file", "sub"}));
  // Needed beside the check above, which does not look inside "sub", where a temporary file could
  // have been left.
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST(BookletDoc, UnwritableDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: directory permissions do not apply";
  temp_dir dir;
  std::string out = dir / "kept.pdf";
  put_file(out, "precious");
  // Without write permission on the directory no temporary file can be made beside the target. The
  // target itself is still writable, so this also shows that the writer does not fall back to
  // overwriting it in place.
  chmod(dir.path.c_str(), 0555);
  sx::doc d;
  sxt::fixture_doc(d, pages_doc(1), page_list(1));
  EXPECT_EQ(sx::booklet_doc(d, out.c_str(), -1), 0);
  EXPECT_EQ(std::string(sx::error_text()), "cannot write " + out);
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(sxt::read_file(out), "precious");
}

// /dev/full opens normally but refuses the data, so this failure is reported as a short write and
// not as "cannot write".
TEST(BookletDoc, ShortWriteToADevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  sx::doc d;
  sxt::fixture_doc(d, pages_doc(1), page_list(1));
  EXPECT_EQ(sx::booklet_doc(d, "/dev/full", -1), 0);
  EXPECT_STREQ(sx::error_text(), "short write to /dev/full");
}

TEST(BookletDoc, DevicesAreWrittenInPlace) {
  sx::doc d;
  sxt::fixture_doc(d, pages_doc(1), page_list(1));
  EXPECT_EQ(sx::booklet_doc(d, "/dev/null", -1), 1) << sx::error_text();
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // A rename over the path would have put a regular file where the device was, which a run as root
  // could really do.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A full disk, made with a file size limit in a child process: the write
// of the temporary file fails, the existing file keeps its bytes and no
// temporary file is left behind. A packed booklet starts writing before
// its object streams are compressed; the smaller limit stops it there, on
// the thread that writes beside the compressing ones or on the call's own.
TEST(BookletDoc, ShortWriteKeepsTheExistingFile) {
  const struct {
    const char *name;
    sx::objects_mode objects;
    int threads;
    rlim_t limit;
  } cases[] = {
      {"plain", sx::objects_mode::plain, 1, 1000},
      {"packed, early part", sx::objects_mode::packed, 4, 100},
      {"packed, early part, one thread", sx::objects_mode::packed, 1, 100},
      {"packed, object streams", sx::objects_mode::packed, 4, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    std::string out = dir / "full.pdf";
    put_file(out, "precious");
    // Output still buffered by stdio would be duplicated in the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
      // the write call fail with an error that the writer can report.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {c.limit, c.limit};
      // Set in the child after the old file was written by the parent, so only the booklet meets
      // the limit. The setting on the next line likewise ends with the child.
      setrlimit(RLIMIT_FSIZE, &rl);
      sx::pack_set_bytes_per_thread(1);
      sx::doc d;
      sxt::fixture_doc(d, pages_doc(12), page_list(12));
      d.threads = c.threads;
      sx::booklet_options o;
      o.objects = c.objects;
      int ok = sx::booklet_doc(d, out.c_str(), o, nullptr);
      std::string want = "short write to " + out;
      // The result travels in the exit status, as a failed EXPECT in the child would not reach the
      // parent. _exit also skips destructors; otherwise the child's temp_dir would delete the
      // directory before the parent looks at it.
      _exit(ok == 0 && want == sx::error_text() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // False if a signal ended the child, so a crash is not taken for a reported failure.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sxt::read_file(out), "precious");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"full.pdf"});
  }
}

// A file written in steps, as a packed booklet is (the pieces made so far,
// then the rest once they are made), holds the same bytes as one written
// whole; pieces cut across the steps' joins and the system calls' batches.
// One begun again holds only what was written after; one dropped before
// it is finished leaves the path as it was and no temporary file.
TEST(OutputFile, StepsMakeTheSameFileAndAnUnfinishedOneLeavesNothing) {
  temp_dir dir;
  std::string whole;
  sx::out_pieces all;
  std::vector<std::string> texts;
  // Lengths repeat after 37 pieces and letters after 26, so the pair repeats only after 962. A
  // piece lost, doubled or swapped with a neighbour changes the result. The vector is complete
  // before any address is taken from it, since growing it would move the strings.
  for (int i = 0; i < 3000; ++i) texts.push_back(std::string(1 + i % 37, static_cast<char>('a' + i % 26)));
  for (const auto &t : texts) {
    sx::pieces_borrow(all, t.data(), static_cast<std::int64_t>(t.size()));
    whole += t;
  }
  ASSERT_FALSE(all.failed);
  // The ends matter: with 0 the first step has nothing to write, and with all.count nothing is
  // left for output_finish.
  for (std::int64_t split : {std::int64_t{0}, std::int64_t{1}, std::int64_t{511}, std::int64_t{1500}, all.count}) {
    SCOPED_TRACE(split);
    const std::string out = dir / "steps.pdf";
    sx::out_pieces part;
    for (std::int64_t i = 0; i < split; ++i) sx::pieces_borrow(part, all.items[i].p, all.items[i].n);
    sx::output_file f;
    ASSERT_EQ(sx::output_open(out.c_str(), false, f), 1) << sx::error_text();
    sx::output_put(f, part);
    // The file keeps track of how much of the list it has written, so the same list is passed
    // again as it grows. Pieces are added at its end only; those already written must stay where
    // they are.
    sx::output_put(f, part);  // nothing new: nothing written again
    for (std::int64_t i = split; i < all.count; ++i) sx::pieces_borrow(part, all.items[i].p, all.items[i].n);
    ASSERT_EQ(sx::output_finish(f, part), 1) << sx::error_text();
    EXPECT_EQ(sxt::read_file(out), whole);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"steps.pdf"});
  }
  // Started with one document and finished with another, as when the plain
  // booklet turns out the smaller after the packed one was begun: only the
  // second is in the file, even after a failed write of the first.
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    const std::string out = dir / "again.pdf";
    sx::out_pieces other;
    sx::pieces_str(other, "the other document");
    sx::output_file f;
    ASSERT_EQ(sx::output_open(out.c_str(), false, f), 1);
    // The first document is far longer than the second, so any bytes that survive the restart
    // would show up behind the short text.
    sx::output_put(f, all);
    if (broken) {
      // Sets by hand the state of a failed write. output_restart has to clear it, or output_finish
      // would report an error that belongs to the discarded document.
      f.failed = true;
      f.write_errno = ENOSPC;
    }
    sx::output_restart(f);
    ASSERT_EQ(sx::output_finish(f, other), 1) << sx::error_text();
    EXPECT_EQ(sxt::read_file(out), "the other document");
  }
  const std::string kept = dir / "steps.pdf";
  put_file(kept, "precious");
  {
    // The inner block matters: f is destroyed at its end without output_finish, and that is what
    // must remove the temporary file.
    sx::output_file f;
    ASSERT_EQ(sx::output_open(kept.c_str(), false, f), 1);
    sx::output_put(f, all);
    EXPECT_EQ(dir.names().size(), 3u);  // the temporary file beside them
  }
  EXPECT_EQ(sxt::read_file(kept), "precious");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"again.pdf", "steps.pdf"}));
}

TEST(BookletDoc, SymbolicLinksAreFollowed) {
  temp_dir dir;
  fs::create_directory(dir / "real");
  put_file(dir / "real/target.pdf", "old");
  // link -> real/target.pdf (absolute), chain -> link (relative),
  // dangling -> real/new.pdf (relative, not there yet).
  fs::create_symlink(dir / "real/target.pdf", dir / "link");
  fs::create_symlink("link", dir / "chain");
  fs::create_symlink("real/new.pdf", dir / "dangling");
  sxt::pdf_builder b = pages_doc(1);
  for (const char *name : {"link", "chain", "dangling"}) {
    SCOPED_TRACE(name);
    sx::doc d;
    sxt::fixture_doc(d, b, page_list(1));
    // Put back each time, so that "chain" cannot pass on what "link" wrote.
    put_file(dir / "real/target.pdf", "old");
    ASSERT_EQ(sx::booklet_doc(d, (dir / name).c_str(), -1), 1) << sx::error_text();
    // Renaming over the name given would replace the link with a regular file and leave the target
    // as it was.
    EXPECT_TRUE(fs::is_symlink(dir / name));
    std::string target = std::string(name) == "dangling" ? "real/new.pdf" : "real/target.pdf";
    EXPECT_EQ(sxt::read_file(dir / target).substr(0, 8), "%PDF-1.4");
  }
  // The directory that holds the links is checked for leftovers; "real" is listed by name only.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"chain", "dangling", "link", "real"}));
  // The two links name each other, so following them has no end. The call must give up, and the
  // message names the path given, not a link met on the way.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  sx::doc d;
  sxt::fixture_doc(d, b, page_list(1));
  EXPECT_EQ(sx::booklet_doc(d, (dir / "loop1").c_str(), -1), 0);
  EXPECT_EQ(std::string(sx::error_text()), "cannot write " + (dir / "loop1"));
}

TEST(BookletDoc, PermissionsAreKept) {
  temp_dir dir;
  sxt::pdf_builder b = pages_doc(1);
  struct row {
    mode_t existing;  // 0: no file yet
    mode_t mask;
    mode_t expected;
  } const kRows[] = {{0640, 022, 0640}, {0604, 077, 0604}, {0755, 022, 0755}, {0, 022, 0644}, {0, 077, 0600}};
  int i = 0;
  for (const row &r : kRows) {
    SCOPED_TRACE(i);
    std::string out = dir / ("p" + std::to_string(i++) + ".pdf");
    if (r.existing) {
      put_file(out, "old");
      // Set explicitly, because the mode made by put_file depends on the mask of the test run.
      chmod(out.c_str(), r.existing);
    }
    mode_t saved = umask(r.mask);
    sx::doc d;
    sxt::fixture_doc(d, b, page_list(1));
    int ok = sx::booklet_doc(d, out.c_str(), -1);
    // The mask belongs to the whole process, so it is restored before the ASSERT, which could
    // leave the test early.
    umask(saved);
    ASSERT_EQ(ok, 1) << sx::error_text();
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, r.expected);
  }
}

TEST(BookletDoc, OwnerIsKeptWhenAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  temp_dir dir;
  std::string out = dir / "owned.pdf";
  put_file(out, "old");
  ASSERT_EQ(chown(out.c_str(), 12345, 23456), 0);
  // Must follow chown, which may clear the set-user-ID and set-group-ID bits. The writer faces the
  // same order when it carries over both owner and mode 06750.
  chmod(out.c_str(), 06750);
  sx::doc d;
  sxt::fixture_doc(d, pages_doc(1), page_list(1));
  ASSERT_EQ(sx::booklet_doc(d, out.c_str(), -1), 1) << sx::error_text();
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 06750u);
}

TEST(BookletDoc, OutputReplacesTheInput) {
  temp_dir dir;
  std::string path = dir / "same.pdf";
  sxt::pdf_builder b = pages_doc(3);
  sxt::trailer_opts t;
  t.root = 99;
  // Completes the bytes as a whole PDF, so the file on disk holds the same document that d is
  // built from.
  b.xref(t);
  put_file(path, b.bytes());
  sx::doc d;
  sxt::fixture_doc(d, b, page_list(3));
  ASSERT_EQ(sx::booklet_doc(d, path.c_str(), -1), 1) << sx::error_text();
  std::string pdf = sxt::read_file(path);
  EXPECT_NE(pdf, b.bytes());
  // Three pages fit on one sheet, hence two sides. The space after the 2 rules out counts such as
  // 20.
  EXPECT_NE(pdf.find("/Type /Pages /Count 2 "), std::string::npos);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"same.pdf"});
  EXPECT_TRUE(qpdf_check(path));
}

// Every allocation of a build may fail: the call then fails with a memory
// message (or succeeds with the same bytes) and the existing file stays.
TEST(BookletDoc, OutOfMemory) {
  AllocGuard guard;
  sxt::pdf_builder b = pages_doc(3, "<< /Type /Page /Parent 99 0 R /Resources << /Font << /F1 40 0 R >> >> "
                                    "/Contents [41 0 R 41 0 R] >>");
  b.obj(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.stream(41, "", "BT ET");
  temp_dir dir;
  std::string ref_path = dir / "ref.pdf";
  std::string out = dir / "oom.pdf";
  sx::doc d;
  sxt::fixture_doc(d, b, page_list(3));
  sx::alloc_fail_reset();
  // An undisturbed run gives both the bytes to compare with and the number of allocations to go
  // through.
  ASSERT_EQ(sx::booklet_doc(d, ref_path.c_str(), -1), 1);
  std::int64_t allocs = sx::alloc_count();
  std::string ref = sxt::read_file(ref_path);
  // Ends one past that number, so the last round has its failure set beyond what the clean run
  // used. The same d serves all rounds, so a failed call must not damage it: a later success is
  // still compared with the clean bytes.
  for (std::int64_t k = 1; k <= allocs + 1; ++k) {
    SCOPED_TRACE(k);
    put_file(out, "precious");
    sx::alloc_fail_after(k);
    int ok = sx::booklet_doc(d, out.c_str(), -1);
    // Disarmed before anything else runs, so that the checks below are not hit by the failure.
    sx::alloc_fail_reset();
    if (ok) {
      EXPECT_EQ(sxt::read_file(out), ref);
    } else {
      std::string msg = sx::error_text();
      EXPECT_TRUE(msg == "out of memory" || msg == "failed to build output" ||
                  msg == "failed to build output (damaged page tree or content)" || msg == "cannot write " + out)
          << msg;
      EXPECT_EQ(sxt::read_file(out), "precious");
    }
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"oom.pdf", "ref.pdf"}));
}

// --- Through the public entry point, with the loader -----------------------

std::string sample_pdf(int pages, bool rotate) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
               " /Resources << /Font << /F1 3 0 R >> >> /MediaBox [0 0 612 792] >>");
  b.obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    std::string rot = rotate && i % 2 ? " /Rotate 90" : "";
    b.obj(10 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + rot + " /Contents " +
                          std::to_string(11 + 2 * i) + " 0 R >>");
    b.stream(11 + 2 * i, "", "BT /F1 48 Tf 100 400 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  sxt::trailer_opts t;
  t.root = 1;
  b.xref(t);
  return b.bytes();
}

TEST(SaddlixCreate, GeneratedDocumentsPassQpdf) {
  temp_dir dir;
  // The counts lie on both sides of a full sheet. Pages are rounded up to fours with two sides
  // each: 4 pages give /Count 2, 5 give 4, 9 give 6 and 16 give 8.
  for (int pages : {1, 2, 3, 4, 5, 9, 16}) {
    SCOPED_TRACE(pages);
    std::string in = dir / ("in" + std::to_string(pages) + ".pdf");
    std::string out = dir / ("out" + std::to_string(pages) + ".pdf");
    put_file(in, sample_pdf(pages, true));
    ASSERT_EQ(saddlix_create(in.c_str(), out.c_str()), 1) << saddlix_last_error();
    // A successful call must leave no message behind.
    EXPECT_STREQ(saddlix_last_error(), "");
    std::string pdf = sxt::read_file(out);
    EXPECT_NE(pdf.find("/Count " + std::to_string(2 * ((pages + 3) / 4)) + " "), std::string::npos);
    expect_references_resolve(pdf);
    EXPECT_TRUE(qpdf_check(out));
  }
}

TEST(SaddlixCreate, RendersWithPoppler) {
  if (!have_tool("pdftoppm") || !have_tool("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
  temp_dir dir;
  std::string in = dir / "in.pdf", out = dir / "out.pdf";
  put_file(in, sample_pdf(4, false));
  // Four pages without rotation fill one sheet exactly, so two images are expected.
  ASSERT_EQ(saddlix_create(in.c_str(), out.c_str()), 1) << saddlix_last_error();
  std::string cmd = "pdftoppm -r 20 -png '" + out + "' '" + (dir / "page") + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir / "page-1.png"));
  EXPECT_TRUE(fs::exists(dir / "page-2.png"));
  // The first side carries pages 4 and 1, the second pages 2 and 3.
  std::string txt = dir / "out.txt";
  cmd = "pdftotext -layout '" + out + "' '" + txt + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string text = sxt::read_file(txt);
  std::size_t p4 = text.find("Page 4"), p1 = text.find("Page 1"), p2 = text.find("Page 2"), p3 = text.find("Page 3");
  ASSERT_NE(p4, std::string::npos) << text;
  ASSERT_NE(p1, std::string::npos) << text;
  ASSERT_NE(p2, std::string::npos) << text;
  ASSERT_NE(p3, std::string::npos) << text;
  // Text comes out side by side in page order, so page 1 on the first side precedes 2 and 3 on the
  // second. Page 4 only has to be present; its place relative to page 1 is not checked.
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
}

}  // namespace

// A booklet written from thousands of pieces (generated text between slices
// of the input, more than one system call takes): every object lands at the
// offset the table gives, and every carried stream is the source's.
TEST(BookletDoc, ManyPiecesReachTheFileInOrder) {
  const int n = 1200;
  sxt::pdf_builder b;
  b.obj(99, "<< /Type /Pages /Count " + std::to_string(n) + " >>");
  std::vector<std::string> data;
  for (int i = 0; i < n; ++i) {
    // The index at the end makes every stream unique, and the changing length keeps offsets from
    // falling into a regular step. Pages, contents and images are numbered from 100, 2000 and
    // 4000, which leaves room for 1200 of each.
    data.push_back(std::string(300 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i));
    b.obj(100 + i, "<< /Type /Page /Parent 99 0 R /Contents " + std::to_string(2000 + i) +
                       " 0 R /Resources << /XObject << /Im " + std::to_string(4000 + i) + " 0 R >> >> >>");
    b.stream(2000 + i, "/Filter /FlateDecode", data.back());
    b.stream(4000 + i, "/Type /XObject /Subtype /Image", data.back() + "img");
  }
  temp_dir dir;
  const std::string path = dir / "many.pdf";
  sx::doc d;
  sxt::fixture_doc(d, b, page_list(n));
  sx::booklet_options o;
  // Needed here: the contents are declared as /FlateDecode but are plain letters, so they can be
  // carried over but not decoded.
  o.content = sx::content_mode::kept;
  ASSERT_EQ(sx::booklet_doc(d, path.c_str(), o, nullptr), 1) << sx::error_text();
  const std::string pdf = sxt::read_file(path);
  std::vector<xref_line> x = xref_of(pdf);
  std::size_t listed = 0;
  for (const auto &h : object_headers(pdf)) {
    // Guards the two index uses below.
    ASSERT_LT(static_cast<std::size_t>(h.first), x.size());
    EXPECT_TRUE(x[static_cast<std::size_t>(h.first)].in_use);
    EXPECT_EQ(x[static_cast<std::size_t>(h.first)].value, h.second) << "object " << h.first;
    listed++;
  }
  // Catalog and page tree, four objects a side, and the images.
  EXPECT_EQ(listed, static_cast<std::size_t>(2 + n / 2 * 4 + n));
  expect_references_resolve(pdf);
  // Searches for a sample of 13 pages, 0 to 1164, to keep the run short. The "\nendstream" after
  // the data stops index 97 from matching a longer number such as 970.
  for (int i = 0; i < n; i += 97) {
    SCOPED_TRACE(i);
    EXPECT_NE(pdf.find(" >> stream\n" + data[static_cast<std::size_t>(i)] + "\nendstream"), std::string::npos);
    EXPECT_NE(pdf.find("stream\n" + data[static_cast<std::size_t>(i)] + "img\nendstream"), std::string::npos);
  }
  EXPECT_TRUE(qpdf_check(path));
}
