// One source page as the body of a Form XObject: its box, the matrix that
// undoes the page's rotation, its content (decoded, or carried with its
// filter) and its resources renumbered into the output.
#include "writer/page_forms.h"

#include <cstring>

#include "core/alloc.h"
#include "reader/content_filters.h"
#include "core/last_error.h"
#include "core/out_buf.h"
#include "reader/syntax.h"

namespace sx {

namespace {

const char kMsgCannotCarry[] = "page %ld: content stream cannot be carried (unsupported /Filter)";
const char kMsgArrayMixes[] = "page %ld: array /Contents mixes an unsupported filter";
const char kMsgInlineCannotCarry[] = "page %ld: inline content stream cannot be carried (unsupported /Filter)";

const std::uint8_t kEmpty[1] = {0};

void set_empty(stream_bytes &sb) noexcept {
  sb.reset();
  sb.data = kEmpty;
  sb.len = 0;
}

// Moves what src holds (owned or not) into dst, leaving src empty.
void take(stream_bytes &dst, stream_bytes &src) noexcept {
  dst.reset();
  dst.data = src.data;
  dst.len = src.len;
  dst.owned = src.owned;
  dst.filter_entry = src.filter_entry;
  src.data = nullptr;
  src.len = 0;
  src.owned = 0;
  src.filter_entry = nullptr;
}

// An indirect stream object that holds content data, or null.
const obj_entry *content_stream(const doc &d, std::int64_t num) noexcept {
  if (num <= 0) return nullptr;
  const obj_entry *e = doc_find(d, num);
  if (!e || !e->has_stream || e->data_start < 0 || e->data_end <= e->data_start || e->data_end > d.len)
    return nullptr;
  return e;
}

// content_decode's result when the dictionary with resolved references
// could not be built for want of memory.
constexpr int kDecodeNoMemory = -2;

bool is_delim(std::uint8_t c) noexcept {
  return c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '/' || c == '{' ||
         c == '}' || c == '%';
}

// The extent [p, *stop) of a value that a /Filter or /DecodeParms entry may
// hold: a name, null, an array or a dictionary (nesting followed). False for
// anything else, or when the value is not closed before e.
bool filter_value_at(const std::uint8_t *t, std::int64_t p, std::int64_t e, std::int64_t *stop) noexcept {
  if (p >= e) return false;
  if (t[p] == '/') {
    std::int64_t q = p + 1;
    while (q < e && !is_ws(t[q]) && !is_delim(t[q])) q++;
    *stop = q;
    return true;
  }
  if (kw_at(t, p, e, "null")) {
    *stop = p + 4;
    return true;
  }
  const bool dict = p + 1 < e && t[p] == '<' && t[p + 1] == '<';
  if (!dict && t[p] != '[') return false;
  std::int64_t depth = 0;
  std::int64_t q = p;
  while (q < e) {
    if (dict) {
      if (q + 1 < e && t[q] == '<' && t[q + 1] == '<') {
        depth++;
        q += 2;
        continue;
      }
      if (q + 1 < e && t[q] == '>' && t[q + 1] == '>') {
        q += 2;
        if (--depth == 0) break;
        continue;
      }
    } else if (t[q] == '[') {
      depth++;
    } else if (t[q] == ']' && --depth == 0) {
      q++;
      break;
    }
    q++;
  }
  if (depth != 0) return false;
  *stop = q;
  return true;
}

// A reference "N G R" standing at the value of a key, replaced by the value
// of object N.
struct resolved_ref {
  std::int64_t start = -1;  // the reference's first digit
  std::int64_t end = -1;    // just behind its R
  const std::uint8_t *value = nullptr;
  std::int64_t value_len = 0;
};

// Fills r when the value at p (white space before it allowed) is a
// reference to an object that holds a name, null, an array or a dictionary.
// A stream object, a missing one or any other value leaves r unset: the
// entry is then read as it stands.
bool resolve_key_ref(const doc &d, const std::uint8_t *t, std::int64_t p, std::int64_t e, resolved_ref *r) noexcept {
  p = skip_ws(t, p, e);
  if (p >= e || !is_digit(t[p])) return false;
  const std::int64_t start = p;
  std::int64_t num = parse_int_at(t, e, &p);
  p = skip_ws(t, p, e);
  if (p >= e || !is_digit(t[p])) return false;
  parse_int_at(t, e, &p);
  p = skip_ws(t, p, e);
  if (p >= e || t[p] != 'R' || (p + 1 < e && is_word(t[p + 1]))) return false;
  const std::int64_t end = p + 1;

  const obj_entry *o = num > 0 ? doc_find(d, num) : nullptr;
  if (!o || o->has_stream) return false;
  const std::uint8_t *vt;
  std::int64_t v, ve;
  if (o->in_objstm) {
    if (!o->text || o->text_len <= 0) return false;
    vt = o->text;
    v = 0;
    ve = o->text_len;
  } else {
    if (o->hdr_pos < 0 || o->hdr_pos >= d.len) return false;
    vt = d.data;
    ve = o->endobj_pos > o->hdr_pos && o->endobj_pos <= d.len ? o->endobj_pos : d.len;
    v = o->hdr_pos;
    if (parse_int_at(vt, ve, &v) < 0) return false;
    v = skip_ws(vt, v, ve);
    if (v < ve && is_digit(vt[v])) parse_int_at(vt, ve, &v);
    v = skip_ws(vt, v, ve);
    if (kw_at(vt, v, ve, "obj")) v += 3;
  }
  v = skip_ws(vt, v, ve);
  std::int64_t stop;
  if (!filter_value_at(vt, v, ve, &stop)) return false;
  r->start = start;
  r->end = end;
  r->value = vt + v;
  r->value_len = stop - v;
  return true;
}

// content_decode for a stream dictionary in t. A /Filter or /DecodeParms
// (/DP) given as an indirect reference is read through it (one level): the
// decoder then sees the dictionary with the referenced value in place of the
// reference, and a carried stream's filter entry names the filter itself
// instead of a source object number that means nothing in the output.
int decode_content(const doc &d, const std::uint8_t *t, std::int64_t len, std::int64_t dict_start,
                   std::int64_t dict_end, const std::uint8_t *stream, std::int64_t stream_len,
                   stream_bytes &out) noexcept {
  if (dict_start < 0 || stream_len <= 0 || !t)
    return content_decode(t, len, dict_start, dict_end, stream, stream_len, out);
  const std::int64_t e = dict_end < len ? dict_end : len;
  resolved_ref refs[2];
  int n = 0;
  std::int64_t k = find_name(t, len, dict_start, dict_end, "Filter");
  if (k >= 0 && resolve_key_ref(d, t, k + 7, e, &refs[n])) n++;
  std::int64_t pk = find_name(t, len, dict_start, dict_end, "DecodeParms");
  std::int64_t pv = pk + 12;
  if (pk < 0) {
    pk = find_name(t, len, dict_start, dict_end, "DP");
    pv = pk + 3;
  }
  if (pk >= 0 && resolve_key_ref(d, t, pv, e, &refs[n])) n++;
  if (n == 0) return content_decode(t, len, dict_start, dict_end, stream, stream_len, out);
  if (n == 2) {
    if (refs[1].start < refs[0].start) {
      resolved_ref x = refs[0];
      refs[0] = refs[1];
      refs[1] = x;
    }
    if (refs[1].start < refs[0].end) n = 1;
  }

  // The dictionary up to its end, each reference replaced by its value.
  std::int64_t total = e - dict_start;
  for (int i = 0; i < n; i++) total += refs[i].value_len - (refs[i].end - refs[i].start);
  mem_ptr<std::uint8_t> dict(static_cast<std::uint8_t *>(mem_alloc(static_cast<std::size_t>(total) + 1)));
  if (!dict) return kDecodeNoMemory;
  std::uint8_t *w = dict.get();
  std::int64_t from = dict_start;
  for (int i = 0; i < n; i++) {
    std::memcpy(w, t + from, static_cast<std::size_t>(refs[i].start - from));
    w += refs[i].start - from;
    std::memcpy(w, refs[i].value, static_cast<std::size_t>(refs[i].value_len));
    w += refs[i].value_len;
    from = refs[i].end;
  }
  std::memcpy(w, t + from, static_cast<std::size_t>(e - from));
  w += e - from;
  *w = 0;
  return content_decode(dict.get(), total, 0, total, stream, stream_len, out);
}

int decode_stream_object(const doc &d, const obj_entry &e, stream_bytes &out) noexcept {
  std::int64_t dict_end = e.stream_pos > 0 ? e.stream_pos : e.endobj_pos;
  return decode_content(d, d.data, d.len, e.dict_pos, dict_end, d.data + e.data_start,
                        e.data_end - e.data_start, out);
}

// The value of an indirect /Length: a plain integer object read from the
// file. Objects with a stream, or held in an object stream, do not count.
std::int64_t resolve_length_object(const doc &d, std::int64_t num) noexcept {
  if (num <= 0) return -1;
  const obj_entry *e = doc_find(d, num);
  if (!e || e->has_stream || e->in_objstm || e->hdr_pos < 0 || e->hdr_pos >= d.len) return -1;
  const std::uint8_t *t = d.data;
  std::int64_t p = e->hdr_pos;
  if (parse_int_at(t, d.len, &p) < 0) return -1;
  p = skip_ws(t, p, d.len);
  if (p < d.len && is_digit(t[p])) parse_int_at(t, d.len, &p);
  p = skip_ws(t, p, d.len);
  if (kw_at(t, p, d.len, "obj")) p = skip_ws(t, p + 3, d.len);
  return parse_int_at(t, d.len, &p);
}

// Outcome of gathering the content: the content is in the record, or the
// page is refused (message recorded), or memory ran out (no message).
enum class gather { ok, refused, no_memory };

// /Contents [a 0 R b 0 R ...]: the parts joined, each followed by one LF.
// Encoded parts cannot be joined with plain ones, so a part that could
// only be carried refuses the page.
gather join_array(const doc &d, const std::uint8_t *pt, std::int64_t ptlen, std::int64_t p,
                  std::int64_t page_pos, stream_bytes &out) noexcept {
  buf joined;
  bool appended = false;
  while (p < ptlen && pt[p] != ']') {
    if (!is_digit(pt[p])) {
      ++p;
      continue;
    }
    std::int64_t num = parse_int_at(pt, ptlen, &p);
    const obj_entry *e = num > 0 ? content_stream(d, num) : nullptr;
    p = skip_ws(pt, p, ptlen);
    if (p < ptlen && is_digit(pt[p])) parse_int_at(pt, ptlen, &p);
    p = skip_ws(pt, p, ptlen);
    if (p < ptlen && pt[p] == 'R') ++p;
    p = skip_ws(pt, p, ptlen);
    if (!e) continue;
    stream_bytes part;
    int r = decode_stream_object(d, *e, part);
    if (r == kDecodeNoMemory) return gather::no_memory;
    if (r < 0) {
      set_error(kMsgCannotCarry, static_cast<long>(page_pos));
      return gather::refused;
    }
    if (r == 2) {
      set_error(kMsgArrayMixes, static_cast<long>(page_pos));
      return gather::refused;
    }
    buf_bytes(joined, part.data, part.len);
    buf_bytes(joined, "\n", 1);
    appended = true;
  }
  // A join that ran out of memory must not pass for a blank page.
  if (joined.failed) return gather::no_memory;
  if (appended && joined.data && joined.len > 0) {
    out.reset();
    out.len = static_cast<std::int64_t>(joined.len);
    out.data = buf_release(joined);
    out.owned = 1;
  }
  return gather::ok;
}

// /Contents << ... >> stream ... : a stream written directly in the page
// dictionary, as some broken producers do.
gather direct_stream(const doc &d, const std::uint8_t *pt, std::int64_t ptlen, std::int64_t dict,
                     std::int64_t page_pos, stream_bytes &out) noexcept {
  std::int64_t kw = dict_stream_kw(pt, ptlen, dict);
  if (kw < 0) return gather::ok;
  std::int64_t direct = -1, ref = -1;
  parse_length(pt, ptlen, dict, kw, &direct, &ref);
  std::int64_t len = direct;
  if (direct < 0 && ref >= 0) len = resolve_length_object(d, ref);
  if (len < 0) return gather::ok;
  std::int64_t s = kw + 6;
  if (s < ptlen) {
    std::uint8_t eol = pt[s];
    ++s;
    if (eol == '\r' && s < ptlen && pt[s] == '\n') ++s;
  }
  if (s > ptlen || len > ptlen - s) return gather::ok;
  stream_bytes got;
  int r = decode_content(d, pt, ptlen, dict, kw, pt + s, len, got);
  if (r == kDecodeNoMemory) return gather::no_memory;
  if (r < 0) {
    set_error(kMsgInlineCannotCarry, static_cast<long>(page_pos));
    return gather::refused;
  }
  take(out, got);
  return gather::ok;
}

gather gather_content(const doc &d, const obj_entry &page, std::int64_t page_pos,
                      stream_bytes &out) noexcept {
  set_empty(out);
  const std::uint8_t *text = nullptr;
  std::int64_t start = 0, end = 0;
  if (!obj_dict_region(d, page, &text, &start, &end) || end <= start) return gather::ok;
  const std::uint8_t *pt = text + start;
  std::int64_t ptlen = end - start;
  // Only the page's own key counts: an annotation dictionary written inline
  // in the page carries a /Contents text of its own.
  std::int64_t open = skip_ws(pt, 0, ptlen);
  std::int64_t key = find_key_top(pt, ptlen, open, ptlen, "Contents");
  if (key < 0) return gather::ok;
  std::int64_t p = skip_ws(pt, key + 9, ptlen);
  if (p >= ptlen) return gather::ok;
  std::uint8_t b = pt[p];
  if (is_digit(b)) {
    std::int64_t num = parse_int_at(pt, ptlen, &p);
    const obj_entry *e = content_stream(d, num);
    if (!e) return gather::ok;
    stream_bytes got;
    int r = decode_stream_object(d, *e, got);
    if (r == kDecodeNoMemory) return gather::no_memory;
    if (r < 0) {
      set_error(kMsgCannotCarry, static_cast<long>(page_pos));
      return gather::refused;
    }
    take(out, got);
    return gather::ok;
  }
  if (b == '[') return join_array(d, pt, ptlen, p + 1, page_pos, out);
  if (b == '<' && p + 1 < ptlen && pt[p + 1] == '<') return direct_stream(d, pt, ptlen, p, page_pos, out);
  return gather::ok;
}

struct piece {
  const char *p;
  std::size_t n;
};

// The extent [p, *stop) of the value of a /Filter or /DecodeParms key that
// is carried as written: a reference "N G R" (renumbered with the rest) or
// what filter_value_at accepts.
bool carried_value_at(const std::uint8_t *t, std::int64_t p, std::int64_t e, std::int64_t *stop) noexcept {
  p = skip_ws(t, p, e);
  if (p < e && is_digit(t[p])) {
    std::int64_t q = p;
    parse_int_at(t, e, &q);
    q = skip_ws(t, q, e);
    if (q >= e || !is_digit(t[q])) return false;
    parse_int_at(t, e, &q);
    q = skip_ws(t, q, e);
    if (q >= e || t[q] != 'R' || (q + 1 < e && is_word(t[q + 1]))) return false;
    *stop = q + 1;
    return true;
  }
  return filter_value_at(t, p, e, stop);
}

// The renumbered text of the value [s, s + n) of a kept stream's key,
// behind its key name, appended to the pieces of the filter entry. False
// when memory runs out.
bool carried_entry(const char *key, const std::uint8_t *s, std::int64_t n, const renum_table &t,
                   buf &entry) noexcept {
  std::int64_t rlen = 0;
  mem_ptr<char> r(remap_res_n(reinterpret_cast<const char *>(s), n, t, &rlen));
  if (!r) return false;
  buf_str(entry, key);
  buf_bytes(entry, r.get(), rlen);
  return !entry.failed;
}

// The content of a kept form: the stream's bytes as the file holds them,
// with its filter entry renumbered. kept_stream_of said it can be.
gather kept_content(const kept_stream &ks, const doc &d, const renum_table &t, stream_bytes &out) noexcept {
  set_empty(out);
  const obj_entry &e = *ks.stream;
  out.data = d.data + e.data_start;
  out.len = e.data_end - e.data_start;
  if (!ks.filter) return gather::ok;
  buf entry;
  if (!carried_entry(" /Filter ", ks.filter, ks.filter_len, t, entry)) return gather::no_memory;
  if (ks.parms && !carried_entry(" /DecodeParms ", ks.parms, ks.parms_len, t, entry)) return gather::no_memory;
  out.filter_entry = reinterpret_cast<char *>(buf_release(entry));
  return out.filter_entry ? gather::ok : gather::no_memory;
}

}  // namespace

bool kept_stream_of(const doc &d, const obj_entry &page, kept_stream *out) noexcept {
  *out = kept_stream{};
  const std::uint8_t *text = nullptr;
  std::int64_t start = 0, end = 0;
  if (!obj_dict_region(d, page, &text, &start, &end) || end <= start) return false;
  const std::uint8_t *pt = text + start;
  std::int64_t ptlen = end - start;
  std::int64_t open = skip_ws(pt, 0, ptlen);
  std::int64_t key = find_key_top(pt, ptlen, open, ptlen, "Contents");
  if (key < 0) return false;
  std::int64_t p = skip_ws(pt, key + 9, ptlen);
  // An array of one stream is that stream (some producers always write an
  // array); with more, the parts must be joined, which needs them decoded.
  const bool array = p < ptlen && pt[p] == '[';
  if (array) p = skip_ws(pt, p + 1, ptlen);
  if (p >= ptlen || !is_digit(pt[p])) return false;
  const obj_entry *e = content_stream(d, parse_int_at(pt, ptlen, &p));
  if (!e || e->in_objstm || e->dict_pos < 0) return false;
  if (array) {
    p = skip_ws(pt, p, ptlen);
    if (p >= ptlen || !is_digit(pt[p])) return false;
    parse_int_at(pt, ptlen, &p);
    p = skip_ws(pt, p, ptlen);
    if (p >= ptlen || pt[p] != 'R') return false;
    p = skip_ws(pt, p + 1, ptlen);
    if (p >= ptlen || pt[p] != ']') return false;
  }

  const std::uint8_t *t = d.data;
  const std::int64_t dict_end = e->stream_pos > 0 ? e->stream_pos : e->endobj_pos;
  const std::int64_t lim = dict_end < d.len ? dict_end : d.len;
  if (lim <= e->dict_pos) return false;
  kept_stream ks;
  ks.stream = e;
  std::int64_t k = find_name(t, d.len, e->dict_pos, dict_end, "Filter");
  if (k >= 0) {
    std::int64_t v = skip_ws(t, k + 7, lim), stop;
    if (!carried_value_at(t, v, lim, &stop)) return false;
    ks.filter = t + v;
    ks.filter_len = stop - v;
    std::int64_t pk = find_name(t, d.len, e->dict_pos, dict_end, "DecodeParms");
    std::int64_t pv = pk + 12;
    if (pk < 0) {
      pk = find_name(t, d.len, e->dict_pos, dict_end, "DP");
      pv = pk + 3;
    }
    if (pk >= 0) {
      pv = skip_ws(t, pv, lim);
      if (!carried_value_at(t, pv, lim, &stop)) return false;
      ks.parms = t + pv;
      ks.parms_len = stop - pv;
    }
  }
  *out = ks;
  return true;
}

bool build_form_parts(const doc &d, const obj_entry &page, const pageinfo &pi, const renum_table &t,
                      std::int64_t page_pos, resources_cache *cache, bool kept, form_parts &out) noexcept {
  out.head.reset();
  out.head_len = 0;
  stream_bytes &content = out.content;
  kept_stream ks;
  gather g = kept && kept_stream_of(d, page, &ks) ? kept_content(ks, d, t, content)
                                                   : gather_content(d, page, page_pos, content);
  if (g != gather::ok) return false;

  // The page's resources, with every reference pointing at its copy.
  mem_ptr<char> res;
  std::int64_t res_len = 0;
  bool has_text = page.in_objstm ? page.text != nullptr : page.dict_pos >= 0;
  if (has_text) {
    bool no_memory = false;
    mem_ptr<char> src(get_resources_inherited(d, &page, pi.parent_num, &no_memory, cache));
    if (no_memory) {
      set_error("out of memory");
      return false;
    }
    if (src) {
      res.reset(remap_res_n(src.get(), static_cast<std::int64_t>(std::strlen(src.get())), t, &res_len));
      // Written with source numbers the references would point at unrelated
      // objects of the output, and without them the page loses its fonts.
      if (!res) {
        set_error("out of memory");
        return false;
      }
    }
  }

  char llx[64], lly[64], urx[64], ury[64], length[64];
  fmt_f(llx, pi.llx);
  fmt_f(lly, pi.lly);
  fmt_f(urx, pi.urx);
  fmt_f(ury, pi.ury);
  fmt_f(length, static_cast<double>(content.len));

  piece pieces[24];
  int np = 0;
  auto add = [&](const char *s) { pieces[np++] = {s, std::strlen(s)}; };
  add("<< /Type /XObject /Subtype /Form /BBox [");
  add(llx);
  add(" ");
  add(lly);
  add(" ");
  add(urx);
  add(" ");
  add(ury);
  add("]");
  switch (((pi.rotate % 360) + 360) % 360) {
    case 90:
      add(" /Matrix [0 -1 1 0 0 ");
      add(urx);
      add("]");
      break;
    case 180:
      add(" /Matrix [-1 0 0 -1 ");
      add(urx);
      add(" ");
      add(ury);
      add("]");
      break;
    case 270:
      add(" /Matrix [0 1 -1 0 ");
      add(ury);
      add(" 0]");
      break;
    default:
      break;
  }
  add(" /Length ");
  add(length);
  if (content.filter_entry) add(content.filter_entry);
  if (res) {
    add(" /Resources ");
    pieces[np++] = {res.get(), static_cast<std::size_t>(res_len)};
  }
  add(" >> stream\n");

  std::size_t header = 0;
  for (int i = 0; i < np; ++i) header += pieces[i].n;
  auto *block = static_cast<std::uint8_t *>(mem_alloc(header));
  if (!block) return false;
  std::uint8_t *w = block;
  for (int i = 0; i < np; ++i) {
    std::memcpy(w, pieces[i].p, pieces[i].n);
    w += pieces[i].n;
  }
  out.head.reset(block);
  out.head_len = header;
  return true;
}

std::uint8_t *build_form_xobject(const doc &d, const obj_entry &page, const pageinfo &pi,
                                 std::uint64_t *block_len, const renum_table &t,
                                 std::int64_t page_pos, resources_cache *cache, bool kept) noexcept {
  form_parts f;
  if (!build_form_parts(d, page, pi, t, page_pos, cache, kept, f)) return nullptr;
  std::size_t clen = static_cast<std::size_t>(f.content.len);
  std::size_t total = f.head_len + clen + 10;
  auto *block = static_cast<std::uint8_t *>(mem_alloc(total));
  if (!block) return nullptr;
  std::memcpy(block, f.head.get(), f.head_len);
  if (clen) std::memcpy(block + f.head_len, f.content.data, clen);
  std::memcpy(block + f.head_len + clen, "\nendstream", 10);
  *block_len = total;
  return block;
}

}  // namespace sx
