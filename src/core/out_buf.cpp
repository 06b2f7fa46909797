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

namespace {

// The fast path of the four-decimal text: the magnitude scaled by 10^4 in
// double. Below 1e11 the product lies below 2^50, where every half
// integer is a double; rounding is monotonic, so a product above (below)
// such a half comes from an exact a * 10^4 above (below) it, and rounds
// to the same integer. Only a product that is a half itself leaves the
// exact value undecided (it may be a tie, rounded to even, or either
// side of one): it takes the exact digits.
constexpr double kFastBelow = 1e11;

// The magnitude of x times 10^4 rounded to an integer, as "%.4f" rounds the
// exact binary value; false when x is out of the fast path's range or its
// product is a half.
bool scaled_fast(double x, std::uint64_t &n) noexcept {
  const double a = std::fabs(x);
  if (!(a < kFastBelow)) return false;
  const double y = a * 10000.0;
  const double whole = std::floor(y);
  const double frac = y - whole;  // exact: both are multiples of y's spacing
  if (frac == 0.5) return false;
  n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
  return true;
}

// Integral values that fit a 64-bit integer and lie below 1e15 print as
// integers; the range test comes first so the conversion is defined.
bool integral(double x, std::int64_t &t) noexcept {
  if (!(std::fabs(x) < 1e15)) return false;
  t = static_cast<std::int64_t>(x);
  return static_cast<double>(t) == x;
}

}  // namespace

void stage_flush(buf_stage &s) noexcept {
  if (s.n > 0) buf_bytes(s.to, s.t, s.n);
  s.n = 0;
}

void stage_text_long(buf_stage &s, const char *p, std::int64_t n) noexcept {
  if (n <= 0) return;
  stage_flush(s);
  if (n > buf_stage::kRoom) {
    buf_bytes(s.to, p, n);
    return;
  }
  std::memcpy(s.t, p, static_cast<std::size_t>(n));
  s.n = static_cast<int>(n);
}

void stage_num(buf_stage &s, double v) noexcept {
  if (buf_stage::kRoom - s.n < 64) stage_flush(s);
  s.n += fmt_f(s.t + s.n, v);
}

void stage_long(buf_stage &s, std::int64_t v) noexcept {
  if (buf_stage::kRoom - s.n < 24) stage_flush(s);
  s.n += fmt_long(s.t + s.n, v);
}

double fmt_value(double x) noexcept {
  std::int64_t t;
  // The integer's text reads back as the integer (negative zero as zero).
  if (integral(x, t)) return static_cast<double>(t);
  std::uint64_t n;
  if (scaled_fast(x, n)) {
    // n is below 2^53 and 10^4 is exact, so the quotient is the double
    // nearest n / 10^4, which is what reading "I.FFFF" gives.
    const double v = static_cast<double>(n) / 10000.0;
    return std::signbit(x) ? -v : v;
  }
  char s[64];
  fmt_f(s, x);
  double v = x;
  std::from_chars(s, s + std::strlen(s), v);
  return v;
}

int fmt_f(char out[64], double x) noexcept {
  std::int64_t t;
  if (integral(x, t)) return fmt_long(out, t);
  std::uint64_t n;
  if (scaled_fast(x, n)) {
    char *p = out;
    if (std::signbit(x)) *p++ = '-';
    p = std::to_chars(p, out + 63, n / 10000).ptr;
    auto d = static_cast<unsigned>(n % 10000);
    p[0] = '.';
    p[1] = static_cast<char>('0' + d / 1000);
    p[2] = static_cast<char>('0' + d / 100 % 10);
    p[3] = static_cast<char>('0' + d / 10 % 10);
    p[4] = static_cast<char>('0' + d % 10);
    p[5] = 0;
    return static_cast<int>(p + 5 - out);
  }
  if (std::isnan(x)) {
    std::strcpy(out, std::signbit(x) ? "-nan" : "nan");
    return static_cast<int>(std::strlen(out));
  }
  if (std::isinf(x)) {
    std::strcpy(out, x < 0 ? "-inf" : "inf");
    return static_cast<int>(std::strlen(out));
  }
  // Fixed notation, four decimals, rounded as printf's "%.4f" rounds (the
  // exact binary value, round half to even). Large magnitudes need up to
  // 309 integer digits; format into room for them and cut to 63.
  char big[400];
  auto r = std::to_chars(big, big + sizeof big - 1, x, std::chars_format::fixed, 4);
  std::size_t len = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - big) : 0;
  if (len > 63) len = 63;
  std::memcpy(out, big, len);
  out[len] = 0;
  return static_cast<int>(len);
}

}  // namespace sx
