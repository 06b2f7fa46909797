// Files that cannot be opened, read or written: through the options the
// message ends with the system's reason, while the original functions keep
// their plain text; and input that has no size (a pipe, a FIFO) is read
// whole as it comes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "saddlix.h"

#include "pdf_builder.h"

namespace {

std::string one_page() {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  b.stream(4, "", "0 0 10 10 re f");
  b.xref(sxt::with_root(1));
  return b.bytes();
}

TEST(SystemErrors, OptionsGiveTheReasonTheOriginalsKeepTheirText) {
  sxt::temp_file in(one_page());
  sxt::temp_file gone;
  const std::string dir = ::testing::TempDir() + "/saddlix-dir-input";
  ::mkdir(dir.c_str(), 0700);
  const std::string nowhere = dir + "/none/out.pdf";
  sxt::temp_file out;
  struct error_case {
    const char *what;
    std::string in, out;
    std::string original, with_options;
  } cases[] = {
      {"missing input", gone.path(), out.path(), "cannot open " + gone.path(),
       "cannot open " + gone.path() + ": No such file or directory"},
      {"directory as input", dir, out.path(), "read error on " + dir, "cannot read " + dir + ": Is a directory"},
      {"output in a missing directory", in.path(), nowhere, "cannot write " + nowhere,
       "cannot write " + nowhere + ": No such file or directory"},
      {"directory as output", in.path(), dir, "cannot write " + dir, "cannot write " + dir + ": Is a directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(saddlix_create(c.in.c_str(), c.out.c_str()), 0);
    if (!c.original.empty()) {
      EXPECT_EQ(saddlix_last_error(), c.original);
    }
    EXPECT_EQ(saddlix_create_with(c.in.c_str(), c.out.c_str(), nullptr), 0);
    EXPECT_EQ(saddlix_last_error(), c.with_options);
  }
  ::rmdir(dir.c_str());
}

TEST(SystemErrors, FifoIsReadWhole) {
  const std::string fifo = ::testing::TempDir() + "/saddlix-fifo-" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string doc = one_page() + std::string(200000, '\n');  // more than one pipe buffer
  for (bool original : {true, false}) {
    SCOPED_TRACE(original ? "original function" : "options");
    std::thread writer([&] {
      std::FILE *f = std::fopen(fifo.c_str(), "wb");
      if (!f) return;
      std::fwrite(doc.data(), 1, doc.size(), f);
      std::fclose(f);
    });
    const int n = original ? saddlix_page_count(fifo.c_str()) : saddlix_page_count_with(fifo.c_str(), nullptr);
    writer.join();
    EXPECT_EQ(n, 1) << saddlix_last_error();
  }
  // A writer that closes at once: nothing came, and it says so.
  std::thread writer([&] {
    std::FILE *f = std::fopen(fifo.c_str(), "wb");
    if (f) std::fclose(f);
  });
  EXPECT_EQ(saddlix_page_count(fifo.c_str()), -1);
  writer.join();
  EXPECT_EQ(saddlix_last_error(), "empty input file: " + fifo);
  ::unlink(fifo.c_str());
}

}  // namespace
