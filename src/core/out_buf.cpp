#include "core/out_buf.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"

namespace sx {

buf::~buf() { mem_free(data); }

static void buf_fail(buf &b) noexcept {
  mem_free(b.data);
  b.data = nullptr;
  b.len = b.cap = 0;
  b.failed = true;
}

void buf_first(buf &b, std::uint64_t cap) noexcept {
  if (b.failed || b.data) return;
  if (cap < 1) cap = 1;
  b.data = static_cast<std::uint8_t *>(cap <= SIZE_MAX ? mem_alloc(static_cast<std::size_t>(cap)) : nullptr);
  if (!b.data) {
    buf_fail(b);
    return;
  }
  b.cap = cap;
  b.len = 0;
  b.data[0] = 0;
}

void buf_bytes(buf &b, const void *p, std::int64_t n) noexcept {
  if (b.failed || n < 0) return;
  if (!b.data) {
    buf_first(b, kBufFirstBlock);
    if (b.failed) return;
  }
  auto un = static_cast<std::uint64_t>(n);
  if (un > UINT64_MAX / 4 - b.len) {
    buf_fail(b);
    return;
  }
  std::uint64_t need = b.len + un + 1;
  if (need > b.cap) {
    std::uint64_t ncap = b.cap;
    while (ncap < need) ncap *= 2;
    if (ncap > SIZE_MAX) {
      buf_fail(b);
      return;
    }
    void *q = mem_realloc(b.data, static_cast<std::size_t>(ncap));
    if (!q) {
      buf_fail(b);
      return;
    }
    b.data = static_cast<std::uint8_t *>(q);
    b.cap = ncap;
  }
  if (un) std::memcpy(b.data + b.len, p, static_cast<std::size_t>(un));
  b.len += un;
  b.data[b.len] = 0;
}

void buf_str(buf &b, const char *s) noexcept {
  buf_bytes(b, s, static_cast<std::int64_t>(std::strlen(s)));
}

int fmt_long(char out[24], std::int64_t v) noexcept {
  auto r = std::to_chars(out, out + 23, v);
  *r.ptr = 0;
  return static_cast<int>(r.ptr - out);
}

void buf_long(buf &b, std::int64_t v) noexcept {
  char t[24];
  int n = fmt_long(t, v);
  buf_bytes(b, t, n);
}

void buf_reset(buf &b) noexcept {
  mem_free(b.data);
  b.data = nullptr;
  b.len = b.cap = 0;
  b.failed = false;
}

std::uint8_t *buf_release(buf &b) noexcept {
  std::uint8_t *p = b.data;
  b.data = nullptr;
  b.len = b.cap = 0;
  return p;
}

double fmt_value(double x) noexcept {
  char t[64];
  fmt_f(t, x);
  double v = x;
  std::from_chars(t, t + std::strlen(t), v);
  return v;
}

void fmt_f(char out[64], double x) noexcept {
  // Integral values that fit a 64-bit integer and lie below 1e15 print as
  // integers; the range test comes first so the conversion is defined.
  if (std::isfinite(x) && std::fabs(x) < 1e15) {
    auto t = static_cast<std::int64_t>(x);
    if (static_cast<double>(t) == x) {
      fmt_long(out, t);
      return;
    }
  }
  if (std::isnan(x)) {
    std::strcpy(out, std::signbit(x) ? "-nan" : "nan");
    return;
  }
  if (std::isinf(x)) {
    std::strcpy(out, x < 0 ? "-inf" : "inf");
    return;
  }
  // Fixed notation, four decimals, rounded as printf's "%.4f" rounds (the
  // exact binary value, round half to even). Large magnitudes need up to
  // 309 integer digits; format into room for them and cut to 63.
  char big[400];
  auto r = std::to_chars(big, big + sizeof big - 1, x, std::chars_format::fixed, 4);
  std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - big) : 0;
  if (n > 63) n = 63;
  std::memcpy(out, big, n);
  out[n] = 0;
}

}  // namespace sx
