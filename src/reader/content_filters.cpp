// The /Filter chain of a content stream: the filter names and parameters
// read through the value layer, each stage decoded by the byte decoders of
// the filters folder, or the stream carried with its filter entry.
#include "reader/content_filters.h"

#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "filters/inflate.h"
#include "filters/text_decoders.h"
#include "reader/syntax.h"
#include "core/doc.h"
#include "reader/values.h"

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

// Runs one text decoder into a fresh block (NUL-terminated, like every
// buffer of decoded text). False when the input does not decode or memory
// cannot be had.
template <std::int64_t (*Decode)(const std::uint8_t *, std::int64_t, std::uint8_t *)>
bool text_decode(const std::uint8_t *in, std::int64_t n, block *out, std::int64_t *left) noexcept {
  std::int64_t len = Decode(in, n, nullptr);
  // Run-length data expand up to 64-fold, and a chain of them multiplies
  // that: output past the ceiling of every decode buffer is not decoded but
  // carried, as Flate output of that size is.
  // The counting run gives the stage's exact size before anything is
  // allocated: a stage beyond what the call may still decode stops the
  // chain here.
  if (len < 0 || len > kContentMaxCap || len > *left) return false;
  *left -= len;
  auto *p = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(len) + 1));
  if (!p) return false;
  Decode(in, n, p);
  p[len] = 0;
  out->data = p;
  out->len = len;
  return true;
}

// Flate: the decoder needs the whole output in one buffer, so guess six
// times the input plus a page's worth, and grow fourfold while the output
// did not fit. Any other failure (bad header, data cut short) comes out the
// same at every size, so it ends the attempt at once.
bool flate_decode(const std::uint8_t *in, std::int64_t n, block *out, std::int64_t *left) noexcept {
  if (n > (kContentMaxCap - 4096) / 6 || *left <= 0) return false;
  // The output size is only known by decoding, so the buffer never exceeds
  // what the call may still decode, and a buffer filled in vain is work
  // spent too.
  // One byte more than the budget lets the decoder see that output which
  // fills the budget exactly is complete.
  const std::int64_t most = *left < kContentMaxCap ? *left + 1 : kContentMaxCap;
  std::int64_t cap = 6 * n + 4096;
  if (cap > most) cap = most;
  while (cap <= kContentMaxCap) {
    auto *p = static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(cap)));
    if (!p) return false;
    std::uint64_t got = 0;
    inflate_result r = inflate_decompress_ex(in, static_cast<std::uint64_t>(n), p,
                                             static_cast<std::uint64_t>(cap), &got);
    if (r == inflate_result::ok && static_cast<std::int64_t>(got) <= *left) {
      out->data = p;
      out->len = static_cast<std::int64_t>(got);
      *left -= out->len;
      return true;
    }
    mem_free(p);
    const std::int64_t spent = r == inflate_result::output_full ? cap : static_cast<std::int64_t>(got);
    *left = spent < *left ? *left - spent : 0;
    if (r != inflate_result::output_full || *left <= 0) return false;
    const std::int64_t next_most = *left < kContentMaxCap ? *left + 1 : kContentMaxCap;
    cap = cap > next_most / 4 ? next_most : cap * 4;
  }
  return false;
}

bool name_is(const char *name, const char *full, const char *abbr) noexcept {
  return std::strcmp(name, full) == 0 || std::strcmp(name, abbr) == 0;
}

