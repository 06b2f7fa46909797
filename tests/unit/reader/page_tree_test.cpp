// The page tree walk: order, failures, rotations and page boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/bounds.h"
#include "core/doc.h"
#include "reader/page_tree.h"
#include "pdf_builder.h"
#include "reader_fixture.h"
#include "writer_fixture.h"

namespace {

// Writes small PDF texts in memory, indexes them into an sx::doc, runs sx::resolve_pages over the
// page tree and compares the return value and the appended d.pages with hand-worked expectations.
// Tests that need only those two go through walk(), which returns them as a walked holding its own
// copy of the pages. Tests that also look up entries, choose a box or arm an allocation failure
// keep the doc themselves. The order is fixed: index first, then size the marks from max_num, then
// resolve. Most behaviour sits in case tables, run with a freshly built document per row.
struct walked {
  // The number of pages found, or a negative code: -1 for a tree that fails, -2 when the root's
  // own /Kids holds an inline dictionary.
  std::int64_t result = 0;
  std::vector<sx::pageinfo> pages;
};

// The pages are copied out whatever the result is, so a caller has to look at result before it
// relies on them. The doc ends with this function, which is why nothing in the returned value may
// point into it.
walked walk(const std::string &bytes, std::int64_t root) {
  sx::doc d;
  sxt::index_bytes(d, bytes);
  // One zeroed byte for each object number from 0 to max_num, hence the + 1: a document whose
  // highest object is 7 gets 8 bytes. A new vector per walk means no mark is left from an earlier
  // one.
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
  walked w;
  w.result = sx::resolve_pages(d, root, marks.data(), 0);
  w.pages.assign(d.pages.items, d.pages.items + d.pages.count);
  return w;
}

// Reduces the pages to their object numbers in walk order, so a test can compare order and
// duplicates with one plain list.
std::vector<long> nums(const walked &w) {
  std::vector<long> v;
  for (const auto &p : w.pages) v.push_back(static_cast<long>(p.obj_num));
  return v;
}

// Carries no /Parent, box or rotation, so whatever such a page reports beyond its number comes
// from the nodes that led to it or from defaults.
const char *kPage = "<< /Type /Page >>";

// Node 4 stands between two pages so that the order tells the kinds of walk apart: depth first
// gives 3, 5, 6, 7, while level by level would give 3, 7, 5, 6.
TEST(PageTree, WalksKidsDepthFirstInOrder) {
  sxt::pdf_builder b("");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>");
  b.obj(3, kPage);
  // This inner node has no /Count, yet its two pages are part of the expected 4: the result comes
  // from the pages reached, not from the key.
  b.obj(4, "<< /Type /Pages /Kids [5 0 R 6 0 R] >>");
  b.obj(5, kPage).obj(6, kPage).obj(7, kPage);
  walked w = walk(b.bytes(), 2);
  EXPECT_EQ(w.result, 4);
  EXPECT_EQ(nums(w), (std::vector<long>{3, 5, 6, 7}));
  std::vector<long> parents;
  for (const auto &p : w.pages) parents.push_back(static_cast<long>(p.parent_num));
  // None of these objects has a /Parent key, so parent_num must be the node whose /Kids listed the
  // page: 2 for pages 3 and 7, 4 for pages 5 and 6.
  EXPECT_EQ(parents, (std::vector<long>{2, 4, 4, 2}));
  for (const auto &p : w.pages) EXPECT_EQ(p.rotate, 0);
}

TEST(PageTree, RootThatIsAPage) {
  sxt::pdf_builder b("");
  b.obj(3, "<< /Type /Page /Rotate 90 /MediaBox [0 0 100 200] >>");
  walked w = walk(b.bytes(), 3);
  EXPECT_EQ(w.result, 1);
  // Stops the test here if the list is empty, because the lines below index pages[0].
  ASSERT_EQ(w.pages.size(), 1u);
  EXPECT_EQ(w.pages[0].parent_num, -1);
  // The page's own /Rotate 90 is kept out of inherited_rotate. With no node above it there is
  // nothing to inherit, so the value is 0 and the parent is -1.
  EXPECT_EQ(w.pages[0].inherited_rotate, 0);
  EXPECT_EQ(w.pages[0].urx, 100);
}

TEST(PageTree, Results) {
  struct Case {
    std::vector<std::pair<long, std::string>> objs;
    std::int64_t root;
    std::int64_t want;
    const char *note;
  };
  // A repeated page is counted each time, but a node reached a second time fails the walk, whether
  // through a cycle or a second parent. A missing kid fails as well, while a /Kids whose reference
  // leads nowhere counts as empty and gives 0. In [3 4 5] the 3 takes 4 as its generation and 5
  // starts the next kid, so pages 3 and 5 give 2; reading 4 as a kid would meet /Type /X and give
  // -1.
  const Case kCases[] = {
      {{{2, "<< /Type /Pages /Kids [<< /Type /Page >>] >>"}}, 2, -2, "inline dictionary in the root's kids"},
      {{{2, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, "<< /Type /Pages /Kids [<< /Type /Page >>] >>"}},
       2, -1, "inline dictionary one level down"},
      {{{2, "<< /Type /Pages /Kids [2 0 R] >>"}}, 2, -1, "a node that lists itself"},
      {{{2, "<< /Type /Pages /Kids [4 0 R 5 0 R] >>"}, {4, "<< /Type /Pages /Kids [6 0 R] >>"},
        {5, "<< /Type /Pages /Kids [6 0 R] >>"}, {6, "<< /Type /Pages /Kids [7 0 R] >>"}, {7, kPage}},
       2, -1, "a node listed by two parents"},
      {{{2, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, "<< /Type /Pages /Kids [2 0 R] >>"}}, 2, -1, "a cycle"},
      {{{2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"}, {3, kPage}}, 2, 2, "a page listed twice"},
      {{{2, "<< /Type /Pages >>"}}, 2, 0, "no /Kids"},
      {{{2, "<< /Type /Pages /Kids [] >>"}}, 2, 0, "empty /Kids"},
      {{{2, "<< /Type /Pages /Kids 5 0 R >>"}, {5, "[3 0 R]"}, {3, kPage}}, 2, 1, "indirect /Kids"},
      {{{2, "<< /Type /Pages /Kids 5 0 R >>"}, {5, "6 0 R"}, {6, "[3 0 R 3 0 R]"}, {3, kPage}}, 2, 2,
       "indirect /Kids through a chain"},
      {{{2, "<< /Type /Pages /Kids 5 0 R >>"}, {5, "[3 0 R]"}}, 2, -1, "indirect /Kids naming a missing kid"},
      {{{2, "<< /Type /Pages /Kids 5 0 R >>"}}, 2, 0, "indirect /Kids naming a missing object"},
      {{{2, "<< /Type /Pages /Kids 5 0 R >>"}, {5, "5 0 R"}}, 2, 0, "indirect /Kids in a cycle"},
      {{{2, "<< /Type /Pages /Kids % pages\n [3 0 R] >>"}, {3, kPage}}, 2, 1, "a comment before the array"},
      {{{2, "<< /Type /Pages /Kids [0 0 R] >>"}}, 2, 0, "no positive number"},
      {{{2, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, "<< /Type /Pages /Kids [] >>"}}, 2, 0,
       "kids that are empty nodes"},
      {{{2, "<< /Type /Pages /Kids [9 0 R] >>"}}, 2, -1, "a missing kid"},
      {{{2, "<< /Type /Pages /Kids [4 0 R] >>"}, {4, "<< /Type /Font >>"}}, 2, -1, "a kid of another type"},
      {{{2, "<< /Type /Catalog >>"}}, 2, -1, "a root of another type"},
      {{{2, "<< /Type /Pages /Kids [3 0 R] >>"}, {3, kPage}}, 8, -1, "a missing root"},
      {{{2, "<< /Type /Pages /Kids [3 4 5] >>"}, {3, kPage}, {4, "<< /Type /X >>"}, {5, kPage}}, 2, 2,
       "the 4 of [3 4 5] is a generation"},
      {{{2, "<< /Type /Pages /Kids [null 5 0 R] >>"}, {5, kPage}}, 2, 1, "other bytes are passed over"},
      // Only the node's own keys count.
      {{{2, "<< /Type /Pages /X << /Kids [3 0 R] >> >>"}, {3, kPage}}, 2, 0, "a /Kids of a nested dictionary"},
      {{{2, "<< /Type /Pages /X << /Kids [9 0 R] >> /Kids [3 0 R] >>"}, {3, kPage}}, 2, 1,
       "the own /Kids after a nested one"},
      {{{2, "<< /Type /Pages /Kids /X /Kids [3 0 R] >>"}, {3, kPage}}, 2, 1, "the first /Kids followed by ["},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b("");
    for (const auto &o : c.objs) b.obj(o.first, o.second);
    EXPECT_EQ(walk(b.bytes(), c.root).result, c.want);
  }
}

// Comments and strings inside the /Kids array are no kids: a reference
// commented out or written in a string is passed over, and a bracket in
// them does not end the array. A comment separates tokens as white space
// does.
TEST(PageTree, KidsPassOverCommentsAndStrings) {
  // node is the whole text of object 2, and want lists the page numbers in the order the array
  // names them.
  struct Case {
    const char *node;
    std::vector<long> want;
    const char *note;
  };
  // The stray numbers are chosen so that a misreading shows. Object 9 does not exist, so taking a
  // 9 from a comment or string as a kid makes the walk fail; 4 and 5 do exist, so a digit wrongly
  // taken from /F4 or /x5 adds a page. In [3 % x\n 4 5 0 R] the 4 is still the generation of 3,
  // which leaves 3 and 5. A comment or string that swallows the closing bracket keeps the kids
  // read before it.
  const Case kCases[] = {
      {"<< /Type /Pages /Kids [3 0 R % /Kids [9 0 R]\n4 0 R] >>", {3, 4}, "a comment holding a /Kids array"},
      {"<< /Type /Pages /Kids [3 0 R % 9 0 R\r4 0 R] >>", {3, 4}, "a comment ended by CR"},
      {"<< /Type /Pages /Kids [3 0 R % ] 9 0 R\n4 0 R] >>", {3, 4}, "a bracket in a comment"},
      {"<< /Type /Pages /Kids [%9 0 R\n3 0 R] >>", {3}, "a comment first in the array"},
      {"<< /Type /Pages /Kids [3 0 % x\n R 4 0 R] >>", {3, 4}, "a comment inside a reference"},
      {"<< /Type /Pages /Kids [3 % x\n 4 5 0 R] >>", {3, 5}, "a comment between number and generation"},
      {"<< /Type /Pages /Kids [3 0 R % 4 0 R] >>", {3}, "a comment that runs to the end of the object"},
      {"<< /Type /Pages % /Kids [9 0 R]\n/Kids [3 0 R] >>", {3}, "a /Kids key in a comment"},
      {"<< /Type /Pages /Kids [(9 0 R) 3 0 R] >>", {3}, "a literal string"},
      {"<< /Type /Pages /Kids [(a \\) 9 0 R (b] 9) 9 0 R) 3 0 R] >>", {3},
       "parentheses, escapes and a bracket in a string"},
      {"<< /Type /Pages /Kids [<39> 3 0 R <3 9> 4 0 R] >>", {3, 4}, "hexadecimal strings"},
      {"<< /Type /Pages /Kids [3 0 R (9 0 R] >>", {3}, "an unterminated string"},
      {"<< /Type /Pages /Kids [/F4 3 0 R /x5/y4 5 0 R] >>", {3, 5}, "digits inside names"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b("");
    b.obj(2, c.node);
    // Pages 3, 4 and 5 exist in every case, listed or not, so an unlisted one that is picked up
    // appears in nums(w) instead of failing as missing.
    for (long k : {3, 4, 5}) b.obj(k, kPage);
    walked w = walk(b.bytes(), 2);
    EXPECT_EQ(w.result, static_cast<std::int64_t>(c.want.size()));
    EXPECT_EQ(nums(w), c.want);
  }
}

// The bytes are set but not indexed, so root 1 cannot be found. The mark array has only element 0,
// so the walk has to give up before it touches a mark for object 1.
TEST(PageTree, EmptyIndex) {
  sx::doc d;
  sxt::set_bytes(d, "x");
  std::uint8_t mark = 0;
  EXPECT_EQ(sx::resolve_pages(d, 1, &mark, 0), -1);
}

TEST(PageTree, Rotation) {
  // The three rotation fields hold complete key text that is pasted into a dictionary, so an empty
  // string leaves the entry out. That allows values such as a bare /Rotate or a nested dictionary.
  struct Case {
    const char *root_rotate;
    const char *node_rotate;
    const char *page_rotate;
    std::int64_t inherited_direct;  // pages listed by the root
    std::int64_t inherited_nested;  // pages listed by the inner node
    // -1 stands for an absent entry. It cannot be mixed up with a real rotation because those are
    // brought into 0 to 359 first, so /Rotate -1 reads as 359.
    std::int64_t own;               // obj_rotate_own of the nested page
  };
  // Values are reduced modulo 360 and made non-negative: 450 gives 90, -90 gives 270, -270 gives
  // 90. An explicit 360 becomes 0 and still overrides the root's 90, whereas an unreadable value
  // lets the 90 through. The overlong number is held at the largest 64-bit integer, whose
  // remainder is 7. By reference, 8 leads to 90, 9 goes through 10 to 180, and 6 leads to -90 and
  // so 270; 7 is a dictionary and 77 is missing, so both count as absent.
  const Case kCases[] = {
      {"/Rotate 90", "/Rotate 180", "", 90, 180, -1},
      {"/Rotate 90", "", "/Rotate 270", 90, 90, 270},
      {"/Rotate 450", "/Rotate 360", "/Rotate 720", 90, 0, 0},
      // Negative rotations are rotations, not absent entries.
      {"/Rotate -90", "", "/Rotate -180", 270, 270, 180},
      {"/Rotate 90", "/Rotate -270", "/Rotate -1", 90, 90, 359},
      // Unreadable values are absent.
      {"/Rotate 90", "/Rotate /X", "/Rotate x", 90, 90, -1},
      {"/Rotate 90", "/Rotate -", "/Rotate", 90, 90, -1},
      // A /Rotate of a nested dictionary is not the node's or the page's.
      {"/Rotate 90", "/X << /Rotate 180 >>", "/Y << /Rotate 180 >>", 90, 90, -1},
      {"/Rotate 99999999999999999999999", "", "", 9223372036854775807 % 360, 9223372036854775807 % 360, -1},
      // Given by reference, through a chain, or after a comment.
      {"/Rotate 8 0 R", "/Rotate 9 0 R", "/Rotate 6 0 R", 90, 180, 270},
      {"/Rotate 7 0 R", "/Rotate % turned\n 180", "/Rotate 77 0 R", 0, 180, -1},
  };
  for (const auto &c : kCases) {
    // These rows have no note, so the three key texts name the failing case.
    SCOPED_TRACE(std::string(c.root_rotate) + " | " + c.node_rotate + " | " + c.page_rotate);
    sxt::pdf_builder b("");
    b.obj(2, std::string("<< /Type /Pages ") + c.root_rotate + " /Kids [3 0 R 4 0 R] >>");
    b.obj(3, kPage);
    b.obj(4, std::string("<< /Type /Pages ") + c.node_rotate + " /Kids [5 0 R] >>");
    b.obj(5, std::string("<< /Type /Page ") + c.page_rotate + " >>");
    b.obj(6, "-90");
    b.obj(7, "<< /Not /Number >>");
    b.obj(8, "90");
    b.obj(9, "10 0 R");
    b.obj(10, "180");
    // The doc is kept here rather than inside walk() because obj_rotate_own needs it, and the
    // entry of object 5, after the walk.
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
    // With two pages assured, items[0] is page 3, listed by the root, and items[1] is page 5,
    // listed by node 4.
    ASSERT_EQ(sx::resolve_pages(d, 2, marks.data(), 0), 2);
    EXPECT_EQ(d.pages.items[0].inherited_rotate, c.inherited_direct);
    EXPECT_EQ(d.pages.items[1].inherited_rotate, c.inherited_nested);
    // Reads page 5's own entry only. In the first case the page inherits 180 but has no /Rotate
    // itself, so this gives -1.
    EXPECT_EQ(sx::obj_rotate_own(d, *sx::doc_find(d, 5)), c.own);
  }
}

// Object 7 is added as a stream member and is not among the objects given to the builder, so its
// dictionary has to be read from where the member's text is held.
TEST(PageTree, RotateOwnOfAnObjectStreamMember) {
  sxt::pdf_builder b("");
  b.obj(1, "1");
  sx::doc d;
  sxt::fixture_doc(d, b, {});
  sxt::fixture_member(d, 7, "<< /Type /Page /Rotate -90 >>");
  // Built after the member is added, so that doc_find can return object 7.
  sx::doc_build_lookup(d);
  const sx::obj_entry *e = sx::doc_find(d, 7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(sx::obj_rotate_own(d, *e), 270);
  // A default entry gives the same -1 as a dictionary without /Rotate, so callers need no separate
  // check for it.
  sx::obj_entry none;  // no dictionary region
  EXPECT_EQ(sx::obj_rotate_own(d, none), -1);
}

// Kids and their boxes held by object-stream members: an indirect /Kids
// array, kid references to members that open with a comment, and a box
// whose number is given by reference.
TEST(PageTree, KidsAndBoxesInObjectStreamMembers) {
  // References cross between the two kinds of storage: node 2 is a plain object whose /Kids is
  // member 8, that array names members 5 and 6, and both of their boxes lead back to plain
  // objects.
  sxt::pdf_builder b("");
  b.obj(2, "<< /Type /Pages /Kids 8 0 R >>");
  // Element three is the reference 10 0 R, not the numbers 10 and 0, so the box reads [0 0 30 20].
  // Page 6 uses the same reference inside its own array and gets [0 0 30 40].
  b.obj(9, "[0 0 10 0 R 20]");
  b.obj(10, "30");
  sx::doc d;
  sxt::fixture_doc(d, b, {});
  // One comment comes before the array and one between its references; both have to be skipped for
  // kids 5 and 6 to be found.
  sxt::fixture_member(d, 8, "% the kids\n[5 0 R % first\n 6 0 R]");
  sxt::fixture_member(d, 5, "<< /Type /Page /MediaBox 9 0 R >>");
  sxt::fixture_member(d, 6, "% a page\n<< /Type /Page /MediaBox [0 0 10 0 R 40] >>");
  sx::doc_build_lookup(d);
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
  ASSERT_EQ(sx::resolve_pages(d, 2, marks.data(), 0), 2);
  ASSERT_EQ(d.pages.count, 2);
  EXPECT_EQ(d.pages.items[0].obj_num, 5);
  EXPECT_DOUBLE_EQ(d.pages.items[0].urx, 30);
  EXPECT_DOUBLE_EQ(d.pages.items[0].ury, 20);
  EXPECT_EQ(d.pages.items[1].obj_num, 6);
  EXPECT_DOUBLE_EQ(d.pages.items[1].urx, 30);
  EXPECT_DOUBLE_EQ(d.pages.items[1].ury, 40);
}

struct BoxCase {
  const char *root;  // extra keys of the root node
  const char *node;  // of the inner node
  const char *page;  // of the page (listed by the inner node)
  // The box expected after defaults, inheritance and clipping, with the lower-left corner first
  // even when the source lists the corners the other way round.
  double llx, lly, urx, ury;
  const char *note;
};

// Each case is the same chain, root 2 to node 4 to page 5, so a box can come from the page, its
// parent or its grandparent.
TEST(PageTree, Boxes) {
  // Crop and media boxes are each looked up from the page upwards, so a crop box from the root
  // still beats the page's own media box. The crop box is then cut to the media box: [300 400 900
  // 1200] within 595.5 by 841.5 gives [300 400 595.5 841.5]. If no area is left, as at [612 0 900
  // 792] against a width of 612, the media box is used, and without a usable box 0 0 595 842. In
  // [0 0 1.2.3 9] the third number ends at the second point, so .3 is the fourth and 9 is unused.
  const BoxCase kCases[] = {
      {"", "", "", 0, 0, 595, 842, "no box anywhere"},
      {"", "", "/MediaBox [0 0 612 792]", 0, 0, 612, 792, "own box"},
      {"", "/MediaBox [0 0 612 792]", "", 0, 0, 612, 792, "box of the parent"},
      {"/MediaBox [0 0 300 400]", "", "", 0, 0, 300, 400, "box of the grandparent"},
      {"/MediaBox [0 0 300 400]", "/MediaBox [0 0 612 792]", "", 0, 0, 612, 792, "the nearest ancestor wins"},
      {"", "/MediaBox [0 0 612 792]", "/MediaBox [0 0 100 100]", 0, 0, 100, 100, "own beats inherited"},
      {"", "", "/CropBox [10 10 300 400] /MediaBox [0 0 612 792]", 10, 10, 300, 400, "crop box inside the media box"},
      // The crop box is clipped to the media box.
      {"", "", "/CropBox [-50 -50 900 1000] /MediaBox [0 0 612 792]", 0, 0, 612, 792, "crop box larger"},
      {"", "", "/CropBox [300 400 900 1200] /MediaBox [0 0 595.5 841.5]", 300, 400, 595.5, 841.5,
       "crop box partly outside"},
      {"", "", "/CropBox [-100 100 200 300] /MediaBox [0 0 612 792]", 0, 100, 200, 300, "crop box past one edge"},
      {"", "", "/CropBox [700 0 900 100] /MediaBox [0 0 612 792]", 0, 0, 612, 792, "crop box beside the media box"},
      {"", "", "/CropBox [612 0 900 792] /MediaBox [0 0 612 792]", 0, 0, 612, 792,
       "crop box touching the media box along an edge"},
      {"/CropBox [100 100 5000 5000]", "", "/MediaBox [0 0 612 792]", 100, 100, 612, 792,
       "an inherited crop box is clipped to the own media box"},
      {"/MediaBox [50 50 400 400]", "", "/CropBox [0 0 300 300]", 50, 50, 300, 300,
       "an own crop box is clipped to the inherited media box"},
      {"", "", "/CropBox [-10 -10 300 400]", -10, -10, 300, 400, "a crop box without any media box stays"},
      {"/CropBox [10 20 30 40]", "", "/MediaBox [0 0 612 792]", 10, 20, 30, 40,
       "an inherited crop box beats an own media box"},
      {"", "/CropBox [0 0 0 0]", "/MediaBox [0 0 612 792]", 0, 0, 612, 792, "an unusable crop box"},
      {"", "", "/MediaBox [0 0 99.5 80]", 0, 0, 99.5, 80, "decimals"},
      {"", "", "/MediaBox [+1 .5 5. 80]", 1, 0.5, 5, 80, "signs and points"},
      {"", "", "/MediaBox [-306 -396 306 396]", -306, -396, 306, 396, "negative corners"},
      {"", "", "/MediaBox [612 792 0 0]", 0, 0, 612, 792, "corners in the other order"},
      {"", "", "/MediaBox [0 0 612 -5] /X 9", 0, -5, 612, 0, "a negative number is read"},
      {"", "", "/MediaBox [0 0 0 792]", 0, 0, 595, 842, "zero width"},
      {"", "", "/MediaBox [10 0 10 792]", 0, 0, 595, 842, "zero width away from the origin"},
      {"", "", "/MediaBox [0 0 612]", 0, 0, 595, 842, "three numbers"},
      {"", "", "/MediaBox 9 0 R", 0, 0, 595, 842, "indirect box naming a missing object"},
      {"", "", "/MediaBox 7 0 R", 0, 0, 300, 500, "indirect box"},
      {"", "", "/CropBox 8 0 R /MediaBox 7 0 R", 10, 20, 200, 400, "indirect crop box (through a chain)"},
      {"/MediaBox 7 0 R", "", "", 0, 0, 300, 500, "inherited indirect box"},
      {"", "", "/MediaBox [0 0 10 0 R 792]", 0, 0, 612, 792, "a number by reference"},
      {"", "", "/MediaBox [0 0 10 0 R 11 0 R]", 0, 0, 612, 792.5, "numbers by reference, one through a chain"},
      {"", "", "/MediaBox 13 0 R", 0, 0, 612, 792.5, "an indirect box of indirect numbers"},
      {"", "", "/CropBox [0 0 10 % x\n 0 R 700] /MediaBox [0 0 612 792]", 0, 0, 612, 700,
       "a reference with a comment inside"},
      {"", "", "/MediaBox [0 0 9 0 R 792]", 0, 0, 595, 842, "a number naming a missing object is no number"},
      {"", "", "/MediaBox [0 0 7 0 R 300 400]", 0, 0, 300, 400, "an element naming an array is passed over"},
      {"", "", "/MediaBox % a comment\n [0 0 50 60]", 0, 0, 50, 60, "a comment before the array"},
      {"", "", "/MediaBox [0 0 1.2.3 9]", 0, 0, 1.2, 0.3, "a second point ends the number"},
      {"", "", "/MediaBox [0 x 0 100 100]", 0, 0, 100, 100, "unreadable elements are passed over"},
      {"", "", "/MediaBox [1 2] /MediaBox [0 0 50 60]", 0, 0, 50, 60, "the next own occurrence"},
      {"", "/MediaBox [0 0 612 792]", "/X << /MediaBox [0 0 10 10] >>", 0, 0, 612, 792,
       "a box of a nested dictionary is not the page's"},
      {"", "", "/X << /CropBox [0 0 10 10] >> /MediaBox [0 0 20 20]", 0, 0, 20, 20,
       "nor is a nested crop box"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b("");
    b.obj(2, std::string("<< /Type /Pages ") + c.root + " /Kids [4 0 R] >>");
    b.obj(4, std::string("<< /Type /Pages ") + c.node + " /Kids [5 0 R] >>");
    b.obj(5, std::string("<< /Type /Page ") + c.page + " >>");
    // Shared targets for the rows that use references: 7 is an array, 8 reaches one through 6, 10
    // is a number, and 11 reaches one through 12. Object 9 is left out on purpose, as the missing
    // target, so adding it would change several rows.
    b.obj(7, "[0 0 300 500]");
    b.obj(8, "6 0 R");
    b.obj(6, "[10 20 200 400]");
    b.obj(10, "612");
    b.obj(11, "12 0 R");
    b.obj(12, "792.5");
    // Needs two kinds of lookup in turn, first the array and then its elements: 10 gives 612 and
    // 11 goes through 12 to 792.5.
    b.obj(13, "[0 0 10 0 R 11 0 R]");
    walked w = walk(b.bytes(), 2);
    ASSERT_EQ(w.result, 1);
    const sx::pageinfo &p = w.pages[0];
    // Compares within a few units in the last place, since values read from text such as 1.2 or .3
    // need not match the compiler's literal bit for bit.
    EXPECT_DOUBLE_EQ(p.llx, c.llx);
    EXPECT_DOUBLE_EQ(p.lly, c.lly);
    EXPECT_DOUBLE_EQ(p.urx, c.urx);
    EXPECT_DOUBLE_EQ(p.ury, c.ury);
  }
}

struct ChosenCase {
  // Copied to d.box before the walk; it decides which of the page's boxes lands in llx to ury.
  sx::page_box box;
  const char *root, *node, *page;  // extra keys, as in BoxCase
  // The corners expected in llx, lly, urx, ury; the next array holds those expected in the bleed_
  // fields, in the same order.
  double placed[4];
  // Differs from placed only in trim rows. For the other choices the page is expected to have
  // nothing beyond the box it is placed by.
  double bleed[4];
  const char *note;
};

// The box the document is loaded for, and what the page has beyond it.
TEST(PageTree, ChosenBoxes) {
  using sx::page_box;
  // For rows where the page itself gives just a media box and the box under test comes from a node
  // above.
  const char *kMedia = "/MediaBox [0 0 600 800]";
  // A chosen box that is absent, unusable or off the media falls back to the crop box, and that to
  // the media box. Trim [-20 30 580 900] is cut to [0 30 580 800], and its bleed [-40 0 650 950]
  // to the full [0 0 600 800]. A bleed box smaller than the trim is widened to it, so [30 40 570
  // 760] around trim [20 30 580 770] becomes the trim itself. In trim rows without a bleed box the
  // crop box takes that role.
  const ChosenCase kCases[] = {
      {page_box::crop, "", "", "/MediaBox [0 0 600 800] /CropBox [10 10 590 790] /TrimBox [20 20 580 780]",
       {10, 10, 590, 790}, {10, 10, 590, 790}, "crop: the trim box is not read"},
      {page_box::media, "", "", "/MediaBox [0 0 600 800] /CropBox [10 10 590 790]", {0, 0, 600, 800},
       {0, 0, 600, 800}, "media"},
      {page_box::media, "", "", "/CropBox [10 10 590 790]", {10, 10, 590, 790}, {10, 10, 590, 790},
       "media, none given: the crop box, as the page shows"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770] /BleedBox [11 21 589 779]",
       {20, 30, 580, 770}, {11, 21, 589, 779}, "trim and bleed given"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770]", {20, 30, 580, 770},
       {0, 0, 600, 800}, "no bleed box: the crop box, here the media box, is what the page has"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /CropBox [5 5 595 795] /TrimBox [20 30 580 770]",
       {20, 30, 580, 770}, {5, 5, 595, 795}, "no bleed box: the crop box"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /CropBox [10 10 590 790]", {10, 10, 590, 790},
       {10, 10, 590, 790}, "no trim box: the crop box"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [-20 30 580 900] /BleedBox [-40 0 650 950]",
       {0, 30, 580, 800}, {0, 0, 600, 800}, "trim and bleed boxes clipped to the media box"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [700 0 900 100]", {0, 0, 600, 800},
       {0, 0, 600, 800}, "a trim box off the media: the crop box"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770] /BleedBox [30 40 570 760]",
       {20, 30, 580, 770}, {20, 30, 580, 770}, "a bleed box inside the trim holds the trim"},
      {page_box::trim, "/TrimBox [20 30 580 770]", "/BleedBox [11 21 589 779]", kMedia, {20, 30, 580, 770},
       {11, 21, 589, 779}, "inherited from the grandparent and the parent"},
      {page_box::trim, "/TrimBox [1 1 9 9]", "/TrimBox [20 30 580 770]", kMedia, {20, 30, 580, 770},
       {0, 0, 600, 800}, "the nearest ancestor wins"},
      {page_box::trim, "", "/TrimBox [1 1 9 9]", "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770]",
       {20, 30, 580, 770}, {0, 0, 600, 800}, "own beats inherited"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox 7 0 R", {0, 0, 300, 500}, {0, 0, 600, 800},
       "by reference"},
      {page_box::trim, "/TrimBox 8 0 R", "", kMedia, {10, 20, 200, 400}, {0, 0, 600, 800},
       "inherited by reference, through a chain"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox [0 0 10 0 R 700]", {0, 0, 600, 700},
       {0, 0, 600, 800}, "a number by reference"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /TrimBox 9 0 R", {0, 0, 600, 800}, {0, 0, 600, 800},
       "naming a missing object: the crop box"},
      {page_box::trim, "", "", "/MediaBox [0 0 600 800] /X << /TrimBox [1 1 9 9] >>", {0, 0, 600, 800},
       {0, 0, 600, 800}, "a trim box of a nested dictionary is not the page's"},
      {page_box::bleed, "", "", "/MediaBox [0 0 600 800] /TrimBox [20 30 580 770] /BleedBox [11 21 589 779]",
       {11, 21, 589, 779}, {11, 21, 589, 779}, "bleed"},
      {page_box::bleed, "", "", "/MediaBox [0 0 600 800] /CropBox [5 5 595 795]", {5, 5, 595, 795},
       {5, 5, 595, 795}, "bleed missing: the crop box"},
      {page_box::art, "", "/ArtBox [50 60 500 700]", kMedia, {50, 60, 500, 700}, {50, 60, 500, 700},
       "art, inherited"},
      {page_box::art, "", "", "/MediaBox [0 0 600 800] /ArtBox [0 0 0 0]", {0, 0, 600, 800}, {0, 0, 600, 800},
       "an unusable art box: the crop box"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b("");
    b.obj(2, std::string("<< /Type /Pages ") + c.root + " /Kids [4 0 R] >>");
    // The /Parent keys matter in this test: page_outside_tree starts from the page and has only
    // them to climb by, while the walk comes down through /Kids.
    b.obj(4, std::string("<< /Type /Pages /Parent 2 0 R ") + c.node + " /Kids [5 0 R] >>");
    b.obj(5, std::string("<< /Type /Page /Parent 4 0 R ") + c.page + " >>");
    b.obj(7, "[0 0 300 500]");
    b.obj(8, "6 0 R");
    b.obj(6, "[10 20 200 400]");
    b.obj(10, "600");
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    // Has to be set before resolve_pages, which works out the boxes as it appends each page.
    d.box = c.box;
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
    ASSERT_EQ(sx::resolve_pages(d, 2, marks.data(), 0), 1);
    // A page found without the walk inherits the same through its /Parent.
    const sx::obj_entry *page = sx::doc_find(d, 5);
    ASSERT_NE(page, nullptr);
    const sx::pageinfo found = sx::page_outside_tree(d, *page);
    // Both routes must give identical boxes, so the walked page and the one found on its own are
    // held to the same expectations.
    for (const sx::pageinfo &p : {d.pages.items[0], found}) {
      const double got[4] = {p.llx, p.lly, p.urx, p.ury};
      const double bleed[4] = {p.bleed_llx, p.bleed_lly, p.bleed_urx, p.bleed_ury};
      for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(got[i], c.placed[i]) << "box corner " << i;
        EXPECT_DOUBLE_EQ(bleed[i], c.bleed[i]) << "bleed box corner " << i;
      }
    }
  }
}

// 400 nines are near 1e400, beyond the largest double of about 1.8e308. The box must then be
// dropped for the default width of 595 rather than yield an infinite edge.
TEST(PageTree, OverlongBoxNumbersAreNoBox) {
  sxt::pdf_builder b("");
  b.obj(2, "<< /Type /Pages /Kids [5 0 R] >>");
  b.obj(5, "<< /Type /Page /MediaBox [0 0 " + std::string(400, '9') + " 10] >>");
  walked w = walk(b.bytes(), 2);
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.pages[0].urx, 595);
}

// levels counts the /Pages nodes alone, so the text holds levels + 1 objects and the root is
// object 1. For levels = 2, node 1 lists 2, node 2 lists 3, and object 3 is the page.
std::string chain(int levels) {
  // Node k lists node k + 1; the last node lists the page.
  std::string s;
  for (int k = 1; k <= levels; k++) {
    s += std::to_string(k) + " 0 obj\n<< /Type /Pages /Kids [";
    s += std::to_string(k < levels ? k + 1 : levels + 1) + " 0 R] >>\nendobj\n";
  }
  s += std::to_string(levels + 1) + " 0 obj\n<< /Type /Page >>\nendobj\n";
  return s;
}

// Pins the limit from both sides: kMaxPageTreeDepth nodes above the page are accepted and one more
// fails. The page itself is not counted as a level.
TEST(PageTree, DepthIsBounded) {
  EXPECT_EQ(walk(chain(sx::kMaxPageTreeDepth), 1).result, 1);
  EXPECT_EQ(walk(chain(sx::kMaxPageTreeDepth + 1), 1).result, -1);
}

// The failure has to come back as a plain -1, so the walk must stop at its depth limit instead of
// following the chain down to object 1000001.
TEST(PageTree, AMillionLevelsFailWithoutExhaustingTheStack) {
  EXPECT_EQ(walk(chain(1000000), 1).result, -1);
}

TEST(PageTree, KidsBeyondTheListCeilingAreDropped) {
  // "3x" repeated: every two bytes name page 3, but the list holds only a
  // quarter of the node's size plus the slack.
  int reps = 20000;
  // Page 3 is named 20000 times in 40000 bytes. Since a repeated page is counted each time, the
  // result shows directly how many kids were kept.
  std::string kids;
  for (int i = 0; i < reps; i++) kids += "3x";
  sxt::pdf_builder b("");
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] >>");
  b.obj(3, kPage);
  sx::doc d;
  sxt::index_bytes(d, b.bytes());
  const sx::obj_entry *node = sx::doc_find(d, 2);
  // Worked out from the indexed entry, so it follows the node's real size: a little over 40000
  // bytes divided by 4 is about 10000, plus the slack.
  std::int64_t ceiling = (node->endobj_pos - node->hdr_pos) / 4 + sx::kKidsSlack;
  // Guards the test's own premise. If kKidsSlack grew so far that all 20000 kids fitted, the list
  // would not overflow and the check below would mean nothing.
  ASSERT_LT(ceiling, reps);
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
  // Kids past the ceiling are left out without failing the walk, so the result is the ceiling
  // itself and not -1.
  EXPECT_EQ(sx::resolve_pages(d, 2, marks.data(), 0), ceiling);
}

// Moves the point of failure along with k, so different allocations of the walk are hit. Each
// round has its own doc, because pages appended in one round would spoil the count of the next.
TEST(PageTree, SurvivesExhaustedMemory) {
  sxt::pdf_builder b("");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] >>");
  b.obj(3, kPage);
  b.obj(4, "<< /Type /Pages /Kids [5 0 R] >>");
  b.obj(5, kPage);
  for (std::int64_t k = 1; k <= 6; k++) {
    SCOPED_TRACE(k);
    sx::doc d;
    sxt::index_bytes(d, b.bytes());
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(d.max_num) + 1);
    // Armed only after the index and the marks exist, so the failure falls on the walk rather than
    // on the setup.
    sx::alloc_fail_after(k);
    std::int64_t r = sx::resolve_pages(d, 2, marks.data(), 0);
    // Disarmed before any check runs, so a leftover failure cannot reach the next round or another
    // test.
    sx::alloc_fail_reset();
    // A failed allocation may end the walk with -1 or leave a shorter list, and a round in which
    // nothing fails gives the full 2.
    EXPECT_TRUE(r == -1 || (r >= 0 && r <= 2)) << r;
    // Binding only for r >= 0: a result of 1, say, needs exactly one page in the list. For a
    // negative r both sides are the same count.
    EXPECT_EQ(r < 0 ? d.pages.count : r, d.pages.count) << "the result counts what was appended";
  }
}

}  // namespace
