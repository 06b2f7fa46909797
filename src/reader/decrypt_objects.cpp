// Decrypting a whole file into a plain copy of itself.
//
// Decrypted strings may hold any byte and AES data shrink, so the plain
// objects cannot be written over the encrypted ones in place. Instead the
// file is copied once, object by object, with the strings and stream data
// replaced; everything between objects (header, cross-reference data,
// trailers) is copied as it is. Scanning the copy then gives entries that
// every later stage reads like those of a file that was never encrypted.
#include "reader/decrypt_objects.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/out_buf.h"
#include "crypto/wipe.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {
namespace {

bool is_delim(u8 c) {
  return is_ws(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int hdr_cmp(const void *a, const void *b) noexcept {
  const i64 x = static_cast<const obj_entry *>(a)->hdr_pos, y = static_cast<const obj_entry *>(b)->hdr_pos;
  return x < y ? -1 : x > y;
}

// Owned scratch block, wiped before release: it holds plain text.
struct scratch {
  u8 *p = nullptr;
  i64 cap = 0;
  scratch() = default;
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  ~scratch() {
    if (p) crypto_wipe(p, static_cast<std::size_t>(cap));
    mem_free(p);
  }
  bool fit(i64 n) {
    if (n <= cap) return true;
    if (p) crypto_wipe(p, static_cast<std::size_t>(cap));
    mem_free(p);
    cap = 0;
    p = static_cast<u8 *>(mem_alloc(static_cast<std::size_t>(n > 0 ? n : 1)));
    if (!p) return false;
    cap = n;
    return true;
  }
};

void put_hex(buf &out, const u8 *p, i64 n) {
  static const char kHex[] = "0123456789ABCDEF";
  char tmp[256];
  buf_bytes(out, "<", 1);
  for (i64 i = 0; i < n;) {
    int k = 0;
    for (; k < 256 && i < n; ++i) {
      tmp[k++] = kHex[p[i] >> 4];
      tmp[k++] = kHex[p[i] & 15];
    }
    buf_bytes(out, tmp, k);
  }
  buf_bytes(out, ">", 1);
}

// The stream dictionary of an object, read within the object's body.
value body_dict(const u8 *t, i64 dict_pos, i64 limit) {
  const value v = value_at(t, dict_pos, limit);
  return v.is(value_kind::dict) ? v : value{};
}

// The stream's first filter is /Crypt: its data are left to that filter's
// own parameters, which only name /Identity in practice.
bool crypt_filter_first(const doc &d, const value &dict) {
  value f = dict_lookup(d, dict, "Filter");
  i64 at = 0;
  if (f.is(value_kind::array) && array_next(f, &at, &f)) f = resolve(d, f);
  return value_name_is(f, "Crypt");
}

// Copies the body [b, e) of object num/gen, strings decrypted. With
// length >= 0, the top-level /Length value becomes that number.
bool put_body(buf &out, const u8 *t, i64 b, i64 e, const security &s, i64 num, i64 gen, i64 length,
              scratch &tmp) {
  i64 depth = 0, arrays = 0;
  i64 run = b;  // start of the bytes still to copy as they are
  auto flush = [&](i64 upto) {
    if (upto > run) buf_bytes(out, t + run, upto - run);
  };
  i64 p = b;
  while (p < e) {
    const u8 c = t[p];
    if (c == '%') {
      while (p < e && t[p] != '\n' && t[p] != '\r') p++;
    } else if (c == '(' || (c == '<' && !(p + 1 < e && t[p + 1] == '<'))) {
      const i64 raw = p;
      i64 q = p;
      if (!tmp.fit(e - p)) return false;
      i64 n = pdf_string_decode(t, e, &q, tmp.p, tmp.cap);
      if (n < 0) {  // not closed: the rest is copied as it stands
        p = e;
        break;
      }
      flush(raw);
      n = security_decrypt(s, false, num, gen, tmp.p, n, tmp.p);
      put_hex(out, tmp.p, n);
      p = run = q;
    } else if (c == '<') {
      depth++;
      p += 2;
    } else if (c == '>' && p + 1 < e && t[p + 1] == '>') {
      depth--;
      p += 2;
    } else if (c == '[') {
      arrays++;
      p++;
    } else if (c == ']') {
      arrays--;
      p++;
    } else if (c == '/') {
      i64 q = p + 1;
      while (q < e && !is_delim(t[q])) q++;
      if (length >= 0 && depth == 1 && arrays == 0 && q - p == 7 && std::memcmp(t + p, "/Length", 7) == 0) {
        // The value: an integer, or a reference "N G R".
        i64 v = skip_ws(t, q, e), w = v;
        if (read_int_adv(t, e, &w) >= 0) {
          i64 x = w, y = skip_ws(t, x, e);
          if (read_int_adv(t, e, &y) >= 0) {
            y = skip_ws(t, y, e);
            if (y < e && t[y] == 'R' && (y + 1 == e || is_delim(t[y + 1]))) w = y + 1;
          }
          flush(q);
          buf_bytes(out, " ", 1);
          buf_long(out, length);
          run = w;
          q = w;
        }
      }
      p = q;
    } else {
      p++;
    }
  }
  flush(p);
  return !out.failed;
}

}  // namespace

bool decrypt_objects(doc &d, const security &s) noexcept {
  const u8 *t = d.data;
  const i64 len = d.len;
  const std::int32_t count = d.objs.count;
  mem_ptr<obj_entry> order(static_cast<obj_entry *>(mem_alloc(sizeof(obj_entry) * static_cast<std::size_t>(count > 0 ? count : 1))));
  if (!order) return false;
  std::int32_t m = 0;
  for (std::int32_t i = 0; i < count; i++)
    if (!d.objs.items[i].in_objstm && d.objs.items[i].hdr_pos >= 0) order.get()[m++] = d.objs.items[i];
  std::qsort(order.get(), static_cast<std::size_t>(m), sizeof(obj_entry), hdr_cmp);

  buf out;
  scratch tmp, data;
  i64 at = 0;  // file bytes before this are in out
  for (std::int32_t i = 0; i < m; i++) {
    const obj_entry &e = order.get()[i];
    if (e.hdr_pos < at) continue;  // inside an object already copied
    // "N G obj": the generation is part of the object's key.
    i64 p = e.hdr_pos;
    const i64 num = read_int_adv(t, len, &p);
    p = skip_ws(t, p, len);
    i64 gen = 0;
    if (p < len && is_digit(t[p])) gen = read_int_adv(t, len, &p);
    p = skip_ws(t, p, len);
    if (!kw_at(t, p, len, "obj") || num != e.num) continue;
    const i64 body = p + 3;
    const i64 next = i + 1 < m ? order.get()[i + 1].hdr_pos : len;
    const bool stream = e.has_stream && e.stream_pos > body && e.data_start >= e.stream_pos &&
                        e.data_end >= e.data_start && e.data_end <= len;
    i64 body_end = stream ? e.stream_pos : (e.endobj_pos > body ? e.endobj_pos : next);
    if (body_end > len) body_end = len;
    if (body_end < body) continue;
    const value dict = stream && e.dict_pos >= 0 ? body_dict(t, e.dict_pos, body_end) : value{};
    const bool untouched = e.num == s.dict_num || value_name_is(dict_lookup(d, dict, "Type"), "XRef");
    if (untouched) continue;  // copied with the bytes between objects
    buf_bytes(out, t + at, body - at);
    i64 plain = -1;
    if (stream) {
      const i64 n = e.data_end - e.data_start;
      const bool keep = (!s.encrypt_metadata && value_name_is(dict_lookup(d, dict, "Type"), "Metadata")) ||
                        crypt_filter_first(d, dict);
      if (!data.fit(n)) return false;
      plain = keep ? (std::memcpy(data.p, t + e.data_start, static_cast<std::size_t>(n)), n)
                   : security_decrypt(s, true, num, gen, t + e.data_start, n, data.p);
    }
    if (!put_body(out, t, body, body_end, s, num, gen, plain, tmp)) return false;
    if (stream) {
      buf_bytes(out, t + body_end, e.data_start - body_end);  // the keyword and its end of line
      buf_bytes(out, data.p, plain);
      at = e.data_end;
    } else {
      at = body_end;
    }
  }
  buf_bytes(out, t + at, len - at);
  if (out.failed || out.len == 0) return false;
  const i64 n = static_cast<i64>(out.len);
  u8 *img = buf_release(out);
  if (!img) return false;
  doc_replace_data(d, img, n);
  d.objs.count = 0;
  return true;
}

}  // namespace sx
