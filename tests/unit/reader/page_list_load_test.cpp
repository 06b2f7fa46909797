// The page list read through the cross-reference data: the same list, the
// same objects and the same answers as the whole load wherever it gives a
// result, and the whole load taking over at every doubt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "pdf_builder.h"
#include "reader/load.h"
#include "reader/object_streams.h"
#include "reader/page_tree.h"
#include "writer/packed_output.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using namespace std::string_literals;

// The options of the calls that read the page list (the command's and
// Python's: threads on, encrypted files opened).
sx::booklet_options call_options(int threads, sx::page_box box = sx::page_box::crop) {
  sx::booklet_options o;
  o.decrypt = true;
  o.reasons = true;
  o.threads = threads;
  o.box = box;
  return o;
}

struct outcome {
  int rc = -1;
  std::string err;
  bool fast = false;
};

outcome load_list(const std::string &path, sx::doc &d, const sx::booklet_options &o) {
  outcome r;
  sx::clear_error();
  r.rc = sx::doc_load_page_list(path.c_str(), d, o, &r.fast);
  r.err = sx::error_text();
  return r;
}

outcome load_whole(const std::string &path, sx::doc &d, const sx::booklet_options &o) {
  outcome r;
  sx::clear_error();
  r.rc = sx::doc_load(path.c_str(), d, o);
  r.err = sx::error_text();
  return r;
}

// Field by field: what was read of every object, and the pages.
void expect_same_entry(const sx::obj_entry &a, const sx::obj_entry &b) {
  EXPECT_EQ(a.num, b.num);
  EXPECT_EQ(a.hdr_pos, b.hdr_pos);
  EXPECT_EQ(a.dict_pos, b.dict_pos);
  EXPECT_EQ(a.stream_pos, b.stream_pos);
  EXPECT_EQ(a.data_start, b.data_start);
  EXPECT_EQ(a.data_end, b.data_end);
  EXPECT_EQ(a.endobj_pos, b.endobj_pos);
  EXPECT_EQ(a.has_stream, b.has_stream);
  EXPECT_EQ(a.in_objstm, b.in_objstm);
  EXPECT_EQ(a.container_pos, b.container_pos);
  ASSERT_EQ(a.text_len, b.text_len);
  if (a.text_len > 0) {
    EXPECT_EQ(std::memcmp(a.text, b.text, static_cast<std::size_t>(a.text_len)), 0);
  }
}

void expect_same_doc(const sx::doc &list, const sx::doc &whole) {
  EXPECT_EQ(list.catalog_num, whole.catalog_num);
  EXPECT_EQ(list.recovered_pages, whole.recovered_pages);
  EXPECT_EQ(sx::source_has_object_streams(list), sx::source_has_object_streams(whole));
  ASSERT_EQ(list.pages.count, whole.pages.count);
  for (std::int32_t i = 0; i < list.pages.count; i++) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const sx::pageinfo &a = list.pages.items[i], &b = whole.pages.items[i];
    EXPECT_EQ(a.obj_num, b.obj_num);
    EXPECT_EQ(a.parent_num, b.parent_num);
    EXPECT_EQ(a.inherited_rotate, b.inherited_rotate);
    EXPECT_EQ(a.rotate, b.rotate);
    const double fa[] = {a.llx, a.lly, a.urx, a.ury, a.bleed_llx, a.bleed_lly, a.bleed_urx, a.bleed_ury};
    const double fb[] = {b.llx, b.lly, b.urx, b.ury, b.bleed_llx, b.bleed_lly, b.bleed_urx, b.bleed_ury};
    for (int k = 0; k < 8; k++) EXPECT_EQ(fa[k], fb[k]) << "field " << k;
    const sx::obj_entry *pa = sx::doc_find(list, a.obj_num), *pb = sx::doc_find(whole, b.obj_num);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(sx::obj_rotate_own(list, *pa), sx::obj_rotate_own(whole, *pb));
  }
  for (std::int32_t i = 0; i < list.objs.count; i++) {
    const sx::obj_entry &e = list.objs.items[i];
    SCOPED_TRACE("object " + std::to_string(e.num));
    const sx::obj_entry *w = sx::doc_find(whole, e.num);
    ASSERT_NE(w, nullptr);
    expect_same_entry(e, *w);
  }
}

