// Shared bits of the harnesses: a check that stops the run loudly (the
// fuzzer then saves the input), and a private scratch directory for the
// harnesses that need files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace sxf {

// A directory of this process's own under $TMPDIR (or /tmp), removed with
// whatever the harness left in it when the process exits normally.
const std::string &scratch_dir();

// Reads a whole file; false when it cannot be opened.
bool read_whole(const std::string &path, std::string *out);

// Writes bytes to path, replacing it; false on any failure.
bool write_whole(const std::string &path, const void *data, std::size_t n);

}  // namespace sxf
