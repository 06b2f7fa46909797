// Source pages as Form XObject bodies: how the content is reached, decoded
// or carried, the box and matrix, and the renumbered resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "writer/page_forms.h"
#include "pdf_builder.h"
#include "writer/resources.h"
#include "writer_fixture.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Builds small PDF documents with pdf_builder, turns one page of each into a Form XObject through
// sx::build_form_xobject, and compares the returned block byte for byte with an expected text. The
// tests go through form_of, which looks the page up, copies the block and frees it, while
// letter_page and form supply the matching page description and expected block. Objects are added
// to the builder first, then fixture_doc fills the doc, and fixture_member adds objects that live
// in object streams. The last tests arm the process-wide allocation failure of sx, so they hold a
// guard that resets it even when an ASSERT leaves the test early.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// The form built for page object 3 (page position 3), or nothing.
std::optional<std::string> form_of(const sx::doc &d, const sx::pageinfo &pi, const sx::renum_table &t = {}) {
  // The lookup uses the number in pi, so a test can pick another page, as the one for inherited
  // resources does with object 4.
  const sx::obj_entry *e = sx::doc_find(d, pi.obj_num);
  if (!e) return std::nullopt;
  std::uint64_t n = 0;
  // The last argument is the page position, which refusal messages show as "page 3:". It stays 3
  // whatever object pi names.
  std::uint8_t *blk = sx::build_form_xobject(d, *e, pi, &n, t, 3);
  if (!blk) return std::nullopt;
  // The length comes from n and not from a terminator, so content such as a, NUL, b keeps its
  // three bytes.
  std::string s(reinterpret_cast<const char *>(blk), static_cast<std::size_t>(n));
  // The block belongs to the caller. It is freed once its bytes are copied, so the out of memory
  // tests can repeat builds without piling up blocks.
  sx::mem_free(blk);
  return s;
}

// Describes an unrotated 612 by 792 page whose parent is object 2. Tests that build no /Pages
// object must set parent_num to -1 themselves, in step with the pair they give fixture_doc.
sx::pageinfo letter_page(long num = 3) {
  sx::pageinfo pi;
  pi.obj_num = num;
  pi.parent_num = 2;
  pi.llx = 0;
  pi.lly = 0;
  pi.urx = 612;
  pi.ury = 792;
  return pi;
}

// Ends right after "/Length " because the number, and whatever entries follow it, differ from case
// to case. The box is the one letter_page sets.
const std::string kHead = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length ";

// The first argument is the length plus any entries after it, written by hand so that a wrong
// /Length is caught. form("5", "BT ET") ends in "/Length 5 >> stream", a line feed, the five
// bytes, a line feed and "endstream"; the line feed before endstream is not counted.
std::string form(const std::string &length_and_more, const std::string &content) {
  return kHead + length_and_more + " >> stream\n" + content + "\nendstream";
}

// dict holds the entries the test adds to the stream's dictionary, mostly /Filter and its
// parameters. An empty dict stands for an unfiltered stream.
struct stream_obj {
  long num;
  std::string dict;
  std::string data;
};

// One row of the content table. An empty error means the build must succeed and give expected;
// otherwise the build must give no block and leave exactly that message, and expected is not
// looked at.
struct content_case {
  const char *note;
  std::string page;                                // body of object 3
  std::vector<stream_obj> streams;                 // content streams
  std::vector<std::pair<long, std::string>> objs;  // other objects
  std::string expected;                            // the whole block, or
  std::string error;                               // the refusal message
};