// The page-list load of path against the whole load, under o. Returns
// whether the page-list loader gave the result.
bool compare(const std::string &path, const sx::booklet_options &o) {
  sx::doc list, whole;
  const outcome a = load_list(path, list, o);
  const outcome b = load_whole(path, whole, o);
  EXPECT_EQ(a.rc, b.rc);
  EXPECT_EQ(a.err, b.err);
  if (a.rc == 0 && b.rc == 0) expect_same_doc(list, whole);
  if (!a.fast && a.rc == 0) {
    // Declined: the whole load's own document.
    EXPECT_EQ(list.objs.count, whole.objs.count);
  }
  return a.fast;
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> out;
  const std::string dir = SADDLIX_SOURCE_DIR "/tests/corpus";
  if (DIR *dd = opendir(dir.c_str())) {
    while (dirent *e = readdir(dd)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pdf") == 0) out.push_back(dir + "/" + n);
    }
    closedir(dd);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Object streams decoded side by side however little they hold, so that
// the threads run on the small files of the tests too.
struct decode_ahead_always {
  decode_ahead_always() { sx::objstm_set_decode_ahead(0); }
  ~decode_ahead_always() { sx::objstm_set_decode_ahead(sx::kDecodeAheadDefault); }
};

TEST(PageListLoad, CorpusGivesTheWholeLoadsPagesAndObjects) {
  decode_ahead_always ahead;
  const auto files = corpus_files();
  ASSERT_GT(files.size(), 20u);
  std::vector<std::string> fast;
  for (const auto &f : files) {
    SCOPED_TRACE(f);
    bool any = false;
    for (sx::page_box box : {sx::page_box::crop, sx::page_box::media, sx::page_box::trim})
      for (int threads : {1, 4}) any = compare(f, call_options(threads, box)) || any;
    if (any) fast.push_back(f.substr(f.rfind('/') + 1));
  }
  std::string said;
  for (const auto &n : fast) said += " " + n;
  std::printf("  read through the cross-reference data:%s\n", said.c_str());
}

// A file written object by object, with the cross-reference data written
// by hand: each section lists what the test says, where the test says it,
// so that a fixture can list what a writer would, or lie.
struct hand_file {
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<long, std::int64_t> at;  // newest offset of each object written

  std::int64_t obj(long num, const std::string &body) {
    const auto pos = static_cast<std::int64_t>(out.size());
    at[num] = pos;
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    return pos;
  }

  // An unfiltered object stream of the given members (number, text).
  std::int64_t objstm(long num, const std::vector<std::pair<long, std::string>> &members) {
    std::string head, body;
    for (const auto &m : members) {
      head += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
      body += m.second + "\n";
    }
    return obj(num, "<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                        std::to_string(head.size()) + " /Length " + std::to_string(head.size() + body.size()) +
                        " >>\nstream\n" + head + body + "\nendstream");
  }

  // One entry of a cross-reference stream: type 0, 1 (offset) or 2 (object
  // stream, index).
  struct row {
    long num;
    int type;
    std::int64_t a, b;
  };

  // A cross-reference stream (object num) of the rows, with /Prev when
  // prev is 0 or more, and extra keys; then "startxref" and "%%EOF".
  std::int64_t xref_stream(long num, std::vector<row> rows, const std::string &extra = "", std::int64_t prev = -1) {
    const auto pos = static_cast<std::int64_t>(out.size());
    rows.push_back(row{num, 1, pos, 0});
    std::sort(rows.begin(), rows.end(), [](const row &a, const row &b) { return a.num < b.num; });
    std::string data, index;
    long size = 0;
    for (std::size_t i = 0; i < rows.size();) {
      std::size_t j = i + 1;
      while (j < rows.size() && rows[j].num == rows[j - 1].num + 1) j++;
      index += std::to_string(rows[i].num) + " " + std::to_string(j - i) + " ";
      for (std::size_t k = i; k < j; k++) {
        const row &r = rows[k];
        data += static_cast<char>(r.type);
        for (int sh = 24; sh >= 0; sh -= 8) data += static_cast<char>((r.a >> sh) & 0xFF);
        data += static_cast<char>((r.b >> 8) & 0xFF);
        data += static_cast<char>(r.b & 0xFF);
        if (r.num + 1 > size) size = r.num + 1;
      }
      i = j;
    }
    std::string dict = "<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Size " + std::to_string(size) +
                       " /Root 1 0 R /Length " + std::to_string(data.size());
    if (prev >= 0) dict += " /Prev " + std::to_string(prev);
    dict += extra + " >>";
    out += std::to_string(num) + " 0 obj\n" + dict + "\nstream\n" + data + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(pos) + "\n%%EOF\n";
    return pos;
  }
};

const char *kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// Catalog 1 and three pages in object stream 10, the tree 2 there too;
// the cross-reference stream 11 lists them as a writer would.
hand_file objstm_doc(const std::string &page4 = kPage) {
  hand_file f;
  f.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.objstm(10, {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                {3, kPage},
                {4, page4},
                {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Rotate 90 >>"}});
  return f;
}

std::vector<hand_file::row> objstm_rows(const hand_file &f) {
  return {{0, 0, 0, 65535},     {1, 1, f.at.at(1), 0}, {2, 2, 10, 0},
          {3, 2, 10, 1},        {4, 2, 10, 2},         {5, 2, 10, 3},
          {10, 1, f.at.at(10), 0}};
}

// The classic file of the load tests: catalog 1, tree 2, pages 3 to 5.
sxt::pdf_builder classic_doc() {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int i = 3; i <= 5; i++) b.obj(i, kPage);
  return b;
}

struct fixture_case {
  const char *name;
  std::string bytes;
  bool fast;  // read through the cross-reference data, or the whole load's
};

std::vector<fixture_case> fixture_cases() {
  std::vector<fixture_case> v;
  {
    hand_file f = objstm_doc();
    f.xref_stream(11, objstm_rows(f));
    v.push_back({"object stream and cross-reference stream", f.out, true});
  }
  {
    // The boxes and the rotation of page 4 given by reference: the walk
    // asks for 20 and 21 and runs again once they are read.
    hand_file f = objstm_doc("<< /Type /Page /Parent 2 0 R /MediaBox 20 0 R /Rotate 21 0 R >>");
    f.obj(20, "[0 0 300 300]");
    f.obj(21, "180");
    auto rows = objstm_rows(f);
    rows.push_back({20, 1, f.at.at(20), 0});
    rows.push_back({21, 1, f.at.at(21), 0});
    f.xref_stream(11, rows);
    v.push_back({"box and rotation by reference", f.out, true});
  }
  {
    // An update that writes page 4 anew, directly, over the object stream.
    hand_file f = objstm_doc();
    const std::int64_t first = f.xref_stream(11, objstm_rows(f));
    f.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    f.xref_stream(12, {{4, 1, f.at.at(4), 0}}, "", first);
    v.push_back({"update of a page", f.out, true});
  }
  {
    auto b = classic_doc();
    b.xref(sxt::with_root(1));
    b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 150] >>");
    b.xref(sxt::with_root(1));
    v.push_back({"classic update of a page", b.bytes(), true});
  }
  {
    hand_file f;
    f.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.obj(2, "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 500 700] >>");
    f.obj(6, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>");
    f.obj(7, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /CropBox [10 10 300 300] >>");
    for (long n : {3L, 4L, 5L}) f.obj(n, "<< /Type /Page /Parent " + std::to_string(n == 5 ? 7 : 6) + " 0 R >>");
    std::vector<hand_file::row> rows;
    for (const auto &kv : f.at) rows.push_back({kv.first, 1, kv.second, 0});
    f.xref_stream(11, rows);
    v.push_back({"tree of two levels, inherited keys", f.out, true});
  }
  // Declined: the whole load answers.
  {
    auto b = classic_doc();
    sxt::trailer_opts o = sxt::with_root(1);
    o.wrong_offsets = true;
    b.xref(o);
    v.push_back({"stale offsets", b.bytes(), false});
  }
  {
    auto b = classic_doc();
    sxt::trailer_opts o = sxt::with_root(1);
    o.extra = "/XRefStm 9";
    b.xref(o);
    v.push_back({"hybrid file", b.bytes(), false});
  }
  {
    auto b = classic_doc();
    sxt::trailer_opts o = sxt::with_root(1);
    o.encrypt = "9 0 R";
    b.xref(o);
    v.push_back({"encrypted", b.bytes(), false});
  }
  {
    // Page 5 written anew after the end: the scan finds it, the chain
    // names the old one.
    auto b = classic_doc();
    b.xref(sxt::with_root(1));
    b.raw("5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] >>\nendobj\n");
    v.push_back({"object written after the end", b.bytes(), false});
  }
  {
    // Page 6 in the file and in the tree, not in the chain.
    hand_file f = objstm_doc();
    f.obj(6, kPage);
    f.out.replace(f.out.find("5 0 R]"), 6, "5 0 R 6 0 R]");
    f.xref_stream(11, objstm_rows(f));
    v.push_back({"object the chain does not list", f.out, false});
  }
  {
    hand_file f = objstm_doc();
    auto rows = objstm_rows(f);
    rows[4].type = 0;  // page 4 listed as free, yet in the file
    f.xref_stream(11, rows);
    v.push_back({"object listed as free", f.out, false});
  }
  {
    auto b = classic_doc();
    b.xref(sxt::with_root(1));
    std::string cut = b.bytes().substr(0, b.bytes().size() - 30);
    v.push_back({"file cut short", cut, false});
  }
  {
    // Page 4 stands twice in its object stream: the later pair wins.
    hand_file f;
    f.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.objstm(10, {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
                  {3, kPage},
                  {4, kPage},
                  {5, kPage},
                  {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>"}});
    f.xref_stream(11, objstm_rows(f));
    v.push_back({"member again at a later pair", f.out, false});
  }
  {
    // The newest section names page 4's first definition; an older one
    // names a later one, which the whole load takes.
    hand_file f = objstm_doc();
    f.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 30] >>");
    const std::int64_t older = f.xref_stream(11, {{4, 1, f.at.at(4), 0}});
    auto rows = objstm_rows(f);
    rows.erase(rows.begin() + 6);  // object stream 10 stays as listed below
    rows.push_back({10, 1, f.at.at(10), 0});
    f.xref_stream(12, rows, "", older);
    v.push_back({"older section written later", f.out, false});
  }
  {
    hand_file f = objstm_doc();
    f.obj(30, "<< /Filter /Standard /V 1 /R 2 /O (owner) /U (user) /P -4 >>");
    auto rows = objstm_rows(f);
    rows.push_back({30, 1, f.at.at(30), 0});
    f.xref_stream(11, rows);
    v.push_back({"encryption dictionary in the body", f.out, false});
  }
  {
    hand_file f = objstm_doc("<< /Type /Font /Subtype /Type1 >>");
    f.xref_stream(11, objstm_rows(f));
    v.push_back({"kid that is no page", f.out, false});
  }
  {
    hand_file f = objstm_doc();
    const auto pos = static_cast<std::int64_t>(f.out.size());
    f.xref_stream(11, objstm_rows(f), "", pos);
    v.push_back({"section that is its own /Prev", f.out, false});
  }
  return v;
}

TEST(PageListLoad, FixturesReadThroughTheChainOrByTheWholeLoad) {
  decode_ahead_always ahead;
  for (const auto &c : fixture_cases()) {
    SCOPED_TRACE(c.name);
    sxt::temp_file f(c.bytes);
    for (int threads : {1, 4}) {
      const auto o = call_options(threads);
      EXPECT_EQ(compare(f.path(), o), c.fast);
    }
  }
}

TEST(PageListLoad, PagesOfTheFixtures) {
  // What the fixtures that the chain reads give: the whole load's pages
  // (compared above), which are these.
  const auto cases = fixture_cases();
  struct want {
    const char *name;
    std::vector<double> urx;
  } const kWant[] = {
      {"box and rotation by reference", {612, 300, 400}},
      {"update of a page", {612, 200, 400}},
      {"classic update of a page", {612, 100, 612}},
      {"tree of two levels, inherited keys", {500, 500, 300}},
  };
  for (const auto &w : kWant) {
    SCOPED_TRACE(w.name);
    const auto it = std::find_if(cases.begin(), cases.end(), [&](const fixture_case &c) { return c.name == std::string(w.name); });
    ASSERT_NE(it, cases.end());
    sxt::temp_file f(it->bytes);
    sx::doc d;
    const outcome r = load_list(f.path(), d, call_options(1));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.fast);
    ASSERT_EQ(d.pages.count, static_cast<std::int32_t>(w.urx.size()));
    for (std::int32_t i = 0; i < d.pages.count; i++) EXPECT_EQ(d.pages.items[i].urx, w.urx[i]) << i;
  }
}

TEST(PageListLoad, ExhaustedMemoryGivesTheWholeLoadsAnswer) {
  hand_file h = objstm_doc("<< /Type /Page /Parent 2 0 R /MediaBox 20 0 R >>");
  h.obj(20, "[0 0 300 300]");
  auto rows = objstm_rows(h);
  rows.push_back({20, 1, h.at.at(20), 0});
  h.xref_stream(11, rows);
  sxt::temp_file f(h.out);
  const auto o = call_options(1);
  sx::doc probe;
  sx::alloc_fail_reset();
  ASSERT_EQ(load_list(f.path(), probe, o).rc, 0);
  const std::int64_t total = sx::alloc_count();
  for (std::int64_t k = 1; k <= total + 1; k++) {
    SCOPED_TRACE(k);
    for (bool only : {false, true}) {
      sx::doc d;
      sx::clear_error();
      if (only)
        sx::alloc_fail_only(k);
      else
        sx::alloc_fail_after(k);
      const int rc = sx::doc_load_page_list(f.c_str(), d, o);
      sx::alloc_fail_reset();
      if (rc != 0) {
        EXPECT_NE(std::string(sx::error_text()), "");
        EXPECT_EQ(d.objs.items, nullptr);
        continue;
      }
      ASSERT_EQ(d.pages.count, probe.pages.count);
      for (std::int32_t i = 0; i < d.pages.count; i++) EXPECT_EQ(d.pages.items[i].urx, probe.pages.items[i].urx);
    }
  }
}

}  // namespace
