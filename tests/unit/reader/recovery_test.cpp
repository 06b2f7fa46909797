// Damaged page trees with and without recover: the pages the scan finds,
// in file order, with what they inherit; the tree's own messages when
// recover is off or finds nothing; encryption whose trailer was lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/doc.h"
#include "core/last_error.h"
#include "core/options.h"
#include "pdf_builder.h"
#include "reader/load.h"

namespace {

struct outcome {
  int rc = 0;
  std::string err;
  std::vector<long> pages;
  std::int64_t recovered = 0;
  sx::pageinfo first{};
};

outcome load(const std::string &bytes, bool recover) {
  sxt::temp_file f(bytes);
  sx::booklet_options o;
  o.recover = recover;
  sx::clear_error();
  sx::doc d;
  outcome r;
  r.rc = sx::doc_load(f.path().c_str(), d, o);
  r.err = sx::error_text();
  for (std::int32_t i = 0; i < d.pages.count; i++) r.pages.push_back(static_cast<long>(d.pages.items[i].obj_num));
  if (d.pages.count > 0) r.first = d.pages.items[0];
  r.recovered = d.recovered_pages;
  return r;
}

// Pages 5, 3 and 4 in that file order under node 2, each drawing its own
// content stream; tree and catalog as the case makes them.
std::string damaged(const std::string &catalog, const std::string &tree, bool trailer = true,
                    const std::string &more = "") {
  sxt::pdf_builder b;
  if (!catalog.empty()) b.obj(1, catalog);
  if (!tree.empty()) b.obj(2, tree);
  b.obj(5, "<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [13 0 R] >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Contents 14 0 R >>");
  b.obj(6, "<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>");  // its content was cut away
  b.stream(13, "", "0 0 m 1 1 l S");
  b.stream(14, "", "0 0 m 2 2 l S");
  b.stream(15, "", "0 0 m 3 3 l S");
  if (!more.empty()) b.raw(more);
  if (trailer) b.xref(sxt::with_root(1));
  return b.bytes();
}

TEST(Recover, DamagedTrees) {
  const std::string good_tree = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 500 700] >>";
  struct row {
    std::string bytes;
    std::string message;  // without recover
    std::vector<long> tree_pages;  // the tree's pages when it is sound
    const char *note;
  } rows[] = {
      {damaged("", "", false), "catalog (obj 1) has no /Pages reference", {},
       "cut before the catalog and the tree"},
      {damaged("<< /Type /Catalog /Pages 13 0 R >>", ""),
       "could not resolve the page tree (obj 13 is not a /Pages or /Page object, or tree is broken)", {},
       "a root that is no page tree"},
      {damaged("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 98 0 R] /Count 2 >>"),
       "could not resolve the page tree (obj 2 is not a /Pages or /Page object, or tree is broken)", {},
       "a broken /Kids chain"},
      {damaged("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"),
       "document has no pages", {}, "a root without kids"},
      {damaged("<< /Type /Catalog /Pages 2 0 R >>", good_tree), "", {3, 4, 5},
       "a sound tree: recover changes nothing"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    outcome off = load(r.bytes, false);
    outcome on = load(r.bytes, true);
    if (r.message.empty()) {
      ASSERT_EQ(off.rc, 0) << off.err;
      EXPECT_EQ(off.pages, r.tree_pages);
      EXPECT_EQ(on.pages, r.tree_pages);
      EXPECT_EQ(on.recovered, 0);
      continue;
    }
    EXPECT_EQ(off.rc, -1);
    EXPECT_EQ(off.err, r.message);
    ASSERT_EQ(on.rc, 0) << on.err;
    // File order, not number order; the page whose content is gone is left out.
    EXPECT_EQ(on.pages, (std::vector<long>{5, 3, 4}));
    EXPECT_EQ(on.recovered, 3);
    EXPECT_EQ(on.err, "");
  }
}

TEST(Recover, NothingFoundKeepsTheTreeMessage) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 7 0 R >>");
  b.obj(3, "<< /Type /Page /Contents 99 0 R >>");
  b.obj(7, "<< /Type /Font >>");
  b.xref(sxt::with_root(1));
  outcome on = load(b.bytes(), true);
  EXPECT_EQ(on.rc, -1);
  EXPECT_EQ(on.err, "could not resolve the page tree (obj 7 is not a /Pages or /Page object, or tree is broken)");
}

