#include "reader/content_filters.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "filters/inflate.h"
#include "reader/syntax.h"

namespace sx {

stream_bytes::~stream_bytes() { reset(); }

void stream_bytes::reset() noexcept {
  if (owned) mem_free(const_cast<std::uint8_t *>(data));
  mem_free(filter_entry);
  data = nullptr;
  len = 0;
  owned = 0;
  filter_entry = nullptr;
}

namespace {

// A decoded intermediate: a heap block with its length, or nothing.
struct block {
  std::uint8_t *data = nullptr;
  std::int64_t len = 0;
};

// Text decoders run twice over their input: a dry run that validates it and
// counts the output exactly, then the real run into a block of that size.
// Both runs are the same code, so they cannot disagree. Each returns the
// output length, or -1 when the input is not decodable.

int hex_value(std::uint8_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <bool Write>
std::int64_t ahx_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  int hi = -1;
  for (std::int64_t i = 0; i < n; i++) {
    std::uint8_t c = in[i];
    if (c == '>') break;
    if (is_space_c(c)) continue;
    int v = hex_value(c);
    if (v < 0) return -1;
    if (hi < 0) {
      hi = v;
    } else {
      if constexpr (Write) out[o] = static_cast<std::uint8_t>(hi << 4 | v);
      o++;
      hi = -1;
    }
  }
  // An odd digit at the end stands for the high half of a last byte.
  if (hi >= 0) {
    if constexpr (Write) out[o] = static_cast<std::uint8_t>(hi << 4);
    o++;
  }
  return o;
}

template <bool Write>
void a85_put(std::uint8_t *out, std::int64_t o, std::uint32_t v, int count) noexcept {
  if constexpr (Write) {
    for (int k = 0; k < count; k++) out[o + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  }
}

template <bool Write>
std::int64_t a85_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  std::uint64_t acc = 0;
  int digits = 0;
  for (std::int64_t i = 0; i < n; i++) {
    std::uint8_t c = in[i];
    if (is_space_c(c)) continue;
    if (c == '~') break;
    if (c == 'z' && digits == 0) {
      a85_put<Write>(out, o, 0, 4);
      o += 4;
      continue;
    }
    if (c < '!' || c > 'u') return -1;
    acc = acc * 85 + (c - '!');
    if (++digits == 5) {
      // 85^5 - 1 exceeds 2^32 - 1; an oversized group wraps, as it always
      // has, rather than being refused.
      a85_put<Write>(out, o, static_cast<std::uint32_t>(acc), 4);
      o += 4;
      acc = 0;
      digits = 0;
    }
  }
  if (digits == 1) return -1;
  if (digits > 1) {
    // Pad with the highest digit so the kept bytes round up correctly.
    int kept = digits - 1;
    for (; digits < 5; digits++) acc = acc * 85 + 84;
    a85_put<Write>(out, o, static_cast<std::uint32_t>(acc), kept);
    o += kept;
  }
  return o;
}

template <bool Write>
std::int64_t rl_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  std::int64_t i = 0;
  while (i < n) {
    std::uint8_t l = in[i++];
    if (l == 128) break;
    if (l < 128) {
      if (i >= n) break;
      std::int64_t k = l + 1;
      if (k > n - i) k = n - i;
      if constexpr (Write) std::memcpy(out + o, in + i, static_cast<std::size_t>(k));
      o += k;
      i += k;
    } else {
      if (i >= n) break;
      std::int64_t k = 257 - l;
      if constexpr (Write) std::memset(out + o, in[i], static_cast<std::size_t>(k));
      o += k;
      i++;
    }
  }
  return o;
}

// Runs one text decoder into a fresh block (NUL-terminated, like every
// buffer of decoded text). False when the input does not decode or memory
// cannot be had.
template <std::int64_t (*Dry)(const std::uint8_t *, std::int64_t, std::uint8_t *),
          std::int64_t (*Real)(const std::uint8_t *, std::int64_t, std::uint8_t *)>
bool text_decode(const std::uint8_t *in, std::int64_t n, block *out) noexcept {
  std::int64_t len = Dry(in, n, nullptr);
  // Run-length data expand up to 64-fold, and a chain of them multiplies
  // that: output past the ceiling of every decode buffer is not decoded but
  // carried, as Flate output of that size is.
  if (len < 0 || len > kContentMaxCap) return false;
  auto *p = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(len) + 1));
  if (!p) return false;
  Real(in, n, p);
  p[len] = 0;
  out->data = p;
  out->len = len;
  return true;
}

