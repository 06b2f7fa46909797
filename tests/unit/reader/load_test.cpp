// Loading a document from a path: trailer values, catalog, page tree root,
// and every failure message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "reader/load.h"
#include "pdf_builder.h"
#include "saddlix.h"

namespace {

// Results copied out of an sx::doc, so the tests can check them after load_path has returned and
// its local doc is gone. The path is kept because several error messages contain it.
struct loaded {
  int rc = 0;
  std::string err;
  std::int64_t root_num = 0;
  std::int32_t encrypted = 0;
  std::vector<long> pages;
  std::string path;
};

// Loads the file through doc_load and copies out what the tests compare. Each failing load that
// goes through here, whatever its cause, is also checked for leaving the doc in its empty state.
loaded load_path(const std::string &path) {
  loaded r;
  r.path = path;
  // Cleared first, so that err can hold only what this load reported and not a message left by an
  // earlier test.
  sx::clear_error();
  sx::doc d;
  r.rc = sx::doc_load(path.c_str(), d);
  r.err = sx::error_text();
  r.root_num = d.root_num;
  r.encrypted = d.encrypted;
  // Pages are recorded by object number in page order, so a test can tell which definition of the
  // page tree was followed and not merely how many pages came out.
  for (std::int32_t i = 0; i < d.pages.count; i++) r.pages.push_back(static_cast<long>(d.pages.items[i].obj_num));
  if (r.rc != 0) {
    // A failed load keeps nothing.
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.len, 0);
    EXPECT_EQ(d.objs.count, 0);
    EXPECT_EQ(d.objs.items, nullptr);
    EXPECT_EQ(d.pages.items, nullptr);
    EXPECT_EQ(d.arn.blocks, nullptr);
    EXPECT_EQ(d.max_num, 0);
    EXPECT_EQ(d.root_num, 0);
  }
  return r;
}

loaded load(const std::string &bytes) {
  // The temporary file has to stay in scope until load_path has read it. Afterwards only its path
  // string is needed, and that travels in the result.
  sxt::temp_file f(bytes);
  loaded r = load_path(f.path());
  return r;
}

// Fills the path into an expected message. Just the first %s is replaced, and a message without
// one comes back unchanged, so table rows of both kinds can go through the same call.
std::string with_path(std::string msg, const std::string &path) {
  auto at = msg.find("%s");
  if (at != std::string::npos) msg.replace(at, 2, path);
  return msg;
}

// Catalog 1, page tree 2, pages 3.. (count of them).
sxt::pdf_builder simple(int pages, const char *header = "%PDF-1.4\n") {
  sxt::pdf_builder b(header);
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // For three pages this gives "3 0 R 4 0 R 5 0 R ", matching the numbers under which the page
  // objects are written below.
  for (int i = 0; i < pages; i++) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; i++) b.obj(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // No cross-reference section has been written yet. The caller appends one, or further objects,
  // or leaves it out on purpose.
  return b;
}

TEST(DocLoad, LoadsAPlainFile) {
  auto b = simple(3);
  b.xref(sxt::with_root(1));
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.pages, (std::vector<long>{3, 4, 5}));
  EXPECT_EQ(r.root_num, 1);
  EXPECT_EQ(r.encrypted, 0);
}

TEST(DocLoad, HeaderAndCrossReferenceDataAreNotNeeded) {
  struct Case {
    const char *note;
    bool header;
    int xref;  // 0 none, 1 right, 2 wrong offsets
    // -1 stands for a load in which no trailer /Root was found. Such a load still succeeds,
    // because the catalog is then looked for among the objects.
    std::int64_t root_num;
  };
  const Case kCases[] = {
      {"no header", false, 1, 1},
      {"no startxref at all", true, 0, -1},
      {"neither", false, 0, -1},
      {"wrong offsets", true, 2, 1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    auto b = simple(2, c.header ? "%PDF-1.4\n" : "");
    // With 0 the whole section is left out, trailer included, so the root number stays -1. With
    // wrong offsets the trailer is still read and gives 1, and both pages are still found.
    if (c.xref) {
      sxt::trailer_opts o = sxt::with_root(1);
      o.wrong_offsets = c.xref == 2;
      b.xref(o);
    }
    loaded r = load(b.bytes());
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.root_num, c.root_num);
  }
}

