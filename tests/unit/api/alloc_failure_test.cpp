// Allocation failures: for each fixture, the k-th allocation of a booklet
// call fails, for every k from 1 to the number of allocations that a
// successful call makes. Every such call must either make a booklet or fail
// with one of the library's messages; a failure leaves no file at the
// output path (nor a temporary beside it), an existing output file
// unchanged, the input untouched and, in the AddressSanitizer build, no
// leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "saddlix.h"

#if defined(__SANITIZE_ADDRESS__)
#define SX_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SX_TEST_LSAN 1
#endif
#endif
#ifdef SX_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct fixture {
  const char *name;
  std::function<std::string()> make;
};

const fixture kFixtures[] = {
    {"simple", [] { return sxt::doc_simple(70); }},
    {"object_streams", [] { return sxt::doc_object_streams(70); }},
    {"content_filters", [] { return sxt::doc_content_filters(); }},
    {"shared_resources", [] { return sxt::doc_shared_resources(70); }},
    {"shared_content", [] { return sxt::hostile_shared_content(40); }},
    {"printed_marks", [] { return sxt::doc_printed_marks(12); }},
};

// Every message a booklet call can give when memory runs out somewhere:
// the writer says so, and the reader, which never reports a failed growth,
// ends up with less of the document.
bool expected_message(const std::string &m) {
  static const std::regex kAllowed(
      "out of memory"
      "|read error on .*"
      "|no PDF objects found \xE2\x80\x94 not a PDF: .*"
      "|catalog \\(obj [0-9]+\\) has no /Pages reference"
      "|could not resolve the page tree \\(obj [0-9]+ is not a /Pages or /Page object, or tree is broken\\)"
      "|document has no pages"
      "|failed to build output( \\(damaged page tree or content\\))?"
      "|page [0-9]+: content stream cannot be carried \\(unsupported /Filter\\)"
      "|cannot write .*");
  return std::regex_match(m, kAllowed);
}

std::size_t entries_in(const std::filesystem::path &dir) {
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) n++;
  return n;
}


// How the k-th allocation fails: with every later one too (memory is gone),
// or alone (a passing shortage, after which the call carries on).
enum class shortage { lasting, passing };

struct sweep_case {
  fixture fx;
  shortage mode;
  bool kept;  // content kept as the source has it, else the original call
  bool packed = false;  // kept, and the objects packed into object streams
};

void PrintTo(const sweep_case &c, std::ostream *os) {
  *os << c.fx.name << (c.mode == shortage::lasting ? " lasting" : " passing") << (c.kept ? " kept" : "")
      << (c.packed ? " packed" : "");
}

// Options that ask for kept content (and packed objects), made before any
// allocation is counted.
struct kept_options {
  saddlix_options *o = saddlix_options_new();
  explicit kept_options(bool packed) {
    saddlix_options_set(o, "content", "kept");
    if (packed) saddlix_options_set(o, "objects", "packed");
  }
  ~kept_options() { saddlix_options_free(o); }
};

// The original call, or the options call in the kept mode.
int create(const sweep_case &c, const kept_options &ko, const char *in, const char *out) {
  return c.kept || c.packed ? saddlix_create_with(in, out, ko.o) : saddlix_create(in, out);
}

void fail_at(shortage mode, std::int64_t k) {
  if (mode == shortage::lasting)
    sx::alloc_fail_after(k);
  else
    sx::alloc_fail_only(k);
}

// A booklet made despite a failed allocation may lack what the reader
// dropped, but it must still be a sound PDF file.
bool sound_pdf(const std::string &path) {
  static const bool have_qpdf = std::system("qpdf --version >/dev/null 2>&1") == 0;
  if (!have_qpdf) return true;
  int rc = std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str());
  return rc == 0;
}

class AllocFailure : public ::testing::TestWithParam<sweep_case> {};