// Flate: the decoder needs the whole output in one buffer, so guess six
// times the input plus a page's worth, and grow fourfold while the output
// did not fit. Any other failure (bad header, data cut short) comes out the
// same at every size, so it ends the attempt at once.
bool flate_decode(const std::uint8_t *in, std::int64_t n, block *out) noexcept {
  if (n > (kContentMaxCap - 4096) / 6) return false;
  std::int64_t cap = 6 * n + 4096;
  while (cap <= kContentMaxCap) {
    auto *p = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(cap)));
    if (!p) return false;
    std::uint64_t got = 0;
    inflate_result r = inflate_decompress_ex(in, static_cast<std::uint64_t>(n), p,
                                             static_cast<std::uint64_t>(cap), &got);
    if (r == inflate_result::ok) {
      out->data = p;
      out->len = static_cast<std::int64_t>(got);
      return true;
    }
    mem_free(p);
    if (r != inflate_result::output_full) return false;
    cap *= 4;
  }
  return false;
}

bool name_is(const char *name, const char *full, const char *abbr) noexcept {
  return std::strcmp(name, full) == 0 || std::strcmp(name, abbr) == 0;
}

// One filter of the chain; false when it is unknown or its data do not
// decode.
bool filter_run(const char *name, const std::uint8_t *in, std::int64_t n, block *out) noexcept {
  if (name_is(name, "FlateDecode", "Fl")) return flate_decode(in, n, out);
  if (name_is(name, "ASCIIHexDecode", "AHx")) return text_decode<ahx_run<false>, ahx_run<true>>(in, n, out);
  if (name_is(name, "ASCII85Decode", "A85")) return text_decode<a85_run<false>, a85_run<true>>(in, n, out);
  if (name_is(name, "RunLengthDecode", "RL")) return text_decode<rl_run<false>, rl_run<true>>(in, n, out);
  return false;
}

// The filter names of a stream, without their slashes, each with its
// position among the names of the /Filter value: a name too long to keep is
// still a member of the chain, and the /DecodeParms array is aligned with
// the whole chain.
struct filter_list {
  char names[kMaxFilters][kMaxFilterName + 1];
  int index[kMaxFilters];
  int count = 0;
};

bool ends_single_name(std::uint8_t c) noexcept { return is_space_c(c) || c == '>' || c == '/'; }

bool ends_array_name(std::uint8_t c) noexcept { return ends_single_name(c) || c == '[' || c == ']'; }

// Reads the /Filter value that starts at p (white space already skipped).
// False when it lists nothing usable, which counts as no filter at all.
bool filters_read(const std::uint8_t *t, std::int64_t p, std::int64_t e, filter_list *fl) noexcept {
  fl->count = 0;
  if (t[p] == '/') {
    std::int64_t s = p + 1;
    std::int64_t q = s;
    while (q < e && !ends_single_name(t[q])) q++;
    if (q - s > kMaxFilterName) return false;
    std::memcpy(fl->names[0], t + s, static_cast<std::size_t>(q - s));
    fl->names[0][q - s] = 0;
    fl->index[0] = 0;
    fl->count = 1;
    return true;
  }
  if (t[p] != '[') return false;
  std::int64_t q = p + 1;
  int seen = 0;
  while (q < e && t[q] != ']') {
    if (t[q] != '/') {
      q++;
      continue;
    }
    std::int64_t s = q + 1;
    q = s;
    while (q < e && !ends_array_name(t[q])) q++;
    if (q - s <= kMaxFilterName && fl->count < kMaxFilters) {
      std::memcpy(fl->names[fl->count], t + s, static_cast<std::size_t>(q - s));
      fl->names[fl->count][q - s] = 0;
      fl->index[fl->count] = seen;
      fl->count++;
    }
    if (seen < INT32_MAX) seen++;
  }
  return fl->count > 0;
}

// The integer behind a key of the parameters, or -1 when the key is absent
// or its value is not positive.
std::int64_t parm_int(const std::uint8_t *t, std::int64_t from, std::int64_t e, const char *name,
                      std::int64_t name_len) noexcept {
  std::int64_t k = find_name(t, e, from, e, name);
  if (k < 0) return -1;
  std::int64_t p = k + 1 + name_len;
  std::int64_t v = parse_int_at(t, e, &p);
  return v > 0 ? v : -1;
}

