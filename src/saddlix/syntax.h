// Byte-level PDF syntax: character classes, keyword and key searches, and the
// readers of numbers and values. Everything here is a pure function over a
// byte range (pointer plus length), allocates nothing (but copy_value_text)
// and never reads outside [0, len).
#pragma once

#include <cstdint>

namespace sx {

// Character classes: plain ASCII tables, never the locale's.
// White space of PDF: NUL, TAB, LF, FF, CR, SP (not VT).
bool is_ws(std::uint8_t c) noexcept;
// The C locale's isspace: TAB, LF, VT, FF, CR, SP (not NUL).
bool is_space_c(std::uint8_t c) noexcept;
bool is_digit(std::uint8_t c) noexcept;
// ASCII letters and digits.
bool is_word(std::uint8_t c) noexcept;
// Word bytes and + - _ (bytes that continue a name).
bool is_name_cont(std::uint8_t c) noexcept;

using u8 = std::uint8_t;
using i64 = std::int64_t;

i64 skip_ws(const u8 *t, i64 pos, i64 end) noexcept;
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

// Readers. Integers saturate instead of overflowing: a run of digits whose
// value exceeds INT64_MAX reads as INT64_MAX.
i64 parse_int_at(const u8 *t, i64 len, i64 *pos) noexcept;
i64 read_int_adv(const u8 *t, i64 end, i64 *pos) noexcept;
void parse_length(const u8 *t, i64 len, i64 start, i64 end, i64 *direct, i64 *ref) noexcept;
// Fresh NUL-terminated copy (free with mem_free), or null.
char *copy_value_text(const u8 *t, i64 pos, i64 end) noexcept;

}  // namespace sx
