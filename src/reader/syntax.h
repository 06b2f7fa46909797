// Byte-level PDF syntax: character classes, keyword and key searches, and the
// readers of numbers and values. Everything here is a pure function over a
// byte range (pointer plus length), allocates nothing (but copy_value_text)
// and never reads outside [0, len).
#pragma once

#include <cstdint>

namespace sx {

// Character classes: plain ASCII tables, never the locale's. They sit in
// the header so that the byte loops of the scanners inline them.
namespace detail {
enum : std::uint8_t { kWs = 1, kSpaceC = 2, kDigit = 4, kWord = 8, kNameCont = 16, kRegular = 32 };
struct char_table {
  std::uint8_t v[256];
};
constexpr char_table make_char_table() {
  char_table t{};
  for (int c = 0; c < 256; c++) {
    std::uint8_t f = 0;
    if (c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20) f |= kWs;
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) f |= kSpaceC;
    bool digit = c >= '0' && c <= '9';
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (digit) f |= kDigit;
    if (digit || alpha) f |= kWord | kNameCont;
    if (c == '+' || c == '-' || c == '_') f |= kNameCont;
    bool delim = c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
                 c == '/' || c == '%';
    if (!(f & kWs) && !delim) f |= kRegular;
    t.v[c] = f;
  }
  return t;
}
inline constexpr char_table kCharTable = make_char_table();
}  // namespace detail

// White space of PDF: NUL, TAB, LF, FF, CR, SP (not VT).
constexpr bool is_ws(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kWs; }
// The C locale's isspace: TAB, LF, VT, FF, CR, SP (not NUL).
constexpr bool is_space_c(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kSpaceC; }
constexpr bool is_digit(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kDigit; }
// ASCII letters and digits.
constexpr bool is_word(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kWord; }
// Word bytes and + - _ (bytes that continue a name).
constexpr bool is_name_cont(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kNameCont; }
// Bytes of a token: neither white space nor a delimiter ( ) < > [ ] { } / %.
constexpr bool is_token_byte(std::uint8_t c) noexcept { return detail::kCharTable.v[c] & detail::kRegular; }

using u8 = std::uint8_t;
using i64 = std::int64_t;

// The first position at or after pos that is not white space, or end.
// Inline: the readers call it between nearly every two tokens.
inline i64 skip_ws(const u8 *t, i64 pos, i64 end) noexcept {
  while (pos < end && is_ws(t[pos])) pos++;
  return pos;
}
i64 find_kw(const u8 *t, i64 len, i64 start, const char *kw) noexcept;
int kw_at(const u8 *t, i64 pos, i64 len, const char *kw) noexcept;
i64 find_name(const u8 *t, i64 len, i64 start, i64 limit, const char *name) noexcept;
i64 find_name_top(const u8 *t, i64 len, i64 start, i64 limit, const char *name) noexcept;
i64 dict_stream_kw(const u8 *t, i64 len, i64 pos) noexcept;

struct doc;
struct obj_entry;
// 1 /Page, 2 /Pages, 0 anything else. etext/elen: the member text of an
// object-stream entry, else null/0.
int obj_type(const u8 *data, i64 len, const obj_entry &e, const u8 *etext, i64 elen) noexcept;

// Finds a key of the dictionary that opens at dict_start ("<<"), at its own
// top level only: never inside a nested dictionary, string or comment.
// Returns the slash position or -1.
i64 find_key_top(const u8 *t, i64 len, i64 dict_start, i64 limit, const char *name) noexcept;
// find_key_top for several names (at most 8) in one walk: out[i] is the
// first own key names[i], or -1.
void find_keys_top(const u8 *t, i64 len, i64 dict_start, i64 limit, const char *const *names, int count,
                   i64 *out) noexcept;
// The next such key after the one at prev (a result of find_key_top or of
// this function, with the same text, limit and name), or -1.
i64 find_key_top_next(const u8 *t, i64 len, i64 prev, i64 limit, const char *name) noexcept;

// Readers. Integers saturate instead of overflowing: a run of digits whose
// value exceeds INT64_MAX reads as INT64_MAX.
i64 parse_int_at(const u8 *t, i64 len, i64 *pos) noexcept;

// Reads a real number at *pos, before len: an optional sign, then digits
// with at most one decimal point (no exponent). False when nothing readable
// follows the sign, *pos then unchanged; otherwise *pos moves past it.
bool parse_real_at(const u8 *t, i64 len, i64 *pos, double *out) noexcept;
i64 read_int_adv(const u8 *t, i64 end, i64 *pos) noexcept;
void parse_length(const u8 *t, i64 len, i64 start, i64 end, i64 *direct, i64 *ref) noexcept;
// One "/Length" entry of parse_length, its slash at b: 1 when it settles
// the outputs (both start at -1), 0 to go on with the next occurrence, -1
// to stop without a value. *dead (-1 at first) carries what earlier
// entries of the same search learnt.
int length_entry(const u8 *t, i64 end, i64 b, i64 *dead, i64 *direct, i64 *ref) noexcept;
// The bytes [*from, *to) of the value at pos (white space before it
// skipped) that copy_value_text copies: a dictionary or an array up to its
// close, another token up to a delimiter. False when there is none.
bool value_text_span(const u8 *t, i64 pos, i64 end, i64 *from, i64 *to) noexcept;
// Fresh NUL-terminated copy of that span (free with mem_free), or null:
// no such value, or no memory for the copy.
char *copy_value_text(const u8 *t, i64 pos, i64 end) noexcept;

}  // namespace sx