// One filter of the chain; false when it is unknown or its data do not
// decode.
bool filter_run(const char *name, const std::uint8_t *in, std::int64_t n, block *out, std::int64_t *left) noexcept {
  if (name_is(name, "FlateDecode", "Fl")) return flate_decode(in, n, out, left);
  if (name_is(name, "ASCIIHexDecode", "AHx")) return text_decode<ascii_hex_decode>(in, n, out, left);
  if (name_is(name, "ASCII85Decode", "A85")) return text_decode<ascii85_decode>(in, n, out, left);
  if (name_is(name, "RunLengthDecode", "RL")) return text_decode<run_length_decode>(in, n, out, left);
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

// The integer behind a key of a parameters dictionary (given by reference
// too when the document is known), or -1 when the key is absent or its
// value is not positive.
std::int64_t parm_int(const doc *d, const value &parms, const char *name) noexcept {
  value v = dict_get(parms, name);
  if (d) v = resolve(*d, v);
  std::int64_t x = 0;
  if (!value_int(v, &x)) return -1;
  return x > 0 ? x : -1;
}

// Undoes PNG predictors on the chain's final output when the parameters
// dictionary asks for them.
void predictor_apply(const doc *d, const value &parms, block *out) noexcept {
  std::int64_t pred = parm_int(d, parms, "Predictor");
  std::int64_t w = parm_int(d, parms, "Columns");
  // Row widths beyond 32 bits never occur in real files; the decoder takes a
  // 32-bit width, so such a value is left alone instead of truncated.
  if (pred < 10 || w <= 0 || w >= out->len || w > INT32_MAX) return;
  std::int64_t rows = out->len / (w + 1);
  if (rows == 0) return;
  if (inflate_png_unfilter(out->data, static_cast<std::uint64_t>(out->len), static_cast<std::int32_t>(w)) == 0)
    out->len = w * rows;
}

// What a /DecodeParms array means for a chain whose last filter is at
// position last: the parameters of that filter (a dictionary, or none), and
// whether an earlier filter asks for a predictor. The predictor can only be
// undone on the final output, so such a chain cannot be decoded correctly.
struct array_parms {
  value dict;
  bool earlier_predictor = false;
};

array_parms parms_array_read(const doc *d, const value &arr, int last) noexcept {
  array_parms ap;
  std::int64_t pos = 0;
  value el;
  for (int i = 0; i <= last && array_next(arr, &pos, &el); i++) {
    if (d) el = resolve(*d, el);
    if (el.kind != value_kind::dict) continue;
    if (i == last) {
      ap.dict = el;
    } else {
      std::int64_t pred = parm_int(d, el, "Predictor");
      if (pred >= 10 || pred == 2) ap.earlier_predictor = true;
    }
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

namespace {

// The value of a /Filter or /DecodeParms entry as the decoder reads it: with
// the document known, a reference is read through to a name, null, an array
// or a dictionary that closes; anything else (a stream, a number, an
// unclosed array) leaves the entry as it stands. *through tells which.
value entry_value(const doc *d, const value &v, bool *through) noexcept {
  *through = false;
  if (!d || v.kind != value_kind::ref) return v;
  value r = resolve(*d, v);
  if (r.obj && r.obj->has_stream) return v;
  switch (r.kind) {
    case value_kind::null:
    case value_kind::name:
      break;
    case value_kind::array:
    case value_kind::dict:
      if (!value_closed(r)) return v;
      break;
    default:
      return v;
  }
  *through = true;
  return r;
}

// copy_value_text, with *no_memory set when the value is there and only
// its copy failed.
char *copy_or_say(const std::uint8_t *t, std::int64_t pos, std::int64_t end, bool *no_memory) noexcept {
  char *s = copy_value_text(t, pos, end);
  std::int64_t from = 0, to = 0;
  if (!s && value_text_span(t, pos, end, &from, &to)) *no_memory = true;
  return s;
}

// The text of a resolved value for a carried stream's entry.
char *resolved_text(const value &v, bool *no_memory) noexcept {
  if (!v.text || v.start < 0) return copy_or_say(reinterpret_cast<const std::uint8_t *>("null"), 0, 4, no_memory);
  return copy_or_say(v.text, v.start, v.end, no_memory);
}

// The two keys of a stream dictionary that say how its data are encoded,
// each as written and as the decoder reads it (through a reference).
struct filter_keys {
  value fkey, fv, pkey, pv;
  std::int64_t pk_len = 12;
  bool filter_through = false;
  bool parms_through = false;
};

filter_keys keys_of(const doc *d, const value &dict) noexcept {
  filter_keys k;
  k.pkey = dict_get(dict, "DecodeParms");
  if (k.pkey.key < 0) {
    k.pkey = dict_get(dict, "DP");
    k.pk_len = 3;
  }
  k.pv = entry_value(d, k.pkey, &k.parms_through);
  k.fkey = dict_get(dict, "Filter");
  k.fv = entry_value(d, k.fkey, &k.filter_through);
  return k;
}

// Whether the keys name a filter chain at all; a stream without one is
// written as it is, with no filter entry.
bool chain_of(const value &dict, const filter_keys &k, filter_list *fl) noexcept {
  if (!k.fv.present() || k.fv.kind == value_kind::null) return false;
  return filters_read(k.fv.text, k.fv.start, k.filter_through ? k.fv.end : dict.end, fl);
}

// The entry " /Filter ... [/DecodeParms ...]" of a stream carried as it
// is: values given by reference are written themselves, since a source
// object number means nothing in the output. Null with *no_memory false
// when its /Filter value cannot be written as it stands (an array that
// never closes, say), or with it true when memory ran out.
char *carried_text(const value &dict, const filter_keys &k, bool *no_memory) noexcept {
  *no_memory = false;
  const std::uint8_t *text = dict.text;
  const std::int64_t e = dict.end;
  mem_ptr<char> ftext;
  if (k.filter_through) {
    ftext.reset(resolved_text(k.fv, no_memory));
  } else {
    ftext.reset(copy_or_say(text, k.fkey.key + 7, e, no_memory));
  }
  if (!ftext) return nullptr;
  mem_ptr<char> ptext;
  if (k.parms_through) {
    ptext.reset(resolved_text(k.pv, no_memory));
    if (!ptext) return nullptr;
  } else if (k.pkey.key >= 0) {
    ptext.reset(copy_or_say(text, k.pkey.key + k.pk_len, e, no_memory));
    if (*no_memory) return nullptr;
  }
  char *entry = entry_text(ftext.get(), ptext.get());
  *no_memory = !entry;
  return entry;
}

int decode_with(const doc *d, const value &dict, const std::uint8_t *stream, std::int64_t stream_len,
                stream_bytes &out, std::int64_t *left) noexcept {
  const filter_keys k = keys_of(d, dict);
  filter_list fl;
  if (!chain_of(dict, k, &fl)) return 1;
  const value &pv = k.pv;

  // Parameters: one dictionary for the chain's final output, or an array
  // with one entry per filter.
  value pdict;
  bool decodable = true;
  if (pv.kind == value_kind::dict) {
    pdict = pv;
  } else if (pv.kind == value_kind::array) {
    array_parms ap = parms_array_read(d, pv, fl.index[fl.count - 1]);
    pdict = ap.dict;
    decodable = !ap.earlier_predictor;
  }

  block cur{const_cast<std::uint8_t *>(stream), stream_len};
  bool cur_owned = false;
  bool decoded = decodable;
  for (int i = 0; decoded && i < fl.count; i++) {
    block next;
    if (!filter_run(fl.names[i], cur.data, cur.len, &next, left)) {
      decoded = false;
      break;
    }
    if (cur_owned) mem_free(cur.data);
    cur = next;
    cur_owned = true;
  }

  if (decoded) {
    if (cur.len > 0 && pdict.kind == value_kind::dict) predictor_apply(d, pdict, &cur);
    out.data = cur.data;
    out.len = cur.len;
    out.owned = 1;
    return 1;
  }

  // Carried: the stream goes out as it came, with its filter text.
  if (cur_owned) mem_free(cur.data);
  // Without its filter text, for whatever reason, the stream cannot be
  // carried.
  bool no_memory = false;
  out.filter_entry = carried_text(dict, k, &no_memory);
  if (!out.filter_entry) return -1;
  return 2;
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
  if (dict_start >= e) return 1;
  value dict;
  dict.kind = value_kind::dict;
  dict.text = text;
  dict.start = dict_start;
  dict.end = e;
  dict.limit = e;
  // Alone, the stream is the whole input the budget is measured by.
  std::int64_t left = decode_budget_for(text_len + stream_len);
  return decode_with(nullptr, dict, stream, stream_len, out, &left);
}

int stream_decode(const doc &d, const value &dict, const std::uint8_t *stream, std::int64_t stream_len,
                  stream_bytes &out) noexcept {
  out.reset();
  out.data = stream;
  out.len = stream_len > 0 ? stream_len : 0;
  if (dict.kind != value_kind::dict || stream_len <= 0 || !dict.text) return 1;
  return decode_with(&d, dict, stream, stream_len, out, &d.decode_left);
}

char *carried_filter_entry(const doc &d, const value &dict, bool *no_memory) noexcept {
  *no_memory = false;
  if (dict.kind != value_kind::dict || !dict.text) return nullptr;
  const filter_keys k = keys_of(&d, dict);
  filter_list fl;
  if (!chain_of(dict, k, &fl)) return nullptr;
  return carried_text(dict, k, no_memory);
}

int stream_decode(const doc &d, const obj_entry &e, stream_bytes &out) noexcept {
  out.reset();
  if (!e.has_stream || e.in_objstm || e.data_start < 0 || e.data_end < e.data_start || e.data_end > d.len) return 1;
  value dict = obj_dict(d, e);
  return stream_decode(d, dict, d.data + e.data_start, e.data_end - e.data_start, out);
}

}  // namespace sx