TEST(DocLoad, IncrementalUpdateUsesTheLastTrailer) {
  auto b = simple(2);
  b.xref(sxt::with_root(1));
  // The update brings its own catalog and page tree. Its /Kids lists page 3 alone, so following
  // the older trailer would show up as root 1 with pages 3 and 4.
  b.obj(9, "<< /Type /Catalog /Pages 10 0 R >>");
  b.obj(10, "<< /Type /Pages /Kids [3 0 R] >>");
  b.xref(sxt::with_root(9));
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.root_num, 9);
  EXPECT_EQ(r.pages, (std::vector<long>{3}));
}

TEST(DocLoad, NewestDefinitionOfAnObjectWins) {
  auto b = simple(2);
  b.xref(sxt::with_root(1));
  // Both trailers name catalog 1, so the outcome rests on which definition of object 2 is taken:
  // the first would give pages 3 and 4, the second gives page 4.
  b.obj(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.xref(sxt::with_root(1));
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.pages, (std::vector<long>{4}));
}

// An update written as an object stream over a classic file: its page
// tree node and its new page replace the classic ones, though the classic
// definitions are direct objects.
TEST(DocLoad, UpdateInAnObjectStreamOverAClassicFile) {
  auto b = simple(2);
  b.xref(sxt::with_root(1));
  std::string m2 = "<< /Type /Pages /Kids [3 0 R 9 0 R 4 0 R] /Count 3 >>";
  std::string m9 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  // The header holds pairs of object number and offset, counted from /First. Object 2 starts at 0
  // and object 9 right behind it: m2 is 53 bytes long, so the header reads "2 0 9 53 " and /First
  // is 9.
  std::string head = "2 0 9 " + std::to_string(m2.size()) + " ";
  b.stream(20, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()), head + m2 + m9);
  b.xref(sxt::with_root(1));
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  // Page 9 exists only inside the object stream, while 3 and 4 are direct objects, so this order
  // needs the new tree node and members of both kinds.
  EXPECT_EQ(r.pages, (std::vector<long>{3, 9, 4}));
}

// An uncompressed PDF attachment before the page tree: the object headers
// in its data are removed from the candidate list, which moves the update's
// page tree node in front of the original one. The update still wins.
TEST(DocLoad, UpdateAfterAnAttachmentHoldingObjectHeaders) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.stream(8, "/Type /EmbeddedFile",
           "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
           "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R >>");
  b.xref(sxt::with_root(1));
  // Three texts define object 2: the one inside the attachment, the original and this update. The
  // first two list page 3 alone, so the result 4, 3 can come only from here.
  b.obj(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>");
  b.xref(sxt::with_root(1));
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.pages, (std::vector<long>{4, 3}));
}

TEST(DocLoad, TrailersBeforeTheTableAndUnreadableRootsAreIgnored) {
  auto b = simple(1);
  // A second catalog over the same page tree. The load succeeds with either catalog, so the
  // reported root number is what shows which /Root was taken.
  b.obj(7, "<< /Type /Catalog /Pages 2 0 R >>");
  b.raw("trailer\n<< /Root 99 0 R >>\n");  // before the table: never read
  sxt::trailer_opts o;
  // The first /Root is followed by a name instead of a reference, so the search goes on to the
  // second one and yields 7.
  o.extra = "/Root /Bad /Root 7 0 R";
  b.xref(o);
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.root_num, 7);
}

// A cross-reference stream object at offset x (its data are never read).
std::string xref_stream(long num, const std::string &dict) {
  return std::to_string(num) + " 0 obj\n<< /Type /XRef " + dict + " /Length 1 >>\nstream\nx\nendstream\nendobj\n";
}