// Missing or unusable content gives an empty form, not a refusal; a refusal is kept for filters
// that can be neither decoded nor carried. A lone stream is written as it is, while each array
// part gets a line feed after it: AAA and BB make 3+1+2+1 = 7 bytes, and with a missing second
// part AAA makes 4. A filter that is carried stays in the dictionary with its parameters, which an
// array of parts cannot do, since one dictionary entry would cover all the joined parts.
const content_case kContentCases[] = {
    {"no /Contents", "<< /Type /Page >>", {}, {}, form("0", ""), ""},
    {"/Contents null", "<< /Type /Page /Contents null >>", {}, {}, form("0", ""), ""},
    {"reference to an object without stream", "<< /Type /Page /Contents 5 0 R >>", {}, {{5, "42"}},
     form("0", ""), ""},
    {"reference to a missing object", "<< /Type /Page /Contents 9 0 R >>", {}, {}, form("0", ""), ""},
    {"reference to object 0", "<< /Type /Page /Contents 0 0 R >>", {}, {}, form("0", ""), ""},
    {"one unfiltered stream", "<< /Type /Page /Contents 5 0 R >>", {{5, "", "BT ET"}}, {},
     form("5", "BT ET"), ""},
    {"an empty stream", "<< /Type /Page /Contents 5 0 R >>", {{5, "", ""}}, {}, form("0", ""), ""},
    {"array of two streams", "<< /Type /Page /Contents [5 0 R 6 0 R] >>", {{5, "", "AAA"}, {6, "", "BB"}}, {},
     form("7", "AAA\nBB\n"), ""},
    {"array with blanks and newlines", "<< /Type /Page /Contents [ 5 0 R\n6 0 R ] >>",
     {{5, "", "AAA"}, {6, "", "BB"}}, {}, form("7", "AAA\nBB\n"), ""},
    {"array with a missing part", "<< /Type /Page /Contents [5 0 R 99 0 R] >>", {{5, "", "AAA"}}, {},
     form("4", "AAA\n"), ""},
    {"array with object 0 and a non-stream", "<< /Type /Page /Contents [0 0 R 7 0 R 5 0 R] >>", {{5, "", "AAA"}},
     {{7, "(text)"}}, form("4", "AAA\n"), ""},
    {"array of missing parts only", "<< /Type /Page /Contents [8 0 R 9 0 R] >>", {}, {}, form("0", ""), ""},
    {"empty array", "<< /Type /Page /Contents [] >>", {}, {}, form("0", ""), ""},
    {"DCT stream carried with its filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode", "JPEG"}}, {}, form("4 /Filter /DCTDecode", "JPEG"), ""},
    {"carried with /DecodeParms", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode /DecodeParms << /QFactor 0.5 >>", "JPEG"}}, {},
     form("4 /Filter /DCTDecode /DecodeParms << /QFactor 0.5 >>", "JPEG"), ""},
    {"array with a DCT part", "<< /Type /Page /Contents [5 0 R 6 0 R] >>",
     {{5, "", "AAA"}, {6, "/Filter /DCTDecode", "JPEG"}}, {}, "",
     "page 3: array /Contents mixes an unsupported filter"},
    {"filter text that cannot be copied", "<< /Type /Page /Contents 5 0 R >>", {{5, "/Filter [/LZWDecode", "LZW"}},
     {}, "", "page 3: content stream cannot be carried (unsupported /Filter)"},
    {"array part whose filter cannot be copied", "<< /Type /Page /Contents [5 0 R] >>",
     {{5, "/Filter [/LZWDecode", "LZW"}}, {}, "", "page 3: content stream cannot be carried (unsupported /Filter)"},
    {"direct stream, CR LF", "<< /Type /Page /Contents << /Length 5 >> stream\r\nq Q 1\nendstream >>", {}, {},
     form("5", "q Q 1"), ""},
    {"direct stream, LF", "<< /Type /Page /Contents << /Length 5 >> stream\nq Q 1\nendstream >>", {}, {},
     form("5", "q Q 1"), ""},
    {"direct stream, lone CR", "<< /Type /Page /Contents << /Length 5 >> stream\rq Q 1\nendstream >>", {}, {},
     form("5", "q Q 1"), ""},
    {"direct stream, indirect /Length", "<< /Type /Page /Contents << /Length 8 0 R >> stream\nq Q 1\nendstream >>",
     {}, {{8, "5"}}, form("5", "q Q 1"), ""},
    {"direct stream, /Length through a chain and after a comment",
     "<< /Type /Page /Contents << /Length % the data\n 8 0 R >> stream\nq Q 1\nendstream >>", {},
     {{8, "9 0 R"}, {9, "5"}}, form("5", "q Q 1"), ""},
    {"direct stream, a nested /Length is not the stream's",
     "<< /Type /Page /Contents << /X << /Length 5 >> >> stream\nq Q 1\nendstream >>", {}, {}, form("0", ""), ""},
    {"direct stream, /Length object missing",
     "<< /Type /Page /Contents << /Length 8 0 R >> stream\nq Q 1\nendstream >>", {}, {}, form("0", ""), ""},
    {"direct stream, /Length object is a stream",
     "<< /Type /Page /Contents << /Length 8 0 R >> stream\nq Q 1\nendstream >>", {{8, "", "5"}}, {}, form("0", ""),
     ""},
    {"direct stream, /Length past the page", "<< /Type /Page /Contents << /Length 500 >> stream\nq Q 1\nendstream >>",
     {}, {}, form("0", ""), ""},
    {"direct dictionary without stream", "<< /Type /Page /Contents << /Length 5 >> /X 1 >>", {}, {}, form("0", ""), ""},
    {"direct stream, filter text that cannot be copied",
     "<< /Type /Page /Contents << /Filter [/LZWDecode /Length 5 >> stream\nq Q 1\nendstream >>", {}, {}, "",
     "page 3: inline content stream cannot be carried (unsupported /Filter)"},
    {"a name", "<< /Type /Page /Contents /Foo >>", {}, {}, form("0", ""), ""},
    {"an inline annotation's /Contents is not the page's",
     "<< /Type /Page /Annots [<< /Type /Annot /Subtype /Text /Contents (note) >>] /Contents 5 0 R >>",
     {{5, "", "BT ET"}}, {}, form("5", "BT ET"), ""},
    {"an inline annotation's reference is not the page's",
     "<< /Type /Page /Annots [<< /Subtype /Text /Contents 5 0 R >>] >>", {{5, "", "BT ET"}}, {}, form("0", ""), ""},
    {"/Contents in a nested dictionary only", "<< /Type /Page /X << /Contents 5 0 R >> >>", {{5, "", "BT ET"}}, {},
     form("0", ""), ""},
    {"content bytes with NUL", "<< /Type /Page /Contents 5 0 R >>", {{5, "", std::string("a\0b", 3)}}, {},
     form("3", std::string("a\0b", 3)), ""},
    // /Filter and /DecodeParms given as indirect objects ("BT ET" in hex is
    // 4254204554).
    {"/Filter by reference to a name", "<< /Type /Page /Contents 5 0 R >>", {{5, "/Filter 8 0 R", "4254204554"}},
     {{8, "/AHx"}}, form("5", "BT ET"), ""},
    {"/Filter by reference to an array", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "34323534323034353534"}}, {{8, "[ /ASCIIHexDecode\n/AHx ]"}}, form("5", "BT ET"), ""},
    {"/Filter by reference, blanks around the object's value", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R/Length 10", "4254204554"}}, {{8, "  /AHx  "}}, form("5", "BT ET"), ""},
    {"/Filter by reference to null: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {{8, "null"}}, form("10", "4254204554"), ""},
    {"/Filter by reference to a number: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {{8, "12"}}, form("10", "4254204554"), ""},
    {"/Filter by reference to a reference: the chain is followed", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {{8, "9 0 R"}, {9, "/AHx"}}, form("5", "BT ET"), ""},
    {"/Filter by reference to a reference cycle: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {{8, "9 0 R"}, {9, "8 0 R"}}, form("10", "4254204554"), ""},
    {"/Filter by reference to a missing object: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {}, form("10", "4254204554"), ""},
    {"/Filter by reference to a stream: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}, {8, "", "/AHx"}}, {}, form("10", "4254204554"), ""},
    {"/Filter by reference to an unclosed array: no filter", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "4254204554"}}, {{8, "[/AHx"}}, form("10", "4254204554"), ""},
    {"carried: the filter entry holds the referenced name", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter 8 0 R", "JPEG"}}, {{8, "/DCTDecode"}}, form("4 /Filter /DCTDecode", "JPEG"), ""},
    {"carried: referenced parameters", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode /DecodeParms 9 0 R", "JPEG"}}, {{9, "<< /QFactor 0.5 /X << /Y 1 >> >>"}},
     form("4 /Filter /DCTDecode /DecodeParms << /QFactor 0.5 /X << /Y 1 >> >>", "JPEG"), ""},
    {"carried: both by reference, /DP first", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/DP 9 0 R /Filter 8 0 R", "JPEG"}}, {{8, "[/DCTDecode]"}, {9, "[<< /QFactor 0.5 >>]"}},
     form("4 /Filter [/DCTDecode] /DecodeParms [<< /QFactor 0.5 >>]", "JPEG"), ""},
    {"carried: referenced null parameters", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode /DecodeParms 9 0 R", "JPEG"}}, {{9, "null"}},
     form("4 /Filter /DCTDecode /DecodeParms null", "JPEG"), ""},
    {"carried: parameters naming a missing object are null", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode /DecodeParms 9 0 R", "JPEG"}}, {}, form("4 /Filter /DCTDecode /DecodeParms null", "JPEG"),
     ""},
    {"carried: parameters naming a stream are read as they stand", "<< /Type /Page /Contents 5 0 R >>",
     {{5, "/Filter /DCTDecode /DecodeParms 9 0 R", "JPEG"}, {9, "", "x"}}, {},
     form("4 /Filter /DCTDecode /DecodeParms 9", "JPEG"), ""},
    {"/Contents by reference to an array of streams", "<< /Type /Page /Contents 8 0 R >>",
     {{5, "", "AAA"}, {6, "/Filter 9 0 R", "4254204554"}}, {{8, "[5 0 R 6 0 R]"}, {9, "/AHx"}},
     form("10", "AAA\nBT ET\n"), ""},
    {"/Contents by reference to a reference to a stream", "<< /Type /Page /Contents 8 0 R >>",
     {{5, "", "BT ET"}}, {{8, "5 0 R"}}, form("5", "BT ET"), ""},
    {"/Contents after a comment", "<< /Type /Page /Contents % the drawing\n 5 0 R >>", {{5, "", "BT ET"}}, {},
     form("5", "BT ET"), ""},
    {"/Contents array with a comment and a missing part", "<< /Type /Page /Contents [5 0 R % 6 0 R\n 7 0 R] >>",
     {{5, "", "AAA"}, {6, "", "BBB"}}, {}, form("4", "AAA\n"), ""},
    {"array part with a filter by reference", "<< /Type /Page /Contents [5 0 R 6 0 R] >>",
     {{5, "", "AAA"}, {6, "/Filter 8 0 R", "4254204554"}}, {{8, "/AHx"}}, form("10", "AAA\nBT ET\n"), ""},
    {"array part whose referenced filter is carried", "<< /Type /Page /Contents [5 0 R 6 0 R] >>",
     {{5, "", "AAA"}, {6, "/Filter 8 0 R", "JPEG"}}, {{8, "/DCTDecode"}}, "",
     "page 3: array /Contents mixes an unsupported filter"},
    {"direct stream with a filter by reference",
     "<< /Type /Page /Contents << /Filter 8 0 R /Length 10 >> stream\n4254204554\nendstream >>", {}, {{8, "/AHx"}},
     form("5", "BT ET"), ""},
};

// Each row gets its own builder and doc, as the rows reuse the same object numbers for different
// things.
TEST(BuildFormXObject, Contents) {
  for (const content_case &c : kContentCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b;
    // Object 2 is the parent that letter_page names. It has no /Resources, so none may appear in
    // the expected blocks.
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, c.page);
    for (const stream_obj &s : c.streams) b.stream(s.num, s.dict, s.data);
    for (const auto &o : c.objs) b.obj(o.first, o.second);
    sx::doc d;
    sxt::fixture_doc(d, b, {{3, 2}});
    // Leaves a known wrong message behind. Two neighbouring rows expect the same refusal text, so
    // without this the second could pass on the message left by the first.
    sx::set_error("earlier");
    auto got = form_of(d, letter_page());
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    } else {
      // A refusal must give no block at all; a message beside a usable block would fail here.
      EXPECT_FALSE(got.has_value());
      EXPECT_STREQ(sx::error_text(), c.error.c_str());
    }
  }
}

// The matrix offsets come from the upper right corner, not from width and height. At 270 degrees
// the box -306 -396 306 396 gets the offset 396, not 792: x' = 396 - y runs from 0 to 792. At 90
// degrees y' = urx - x, so x = 300.5 lands on 0. Rotations of 0 and 45 write no /Matrix. Whole
// numbers are printed bare and others with four decimals, 595.28 as 595.2800.
TEST(BuildFormXObject, RotationMatrixAndBox) {
  struct row {
    long rotate;
    double llx, lly, urx, ury;
    const char *dict;
  } const kRows[] = {
      {0, 0, 0, 612, 792, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 0 >> stream\n"},
      {90, 0, 0, 612, 792,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [0 -1 1 0 0 612] /Length 0 >> stream\n"},
      {180, 0, 0, 612, 792,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [-1 0 0 -1 612 792] /Length 0 >> stream\n"},
      {270, 0, 0, 612, 792,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [0 1 -1 0 792 0] /Length 0 >> stream\n"},
      {45, 0, 0, 612, 792, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 0 >> stream\n"},
      {0, 0, 0, 595.28, 841.89,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 595.2800 841.8900] /Length 0 >> stream\n"},
      {90, 10, 20, 300.5, 400,
       "<< /Type /XObject /Subtype /Form /BBox [10 20 300.5000 400] /Matrix [0 -1 1 0 0 300.5000] /Length 0 >> "
       "stream\n"},
      {270, -306, -396, 306, 396,
       "<< /Type /XObject /Subtype /Form /BBox [-306 -396 306 396] /Matrix [0 1 -1 0 396 0] /Length 0 >> stream\n"},
  };
  // One document serves all rows, because the page object has neither a box nor a rotation: both
  // reach the build through pageinfo alone.
  sxt::pdf_builder b;
  b.obj(3, "<< /Type /Page >>");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  for (const row &r : kRows) {
    SCOPED_TRACE(r.rotate);
    sx::pageinfo pi = letter_page();
    // The document has no object 2, so the parent set by letter_page must be taken back.
    pi.parent_num = -1;
    pi.rotate = r.rotate;
    pi.llx = r.llx;
    pi.lly = r.lly;
    pi.urx = r.urx;
    pi.ury = r.ury;
    auto got = form_of(d, pi);
    ASSERT_TRUE(got.has_value());
    // The page has no content, so the line feed that ends the dictionary line is followed directly
    // by the one before endstream.
    EXPECT_EQ(*got, std::string(r.dict) + "\nendstream");
  }
}

// Page 3 has resources of its own and page 4 has none, so one document shows both the direct and
// the inherited lookup.
TEST(BuildFormXObject, ResourcesRenumbered) {
  sxt::pdf_builder b;
  // /ProcSet stands only in the parent. It must be absent from page 3's form, which shows that a
  // page's own resources replace the inherited ones and are not merged with them.
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ProcSet [/PDF] >> >>");
  b.obj(3, "<< /Type /Page /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 7 0 R >>");
  b.obj(4, "<< /Type /Page >>");
  b.obj(5, "<< /Type /Font >>");
  b.obj(6, "<< /Type /Font >>");
  // A DCT stream is carried undecoded, which puts a /Filter entry in the output and lets the test
  // fix its place before /Resources.
  b.stream(7, "/Filter /DCTDecode", "JPEG");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, 2}, {4, 2}});
  // The two arrays pair up by index, 5 with 12 and 6 with 13, and count must match their length.
  const std::int64_t olds[] = {5, 6};
  const std::int64_t news[] = {12, 13};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 2;

  // Own resources, renumbered; the filter entry comes before them.
  auto own = form_of(d, letter_page(3), t);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(*own, form("4 /Filter /DCTDecode /Resources << /Font << /F1 12 0 R /F2 13 0 R >> >>", "JPEG"));

  // Inherited from the parent.
  auto inherited = form_of(d, letter_page(4), t);
  ASSERT_TRUE(inherited.has_value());
  // Page 4 has no /Contents, hence the length 0. Its resources hold no reference, so the table
  // changes nothing in them.
  EXPECT_EQ(*inherited, form("0 /Resources << /ProcSet [/PDF] >>", ""));
}

// Here the page dictionary is not an object in the file body but a member of an object stream; its
// content and resources must be found all the same.
TEST(BuildFormXObject, PageInObjectStream) {
  sxt::pdf_builder b;
  b.stream(5, "", "BT ET");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  // Object 3 is named as a page in the call above but gets its body only here, so this must come
  // before the build.
  sxt::fixture_member(d, 3, "<< /Type /Page /Contents 5 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  // Object 5 is both the content stream and the font reference. Only the copied resources may take
  // the new number 21; the content is still read under the source number 5.
  const std::int64_t olds[] = {5};
  const std::int64_t news[] = {21};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 1;
  sx::pageinfo pi = letter_page();
  pi.parent_num = -1;
  auto got = form_of(d, pi, t);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, form("5 /Resources << /Font << /F1 21 0 R >> >>", "BT ET"));
}

// A filter name held in an object stream is found there too.
TEST(BuildFormXObject, FilterReferenceToAnObjectStreamMember) {
  sxt::pdf_builder b;
  b.obj(3, "<< /Type /Page /Contents 5 0 R >>");
  b.stream(5, "/Filter 8 0 R", "4254204554");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  // The filter name is reachable only as a member. If it were not found, the stream would count as
  // unfiltered and the form would hold the ten hex digits.
  sxt::fixture_member(d, 8, "/AHx");
  sx::pageinfo pi = letter_page();
  pi.parent_num = -1;
  auto got = form_of(d, pi);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, form("5", "BT ET"));
}

#ifdef SADDLIX_HAVE_ZLIB
std::string deflate_text(const std::string &s) {
  // compressBound gives the largest size the result can take, so the buffer is big enough for
  // input of any kind, even text that does not shrink.
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(s.data()),
           static_cast<uLong>(s.size()));
  // compress has set n to the bytes really written. Without the cut, the unused zero bytes would
  // go into the stream as data.
  out.resize(n);
  return out;
}

// Decoded content carries no /Filter entry, so the expected dictionary has the length only.
TEST(BuildFormXObject, FlateContentIsWrittenDecoded) {
  const std::string text = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET";
  sxt::pdf_builder b;
  b.obj(3, "<< /Type /Page /Contents [5 0 R 6 0 R] >>");
  b.stream(5, "/Filter /FlateDecode", deflate_text(text));
  // /Fl is the short name of /FlateDecode and must be decoded in the same way.
  b.stream(6, "/Filter /Fl", deflate_text("q Q"));
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  sx::pageinfo pi = letter_page();
  pi.parent_num = -1;
  auto got = form_of(d, pi);
  ASSERT_TRUE(got.has_value());
  // The text has 36 bytes and "q Q" has 3; with a line feed after each part the length is 41.
  std::string joined = text + "\nq Q\n";
  EXPECT_EQ(*got, form(std::to_string(joined.size()), joined));
}

// PNG "Up" rows of cols bytes, as a writer that predicts content makes them.
std::string png_up(const std::string &data, std::size_t cols) {
  // prev is the row above. It starts as zeros, as PNG prediction demands for the first row.
  std::string out, prev(cols, '\0');
  for (std::size_t i = 0; i < data.size(); i += cols) {
    std::string row = data.substr(i, cols);
    // A short last row is filled with blanks, which would come back as extra content after
    // decoding. Callers that compare lengths need data that is a multiple of cols.
    row.resize(cols, ' ');
    // Each row starts with its PNG filter type, 2 for Up, so a row takes cols + 1 bytes and 56
    // bytes in rows of 8 become 7 x 9 = 63.
    out += '\x02';
    // The difference wraps modulo 256. In the text used below, the second row starts with '2' (50)
    // under 'B' (66), giving -16, stored as byte 240.
    for (std::size_t j = 0; j < cols; j++) out += static_cast<char>(row[j] - prev[j]);
    // Keeps the unpredicted row, since Up takes differences from the original bytes above and not
    // from the encoded ones.
    prev = row;
  }
  return out;
}

// Flate content whose filter or parameters are written in the less common
// forms: by reference, and as one-entry arrays.
TEST(BuildFormXObject, FlateContentWithReferencedFilterOrParameterArrays) {
  const std::string text = "BT /F1 12 Tf 72 720 Td (Predicted rows of content) Tj ET";  // 56 = 7 x 8
  const std::string z = deflate_text(text);
  // The 8 must agree with /Columns 8 in the rows below, or the decoder would look for the filter
  // type bytes in the wrong places.
  const std::string zp = deflate_text(png_up(text, 8));
  // Rows with z test how the filter is found, and rows with zp how the parameters are found. If
  // the parameters were lost, inflating alone would give the 63 predicted bytes and not the 56 of
  // text.
  struct row {
    const char *note;
    std::string dict;
    std::string data;
    std::vector<std::pair<long, std::string>> objs;
  } const kRows[] = {
      {"/Filter by reference", "/Filter 8 0 R", z, {{8, "/FlateDecode"}}},
      {"/Filter by reference to an array", "/Filter 8 0 R", z, {{8, "[/FlateDecode]"}}},
      {"parameter array", "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 8 >>]", zp, {}},
      {"parameters by reference", "/Filter /FlateDecode /DecodeParms 9 0 R", zp,
       {{9, "<< /Predictor 12 /Columns 8 >>"}}},
      {"parameter array by reference", "/Filter 8 0 R /DecodeParms 9 0 R", zp,
       {{8, "[/Fl]"}, {9, "[<< /Predictor 12 /Columns 8 >>]"}}},
  };
  for (const row &r : kRows) {
    SCOPED_TRACE(r.note);
    sxt::pdf_builder b;
    b.obj(3, "<< /Type /Page /Contents 5 0 R >>");
    b.stream(5, r.dict, r.data);
    for (const auto &o : r.objs) b.obj(o.first, o.second);
    sx::doc d;
    sxt::fixture_doc(d, b, {{3, -1}});
    sx::pageinfo pi = letter_page();
    pi.parent_num = -1;
    auto got = form_of(d, pi);
    ASSERT_TRUE(got.has_value());
    // Every row must end in the same form: plain text, with no trace of the filter or its
    // parameters.
    EXPECT_EQ(*got, form(std::to_string(text.size()), text));
  }
}
#endif

// Every allocation of a build may fail: the build then gives no block (or
// the same block, when the allocation was not needed after all), never a
// different one, and frees everything (the sanitizer build checks that).
TEST(BuildFormXObject, OutOfMemoryNeverGivesAWrongForm) {
  AllocGuard guard;
  sxt::pdf_builder b;
  // The resources stand in the parent and the content is an array, so the failures also strike the
  // inherited lookup, the renumbering and the joining of parts.
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>");
  b.obj(3, "<< /Type /Page /Contents [6 0 R 7 0 R] >>");
  b.obj(5, "<< /Type /Font >>");
  b.stream(6, "", "AB");
  b.stream(7, "", "CD");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, 2}});
  const std::int64_t olds[] = {5};
  const std::int64_t news[] = {12};
  sx::renum_table t;
  t.old_nums = olds;
  t.new_nums = news;
  t.count = 1;
  // No failure may be armed while the reference form is built: that block is the measure for later
  // rounds, and the count read after it sets how many rounds there are.
  sx::alloc_fail_reset();
  auto ref = form_of(d, letter_page(), t);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(*ref, form("6 /Resources << /Font << /F1 12 0 R >> >>", "AB\nCD\n"));
  std::int64_t allocs = sx::alloc_count();
  ASSERT_GT(allocs, 0);
  // Round k arms a failure at the k-th allocation. The extra round reaches one past the last
  // allocation counted in the reference build.
  for (std::int64_t k = 1; k <= allocs + 1; ++k) {
    SCOPED_TRACE(k);
    // The message is read after a failed build, so one left by an earlier round must not be taken
    // for this round's.
    sx::clear_error();
    sx::alloc_fail_after(k);
    auto got = form_of(d, letter_page(), t);
    // Disarmed before any check, so the failure stays limited to the build itself.
    sx::alloc_fail_reset();
    if (got.has_value()) {
      EXPECT_EQ(*got, *ref);
    } else {
      // No message, or the one for memory: never a refusal of the page.
      std::string msg = sx::error_text();
      // A message such as "page 3: content stream cannot be carried" would blame the document for
      // what is only a lack of memory.
      EXPECT_TRUE(msg.empty() || msg == "out of memory") << msg;
    }
  }
}

