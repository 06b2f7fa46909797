// Packed booklets: which calls pack, what the object streams and the
// cross-reference stream hold (decoded by our own decoder), that our own
// reader reads a packed booklet as it reads the plain one, and that
// threads change no byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "filters/inflate.h"
#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "saddlix.h"
#include "writer/output_file.h"
#include "writer/packed_output.h"

namespace {

// A booklet made through the options; empty when the call failed.
std::string booklet(const std::string &in, std::vector<std::pair<const char *, const char *>> opts) {
  sxt::temp_file src(in);
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  for (const auto &[name, value] : opts) EXPECT_EQ(saddlix_options_set(o, name, value), 1) << name;
  int ok = saddlix_create_with(src.c_str(), out.c_str(), o);
  saddlix_options_free(o);
  EXPECT_EQ(ok, 1) << saddlix_last_error();
  return ok ? sxt::read_file(out.path()) : std::string();
}

std::string inflate(const std::string &z) {
  std::string out(1 << 22, '\0');
  std::uint64_t n = 0;
  EXPECT_EQ(sx::inflate_decompress_ex(reinterpret_cast<const std::uint8_t *>(z.data()), z.size(),
                                      reinterpret_cast<std::uint8_t *>(out.data()), out.size(), &n),
            sx::inflate_result::ok);
  out.resize(n);
  return out;
}

struct object_stream {
  long n, first;
  std::string data;  // decoded
};

std::vector<object_stream> object_streams(const std::string &pdf) {
  static const std::regex kHead("<< /Type /ObjStm /N ([0-9]+) /First ([0-9]+) /Filter /FlateDecode /Length ([0-9]+) >>\nstream\n");
  std::vector<object_stream> v;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), kHead); it != std::sregex_iterator(); ++it) {
    const auto &m = *it;
    const std::size_t at = static_cast<std::size_t>(m.position(0) + m.length(0));
    v.push_back({std::stol(m[1]), std::stol(m[2]), inflate(pdf.substr(at, std::stoul(m[3])))});
  }
  return v;
}

TEST(PackedOutput, WhichCallsPack) {
  // Nine small pages: the sheets' own objects make the plain booklet
  // larger than its source. With an object that no page uses, it is not.
  const std::string plain_src = sxt::doc_simple(9);
  std::string padded_src = plain_src;
  padded_src.insert(padded_src.rfind("trailer"), "99 0 obj\n<< /Unused (" + std::string(20000, 'x') + ") >>\nendobj\n");
  const std::string objstm_src = sxt::doc_object_streams(9);
  struct row {
    const std::string *src;
    const char *objects;  // null: the library's default
    bool packed;
    const char *note;
  } rows[] = {
      {&plain_src, nullptr, false, "the library's default is plain"},
      {&objstm_src, nullptr, false, "plain even when the source packs its objects"},
      {&padded_src, "auto", false, "auto on a source without object streams, plain no larger than it"},
      {&plain_src, "auto", true, "auto on a source without object streams, plain larger than it"},
      {&objstm_src, "auto", true, "auto on a source with object streams"},
      {&plain_src, "packed", true, "packed whatever the source"},
      {&objstm_src, "plain", false, "plain whatever the source"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.note);
    std::vector<std::pair<const char *, const char *>> opts;
    if (r.objects) opts.push_back({"objects", r.objects});
    const std::string got = booklet(*r.src, opts);
    const std::string want = booklet(*r.src, {{"objects", r.packed ? "packed" : "plain"}});
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.compare(0, 9, r.packed ? "%PDF-1.5\n" : "%PDF-1.4\n"), 0);
    EXPECT_EQ(got.find("/Type /XRef") != std::string::npos, r.packed);
    EXPECT_EQ(got.find("\nxref\n") != std::string::npos, !r.packed);
  }
  // The sizes that decided.
  EXPECT_GT(booklet(plain_src, {{"objects", "plain"}}).size(), plain_src.size());
  EXPECT_LT(booklet(plain_src, {{"objects", "packed"}}).size(), booklet(plain_src, {{"objects", "plain"}}).size());
  EXPECT_LE(booklet(padded_src, {{"objects", "plain"}}).size(), padded_src.size());
  // The original call is plain.
  sxt::temp_file src(objstm_src);
  sxt::temp_file out;
  ASSERT_EQ(saddlix_create(src.c_str(), out.c_str()), 1);
  EXPECT_EQ(sxt::read_file(out.path()), booklet(objstm_src, {{"objects", "plain"}, {"content", "decoded"}}));
}

