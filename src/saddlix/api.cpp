// The six exported functions and the last-error text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "saddlix.h"

#include "doc.h"
#include "last_error.h"
#include "bounds.h"
#include "load.h"
#include "output_file.h"

namespace sx {

namespace {
// One text per thread: a host thread always reads the message of its own
// last call, and no write on another thread can tear it.
thread_local char g_err[kErrorTextSize] = {0};
thread_local unsigned long g_err_serial = 0;
}  // namespace

void set_error(const char *fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf cuts at 1023 bytes and always terminates. Messages hold only
  // %s, %d and %ld, which no locale changes.
  std::vsnprintf(g_err, sizeof g_err, fmt, ap);
  va_end(ap);
  ++g_err_serial;
}

void clear_error() noexcept { g_err[0] = 0; }

const char *error_text() noexcept { return g_err; }

unsigned long error_serial() noexcept { return g_err_serial; }

}  // namespace sx

using namespace sx;

extern "C" {

SADDLIX_API int saddlix_init(void) {
  clear_error();
  return 1;
}

SADDLIX_API void saddlix_cleanup(void) { clear_error(); }

SADDLIX_API const char *saddlix_last_error(void) { return error_text(); }

SADDLIX_API int saddlix_create_sized(const char *in_path, const char *out_path, int sheet_size) {
  if (!in_path || !out_path) {
    set_error("NULL path argument");
    return 0;
  }
  try {
    doc d;
    if (doc_load(in_path, d) != 0) return 0;
    int ok = booklet_doc(d, out_path, sheet_size);
    doc_free(d);
    if (!ok) return 0;
    clear_error();
    return 1;
  } catch (...) {
    // Nothing the library calls is expected to throw; should the standard
    // library run out of memory, the host still gets a plain failure.
    set_error("out of memory");
    return 0;
  }
}

SADDLIX_API int saddlix_create(const char *in_path, const char *out_path) {
  return saddlix_create_sized(in_path, out_path, -1);
}

SADDLIX_API int saddlix_page_count(const char *path) {
  if (!path) {
    set_error("NULL path argument");
    return -1;
  }
  try {
    doc d;
    if (doc_load(path, d) != 0) return -1;
    int n = d.pages.count;
    doc_free(d);
    clear_error();
    return n;
  } catch (...) {
    set_error("out of memory");
    return -1;
  }
}

}  // extern "C"
