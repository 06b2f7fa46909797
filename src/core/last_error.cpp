// The per-thread last-error text and its message counter.
#include "core/last_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bounds.h"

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

namespace {
// strerror_r comes in two shapes: the XSI one fills buf and returns 0, the
// GNU one may return a constant instead of filling buf.
[[maybe_unused]] const char *reason_of(int r, char *buf) noexcept { return r == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char *reason_of(const char *r, char *) noexcept { return r ? r : "unknown error"; }
}  // namespace

const char *errno_text(int e, char *buf, unsigned long n) noexcept {
  if (!buf || n == 0) return "unknown error";
  buf[0] = 0;
  return reason_of(strerror_r(e, buf, n), buf);
}

void clear_error() noexcept { g_err[0] = 0; }

const char *error_text() noexcept { return g_err; }

unsigned long error_serial() noexcept { return g_err_serial; }

}  // namespace sx