// Undoes PNG predictors on the chain's final output when the parameters
// dictionary that opens at dict asks for them. Its keys are looked for up to
// limit.
void predictor_apply(const std::uint8_t *t, std::int64_t dict, std::int64_t limit, block *out) noexcept {
  std::int64_t pred = parm_int(t, dict, limit, "Predictor", 9);
  std::int64_t w = parm_int(t, dict, limit, "Columns", 7);
  // Row widths beyond 32 bits never occur in real files; the decoder takes a
  // 32-bit width, so such a value is left alone instead of truncated.
  if (pred < 10 || w <= 0 || w >= out->len || w > INT32_MAX) return;
  std::int64_t rows = out->len / (w + 1);
  if (rows == 0) return;
  if (inflate_png_unfilter(out->data, static_cast<std::uint64_t>(out->len), static_cast<std::int32_t>(w)) == 0)
    out->len = w * rows;
}

bool is_delim(std::uint8_t c) noexcept {
  return c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '/' || c == '{' ||
         c == '}' || c == '%';
}

// One element of a /DecodeParms array: a dictionary [start, end), the
// keyword null, or anything else.
enum class elem_kind { dict, null, other };

// Steps over the element that starts at p (not white space, not the closing
// bracket) and returns the position behind it, never beyond e and always
// beyond p. Dictionaries and arrays are followed through their nesting, so
// that an element holding either counts once; a reference "N G R" is one
// element.
std::int64_t elem_skip(const std::uint8_t *t, std::int64_t p, std::int64_t e, elem_kind *kind) noexcept {
  *kind = elem_kind::other;
  std::uint8_t c = t[p];
  if (c == '<' && p + 1 < e && t[p + 1] == '<') {
    *kind = elem_kind::dict;
    std::int64_t depth = 0;
    std::int64_t q = p;
    while (q < e) {
      if (q + 1 < e && t[q] == '<' && t[q + 1] == '<') {
        depth++;
        q += 2;
      } else if (q + 1 < e && t[q] == '>' && t[q + 1] == '>') {
        q += 2;
        if (--depth == 0) return q;
      } else {
        q++;
      }
    }
    return e;
  }
  if (c == '[') {
    std::int64_t depth = 0;
    for (std::int64_t q = p; q < e; q++) {
      if (t[q] == '[') depth++;
      if (t[q] == ']' && --depth == 0) return q + 1;
    }
    return e;
  }
  if (c == '(') {
    std::int64_t depth = 0;
    for (std::int64_t q = p; q < e; q++) {
      if (t[q] == '\\') {
        q++;
      } else if (t[q] == '(') {
        depth++;
      } else if (t[q] == ')' && --depth == 0) {
        return q + 1;
      }
    }
    return e;
  }
  if (c == '<') {
    for (std::int64_t q = p + 1; q < e; q++)
      if (t[q] == '>') return q + 1;
    return e;
  }
  if (is_digit(c)) {
    // "N G R" is one element; a lone number is one too.
    std::int64_t q = p;
    parse_int_at(t, e, &q);
    std::int64_t r = skip_ws(t, q, e);
    if (r < e && is_digit(t[r])) {
      parse_int_at(t, e, &r);
      r = skip_ws(t, r, e);
      if (r < e && t[r] == 'R' && (r + 1 == e || !is_word(t[r + 1]))) return r + 1;
    }
    return q;
  }
  // A name or a keyword: up to white space or a delimiter (a name's own
  // slash excepted).
  std::int64_t q = p + 1;
  while (q < e && !is_ws(t[q]) && !is_delim(t[q])) q++;
  if (c != '/' && kw_at(t, p, q, "null") && q - p == 4) *kind = elem_kind::null;
  return q;
}

// What a /DecodeParms array means for a chain whose last filter is at
// position last: the parameters of that filter (a dictionary at
// [*start, *end), or none), and whether an earlier filter asks for a
// predictor. The predictor can only be undone on the final output, so such
// a chain cannot be decoded correctly.
struct array_parms {
  std::int64_t start = -1;
  std::int64_t end = -1;
  bool earlier_predictor = false;
};

