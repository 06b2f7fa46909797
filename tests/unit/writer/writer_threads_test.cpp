// The writer's parts made side by side (the pages' annotations, the objects
// to copy, the sides, the copies, the object streams): with one thread and
// with several, every booklet of the corpus is the same bytes, and a call
// that fails fails with the same message. The least work per thread is
// set to one item, so that the smallest files are shared out as finely as
// can be. The sample case runs under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/bounds.h"
#include "core/work_pool.h"
#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "saddlix.h"
#include "writer/packed_output.h"
#include "reader/object_scan.h"

namespace {

using option_set = std::vector<std::pair<const char *, const char *>>;

// Option sets that take the writer's different roads: shared kept forms,
// forms of pages drawn twice, the print shop's marks and bleed, cells of
// other layouts cut from one press sheet, the dummy, packed objects.
const option_set kOptionSets[] = {
    {},
    {{"range", "1-z,1-z"}},
    {{"marks", "all"}, {"box", "trim"}, {"bleed", "3mm"}, {"margin", "12mm"}},
    {{"layout", "quarto"}, {"up", "2"}},
    {{"dummy", "on"}},
    {{"objects", "packed"}, {"range", "z-1"}},
};

struct outcome {
  bool ok = false;
  std::string bytes;  // the booklet, or the message of a failed call

  bool operator==(const outcome &o) const { return ok == o.ok && bytes == o.bytes; }
};

outcome make(const std::string &in, const char *content, const option_set &opts, const char *threads) {
  sxt::temp_file out;
  saddlix_options *o = saddlix_options_new();
  EXPECT_EQ(saddlix_options_set(o, "content", content), 1);
  EXPECT_EQ(saddlix_options_set(o, "threads", threads), 1);
  for (const auto &[name, value] : opts) EXPECT_EQ(saddlix_options_set(o, name, value), 1) << name;
  outcome r;
  r.ok = saddlix_create_with(in.c_str(), out.c_str(), o) == 1;
  saddlix_options_free(o);
  r.bytes = r.ok ? sxt::read_file(out.path()) : std::string(saddlix_last_error());
  return r;
}

// Every part a thread's share, for the length of a test.
struct finest_parts {
  finest_parts() {
    sx::work_set_items_per_part(1);
    sx::pack_set_bytes_per_thread(1);
    sx::object_scan_set_part_bytes(1);
  }
  ~finest_parts() {
    sx::work_set_items_per_part(0);
    sx::pack_set_bytes_per_thread(sx::kPackedBytesPerThread);
    sx::object_scan_set_part_bytes(0);
  }
};

std::string corpus_dir() { return std::string(SADDLIX_SOURCE_DIR) + "/tests/corpus/"; }

void same_over(const std::vector<std::string> &files, const std::vector<const char *> &thread_counts) {
  finest_parts finest;
  int made = 0;
  for (const std::string &f : files) {
    for (const char *content : {"kept", "decoded"}) {
      for (std::size_t s = 0; s < std::size(kOptionSets); ++s) {
        SCOPED_TRACE(f + ", content " + content + ", option set " + std::to_string(s));
        const outcome one = make(f, content, kOptionSets[s], "1");
        made += one.ok;
        for (const char *t : thread_counts) {
          SCOPED_TRACE(std::string("threads ") + t);
          const outcome many = make(f, content, kOptionSets[s], t);
          EXPECT_TRUE(many == one) << (one.ok ? "booklet" : "message '" + one.bytes + "'") << " differs: "
                                   << (many.ok ? "a booklet" : "message '" + many.bytes + "'");
        }
      }
    }
  }
  // The corpus makes booklets: the comparison is not one of failures alone.
  EXPECT_GT(made, static_cast<int>(files.size()));
}

TEST(WriterThreads, CorpusBookletsAreTheSameBytesWithAnyThreads) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(corpus_dir()))
    if (e.path().extension() == ".pdf") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 20u);
  same_over(files, {"3", "8"});
}

// A few files that take every part (annotations drawn, forms shared,
// object streams, many pages), for the race detector.
TEST(WriterThreads, SampleUnderRaceDetection) {
  std::vector<std::string> files;
  for (const char *f : {"lo-writer-form-2.pdf", "q-objstm.pdf", "rl-300.pdf", "pdftex-5.pdf", "cairo-mixed.pdf", "v-annotations.pdf"})
    files.push_back(corpus_dir() + f);
  for (const auto &f : files) ASSERT_TRUE(std::filesystem::exists(f)) << f;
  same_over(files, {"4"});
}

// A document of many pages, each with printable annotations and a group,
// half of them drawn twice: what the marks and the shared forms carry
// across parts.
TEST(WriterThreads, AnnotatedPagesDrawnTwice) {
  finest_parts finest;
  sxt::temp_file in(sxt::doc_printed_marks(40));
  for (const char *content : {"kept", "decoded"}) {
    SCOPED_TRACE(content);
    const option_set twice = {{"range", "1-z,1-20"}};
    const outcome one = make(in.path(), content, twice, "1");
    ASSERT_TRUE(one.ok) << one.bytes;
    for (const char *t : {"2", "5"}) EXPECT_TRUE(make(in.path(), content, twice, t) == one) << t;
  }
}

}  // namespace

namespace {

// Decoding spends one budget per call, page after page: where it runs out
// (the pages after it carried encoded) must not depend on the threads.
TEST(WriterThreads, DecodingBudgetRunsOutAtTheSamePage) {
  finest_parts finest;
  sxt::temp_file in(sxt::doc_content_filters(3));
  const outcome unlimited = make(in.path(), "decoded", {}, "1");
  ASSERT_TRUE(unlimited.ok) << unlimited.bytes;
  int bitten = 0;
  for (const char *budget : {"64", "300", "1K", "3K"}) {
    SCOPED_TRACE(budget);
    const option_set opts = {{"max-decode", budget}};
    const outcome one = make(in.path(), "decoded", opts, "1");
    bitten += !(one == unlimited);
    for (const char *t : {"2", "6"}) EXPECT_TRUE(make(in.path(), "decoded", opts, t) == one) << t;
  }
  EXPECT_GT(bitten, 0) << "no budget ran out: the case shows nothing";
}

}  // namespace