TEST(DocLoad, CrossReferenceStreams) {
  auto b = simple(1);
  b.obj(7, "<< /Type /Catalog /Pages 2 0 R >>");
  // The size before appending is the offset at which the next object header will start. It is
  // taken here so that the newer section can point back to it with /Prev.
  auto older = b.size();
  b.raw(xref_stream(20, "/Root 1 0 R /Encrypt 30 0 R"));
  auto newer = b.size();
  // This section has no /Encrypt of its own. The load is refused only because /Prev leads on to
  // the older section, which has one.
  b.raw(xref_stream(21, "/Root 7 0 R /Prev " + std::to_string(older)));
  b.raw("startxref\n" + std::to_string(newer) + "\n%%EOF\n");
  loaded r = load(b.bytes());
  // The newest section's /Root; /Encrypt of the older section counts.
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(r.root_num, 0);
  EXPECT_EQ(r.err, with_path("encrypted PDFs are not supported: %s", r.path));

  auto c = simple(1);
  c.obj(7, "<< /Type /Catalog /Pages 2 0 R >>");
  // The stream's own offset serves both as startxref and as its /Prev, so following the chain
  // comes back to the same section again and again.
  auto self = c.size();
  c.raw(xref_stream(21, "/Root 7 0 R /Prev " + std::to_string(self)));
  c.raw("startxref\n" + std::to_string(self) + "\n%%EOF\n");
  loaded s = load(c.bytes());
  ASSERT_EQ(s.rc, 0) << s.err;  // a /Prev loop ends after the section limit
  EXPECT_EQ(s.root_num, 7);
}

// Only the cross-reference stream dictionary's own keys count; comments
// are white space before their values.
TEST(DocLoad, CrossReferenceStreamOwnKeys) {
  struct xcase {
    const char *dict;
    int rc;
    // The expected root is 0 in the row that fails, since a failed load resets the number.
    long root;
    const char *note;
  } const kCases[] = {
      {"/X << /Root 9 0 R >> /Root 7 0 R", 0, 7, "a /Root of a nested dictionary"},
      {"/Root % the catalog\n 7 0 R", 0, 7, "a comment before the reference"},
      {"/Root 7 0 R /X << /Encrypt 30 0 R >>", 0, 7, "an /Encrypt of a nested dictionary"},
      {"/Root 7 0 R /Encrypt 30 0 R", -1, 0, "the own /Encrypt"},
  };
  // Object 9 and object 30 are never written. Taking the nested /Root would report 9 instead of 7,
  // and taking the nested /Encrypt would turn a good load into a failure.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    auto b = simple(1);
    b.obj(7, "<< /Type /Catalog /Pages 2 0 R >>");
    auto at = b.size();
    b.raw(xref_stream(20, c.dict));
    b.raw("startxref\n" + std::to_string(at) + "\n%%EOF\n");
    loaded r = load(b.bytes());
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_EQ(r.root_num, c.root);
  }
}

