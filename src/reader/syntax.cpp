// Keyword, key and value scanning over raw PDF bytes.
//
// Nothing here tokenises: each routine answers one question about the bytes
// at or after a position, with the exact acceptance rules the rest of the
// reader depends on. Every look at a neighbouring byte is guarded by the
// range, so a routine never reads outside [0, len).
#include "reader/syntax.h"

#include <cstring>

#include "core/alloc.h"
#include "core/doc.h"
#include "reader/byte_scan.h"

namespace sx {

namespace {

i64 cstr_len(const char *s) noexcept { return static_cast<i64>(std::strlen(s)); }

// Accumulates one decimal digit, sticking at INT64_MAX instead of
// overflowing: a value that long is damage, and saturating keeps it far
// outside every range a caller accepts.
inline i64 add_digit(i64 v, std::uint8_t c) noexcept {
  i64 dgt = c - '0';
  // Below this no digit can overflow; the exact test is left to the rare
  // value that long.
  constexpr i64 kSafe = (INT64_MAX - 9) / 10;
  if (v >= kSafe && v > (INT64_MAX - dgt) / 10) return INT64_MAX;
  return v * 10 + dgt;
}

// How common a byte is in PDF files (text content, dictionary keys,
// binary data), roughly: searches anchor on a keyword's rarest byte, so
// that the scan for it stops as seldom as possible. Only speed depends on
// these numbers, never a result.
struct rank_table {
  std::uint8_t v[256];
};
constexpr rank_table make_ranks() {
  rank_table r{};
  constexpr const char *kCommon = "etaoinsrhldcumfpgwybvkxjqz";  // lower case, commonest first
  for (int c = 0; c < 256; c++) {
    std::uint8_t x = 40;
    if (c >= 'A' && c <= 'Z') x = 20;
    if (c >= '0' && c <= '9') x = 200;
    for (int i = 0; kCommon[i]; i++)
      if (kCommon[i] == c) x = static_cast<std::uint8_t>(190 - 6 * i);
    if (c == ' ' || c == '/' || c == '\n' || c == '\r') x = 255;
    r.v[c] = x;
  }
  return r;
}
inline constexpr rank_table kRank = make_ranks();

// Index of the byte of s (n > 0 bytes) to search for first.
inline i64 anchor_of(const char *s, i64 n) noexcept {
  i64 best = 0;
  for (i64 i = 1; i < n; i++)
    if (kRank.v[static_cast<unsigned char>(s[i])] < kRank.v[static_cast<unsigned char>(s[best])]) best = i;
  return best;
}

inline bool same_bytes(const u8 *p, const char *s, i64 n) noexcept {
  for (i64 i = 0; i < n; i++)
    if (p[i] != static_cast<unsigned char>(s[i])) return false;
  return true;
}

// Whether "/"+name (n bytes) stands at p with a proper end inside [.., e).
inline bool name_at(const u8 *t, i64 p, i64 e, const char *name, i64 n) noexcept {
  if (p + 1 + n > e) return false;
  if (t[p] != '/') return false;
  if (!same_bytes(t + p + 1, name, n)) return false;
  return p + 1 + n == e || !is_name_cont(t[p + 1 + n]);
}

// The nesting walk shared by find_name_top and the own-key searches. With
// own_keys_only, a match needs depth exactly 1 and the walk ends when the
// dictionary it started in closes; otherwise depths 0 and 1 both match.
// Looks for up to kMaxKeys names at once: out[i] receives the first match
// of names[i] (or stays -1); the walk ends when every name is found.
constexpr int kMaxKeys = 8;

// The bytes at which the walk below does anything but step on: runs of
// others (most of a dictionary's bytes are numbers, white space and the
// letters of names) are passed by next_of.

void scan_top_many(const u8 *t, i64 len, i64 start, i64 limit, const char *const *names, int count,
                   bool own_keys_only, i64 depth, i64 *out) noexcept {
  for (int i = 0; i < count; i++) out[i] = -1;
  i64 e = len < limit ? len : limit;
  if (start < 0 || start >= e || count <= 0 || count > kMaxKeys) return;
  i64 nlen[kMaxKeys];
  for (int i = 0; i < count; i++) nlen[i] = cstr_len(names[i]);
  int left = count;
  i64 p = start;
  while (p < e) {
    p = next_of<'%', '(', '<', '>', '/'>(t, p, e);
    if (p >= e) return;
    std::uint8_t b = t[p];
    if (b == '%') {
      while (p < e && t[p] != '\r' && t[p] != '\n') p++;
      if (p >= e) return;
      p++;  // the line end itself is an ordinary byte
    } else if (b == '(') {
      if (p + 1 >= e) return;
      i64 nest = 1;
      i64 q = p + 1;
      while (nest > 0 && q < e) {
        std::uint8_t c = t[q];
        if (c == '\\') {
          if (q + 1 >= e) return;
          q += 2;
          continue;
        }
        if (c == '(')
          nest++;
        else if (c == ')')
          nest--;
        q++;
      }
      p = q;
    } else if (b == '<') {
      if (p + 1 >= e) return;
      if (t[p + 1] == '<') {
        depth++;
        p += 2;
      } else {
        const void *gt = std::memchr(t + p + 1, '>', static_cast<std::size_t>(e - (p + 1)));
        if (!gt) return;
        p = static_cast<const u8 *>(gt) - t + 1;
      }
    } else if (b == '>') {
      if (p + 1 < e && t[p + 1] == '>') {
        if (depth > 0) depth--;
        p += 2;
        if (own_keys_only && depth == 0) return;
      } else {
        p++;
      }
    } else if (b == '/') {
      bool depth_ok = own_keys_only ? depth == 1 : depth <= 1;
      if (depth_ok) {
        for (int i = 0; i < count; i++) {
          if (out[i] < 0 && name_at(t, p, e, names[i], nlen[i])) {
            out[i] = p;
            if (--left == 0) return;
          }
        }
      }
      p++;
    } else {
      p++;
    }
  }
}

i64 scan_top(const u8 *t, i64 len, i64 start, i64 limit, const char *name, bool own_keys_only,
             i64 depth = 0) noexcept {
  i64 out;
  scan_top_many(t, len, start, limit, &name, 1, own_keys_only, depth, &out);
  return out;
}

// The position of the "<<" that opens the dictionary at dict_start (white
// space skipped), or -1.
i64 dict_open(const u8 *t, i64 e, i64 dict_start) noexcept {
  if (dict_start < 0 || dict_start >= e) return -1;
  i64 p = skip_ws(t, dict_start, e);
  if (p + 1 >= e || t[p] != '<' || t[p + 1] != '<') return -1;
  return p;
}

}  // namespace

i64 find_kw(const u8 *t, i64 len, i64 start, const char *kw) noexcept {
  i64 n = cstr_len(kw);
  i64 i = start < 0 ? 0 : start;
  if (n == 0 || i > len - n) return -1;
  i64 k = anchor_of(kw, n);
  const auto a = static_cast<unsigned char>(kw[k]);
  i64 last = len - n;  // last position where the keyword fits
  while (i <= last) {
    const void *hit = std::memchr(t + i + k, a, static_cast<std::size_t>(last - i + 1));
    if (!hit) return -1;
    i = static_cast<const u8 *>(hit) - t - k;
    if (same_bytes(t + i, kw, n) && (i == 0 || !is_word(t[i - 1])) && (i + n == len || !is_word(t[i + n])))
      return i;
    i++;
  }
  return -1;
}

int kw_at(const u8 *t, i64 pos, i64 len, const char *kw) noexcept {
  i64 n = cstr_len(kw);
  if (pos < 0 || pos > len - n) return 0;
  if (!same_bytes(t + pos, kw, n)) return 0;
  if (pos > 0 && is_word(t[pos - 1])) return 0;
  if (pos + n == len) return 1;
  return is_word(t[pos + n]) ? 0 : 1;
}

i64 find_name(const u8 *t, i64 len, i64 start, i64 limit, const char *name) noexcept {
  i64 e = len < limit ? len : limit;
  i64 n = cstr_len(name);
  if (start < 0) return -1;
  if (n == 0) {
    // Only the slash to look for.
    for (i64 a = start; a + 1 <= e; a++)
      if (name_at(t, a, e, name, 0)) return a;
    return -1;
  }
  // The slash is the commonest byte of a dictionary; look for the name's
  // rarest byte instead (the slash sits just before the name's first byte).
  i64 k = anchor_of(name, n);
  const auto c = static_cast<unsigned char>(name[k]);
  i64 a = start;
  while (a + 1 + n <= e) {
    const void *hit = std::memchr(t + a + 1 + k, c, static_cast<std::size_t>(e - n - a));
    if (!hit) return -1;
    a = static_cast<const u8 *>(hit) - t - 1 - k;
    if (name_at(t, a, e, name, n)) return a;
    a++;
  }
  return -1;
}

i64 find_name_top(const u8 *t, i64 len, i64 start, i64 limit, const char *name) noexcept {
  return scan_top(t, len, start, limit, name, false);
}

i64 find_key_top(const u8 *t, i64 len, i64 dict_start, i64 limit, const char *name) noexcept {
  i64 e = len < limit ? len : limit;
  i64 p = dict_open(t, e, dict_start);
  if (p < 0) return -1;
  return scan_top(t, len, p, limit, name, true);
}

void find_keys_top(const u8 *t, i64 len, i64 dict_start, i64 limit, const char *const *names, int count,
                   i64 *out) noexcept {
  i64 e = len < limit ? len : limit;
  i64 p = dict_open(t, e, dict_start);
  if (p < 0) {
    for (int i = 0; i < count; i++) out[i] = -1;
    return;
  }
  scan_top_many(t, len, p, limit, names, count, true, 0, out);
}

i64 find_key_top_next(const u8 *t, i64 len, i64 prev, i64 limit, const char *name) noexcept {
  // A key is only found at depth 1, on its slash; the walk that found it
  // would go on one byte further at that same depth.
  if (prev < 0) return -1;
  return scan_top(t, len, prev + 1, limit, name, true, 1);
}

i64 dict_stream_kw(const u8 *t, i64 len, i64 pos) noexcept {
  i64 depth = 0;
  i64 p = pos < 0 ? 0 : pos;
  while (p < len) {
    std::uint8_t b = t[p];
    if (b == '<') {
      if (p + 1 >= len) return -1;
      if (t[p + 1] == '<') {
        depth++;
        p += 2;
      } else {
        p++;
      }
    } else if (b == '>') {
      if (p + 1 >= len) return -1;
      if (t[p + 1] == '>') {
        depth--;
        if (depth == 0) {
          i64 s = skip_ws(t, p + 2, len);
          return kw_at(t, s, len, "stream") ? s : -1;
        }
        p += 2;
      } else {
        p++;
      }
    } else if (b == '(') {
      if (p + 1 >= len) return -1;
      i64 nest = 1;
      i64 q = p + 1;
      // The closing parenthesis cannot be the last byte: a dictionary
      // closed after it would have no room left.
      for (;;) {
        std::uint8_t c = t[q];
        q += c == '\\' ? 2 : 1;
        if (q >= len) return -1;
        if (c == '(')
          nest++;
        else if (c == ')')
          nest--;
        if (nest == 0) break;
      }
      p = q;
    } else {
      // Nothing but the three bytes above changes the walk.
      p = next_of<'<', '>', '('>(t, p + 1, len);
    }
  }
  return -1;
}

int obj_type(const u8 *data, i64 len, const obj_entry &e, const u8 *etext, i64 elen) noexcept {
  const u8 *t;
  i64 s, end;
  if (e.in_objstm) {
    if (!etext || elen <= 0) return 0;
    t = etext;
    s = 0;
    end = elen;
  } else {
    if (e.dict_pos < 0 || !data) return 0;
    t = data;
    s = e.dict_pos;
    if (e.stream_pos > 0)
      end = e.stream_pos;
    else if (e.endobj_pos > 0)
      end = e.endobj_pos;
    else
      end = len;
    if (end > len) end = len;
  }
  for (;;) {
    i64 h = find_name_top(t, end, s, end, "Type");
    if (h < 0) return 0;
    i64 q = skip_ws(t, h + 5, end);
    if (q + 4 < end && std::memcmp(t + q, "/Page", 5) == 0) {
      if (q + 5 >= end) return 1;
      std::uint8_t c = t[q + 5];
      if (!is_word(c)) return 1;
      if (c == 's') return (q + 6 >= end || !is_word(t[q + 6])) ? 2 : 0;
      return 0;
    }
    s = h + 1;
  }
}

bool parse_real_at(const u8 *t, i64 len, i64 *pos, double *out) noexcept {
  i64 q = *pos;
  bool neg = false;
  if (q < len && (t[q] == '+' || t[q] == '-')) {
    neg = t[q] == '-';
    q++;
  }
  double x = 0;
  double scale = 0.1;
  bool point = false;
  bool any = false;
  for (; q < len; q++) {
    u8 c = t[q];
    if (is_digit(c)) {
      if (point) {
        x += (c - '0') * scale;
        scale *= 0.1;
      } else {
        x = x * 10 + (c - '0');
      }
      any = true;
    } else if (c == '.' && !point) {
      point = true;
      any = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  *pos = q;
  *out = neg ? -x : x;
  return true;
}

i64 parse_int_at(const u8 *t, i64 len, i64 *pos) noexcept {
  i64 p = *pos;
  if (p < 0 || p >= len) return -1;
  p = skip_ws(t, p, len);
  if (p >= len) return -1;
  bool neg = false;
  if (t[p] == '-') {
    neg = true;
    p++;
    if (p >= len) return -1;
  }
  i64 v = 0;
  i64 first = p;
  while (p < len && is_digit(t[p])) v = add_digit(v, t[p++]);
  if (p == first) return -1;
  *pos = p;
  return neg ? -v : v;
}

i64 read_int_adv(const u8 *t, i64 end, i64 *pos) noexcept {
  i64 p = *pos;
  if (p < 0 || p >= end) return -1;
  p = skip_ws(t, p, end);
  if (p >= end) {
    *pos = end;
    return -1;
  }
  bool neg = false;
  if (t[p] == '+' || t[p] == '-') {
    neg = t[p] == '-';
    p++;
    if (p >= end) {
      *pos = end;
      return -1;
    }
  }
  i64 v = 0;
  i64 first = p;
  while (p < end && is_digit(t[p])) v = add_digit(v, t[p++]);
  if (p == first) {
    *pos = t[p] == 'R' ? p : p + 1;
    return -1;
  }
  *pos = p;
  return neg ? -v : v;
}

int length_entry(const u8 *t, i64 end, i64 b, i64 *dead, i64 *direct, i64 *ref) noexcept {
  i64 p = b + 8;
  if (p >= end) return -1;
  p = skip_ws(t, p, end);
  if (p >= end) return -1;
  std::uint8_t c = t[p];
  if (c == '[') {
    // An array inside one that an earlier entry read to its end without a
    // value: reading it would retrace the rest of that same walk.
    if (p < *dead) return 0;
    i64 q = p + 1;
    i64 last = -1;
    while (q < end && t[q] != ']') {
      i64 at = q;
      i64 v = parse_int_at(t, end, &q);
      if (q != at) {
        if (v >= 0) last = v;
        continue;
      }
      // A failed read fails alike from every white-space byte up to the
      // next other byte, and none of them is ']': go on from there.
      i64 r = skip_ws(t, at, end);
      q = r > at ? r : at + 1;
    }
    if (last >= 0) {
      *direct = last;
      return 1;
    }
    *dead = q;
    return 0;
  }
  if (is_digit(c) || c == '-') {
    i64 q = p;
    i64 v = parse_int_at(t, end, &q);
    if (v < 0) return 0;
    q = skip_ws(t, q, end);
    if (q >= end || !is_digit(t[q])) {
      *direct = v;
      return 1;
    }
    parse_int_at(t, end, &q);
    q = skip_ws(t, q, end);
    if (q < end && t[q] == 'R' && (q + 1 == end || !is_word(t[q + 1])))
      *ref = v;
    else
      *direct = v;
    return 1;
  }
  return 0;
}

void parse_length(const u8 *t, i64 len, i64 start, i64 end, i64 *direct, i64 *ref) noexcept {
  *direct = -1;
  *ref = -1;
  if (end > len) end = len;
  i64 dead = -1;
  for (i64 b = find_name(t, len, start, end, "Length"); b != -1; b = find_name(t, len, b + 1, end, "Length"))
    if (length_entry(t, end, b, &dead, direct, ref) != 0) return;
}

bool value_text_span(const u8 *t, i64 pos, i64 end, i64 *from, i64 *to) noexcept {
  if (pos < 0 || pos >= end) return false;
  i64 p = skip_ws(t, pos, end);
  if (p >= end) return false;
  i64 stop;  // one past the value's last byte
  if (t[p] == '<' && p + 1 < end && t[p + 1] == '<') {
    i64 depth = 0;
    i64 q = p;
    stop = -1;
    while (q + 1 < end) {
      if (t[q] == '<' && t[q + 1] == '<') {
        depth++;
        q += 2;
      } else if (t[q] == '>' && t[q + 1] == '>') {
        depth--;
        q += 2;
        if (depth == 0) {
          stop = q;
          break;
        }
      } else {
        q++;
      }
    }
    if (stop < 0) return false;
  } else if (t[p] == '[') {
    const void *rb = std::memchr(t + p + 1, ']', static_cast<std::size_t>(end - (p + 1)));
    if (!rb) return false;
    stop = static_cast<const u8 *>(rb) - t + 1;
  } else {
    i64 q = p;
    while (q < end && !is_space_c(t[q]) && t[q] != '>' && !(t[q] == '/' && q != p)) q++;
    if (q == p) return false;
    stop = q;
  }
  *from = p;
  *to = stop;
  return true;
}

char *copy_value_text(const u8 *t, i64 pos, i64 end) noexcept {
  i64 p, stop;
  if (!value_text_span(t, pos, end, &p, &stop)) return nullptr;
  i64 n = stop - p;
  auto *out = static_cast<char *>(mem_alloc(static_cast<std::size_t>(n) + 1));
  if (!out) return nullptr;
  std::memcpy(out, t + p, static_cast<std::size_t>(n));
  out[n] = '\0';
  return out;
}

}  // namespace sx
