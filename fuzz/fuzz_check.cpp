/*
 * Makes one scratch directory per process, on first use, and moves whole files between disk and
 * memory as raw bytes.
 */
#include "fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace sxf {

namespace {

std::string make_scratch() {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/saddlix-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so templ then holds the real name.
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return templ;
}

struct scratch {
  std::string dir = make_scratch();
  ~scratch() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string &scratch_dir() {
  static scratch s;
  return s.dir;
}

bool read_whole(const std::string &path, std::string *out) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

bool write_whole(const std::string &path, const void *data, std::size_t n) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
  // fclose runs first so that a short write still closes the file, and a failed final flush
  // counts.
  return std::fclose(f) == 0 && ok;
}

}  // namespace sxf