TEST(DocLoad, CatalogChoice) {
  struct Case {
    const char *note;
    std::vector<std::pair<long, std::string>> objs;
    long root;  // -1: no trailer /Root
    int want_rc;
    std::vector<long> pages;
  };
  const std::string page = "<< /Type /Page >>";
  // In the rows where the root is object 3 there is no /Pages reference to follow, and the named
  // object itself serves as the top of the page tree. In the last row /Pages is followed first by
  // a name and then by 0, both passed over, before 4 is accepted.
  const Case kCases[] = {
      {"/Root names a missing object: the /Catalog search",
       {{4, "<< /Type /Pages /Kids [5 0 R] >>"}, {5, page}, {6, "<< /Type /Catalog /Pages 4 0 R >>"}}, 9, 0, {5}},
      {"no /Catalog anywhere: object 1",
       {{1, "<< /Type /Pages /Kids [5 0 R] >>"}, {5, page}}, -1, 0, {5}},
      {"a catalog that is itself a /Pages node",
       {{3, "<< /Type /Pages /Kids [5 0 R] >>"}, {5, page}}, 3, 0, {5}},
      {"a catalog that is a single page", {{3, page}}, 3, 0, {3}},
      {"the first /Pages followed by a positive number",
       {{1, "<< /Type /Catalog /Pages /X /Pages 0 0 R /Pages 4 0 R >>"}, {4, "<< /Type /Pages /Kids [5 0 R] >>"},
        {5, page}},
       1, 0, {5}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b;
    for (const auto &o : c.objs) b.obj(o.first, o.second);
    // A root of -1 writes no cross-reference section at all. The first row differs: its trailer
    // does name a root, 9, but no such object exists.
    if (c.root >= 0) b.xref(sxt::with_root(c.root));
    loaded r = load(b.bytes());
    EXPECT_EQ(r.rc, c.want_rc) << r.err;
    EXPECT_EQ(r.pages, c.pages);
  }
}

TEST(DocLoad, FailureMessages) {
  struct Case {
    const char *note;
    std::vector<std::pair<long, std::string>> objs;
    std::string trailer;  // extra trailer entries; "-" for no cross-reference section
    std::string msg;
  };
  const std::string page = "<< /Type /Page >>";
  // The encrypted row has an otherwise complete page tree, so /Encrypt alone makes it fail. The
  // overlong /Pages number is clamped to the largest 64-bit value, 9223372036854775807. That still
  // counts as a positive reference, so the message is about the page tree and not about a missing
  // /Pages.
  const Case kCases[] = {
      {"encrypted", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, page}},
       "/Root 1 0 R /Encrypt 5 0 R", "encrypted PDFs are not supported: %s"},
      {"/Pages to object 0", {{1, "<< /Type /Catalog /Pages 0 0 R >>"}}, "/Root 1 0 R",
       "catalog (obj 1) has no /Pages reference"},
      {"no /Pages", {{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R", "catalog (obj 1) has no /Pages reference"},
      {"catalog without a dictionary", {{1, "42"}}, "-", "catalog (obj 1) has no /Pages reference"},
      {"catalog missing", {{2, "42"}}, "-", "catalog (obj 1) has no /Pages reference"},
      {"inline page dictionaries",
       {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [<< /Type /Page >>] >>"}},
       "/Root 1 0 R",
       "page tree uses inline page dictionaries in /Kids \xE2\x80\x94 pages must be indirect objects"},
      {"broken tree", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [9 0 R] >>"}},
       "/Root 1 0 R", "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree is broken)"},
      {"tree root of another type", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Font >>"}},
       "/Root 1 0 R", "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree is broken)"},
      {"huge /Pages number",
       {{1, "<< /Type /Catalog /Pages 99999999999999999999999 0 R >>"}}, "/Root 1 0 R",
       "could not resolve the page tree (obj 9223372036854775807 is not a /Pages or /Page object, or tree is "
       "broken)"},
      {"no pages", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}}, "/Root 1 0 R",
       "document has no pages"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b;
    for (const auto &o : c.objs) b.obj(o.first, o.second);
    if (c.trailer != "-") {
      sxt::trailer_opts o;
      // The row's text supplies the trailer's /Root too, so each row controls the complete set of
      // entries it tests.
      o.extra = c.trailer;
      b.xref(o);
    }
    loaded r = load(b.bytes());
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, with_path(c.msg, r.path));
  }
}

TEST(DocLoad, FileFailures) {
  loaded empty = load("");
  EXPECT_EQ(empty.rc, -1);
  EXPECT_EQ(empty.err, with_path("empty input file: %s", empty.path));

  // Made without contents, this object only supplies a path at which no file can be opened.
  sxt::temp_file gone;
  loaded missing = load_path(gone.path());
  EXPECT_EQ(missing.rc, -1);
  EXPECT_EQ(missing.err, with_path("cannot open %s", gone.path()));

  // Called directly, because load_path takes a std::string, which cannot carry a null pointer.
  sx::doc d;
  EXPECT_EQ(sx::doc_load(nullptr, d), -1);
  EXPECT_STREQ(sx::error_text(), "NULL path argument");

  loaded text = load("Just some text, no objects.\n");
  EXPECT_EQ(text.rc, -1);
  EXPECT_EQ(text.err, with_path("no PDF objects found \xE2\x80\x94 not a PDF: %s", text.path));

  // Encryption is only reported for a document that has objects.
  sxt::pdf_builder enc;
  enc.raw("trailer\n");
  sxt::trailer_opts o;
  // The trailer asks for encryption, yet the file has no object at all, so the check for objects
  // has to come first to give the message expected below.
  o.encrypt = "5 0 R";
  enc.xref(o);
  loaded e = load(enc.bytes());
  EXPECT_EQ(e.rc, -1);
  EXPECT_EQ(e.err, with_path("no PDF objects found \xE2\x80\x94 not a PDF: %s", e.path));
}

TEST(DocLoad, PageCountThroughThePublicCall) {
  auto b = simple(5);
  b.xref(sxt::with_root(1));
  sxt::temp_file f(b.bytes());
  EXPECT_EQ(saddlix_page_count(f.c_str()), 5);
  EXPECT_STREQ(saddlix_last_error(), "");
  // The preceding successful call left the message empty, so the text read next comes from this
  // call. The result -1 cannot be mistaken for a page count.
  EXPECT_EQ(saddlix_page_count(nullptr), -1);
  EXPECT_STREQ(saddlix_last_error(), "NULL path argument");
}

TEST(DocLoad, HugeNumbersInTheTrailer) {
  auto b = simple(1);
  // The trailer is reached through startxref. An offset this large leads nowhere in the file, so
  // the /Root beside it is not used and the number stays -1.
  b.raw("trailer\n<< /Root 99999999999999999999999 0 R >>\nstartxref\n99999999999999999999999\n%%EOF\n");
  loaded r = load(b.bytes());
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.root_num, -1);  // the startxref offset is beyond the file
  // Here startxref is right, so the trailer is read and its /Root is clamped to INT64_MAX. No
  // object has that number, but root_num keeps reporting it.
  auto c = simple(1);
  auto at = c.size();
  c.raw("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 99999999999999999999999 0 R >>\nstartxref\n" +
        std::to_string(at) + "\n%%EOF\n");
  loaded s = load(c.bytes());
  ASSERT_EQ(s.rc, 0) << s.err;  // the catalog is then found by its /Type
  EXPECT_EQ(s.root_num, INT64_MAX);
}

