// Kept content: a page drawn by one content stream is placed through a form
// that carries the stream's bytes and filter entry exactly as the source
// has them (references renumbered, the true /Length), and pages that would
// get identical forms share one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "pdf_builder.h"
#include "reader/load.h"
#include "saddlix.h"
#include "writer/page_forms.h"
#include "writer/resources.h"
#include "writer_fixture.h"

namespace {

const std::string kHead = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length ";

std::string form(const std::string &length_and_more, const std::string &content) {
  return kHead + length_and_more + " >> stream\n" + content + "\nendstream";
}

// Object 8 becomes 41 and object 9 becomes 42 in the output.
const std::int64_t kOld[] = {8, 9};
const std::int64_t kNew[] = {41, 42};

std::optional<std::string> kept_form_of(const sx::doc &d, bool kept = true) {
  sx::pageinfo pi;
  pi.obj_num = 3;
  pi.parent_num = 2;
  pi.urx = 612;
  pi.ury = 792;
  sx::renum_table t;
  t.old_nums = kOld;
  t.new_nums = kNew;
  t.count = 2;
  const sx::obj_entry *e = sx::doc_find(d, 3);
  if (!e) return std::nullopt;
  std::uint64_t n = 0;
  std::uint8_t *blk = sx::build_form_xobject(d, *e, pi, &n, t, 3, nullptr, kept);
  if (!blk) return std::nullopt;
  std::string s(reinterpret_cast<const char *>(blk), static_cast<std::size_t>(n));
  sx::mem_free(blk);
  return s;
}

struct stream_obj {
  long num;
  std::string dict;
  std::string data;
};

struct kept_case {
  const char *note;
  std::string contents;  // the page's /Contents value
  std::vector<stream_obj> streams;
  std::vector<std::pair<long, std::string>> objs;
  std::string expected;  // the form, or
  std::string error;     // the refusal message
};

// None of these bytes is valid for its filter: a kept form never decodes.
const kept_case kKeptCases[] = {
    {"no filter", "5 0 R", {{5, "", "BT ET"}}, {}, form("5", "BT ET"), ""},
    {"Flate", "5 0 R", {{5, "/Filter /FlateDecode", "not deflate"}}, {},
     form("11 /Filter /FlateDecode", "not deflate"), ""},
    {"Flate with a PNG predictor", "5 0 R",
     {{5, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", "rows"}}, {},
     form("4 /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", "rows"), ""},
    {"ASCII85 and Flate", "5 0 R", {{5, "/Filter [/ASCII85Decode /FlateDecode]", "Gar8~>"}}, {},
     form("6 /Filter [/ASCII85Decode /FlateDecode]", "Gar8~>"), ""},
    {"a text filter is not decoded either", "5 0 R", {{5, "/Filter /AHx", "4254204554"}}, {},
     form("10 /Filter /AHx", "4254204554"), ""},
    {"LZW with its parameters", "5 0 R", {{5, "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", "lzw"}}, {},
     form("3 /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", "lzw"), ""},
    {"DCT", "5 0 R", {{5, "/Filter /DCTDecode", "JPEG"}}, {}, form("4 /Filter /DCTDecode", "JPEG"), ""},
    {"abbreviated parameters key", "5 0 R", {{5, "/Filter /Fl /DP << /Predictor 2 >>", "x"}}, {},
     form("1 /Filter /Fl /DecodeParms << /Predictor 2 >>", "x"), ""},
    {"parameters array beside a chain", "5 0 R",
     {{5, "/Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 3 >>]", "z~>"}}, {},
     form("3 /Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 3 >>]", "z~>"), ""},
    {"filter by reference, renumbered", "5 0 R", {{5, "/Filter 8 0 R", "data"}}, {{8, "/FlateDecode"}},
     form("4 /Filter 41 0 R", "data"), ""},
    {"both by reference, renumbered", "5 0 R", {{5, "/DecodeParms 9 0 R /Filter 8 0 R", "data"}},
     {{8, "[/FlateDecode]"}, {9, "[<< /Predictor 12 /Columns 2 >>]"}},
     form("4 /Filter 41 0 R /DecodeParms 42 0 R", "data"), ""},
    {"a reference inside the parameters, renumbered", "5 0 R",
     {{5, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 9 0 R >>", "jb2"}}, {},
     form("3 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 42 0 R >>", "jb2"), ""},
    {"parameters without a filter mean nothing", "5 0 R", {{5, "/DecodeParms << /Predictor 12 >>", "raw"}}, {},
     form("3", "raw"), ""},
    {"an array of one stream is that stream", "[ 5 0 R ]", {{5, "/Filter /FlateDecode", "zz"}}, {},
     form("2 /Filter /FlateDecode", "zz"), ""},
    // What a kept form cannot carry is decoded as without it.
    {"an array of two streams is decoded and joined", "[5 0 R 6 0 R]",
     {{5, "", "AAA"}, {6, "/Filter /AHx", "4142"}}, {}, form("7", "AAA\nAB\n"), ""},
    {"an unclosed filter array is decoded, and refused", "5 0 R", {{5, "/Filter [/LZWDecode", "LZW"}}, {}, "",
     "page 3: content stream cannot be carried (unsupported /Filter)"},
    {"a filter that is a string is no filter", "5 0 R", {{5, "/Filter (x)", "BT"}}, {}, form("2", "BT"), ""},
};

TEST(KeptForms, CarryTheStreamAsItIs) {
  for (const kept_case &c : kKeptCases) {
    SCOPED_TRACE(c.note);
    sxt::pdf_builder b;
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Contents " + c.contents + " >>");
    for (const stream_obj &s : c.streams) b.stream(s.num, s.dict, s.data);
    for (const auto &o : c.objs) b.obj(o.first, o.second);
    sx::doc d;
    sxt::fixture_doc(d, b, {{3, 2}});
    sx::set_error("earlier");
    auto got = kept_form_of(d);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << sx::error_text();
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value());
      EXPECT_STREQ(sx::error_text(), c.error.c_str());
    }
  }
}

TEST(KeptForms, DecodedModeStillDecodes) {
  sxt::pdf_builder b;
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Contents 5 0 R >>");
  b.stream(5, "/Filter /AHx", "4254204554");
  sx::doc d;
  sxt::fixture_doc(d, b, {{3, 2}});
  EXPECT_EQ(kept_form_of(d, false), form("5", "BT ET"));
}

// --- through the whole library --------------------------------------------

struct booklet {
  bool ok = false;
  std::string bytes;
  std::string error;
};

booklet make(const std::string &pdf, const char *content) {
  sxt::temp_file in(pdf);
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  saddlix_options_set(o, "content", content);
  booklet r;
  r.ok = saddlix_create_with(in.c_str(), out.c_str(), o) == 1;
  saddlix_options_free(o);
  r.error = saddlix_last_error();
  if (r.ok) r.bytes = sxt::read_file(out.path());
  std::remove(out.c_str());
  return r;
}

std::size_t count_of(const std::string &s, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

// The body of object num in a booklet, between "num 0 obj\n" and "endobj".
std::string object(const std::string &s, long num) {
  std::string head = "\n" + std::to_string(num) + " 0 obj\n";
  std::size_t p = s.find(head);
  if (p == std::string::npos) return "";
  p += head.size();
  return s.substr(p, s.find("endobj", p) - p);
}

// A document of the given page dictionaries (objects 10, 11, ...), and the
// other objects, with a correct cross-reference table.
std::string doc_of(const std::vector<std::string> &pages, const std::vector<std::pair<long, std::string>> &objs,
                   const std::vector<stream_obj> &streams) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); i++) kids += std::to_string(10 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
               " /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>");
  b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); i++)
    b.obj(static_cast<long>(10 + i), "<< /Type /Page /Parent 2 0 R " + pages[i] + " >>");
  for (const auto &o : objs) b.obj(o.first, o.second);
  for (const stream_obj &s : streams) b.stream(s.num, s.dict, s.data);
  b.xref(sxt::with_root(1));
  return b.bytes();
}