array_parms parms_array_read(const std::uint8_t *t, std::int64_t open, std::int64_t e, int last) noexcept {
  array_parms ap;
  std::int64_t p = open + 1;
  int i = 0;
  while (i <= last) {
    p = skip_ws(t, p, e);
    if (p >= e || t[p] == ']') break;
    elem_kind kind;
    std::int64_t q = elem_skip(t, p, e, &kind);
    if (kind == elem_kind::dict) {
      if (i == last) {
        ap.start = p;
        ap.end = q;
      } else {
        std::int64_t pred = parm_int(t, p, q, "Predictor", 9);
        if (pred >= 10 || pred == 2) ap.earlier_predictor = true;
      }
    }
    p = q;
    i++;
  }
  return ap;
}

// " /Filter <value>" or " /Filter <value> /DecodeParms <value>" as a fresh
// NUL-terminated text, or null.
char *entry_text(const char *filter, const char *parms) noexcept {
  static const char kF[] = " /Filter ";
  static const char kP[] = " /DecodeParms ";
  std::size_t fl = std::strlen(filter);
  std::size_t pl = parms ? std::strlen(parms) : 0;
  std::size_t n = sizeof kF - 1 + fl + (parms ? sizeof kP - 1 + pl : 0);
  auto *s = static_cast<char *>(mem_alloc(n + 1));
  if (!s) return nullptr;
  char *w = s;
  std::memcpy(w, kF, sizeof kF - 1);
  w += sizeof kF - 1;
  std::memcpy(w, filter, fl);
  w += fl;
  if (parms) {
    std::memcpy(w, kP, sizeof kP - 1);
    w += sizeof kP - 1;
    std::memcpy(w, parms, pl);
    w += pl;
  }
  *w = 0;
  return s;
}

}  // namespace

int content_decode(const std::uint8_t *text, std::int64_t text_len, std::int64_t dict_start,
                   std::int64_t dict_end, const std::uint8_t *stream, std::int64_t stream_len,
                   stream_bytes &out) noexcept {
  out.reset();
  out.data = stream;
  out.len = stream_len > 0 ? stream_len : 0;
  if (dict_start < 0 || stream_len <= 0 || !text) return 1;
  const std::int64_t e = dict_end < text_len ? dict_end : text_len;

  std::int64_t parms = -1;
  std::int64_t k = find_name(text, text_len, dict_start, dict_end, "DecodeParms");
  if (k >= 0) {
    parms = k + 12;
  } else {
    k = find_name(text, text_len, dict_start, dict_end, "DP");
    if (k >= 0) parms = k + 3;
  }

  const std::int64_t fkey = find_name(text, text_len, dict_start, dict_end, "Filter");
  if (fkey < 0) return 1;
  std::int64_t p = skip_ws(text, fkey + 7, e);
  if (p >= e) return 1;
  filter_list fl;
  if (!filters_read(text, p, e, &fl)) return 1;

  // Parameters: one dictionary for the chain's final output, or an array
  // with one entry per filter.
  std::int64_t pdict = -1, pend = e;
  bool decodable = true;
  if (parms >= 0) {
    std::int64_t v = skip_ws(text, parms, e);
    if (v + 1 < e && text[v] == '<' && text[v + 1] == '<') {
      pdict = v;
    } else if (v < e && text[v] == '[') {
      array_parms ap = parms_array_read(text, v, e, fl.index[fl.count - 1]);
      pdict = ap.start;
      pend = ap.end;
      decodable = !ap.earlier_predictor;
    }
  }

  block cur{const_cast<std::uint8_t *>(stream), stream_len};
  bool cur_owned = false;
  bool decoded = decodable;
  for (int i = 0; decoded && i < fl.count; i++) {
    block next;
    if (!filter_run(fl.names[i], cur.data, cur.len, &next)) {
      decoded = false;
      break;
    }
    if (cur_owned) mem_free(cur.data);
    cur = next;
    cur_owned = true;
  }

  if (decoded) {
    if (cur.len > 0 && pdict >= 0) predictor_apply(text, pdict, pend, &cur);
    out.data = cur.data;
    out.len = cur.len;
    out.owned = 1;
    return 1;
  }

  // Carried: the stream goes out as it came, with its filter text.
  if (cur_owned) mem_free(cur.data);
  mem_ptr<char> ftext(copy_value_text(text, fkey + 7, e));
  if (!ftext) return -1;
  mem_ptr<char> ptext(parms >= 0 ? copy_value_text(text, parms, e) : nullptr);
  out.filter_entry = entry_text(ftext.get(), ptext.get());
  if (!out.filter_entry) return -1;
  return 2;
}

}  // namespace sx