TEST(Recover, ObjectOneGuessedAsTheCatalog) {
  // Cut before the catalog and without a trailer: nothing names a catalog,
  // so object 1 is the guess, and object 1 is a page. The original
  // functions take it as a tree of one page; recover takes every page.
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Page /Parent 9 0 R /Contents 13 0 R >>");
  b.obj(2, "<< /Type /Page /Parent 9 0 R /Contents 13 0 R >>");
  b.obj(9, "<< /Type /Pages /Kids [1 0 R 2 0 R] /Count 2 >>");
  b.stream(13, "", "0 0 m 1 1 l S");
  outcome off = load(b.bytes(), false);
  ASSERT_EQ(off.rc, 0) << off.err;
  EXPECT_EQ(off.pages, (std::vector<long>{1}));
  outcome on = load(b.bytes(), true);
  ASSERT_EQ(on.rc, 0) << on.err;
  EXPECT_EQ(on.pages, (std::vector<long>{1, 2}));
  EXPECT_EQ(on.recovered, 2);
}

TEST(Recover, PagesInheritThroughTheirParents) {
  // The tree's root is gone; the page's parent and grandparent are not.
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 30 0 R >>");
  b.obj(20, "<< /Type /Pages /Parent 21 0 R /Rotate 90 /Kids [3 0 R] /Count 1 >>");
  b.obj(21, "<< /Type /Pages /Parent 30 0 R /MediaBox [0 0 612 792] /Rotate 180 /Kids [20 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 20 0 R /Contents 13 0 R >>");
  b.stream(13, "", "0 0 m 1 1 l S");
  b.xref(sxt::with_root(1));
  outcome on = load(b.bytes(), true);
  ASSERT_EQ(on.rc, 0) << on.err;
  EXPECT_EQ(on.first.parent_num, 20);
  EXPECT_EQ(on.first.inherited_rotate, 90);
  EXPECT_EQ(on.first.urx, 612);
  EXPECT_EQ(on.first.ury, 792);
}

TEST(Recover, EncryptionWithoutTrailerIsRefused) {
  const std::string refusal = "encrypted PDFs are not supported: ";
  struct row {
    std::string more;
    bool trailer;
    bool refused;
    const char *note;
  } rows[] = {
      {"7 0 obj\n<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>\nendobj\n", false, true,
       "the /Encrypt dictionary is still in the body"},
      {"7 0 obj\n<< /Filter /Adobe.PubSec /V 4 /Recipients [<00>] >>\nendobj\n", false, true,
       "a public-key handler"},
      {"8 0 obj\n<< /Filter /FlateDecode /Length 4 >>\nstream\n\x9c\x41\x13\x7f\nendstream\nendobj\n", false, true,
       "no dictionary, but a Flate stream that is noise"},
      {"8 0 obj\n<< /Filter /FlateDecode /Length 2 >>\nstream\nx\x9c\nendstream\nendobj\n", false, false,
       "a Flate stream with a zlib header"},
      {"7 0 obj\n<< /Filter /Standard /O <00> /U <00> >>\nendobj\n", true, false,
       "an orphaned dictionary in a file whose trailer says nothing"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    std::string bytes = damaged("<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", r.trailer, r.more);
    for (bool recover : {false, true}) {
      outcome o = load(bytes, recover);
      if (r.refused) {
        EXPECT_EQ(o.rc, -1);
        EXPECT_EQ(o.err.rfind(refusal, 0), 0u) << o.err;
      } else {
        EXPECT_EQ(o.rc, 0) << o.err;
      }
    }
  }
}

}  // namespace