struct share_case {
  const char *note;
  std::vector<std::string> pages;
  std::vector<std::pair<long, std::string>> objs;
  std::size_t kept_forms;     // forms written in the kept mode
  std::size_t decoded_forms;  // and in the decoded one
};

const std::string kDraw = "/Contents 5 0 R";
const share_case kShareCases[] = {
    {"every page draws one stream", std::vector<std::string>(8, kDraw), {}, 1, 8},
    {"an array of that one stream is the same drawing", {kDraw, "/Contents [5 0 R]", kDraw, kDraw}, {}, 1, 4},
    {"own resources that differ", {kDraw + " /Resources << /Font << /F1 4 0 R >> >>",
                                   kDraw + " /Resources << /Font << /F1 6 0 R >> >>"},
     {{6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, 2, 2},
    {"own resources equal to the inherited ones", {kDraw, kDraw + " /Resources << /Font << /F1 4 0 R >> >>"}, {}, 1,
     2},
    {"another box", {kDraw, kDraw + " /MediaBox [0 0 500 700]", kDraw}, {}, 2, 3},
    {"another rotation", {kDraw, kDraw + " /Rotate 90", kDraw + " /Rotate 90"}, {}, 2, 3},
    {"another stream with the same bytes", {kDraw, "/Contents 7 0 R"}, {}, 2, 2},
};

TEST(KeptForms, PagesDrawingTheSameShareOneForm) {
  const std::vector<stream_obj> streams = {{5, "/Filter /AHx", "42542045543E"}, {7, "/Filter /AHx", "42542045543E"}};
  for (const share_case &c : kShareCases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = doc_of(c.pages, c.objs, streams);
    booklet kept = make(pdf, "kept");
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(count_of(kept.bytes, "/Subtype /Form"), c.kept_forms);
    // The carried bytes appear once per form, never once per page.
    EXPECT_EQ(count_of(kept.bytes, "42542045543E"), c.kept_forms);
    booklet decoded = make(pdf, "decoded");
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(count_of(decoded.bytes, "/Subtype /Form"), c.decoded_forms);

    // Every side names forms that exist.
    std::regex fm("/Fm[LR] ([0-9]+) 0 R");
    for (auto it = std::sregex_iterator(kept.bytes.begin(), kept.bytes.end(), fm); it != std::sregex_iterator();
         ++it)
      EXPECT_NE(object(kept.bytes, std::stol((*it)[1])).find("/Subtype /Form"), std::string::npos) << (*it)[0];
  }
}

// A stream's /Length may be wrong: the form says how many bytes it carries,
// which are those the reader found between "stream" and "endstream".
TEST(KeptForms, TrueLengthOfAStreamWithAWrongOne) {
  const std::string data = "compressed bytes, as they are";
  for (const char *length : {"999", "3", "0", "77 0 R"}) {
    SCOPED_TRACE(length);
    sxt::pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    b.stream_len(5, "/Filter /FlateDecode", data, length);
    b.xref(sxt::with_root(1));
    booklet k = make(b.bytes(), "kept");
    ASSERT_TRUE(k.ok) << k.error;
    EXPECT_NE(k.bytes.find("/Length " + std::to_string(data.size()) + " /Filter /FlateDecode >> stream\n" + data +
                           "\nendstream"),
              std::string::npos);
  }
}

// The objects a kept filter entry names are copied and renumbered with the
// resources.
TEST(KeptForms, ObjectsNamedByTheFilterEntryAreCopied) {
  const std::string pdf =
      doc_of({"/Contents 5 0 R"}, {{8, "[/FlateDecode]"}, {9, "[<< /JBIG2Globals 6 0 R >>]"}},
             {{5, "/Filter 8 0 R /DecodeParms 9 0 R", "data"}, {6, "", "globals"}});
  booklet k = make(pdf, "kept");
  ASSERT_TRUE(k.ok) << k.error;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(k.bytes, m, std::regex("/Filter ([0-9]+) 0 R /DecodeParms ([0-9]+) 0 R")));
  EXPECT_EQ(object(k.bytes, std::stol(m[1])), "[/FlateDecode]\n");
  const std::string parms = object(k.bytes, std::stol(m[2]));
  std::smatch g;
  ASSERT_TRUE(std::regex_search(parms, g, std::regex("/JBIG2Globals ([0-9]+) 0 R")));
  EXPECT_NE(object(k.bytes, std::stol(g[1])).find("stream\nglobals\nendstream"), std::string::npos);
}

// A stream that is carried still encoded in either mode (JBIG2 is never
// decoded) keeps its filter entry, whose references, also those inside a
// value the decoded mode writes in place of its reference, must name copies
// of the objects they named in the source.
struct carried_case {
  const char *note;
  std::string page;  // the page's /Contents entry
  std::vector<std::pair<long, std::string>> objs;
  std::vector<stream_obj> streams;
};

const carried_case kCarriedCases[] = {
    {"parameters by reference, the globals inside them", "/Contents 5 0 R", {{9, "<< /JBIG2Globals 6 0 R >>"}},
     {{5, "/Filter /JBIG2Decode /DecodeParms 9 0 R", "jb2"}}},
    {"parameters written in the stream", "/Contents 5 0 R", {},
     {{5, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", "jb2"}}},
    {"filter and parameter arrays by reference", "/Contents 5 0 R",
     {{8, "[/JBIG2Decode]"}, {9, "[<< /JBIG2Globals 6 0 R >>]"}},
     {{5, "/Filter 8 0 R /DecodeParms 9 0 R", "jb2"}}},
    {"abbreviated key, parameters by reference", "/Contents 5 0 R", {{9, "<< /JBIG2Globals 6 0 R >>"}},
     {{5, "/Filter /JBIG2Decode /DP 9 0 R", "jb2"}}},
    {"a stream written in the page, parameters by reference",
     "/Contents << /Length 3 /Filter /JBIG2Decode /DecodeParms 9 0 R >> stream\njb2\nendstream",
     {{9, "<< /JBIG2Globals 6 0 R >>"}}, {}},
};

TEST(KeptForms, ReferencesInACarriedFilterEntryNameCopies) {
  for (const carried_case &c : kCarriedCases) {
    std::vector<stream_obj> streams = c.streams;
    streams.push_back({6, "", "globals"});
    const std::string pdf = doc_of({c.page}, c.objs, streams);
    for (const char *mode : {"decoded", "kept"}) {
      SCOPED_TRACE(std::string(c.note) + ", " + mode);
      booklet k = make(pdf, mode);
      ASSERT_TRUE(k.ok) << k.error;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(k.bytes, m, std::regex("/Length 3 /Filter ([^\n]*)>> stream\njb2\n")));
      std::string entry = m[1];
      // A reference left in the entry points at its copy.
      std::smatch r;
      if (std::regex_search(entry, r, std::regex("/DecodeParms ([0-9]+) 0 R"))) entry = object(k.bytes, std::stol(r[1]));
      std::smatch g;
      ASSERT_TRUE(std::regex_search(entry, g, std::regex("/JBIG2Globals ([0-9]+) 0 R"))) << entry;
      EXPECT_NE(object(k.bytes, std::stol(g[1])).find("stream\nglobals\nendstream"), std::string::npos) << entry;
    }
  }
}

// Many pages with different content under one large resource dictionary:
// a kept booklet writes the dictionary once, so it grows with its source,
// not with pages x resources. The decoded booklet keeps writing it in every
// form, as it always has.
struct big_res_case {
  const char *note;
  const char *where;  // "node": inherited inline; "page": written in every page; "ref": named by every page
};

const big_res_case kBigResCases[] = {
    {"inherited inline from the /Pages node", "node"},
    {"the same dictionary written in every page", "page"},
    {"one dictionary object that every page names", "ref"},
};

std::string big_res_doc(const std::string &where, int pages, const std::string &res) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; i++) kids += std::to_string(10 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792]" +
               (where == "node" ? " /Resources " + res : "") + " >>");
  b.obj(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.obj(5, res);
  const std::string own = where == "page" ? " /Resources " + res : where == "ref" ? " /Resources 5 0 R" : "";
  for (int i = 0; i < pages; i++) {
    b.obj(10 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(1000 + i) + " 0 R" + own + " >>");
    b.stream(1000 + i, "", "BT /F7 12 Tf 72 72 Td (page " + std::to_string(i) + ") Tj ET");
  }
  b.xref(sxt::with_root(1));
  return b.bytes();
}

TEST(KeptForms, OneLargeResourceDictionaryIsWrittenOnce) {
  std::string res = "<< /ProcSet [/PDF /Text] /Font <<";
  for (int k = 0; k < 400; k++) res += " /F" + std::to_string(k) + " 4 0 R";
  res += " >> >>";
  const std::string marker = "/F399 ";
  for (const big_res_case &c : kBigResCases) {
    for (int pages : {4, 64}) {
      SCOPED_TRACE(std::string(c.note) + ", " + std::to_string(pages) + " pages");
      const std::string pdf = big_res_doc(c.where, pages, res);
      booklet k = make(pdf, "kept");
      ASSERT_TRUE(k.ok) << k.error;
      EXPECT_EQ(count_of(k.bytes, marker), 1u);
      // The bound of the end-to-end checks: the source's size, a little
      // more, and a fixed cost per page.
      EXPECT_LE(k.bytes.size(), pdf.size() * 11 / 10 + 700 * static_cast<std::size_t>(pages) + 2048);
      // Every form names the one object that holds the dictionary.
      std::regex named("/Subtype /Form [^\n]*/Resources ([0-9]+) 0 R");
      std::size_t forms = 0;
      for (auto it = std::sregex_iterator(k.bytes.begin(), k.bytes.end(), named); it != std::sregex_iterator();
           ++it, ++forms)
        EXPECT_NE(object(k.bytes, std::stol((*it)[1])).find(marker), std::string::npos) << (*it)[0];
      EXPECT_EQ(forms, static_cast<std::size_t>(pages));
      booklet d = make(pdf, "decoded");
      ASSERT_TRUE(d.ok) << d.error;
      EXPECT_EQ(count_of(d.bytes, marker), static_cast<std::size_t>(pages));
    }
  }
}

// Pages whose dictionaries differ keep their own; one that no other page
// has stays written in its form.
TEST(KeptForms, ResourceDictionariesAreSharedOnlyWhereEqual) {
  const std::vector<std::string> pages = {
      "/Contents 5 0 R /Resources << /Font << /F1 4 0 R >> /Mark /A >>",
      "/Contents 6 0 R /Resources << /Font << /F1 4 0 R >> /Mark /B >>",
      "/Contents 7 0 R /Resources << /Font << /F1 4 0 R >> /Mark /A >>",
      "/Contents 8 0 R /Resources << /Font << /F1 4 0 R >> /Mark /C >>",
      "/Contents 9 0 R /Resources << /Font << /F1 4 0 R >> /Mark /B >>",
      "/Contents 3 0 R",
  };
  std::vector<stream_obj> streams;
  for (long s : {3, 5, 6, 7, 8, 9}) streams.push_back({s, "", "BT ET " + std::to_string(s)});
  booklet k = make(doc_of(pages, {}, streams), "kept");
  ASSERT_TRUE(k.ok) << k.error;
  // /A and /B in one object each, /C and the inherited one in their forms.
  EXPECT_EQ(count_of(k.bytes, "/Mark /A"), 1u);
  EXPECT_EQ(count_of(k.bytes, "/Mark /B"), 1u);
  EXPECT_EQ(count_of(k.bytes, "/Mark /C"), 1u);
  EXPECT_EQ(count_of(k.bytes, "/Resources << /Font << /F1 "), 2u);
  std::regex named("/Resources ([0-9]+) 0 R");
  std::size_t refs = 0;
  for (auto it = std::sregex_iterator(k.bytes.begin(), k.bytes.end(), named); it != std::sregex_iterator(); ++it) {
    const std::string body = object(k.bytes, std::stol((*it)[1]));
    EXPECT_TRUE(body.find("/Mark /A") != std::string::npos || body.find("/Mark /B") != std::string::npos) << body;
    refs++;
  }
  EXPECT_EQ(refs, 4u);
}

}  // namespace
