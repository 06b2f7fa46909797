// Typed views of PDF values and the resolution of references.
//
// A value's extent follows the syntax: strings with their escapes and
// nesting, comments, and nested arrays and dictionaries, so that a bracket
// inside a string never ends the value around it.
#include "reader/values.h"

#include <cstring>

#include "core/bounds.h"
#include "reader/byte_scan.h"
#include "reader/syntax.h"

namespace sx {

namespace {

i64 token_end(const u8 *t, i64 p, i64 e) noexcept {
  while (p < e && is_token_byte(t[p])) p++;
  return p;
}

// From the "(" at p: just past the balancing ")", or e.
i64 skip_literal(const u8 *t, i64 p, i64 e) noexcept {
  i64 depth = 0;
  while (p < e) {
    u8 c = t[p++];
    if (c == '\\') {
      p++;
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (--depth == 0) return p;
    }
  }
  return e;
}

// From the "<" of a hexadecimal string at p: just past its ">", or e.
i64 skip_hex(const u8 *t, i64 p, i64 e) noexcept {
  const void *gt = p + 1 < e ? std::memchr(t + p + 1, '>', static_cast<std::size_t>(e - p - 1)) : nullptr;
  return gt ? static_cast<const u8 *>(gt) - t + 1 : e;
}

// From the opening bracket at p of an array or a dictionary: just past the
// bracket that closes it, or e. Both kinds nest inside each other; a stray
// closer of the other kind (a "]" loose in a dictionary) never ends the
// outer value.
i64 skip_container(const u8 *t, i64 p, i64 e) noexcept {
  const bool outer_dict = t[p] == '<';
  i64 depth = 0;
  while (p < e) {
    // The bytes at which it does anything but step on.
    p = next_of<'[', ']', '<', '>', '(', '%'>(t, p, e);
    if (p >= e) break;
    u8 c = t[p];
    if (c == '[') {
      depth++;
      p++;
    } else if (c == ']') {
      p++;
      if (depth > 1) {
        depth--;
      } else if (!outer_dict) {
        return p;
      }
    } else if (c == '<') {
      if (p + 1 < e && t[p + 1] == '<') {
        depth++;
        p += 2;
      } else {
        p = skip_hex(t, p, e);
      }
    } else if (c == '>') {
      if (p + 1 < e && t[p + 1] == '>') {
        p += 2;
        if (depth > 1) {
          depth--;
        } else if (outer_dict) {
          return p;
        }
      } else {
        p++;
      }
    } else if (c == '(') {
      p = skip_literal(t, p, e);
    } else if (c == '%') {
      while (p < e && t[p] != '\r' && t[p] != '\n') p++;
    } else {
      p++;
    }
  }
  return e;
}

// The end of the run of digits at p. A token is a whole number when that
// run is not empty and ends the token too.
i64 digits_end(const u8 *t, i64 p, i64 e) noexcept {
  while (p < e && is_digit(t[p])) p++;
  return p;
}

i64 digits_value(const u8 *t, i64 s, i64 e) noexcept {
  i64 v = 0;
  for (i64 i = s; i < e; i++) {
    i64 dg = t[i] - '0';
    v = v > (INT64_MAX - dg) / 10 ? INT64_MAX : v * 10 + dg;
  }
  return v;
}

value make(value_kind k, const u8 *t, i64 s, i64 e, i64 limit) noexcept {
  value v;
  v.kind = k;
  v.text = t;
  v.start = s;
  v.end = e;
  v.limit = limit;
  return v;
}

// The body of an object from its header "N G obj": the position behind the
// keyword, or -1 when no header stands at hdr.
i64 after_header(const u8 *t, i64 len, i64 hdr) noexcept {
  if (hdr < 0 || hdr >= len) return -1;
  i64 p = hdr;
  if (parse_int_at(t, len, &p) < 0) return -1;
  p = skip_ws(t, p, len);
  if (p < len && is_digit(t[p])) parse_int_at(t, len, &p);
  p = skip_ws(t, p, len);
  if (!kw_at(t, p, len, "obj")) return -1;
  return p + 3;
}

// Where the value of an object-stream member starts: after white space,
// comments, and the "N G obj" headers that some producers write before a
// member's value although the stream's header already numbers it.
i64 member_start(const u8 *t, i64 len) noexcept {
  i64 p = skip_ws_comments(t, 0, len);
  for (int k = 0; k < kMaxMemberHeaders && p < len && is_digit(t[p]); k++) {
    i64 h = p;
    while (h < len && is_digit(t[h])) h++;
    h = skip_ws(t, h, len);
    if (h < len && is_digit(t[h])) {
      while (h < len && is_digit(t[h])) h++;
      h = skip_ws(t, h, len);
    }
    if (!(kw_at(t, h, len, "obj") && h + 3 < len && is_ws(t[h + 3]))) break;
    p = skip_ws_comments(t, h + 3, len);
  }
  return p;
}

value from_key(const value &dict, i64 k, const char *name) noexcept {
  if (k < 0) return value{};
  value v = value_at(dict.text, k + 1 + static_cast<i64>(std::strlen(name)), dict.end);
  v.key = k;
  return v;
}

}  // namespace

i64 skip_ws_comments(const u8 *t, i64 p, i64 e) noexcept {
  for (;;) {
    p = skip_ws(t, p, e);
    if (p >= e || t[p] != '%') return p;
    while (p < e && t[p] != '\r' && t[p] != '\n') p++;
  }
}

value value_at(const u8 *t, i64 pos, i64 limit) noexcept {
  if (!t || pos < 0 || pos >= limit) return value{};
  i64 p = skip_ws_comments(t, pos, limit);
  const i64 e = limit;
  if (p >= e) return value{};
  u8 c = t[p];
  switch (c) {
    case '<':
      if (p + 1 < e && t[p + 1] == '<') return make(value_kind::dict, t, p, skip_container(t, p, e), e);
      return make(value_kind::string, t, p, skip_hex(t, p, e), e);
    case '[':
      return make(value_kind::array, t, p, skip_container(t, p, e), e);
    case '(':
      return make(value_kind::string, t, p, skip_literal(t, p, e), e);
    case '/':
      return make(value_kind::name, t, p, token_end(t, p + 1, e), e);
    default:
      break;
  }
  if (!is_token_byte(c)) return value{};
  i64 q = digits_end(t, p, e);
  const bool digits = q > p && !(q < e && is_token_byte(t[q]));
  if (!digits) q = token_end(t, q, e);
  if (digits) {
    // "N G R": the generation and the R are separate tokens.
    i64 g = skip_ws_comments(t, q, e);
    if (g > q && g < e && is_digit(t[g])) {
      i64 ge = digits_end(t, g, e);
      if (!(ge < e && is_token_byte(t[ge]))) {
        i64 r = skip_ws_comments(t, ge, e);
        if (r < e && t[r] == 'R' && token_end(t, r, e) == r + 1) {
          value v = make(value_kind::ref, t, p, r + 1, e);
          v.ref_num = digits_value(t, p, q);
          return v;
        }
      }
    }
    return make(value_kind::number, t, p, q, e);
  }
  if (c == '+' || c == '-' || c == '.' || is_digit(c)) return make(value_kind::number, t, p, q, e);
  if (q - p == 4 && std::memcmp(t + p, "null", 4) == 0) return make(value_kind::null, t, p, q, e);
  return make(value_kind::other, t, p, q, e);
}

value obj_dict(const doc &d, const obj_entry &e) noexcept {
  const u8 *t;
  i64 s, end;
  if (!obj_dict_region(d, e, &t, &s, &end)) return value{};
  i64 p = e.in_objstm ? member_start(t, end) : skip_ws_comments(t, s, end);
  if (p + 1 < end && t[p] == '<' && t[p + 1] == '<') {
    value v = make(value_kind::dict, t, p, end, end);
    v.obj = &e;
    return v;
  }
  value v = value_at(t, p, end);
  v.obj = &e;
  return v;
}

value header_value(const u8 *t, i64 len, i64 hdr) noexcept {
  i64 b = after_header(t, len, hdr);
  if (b < 0) return value{};
  return value_at(t, b, len);
}

value obj_value(const doc &d, const obj_entry &e) noexcept {
  value v;
  if (e.in_objstm) {
    if (!e.text || e.text_len <= 0) return value{};
    v = value_at(e.text, member_start(e.text, e.text_len), e.text_len);
  } else {
    i64 end = e.endobj_pos > e.hdr_pos && e.endobj_pos <= d.len ? e.endobj_pos : d.len;
    i64 b = after_header(d.data, end, e.hdr_pos);
    if (b < 0) return value{};
    v = value_at(d.data, b, end);
  }
  v.obj = &e;
  return v;
}

value dict_get(const value &dict, const char *name) noexcept {
  if (dict.kind != value_kind::dict) return value{};
  return from_key(dict, find_key_top(dict.text, dict.end, dict.start, dict.end, name), name);
}

value dict_get_next(const value &dict, const value &prev, const char *name) noexcept {
  if (dict.kind != value_kind::dict || prev.key < 0) return value{};
  return from_key(dict, find_key_top_next(dict.text, dict.end, prev.key, dict.end, name), name);
}

bool dict_may_have(const value &dict, const char *name) noexcept {
  if (dict.kind != value_kind::dict) return false;
  // The walk of dict_get accepts a key by the same test as this search,
  // within the same bytes.
  return find_name(dict.text, dict.end, dict.start, dict.end, name) >= 0;
}

bool dict_may_ref(const value &dict, const char *name) noexcept {
  if (dict.kind != value_kind::dict) return false;
  const i64 n = static_cast<i64>(std::strlen(name));
  for (i64 a = find_name(dict.text, dict.end, dict.start, dict.end, name); a >= 0;
       a = find_name(dict.text, dict.end, a + 1, dict.end, name))
    if (value_at(dict.text, a + 1 + n, dict.end).is(value_kind::ref)) return true;
  return false;
}

void dict_get_many(const value &dict, const char *const *names, int count, value *out) noexcept {
  i64 at[8];
  if (count > 8) count = 8;
  if (dict.kind != value_kind::dict) {
    for (int i = 0; i < count; i++) out[i] = value{};
    return;
  }
  find_keys_top(dict.text, dict.end, dict.start, dict.end, names, count, at);
  for (int i = 0; i < count; i++) out[i] = from_key(dict, at[i], names[i]);
}

value resolve(const doc &d, const value &v) noexcept {
  value cur = v;
  for (int step = 0; cur.kind == value_kind::ref; step++) {
    const obj_entry *e = step < kMaxRefChain && cur.ref_num > 0 ? doc_find(d, cur.ref_num) : nullptr;
    if (!e) {
      value n;
      n.kind = value_kind::null;
      n.key = v.key;
      return n;
    }
    cur = obj_value(d, *e);
    if (!cur.present()) {
      cur.kind = value_kind::null;
      cur.obj = e;
    }
  }
  cur.key = v.key;
  return cur;
}

bool array_next(const value &arr, i64 *pos, value *out) noexcept {
  if (arr.kind != value_kind::array) return false;
  i64 p = *pos <= arr.start ? arr.start + 1 : *pos;
  const i64 e = arr.end;
  for (;;) {
    p = skip_ws_comments(arr.text, p, e);
    if (p >= e || arr.text[p] == ']') {
      *pos = e;
      return false;
    }
    value v = value_at(arr.text, p, e);
    if (v.present()) {
      *pos = v.end > p ? v.end : p + 1;
      *out = v;
      return true;
    }
    p++;  // a stray closing delimiter
  }
}

bool int_at(const doc *d, const u8 *t, i64 pos, i64 limit, i64 *out) noexcept {
  if (!t || pos < 0) return false;
  const u8 *ct = t;
  i64 p = pos, lim = limit;
  for (int step = 0;; step++) {
    p = skip_ws_comments(ct, p, lim);
    if (p >= lim) return false;
    u8 c = ct[p];
    if (!(is_digit(c) || c == '+' || c == '-' || c == '.')) return false;
    const value v = value_at(ct, p, lim);  // a number or a reference: its tokens only
    if (v.kind == value_kind::number) return value_int(v, out);
    if (v.kind != value_kind::ref || !d || step >= kMaxRefChain) return false;
    const obj_entry *e = v.ref_num > 0 ? doc_find(*d, v.ref_num) : nullptr;
    if (!e) return false;
    if (e->in_objstm) {
      if (!e->text || e->text_len <= 0) return false;
      ct = e->text;
      lim = e->text_len;
      p = member_start(ct, lim);
    } else {
      lim = e->endobj_pos > e->hdr_pos && e->endobj_pos <= d->len ? e->endobj_pos : d->len;
      ct = d->data;
      p = after_header(ct, lim, e->hdr_pos);
      if (p < 0) return false;
    }
  }
}

bool header_int(const u8 *t, i64 len, i64 hdr, i64 *out) noexcept {
  i64 b = after_header(t, len, hdr);
  return b >= 0 && int_at(nullptr, t, b, len, out);
}

i64 ref_at(const u8 *t, i64 pos, i64 limit) noexcept {
  if (!t || pos < 0) return -1;
  i64 p = skip_ws_comments(t, pos, limit);
  if (p >= limit || !(is_digit(t[p]) || t[p] == '-')) return -1;
  const value v = value_at(t, p, limit);
  if (v.kind == value_kind::ref) return v.ref_num;
  i64 x = -1;
  return value_int(v, &x) ? x : -1;
}

bool value_closed(const value &v) noexcept {
  if (!v.present() || !v.text || v.end <= v.start) return false;
  const u8 *t = v.text;
  switch (v.kind) {
    case value_kind::array:
      return t[v.end - 1] == ']';
    case value_kind::dict:
      return v.end - v.start >= 4 && t[v.end - 1] == '>' && t[v.end - 2] == '>';
    case value_kind::string:
      return v.end - v.start >= 2 && (t[v.end - 1] == ')' || (t[v.start] == '<' && t[v.end - 1] == '>'));
    default:
      return true;
  }
}

bool value_int(const value &v, i64 *out) noexcept {
  if (v.kind != value_kind::number) return false;
  i64 p = v.start;
  i64 r = parse_int_at(v.text, v.end, &p);
  if (p == v.start) return false;  // "+5", ".5": no integer part that reads
  *out = r;
  return true;
}

bool value_real(const value &v, double *out) noexcept {
  if (v.kind != value_kind::number) return false;
  i64 p = v.start;
  return parse_real_at(v.text, v.end, &p, out);
}

bool value_name_is(const value &v, const char *name) noexcept {
  if (v.kind != value_kind::name) return false;
  auto n = static_cast<i64>(std::strlen(name));
  return v.end - v.start - 1 == n && std::memcmp(v.text + v.start + 1, name, static_cast<std::size_t>(n)) == 0;
}

bool value_bool(const value &v, bool *out) noexcept {
  if (v.kind != value_kind::other) return false;
  const i64 n = v.end - v.start;
  if (n == 4 && std::memcmp(v.text + v.start, "true", 4) == 0) {
    *out = true;
    return true;
  }
  if (n == 5 && std::memcmp(v.text + v.start, "false", 5) == 0) {
    *out = false;
    return true;
  }
  return false;
}

std::int64_t value_string(const value &v, std::uint8_t *out, std::int64_t cap) noexcept {
  if (v.kind != value_kind::string) return -1;
  i64 p = v.start;
  return pdf_string_decode(v.text, v.end, &p, out, cap);
}

std::int64_t pdf_string_decode(const std::uint8_t *t, std::int64_t end, std::int64_t *pos, std::uint8_t *out,
                               std::int64_t cap) noexcept {
  i64 p = *pos;
  if (p < 0 || p >= end) return -1;
  i64 n = 0;
  auto put = [&](int c) {
    if (n < cap) out[n] = static_cast<u8>(c);
    n++;
  };
  if (t[p] == '<') {
    int hi = -1;
    for (++p; p < end; ++p) {
      const u8 c = t[p];
      if (c == '>') {
        if (hi >= 0) put(hi << 4);
        *pos = p + 1;
        return n;
      }
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else continue;  // white space (and stray bytes) between the digits
      if (hi < 0) {
        hi = v;
      } else {
        put(hi << 4 | v);
        hi = -1;
      }
    }
    return -1;
  }
  if (t[p] != '(') return -1;
  int depth = 1;
  for (++p; p < end;) {
    const u8 c = t[p++];
    if (c == '\\') {
      if (p >= end) return -1;
      const u8 e = t[p++];
      switch (e) {
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case '\r':  // a line break after a backslash is no byte
          if (p < end && t[p] == '\n') p++;
          break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && p < end && t[p] >= '0' && t[p] <= '7'; ++k) v = v * 8 + (t[p++] - '0');
            put(v & 0xff);
          } else {
            put(e);
          }
      }
    } else if (c == '(') {
      depth++;
      put(c);
    } else if (c == ')') {
      if (--depth == 0) {
        *pos = p;
        return n;
      }
      put(c);
    } else if (c == '\r') {
      // An unescaped end of line, whatever its form, is one LF.
      if (p < end && t[p] == '\n') p++;
      put('\n');
    } else {
      put(c);
    }
  }
  return -1;
}

}  // namespace sx