TEST(DocLoad, ManyTrailersWithoutStartxref) {
  auto b = simple(1);
  b.raw("xref\n");
  // In each of these trailers /Root is followed by a name, so none gives a root. The search has to
  // get past all 100000 of them to reach the one usable reference.
  for (int i = 0; i < 100000; i++) b.raw("trailer << /Root /x /Size 3 >>\n");
  b.raw("trailer << /Root 1 0 R >>\n");
  std::string s = b.bytes();
  // startxref pointing at the table, placed before the trailers so that no
  // trailer stretch ends early.
  auto xref_at = s.find("xref\n");
  std::string head = "startxref\n" + std::to_string(xref_at) + "\n";
  loaded r = load(s + head);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.root_num, 1);
}

TEST(DocLoad, ExhaustedMemoryFailsCleanly) {
  auto b = simple(3);
  b.stream(20, "/Type /XObject", "abc");
  b.xref(sxt::with_root(1));
  sxt::temp_file f(b.bytes());
  // A load without injected failures comes first. Its allocation count sets how many failure
  // points the loop below goes through.
  sx::doc probe;
  sx::alloc_fail_reset();
  ASSERT_EQ(sx::doc_load(f.c_str(), probe), 0);
  std::int64_t total = sx::alloc_count();
  sx::doc_free(probe);
  // Guards the loop: if the allocations were not being counted, it would shrink to a round or two
  // and test next to nothing.
  ASSERT_GT(total, 5);
  for (std::int64_t k = 1; k <= total + 1; k++) {
    SCOPED_TRACE(k);
    sx::doc d;
    sx::clear_error();
    sx::alloc_fail_after(k);
    int rc = sx::doc_load(f.c_str(), d);
    // Switched off before the checks, so that the injected failure is confined to doc_load and
    // does not carry over into later rounds or tests.
    sx::alloc_fail_reset();
    // Either outcome is accepted, because some steps can do without the memory:
    // objindex_consolidate, for one, keeps the same entries when an allocation fails. A refusal
    // must leave a message and an empty doc, a success at least one page.
    if (rc != 0) {
      EXPECT_NE(std::string(sx::error_text()), "");
      EXPECT_EQ(d.data, nullptr);
      EXPECT_EQ(d.objs.items, nullptr);
    } else {
      EXPECT_GE(d.pages.count, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Files made by real producers, counted against qpdf.

bool have(const char *tool) {
  // The shell's command -v takes a bare name as well as a full path such as /usr/bin/python3, and
  // exits with 0 when it can be run.
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Asks qpdf for the page count through a side file next to the PDF. The result is -1 when qpdf
// reports failure, and 0 when its output does not begin with a number.
int qpdf_pages(const std::string &path) {
  std::string out = path + ".npages";
  std::string cmd = "qpdf --show-npages '" + path + "' > '" + out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::string s = sxt::read_file(out);
  std::remove(out.c_str());
  return std::atoi(s.c_str());
}

std::string postscript(int pages) {
  std::string ps = "%!PS\n";
  for (int i = 1; i <= pages; i++)
    ps += "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page " + std::to_string(i) + ") show showpage\n";
  return ps;
}

struct producer_case {
  const char *note;
  // Looked up with have() before the command is run, so a machine without this producer passes
  // over the row.
  const char *tool;
  std::string command;  // %in and %out replaced
};

TEST(DocLoad, PageCountsOfRealProducersMatchQpdf) {
  // qpdf supplies the expected counts, so without it there is nothing to compare with, even if
  // other producers are installed.
  if (!have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  sxt::temp_file ps(postscript(7), ".ps");
  auto base = simple(6);
  base.xref(sxt::with_root(1));
  sxt::temp_file plain(base.bytes());
  const producer_case kCases[] = {
      {"ghostscript ps2pdf", "ps2pdf", "ps2pdf '" + ps.path() + "' '%out'"},
      {"ghostscript pdfwrite 1.7", "gs",
       "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.7 -sOutputFile='%out' '" + ps.path() + "'"},
      {"qpdf object streams", "qpdf",
       "qpdf --object-streams=generate '" + plain.path() + "' '%out'"},
      {"qpdf QDF", "qpdf", "qpdf --qdf '" + plain.path() + "' '%out'"},
      {"qpdf linearized", "qpdf", "qpdf --linearize '" + plain.path() + "' '%out'"},
      {"qpdf split pages", "qpdf", "qpdf --empty --pages '" + plain.path() + "' 2-5 -- '%out'"},
      {"reportlab", "/usr/bin/python3",
       "/usr/bin/python3 -c \"from reportlab.pdfgen import canvas\nc=canvas.Canvas('%out')\n"
       "for i in range(9):\n    c.drawString(72,720,'p%d'%i); c.showPage()\nc.save()\" 2>/dev/null"},
  };
  // Counts the comparisons really made. Rows with a missing tool or a failing command do not add
  // to it, and when it stays 0 the test is reported as skipped instead of passed.
  int ran = 0;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    if (!have(c.tool)) continue;
    sxt::temp_file out;
    std::string cmd = c.command;
    // Only the output path is filled in here, since it is new for each row. The input paths were
    // already joined into the commands when the table was built.
    for (auto at = cmd.find("%out"); at != std::string::npos; at = cmd.find("%out")) cmd.replace(at, 4, out.path());
    if (std::system(cmd.c_str()) != 0) continue;  // e.g. reportlab missing
    int want = qpdf_pages(out.path());
    // Needed before the comparison: both qpdf_pages and saddlix_page_count return -1 on failure,
    // so two failures would otherwise compare as equal.
    ASSERT_GT(want, 0);
    EXPECT_EQ(saddlix_page_count(out.c_str()), want) << saddlix_last_error();
    ran++;
    std::printf("  %s: %d pages\n", c.note, want);
  }
  if (ran == 0) GTEST_SKIP() << "no producer available";
}

}  // namespace