// The length that auto weighs against the source is the plain file's
// own, to the byte: its body ends where startxref points, and /Size is m + 1.
TEST(PackedOutput, PlainLengthIsTheFileLength) {
  static const std::regex kTail("trailer\n<< /Size ([0-9]+) /Root 1 0 R >>\nstartxref ([0-9]+)\n%%EOF\n$");
  const std::string sources[] = {sxt::doc_simple(1), sxt::doc_simple(9), sxt::doc_shared_resources(120),
                                 sxt::doc_object_streams(40)};
  for (const std::string &src : sources) {
    for (const char *content : {"kept", "decoded"}) {
      const std::string pdf = booklet(src, {{"objects", "plain"}, {"content", content}});
      std::smatch m;
      ASSERT_TRUE(std::regex_search(pdf, m, kTail));
      EXPECT_EQ(sx::plain_file_length(std::stoull(m[2]), std::stoll(m[1]) - 1), pdf.size());
    }
  }
}

TEST(PackedOutput, ObjectStreamsHoldEveryObjectThatIsNoStream) {
  // 600 pages: many more objects than one object stream takes.
  for (const char *content : {"kept", "decoded"}) {
    SCOPED_TRACE(content);
    const std::string src = sxt::doc_shared_resources(600);
    const std::string plain = booklet(src, {{"objects", "plain"}, {"content", content}});
    const std::string packed = booklet(src, {{"objects", "packed"}, {"content", content}});
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), plain.size());
    // Every object of the plain booklet that is no stream is a member.
    std::vector<std::string> loose;
    static const std::regex kObj("\n([0-9]+) 0 obj\n");
    long streams = 0;
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), kObj); it != std::sregex_iterator(); ++it) {
      const std::size_t at = static_cast<std::size_t>(it->position(0) + it->length(0));
      const std::size_t end = plain.find("endobj\n", at);
      if (plain.compare(end - 10, 10, "endstream\n") == 0) {
        ++streams;
        // ... and a stream stands as it stood.
        EXPECT_NE(packed.find(plain.substr(it->position(0) + 1, end + 7 - it->position(0) - 1)), std::string::npos)
            << (*it)[1];
      } else {
        loose.push_back(plain.substr(at, end - 1 - at));
      }
    }
    ASSERT_GT(streams, 0);
    const auto os = object_streams(packed);
    ASSERT_GE(os.size(), 2u);
    std::string members;
    long total = 0;
    for (const auto &s : os) {
      EXPECT_GE(s.n, 1);
      EXPECT_LE(s.n, 256);
      total += s.n;
      members += s.data.substr(static_cast<std::size_t>(s.first));
    }
    EXPECT_EQ(total, static_cast<long>(loose.size()));
    for (const std::string &body : loose) EXPECT_NE(members.find(body + "\n"), std::string::npos) << body;
    // None of the booklet's objects stays loose.
    EXPECT_EQ(packed.find("/Type /Page "), std::string::npos);
    EXPECT_EQ(packed.find("/Type /Catalog"), std::string::npos);
  }
}

// The objects of a plain booklet with every run of white space made one
// blank: a member read back from an object stream keeps the line break that
// ends it, which moves every later offset.
std::string objects_text(const std::string &pdf) {
  std::string body = pdf.substr(0, pdf.rfind("\nxref\n"));
  return std::regex_replace(body, std::regex("[ \n]+"), " ");
}

TEST(PackedOutput, OurReaderReadsItAsThePlainOne) {
  // A booklet of the packed booklet and one of the plain booklet hold the
  // same objects: the reader finds them through the cross-reference and
  // object streams.
  for (const std::string &src : {sxt::doc_simple(7), sxt::doc_object_streams(11), sxt::doc_printed_marks(5)}) {
    const std::string plain = booklet(src, {{"objects", "plain"}, {"content", "kept"}});
    const std::string packed = booklet(src, {{"objects", "packed"}, {"content", "kept"}});
    sxt::temp_file a(plain), b(packed);
    EXPECT_EQ(saddlix_page_count(a.c_str()), saddlix_page_count(b.c_str()));
    EXPECT_GT(saddlix_page_count(b.c_str()), 0);
    EXPECT_EQ(objects_text(booklet(packed, {{"objects", "plain"}})), objects_text(booklet(plain, {{"objects", "plain"}})));
  }
}

TEST(PackedOutput, ThreadsChangeNoByte) {
  // Every thread allowed is used, however little there is to compress.
  sx::pack_set_bytes_per_thread(1);
  // Some 600 page objects: three object streams.
  const std::string src = sxt::doc_object_streams(1200);
  const std::string one = booklet(src, {{"objects", "packed"}, {"threads", "1"}});
  for (const char *t : {"2", "4", "auto"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(booklet(src, {{"objects", "packed"}, {"threads", t}}), one);
  }
  sx::pack_set_bytes_per_thread(sx::kPackedBytesPerThread);
}

}  // namespace