// Without memory for the dictionary with its resolved references the page
// is not written at all: read as it stands, the stream would go out with its
// encoded bytes as content.
TEST(BuildFormXObject, OutOfMemoryWithAReferencedFilter) {
  // Needed here too, as the ASSERT below and the armed rounds can otherwise leave the failure
  // state to later tests.
  AllocGuard guard;
  sxt::pdf_builder b;
  b.obj(3, "<< /Type /Page /Contents 5 0 R >>");
  b.stream(5, "/Filter 8 0 R", "4254204554");
  b.obj(8, "/AHx");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, -1}});
  sx::pageinfo pi = letter_page();
  pi.parent_num = -1;
  // The undisturbed build comes first again, to show that the reference to /AHx is resolved and to
  // give the number of rounds.
  sx::alloc_fail_reset();
  auto ref = form_of(d, pi);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(*ref, form("5", "BT ET"));
  std::int64_t allocs = sx::alloc_count();
  for (std::int64_t k = 1; k <= allocs + 1; ++k) {
    SCOPED_TRACE(k);
    sx::alloc_fail_after(k);
    auto got = form_of(d, pi);
    sx::alloc_fail_reset();
    if (got.has_value()) {
      // A block with /Length 10 and the digits 4254204554 would fail here. Getting no block is
      // accepted in any round, and the message is not looked at, so it is not cleared either.
      EXPECT_EQ(*got, *ref);
    }
  }
}

}  // namespace
