// Growable output byte buffer and the number text of the output.
#pragma once

#include <cstdint>

namespace sx {

// Contents are always followed by a NUL once storage exists. A failed
// buffer holds nothing (data null, len and cap 0) and ignores later appends.
struct buf {
  std::uint8_t *data = nullptr;
  std::uint64_t len = 0;
  std::uint64_t cap = 0;
  bool failed = false;

  buf() = default;
  buf(const buf &) = delete;
  buf &operator=(const buf &) = delete;
  ~buf();
};

void buf_bytes(buf &b, const void *p, std::int64_t n) noexcept;
// Gives an empty buffer a first block of cap bytes instead of the usual
// large one, for the many short texts of a booklet (a side's placing
// content, a filter entry), whose large blocks would each cost a mapping.
// A buffer that has storage already is left as it is.
void buf_first(buf &b, std::uint64_t cap) noexcept;
void buf_str(buf &b, const char *s) noexcept;  // buf_bytes with strlen
void buf_long(buf &b, std::int64_t v) noexcept;
// Releases the storage and returns the buffer to empty (not failed).
void buf_reset(buf &b) noexcept;
// Hands the storage to the caller (free with mem_free) and empties the buffer.
std::uint8_t *buf_release(buf &b) noexcept;

// Text of a real number: integral values below 1e15 in magnitude as
// integers, everything else in fixed notation with four decimals. Never
// depends on the locale. out receives at most 63 characters and a NUL;
// returns their count.
int fmt_f(char out[64], double x) noexcept;

// The value that fmt_f's text of x stands for (x to four decimals, or x
// itself when it prints as an integer): what a reader of the output gets.
double fmt_value(double x) noexcept;

// Decimal text of an integer ("%ld" without the locale); returns its length.
int fmt_long(char out[24], std::int64_t v) noexcept;

}  // namespace sx
