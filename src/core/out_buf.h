// Growable output byte buffer and the number text of the output.
#pragma once

#include <cstdint>
#include <cstring>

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

// A stretch of short pieces (numbers, operators, words) gathered on the
// stack and appended to a buffer in one piece when the room runs short and
// when the stage ends: the drawing of a page appends hundreds of pieces of
// a few bytes, each of which would otherwise pay a whole append. Nothing
// else may append to the buffer while a stage of it is open.
struct buf_stage;
void stage_flush(buf_stage &s) noexcept;

struct buf_stage {
  static constexpr int kRoom = 512;
  buf &to;
  int n = 0;
  char t[kRoom];

  explicit buf_stage(buf &b) noexcept : to(b) {}
  buf_stage(const buf_stage &) = delete;
  buf_stage &operator=(const buf_stage &) = delete;
  ~buf_stage() { stage_flush(*this); }
};

// The pieces that do not fit what is left of the stage.
void stage_text_long(buf_stage &s, const char *p, std::int64_t n) noexcept;
inline void stage_text(buf_stage &s, const char *p, std::int64_t n) noexcept {
  if (n > 0 && n <= buf_stage::kRoom - s.n) {
    std::memcpy(s.t + s.n, p, static_cast<std::size_t>(n));
    s.n += static_cast<int>(n);
    return;
  }
  stage_text_long(s, p, n);
}
inline void stage_str(buf_stage &s, const char *p) noexcept {  // stage_text with strlen
  stage_text(s, p, static_cast<std::int64_t>(std::strlen(p)));
}
void stage_num(buf_stage &s, double v) noexcept;       // fmt_f's text of v
void stage_long(buf_stage &s, std::int64_t v) noexcept;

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