TEST_P(AllocFailure, EveryAllocationFailsCleanly) {
  const shortage mode = GetParam().mode;
  const std::string input = GetParam().fx.make();
  const kept_options ko(GetParam().packed);
  sxt::temp_file in(input);
  // A directory of our own, so that a stray temporary would show.
  sxt::temp_file dir_name;
  const std::filesystem::path dir = dir_name.path() + ".d";
  std::filesystem::create_directory(dir);
  const std::string out = (dir / "out.pdf").string();
  const std::string kept = (dir / "kept.pdf").string();

  sx::alloc_fail_reset();
  ASSERT_EQ(create(GetParam(), ko, in.c_str(), out.c_str()), 1) << saddlix_last_error();
  const std::int64_t total = sx::alloc_count();
  const std::string good = sxt::read_file(out);
  ASSERT_GT(total, 0);
  std::filesystem::remove(out);

  std::map<std::string, int> seen;
  std::map<std::string, std::int64_t> degraded;  // distinct other booklets, with a k that made them
  for (std::int64_t k = 1; k <= total; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    // Odd k: no file at the output path; even k: one that must survive.
    const bool existing = k % 2 == 0;
    const std::string &target = existing ? kept : out;
    if (existing) {
      FILE *f = std::fopen(kept.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("keep me", f);
      std::fclose(f);
    }
    fail_at(mode, k);
    int ok = create(GetParam(), ko, in.c_str(), target.c_str());
    sx::alloc_fail_reset();
    const std::string msg = saddlix_last_error();
    if (ok) {
      EXPECT_TRUE(msg.empty()) << msg;
      std::string got = sxt::read_file(target);
      EXPECT_EQ(got.compare(0, 8, GetParam().packed ? "%PDF-1.5" : "%PDF-1.4"), 0);
      ASSERT_GE(got.size(), 6u);
      EXPECT_EQ(got.substr(got.size() - 6), "%%EOF\n");
      if (got != good && !degraded.count(got)) {
        degraded[got] = k;
        EXPECT_TRUE(sound_pdf(target)) << "qpdf --check fails";
      }
    } else {
      seen[msg]++;
      EXPECT_TRUE(expected_message(msg)) << msg;
      if (existing) {
        EXPECT_EQ(sxt::read_file(kept), "keep me");
      } else {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
    std::filesystem::remove(target);
    EXPECT_EQ(entries_in(dir), 0u);
    if (HasFailure()) break;
  }
  EXPECT_EQ(sxt::read_file(in.path()), input);
  // The writer's own allocations are among those failed, and it says so.
  EXPECT_GT(seen["out of memory"], 0);
  // Failing past the last allocation changes nothing.
  fail_at(mode, total + 1);
  EXPECT_EQ(create(GetParam(), ko, in.c_str(), out.c_str()), 1);
  sx::alloc_fail_reset();
  EXPECT_EQ(sxt::read_file(out), good);
  std::filesystem::remove_all(dir);
#ifdef SX_TEST_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The page count has its own road through the loader.
class AllocFailureCount : public ::testing::TestWithParam<sweep_case> {};

TEST_P(AllocFailureCount, PageCountFailsCleanly) {
  const shortage mode = GetParam().mode;
  const std::string input = GetParam().fx.make();
  sxt::temp_file in(input);
  sx::alloc_fail_reset();
  const int pages = saddlix_page_count(in.c_str());
  ASSERT_GT(pages, 0) << saddlix_last_error();
  const std::int64_t total = sx::alloc_count();
  for (std::int64_t k = 1; k <= total; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
    fail_at(mode, k);
    int n = saddlix_page_count(in.c_str());
    sx::alloc_fail_reset();
    const std::string msg = saddlix_last_error();
    if (n < 0) {
      EXPECT_EQ(n, -1);
      EXPECT_TRUE(expected_message(msg)) << msg;
    } else {
      EXPECT_TRUE(msg.empty()) << msg;
      EXPECT_GE(n, 1);
      EXPECT_LE(n, pages);
    }
    if (HasFailure()) break;
  }
#ifdef SX_TEST_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The page count has no content mode: it is swept once per fixture.
std::vector<sweep_case> all_cases(bool with_kept) {
  std::vector<sweep_case> v;
  for (const fixture &f : kFixtures)
    for (shortage m : {shortage::lasting, shortage::passing}) {
      v.push_back({f, m, false});
      if (with_kept) v.push_back({f, m, true});
      if (with_kept) v.push_back({f, m, true, true});
    }
  return v;
}

std::string case_name(const ::testing::TestParamInfo<sweep_case> &info) {
  return std::string(info.param.fx.name) + (info.param.mode == shortage::lasting ? "_lasting" : "_passing") +
         (info.param.kept ? "_kept" : "") + (info.param.packed ? "_packed" : "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AllocFailure, ::testing::ValuesIn(all_cases(true)), case_name);
INSTANTIATE_TEST_SUITE_P(Fixtures, AllocFailureCount, ::testing::ValuesIn(all_cases(false)), case_name);

}  // namespace
