// One source page as the body of a Form XObject: its box, the matrix that
// undoes the page's rotation, its content (decoded, or carried with its
// filter) and its resources renumbered into the output.
#include "writer/page_forms.h"

#include "writer/trim_marks.h"

#include <cstring>

#include "core/alloc.h"
#include "reader/content_filters.h"
#include "core/last_error.h"
#include "core/out_buf.h"
#include "reader/syntax.h"
#include "reader/values.h"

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

// The stream object that a /Contents value (or an element of its array)
// names, or null: anything else draws nothing.
const obj_entry *content_stream(const doc &d, const value &v) noexcept {
  if (v.kind != value_kind::ref) return nullptr;
  const value r = resolve(d, v);
  const obj_entry *e = r.obj;
  if (!e || !e->has_stream || e->data_start < 0 || e->data_end <= e->data_start || e->data_end > d.len)
    return nullptr;
  return e;
}

// Outcome of gathering the content: the content is in the record, or the
// page is refused (message recorded), or memory ran out (no message).
enum class gather { ok, refused, no_memory };

// /Contents [a 0 R b 0 R ...]: the parts joined, each followed by one LF.
// Encoded parts cannot be joined with plain ones, so a part that could
// only be carried refuses the page.
gather join_array(const doc &d, const value &arr, std::int64_t page_pos, stream_bytes &out) noexcept {
  buf joined;
  bool appended = false;
  std::int64_t pos = 0;
  value el;
  while (array_next(arr, &pos, &el)) {
    const obj_entry *e = content_stream(d, el);
    if (!e) continue;
    stream_bytes part;
    int r = stream_decode(d, *e, part);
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
// dictionary, as some broken producers do. Its data run from the line end
// after the keyword for /Length bytes, within the page's text.
gather direct_stream(const doc &d, const value &dict, std::int64_t page_pos, stream_bytes &out) noexcept {
  const std::uint8_t *pt = dict.text;
  const std::int64_t ptlen = dict.limit;
  std::int64_t kw = dict_stream_kw(pt, ptlen, dict.start);
  if (kw < 0) return gather::ok;
  value sdict = dict;
  sdict.end = kw;
  // The stream's own /Length, a number or a reference to one.
  std::int64_t len = -1;
  const value lk = dict_get(sdict, "Length");
  if (!lk.present() || !int_at(&d, lk.text, lk.start, lk.limit, &len)) len = -1;
  if (len < 0) return gather::ok;
  std::int64_t s = kw + 6;
  if (s < ptlen) {
    std::uint8_t eol = pt[s];
    ++s;
    if (eol == '\r' && s < ptlen && pt[s] == '\n') ++s;
  }
  if (s > ptlen || len > ptlen - s) return gather::ok;
  stream_bytes got;
  int r = stream_decode(d, sdict, pt + s, len, got);
  if (r == kDecodeNoMemory) return gather::no_memory;
  if (r < 0) {
    set_error(kMsgInlineCannotCarry, static_cast<long>(page_pos));
    return gather::refused;
  }
  take(out, got);
  return gather::ok;
}

// The page's content: its own /Contents (an inline annotation's /Contents
// text is not the page's), a stream, an array of streams, or a reference
// to such an array.
gather gather_content(const doc &d, const obj_entry &page, std::int64_t page_pos,
                      stream_bytes &out) noexcept {
  set_empty(out);
  const value c = dict_get(obj_dict(d, page), "Contents");
  if (c.kind == value_kind::dict) return direct_stream(d, c, page_pos, out);
  if (c.kind == value_kind::array) return join_array(d, c, page_pos, out);
  if (c.kind != value_kind::ref) return gather::ok;
  const value r = resolve(d, c);
  if (r.kind == value_kind::array && !(r.obj && r.obj->has_stream)) return join_array(d, r, page_pos, out);
  const obj_entry *e = content_stream(d, c);
  if (!e) return gather::ok;
  stream_bytes got;
  int rr = stream_decode(d, *e, got);
  if (rr == kDecodeNoMemory) return gather::no_memory;
  if (rr < 0) {
    set_error(kMsgCannotCarry, static_cast<long>(page_pos));
    return gather::refused;
  }
  take(out, got);
  return gather::ok;
}

struct piece {
  const char *p;
  std::size_t n;
};

// A /Filter or /DecodeParms value carried as written: a reference (renumbered
// with the rest), or a name, null, an array or a dictionary that closes.
bool carried_value(const value &v) noexcept {
  switch (v.kind) {
    case value_kind::ref:
    case value_kind::name:
    case value_kind::null:
      return true;
    case value_kind::array:
    case value_kind::dict:
      return value_closed(v);
    default:
      return false;
  }
}

// The one stream that a /Contents value stands for: a reference to a
// stream, or an array of exactly one such reference (some producers always
// write an array), also given by reference.
const obj_entry *single_stream(const doc &d, const value &c) noexcept {
  value one = c;
  if (c.kind == value_kind::ref) {
    const value r = resolve(d, c);
    if (r.kind == value_kind::array && !(r.obj && r.obj->has_stream)) one = r;
  }
  if (one.kind == value_kind::array) {
    std::int64_t pos = 0;
    value extra;
    value first;
    if (!array_next(one, &pos, &first) || array_next(one, &pos, &extra)) return nullptr;
    one = first;
  }
  return content_stream(d, one);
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
  buf_first(entry, static_cast<std::uint64_t>(32 + ks.filter_len + ks.parms_len));
  if (!carried_entry(" /Filter ", ks.filter, ks.filter_len, t, entry)) return gather::no_memory;
  if (ks.parms && !carried_entry(" /DecodeParms ", ks.parms, ks.parms_len, t, entry)) return gather::no_memory;
  out.filter_entry = reinterpret_cast<char *>(buf_release(entry));
  return out.filter_entry ? gather::ok : gather::no_memory;
}

// The dictionary of a stream written in the page's /Contents, bounded by
// its stream keyword, when it holds data; kind none otherwise.
value direct_stream_dict(const doc &d, const value &dict) noexcept {
  std::int64_t kw = dict_stream_kw(dict.text, dict.limit, dict.start);
  if (kw < 0) return value{};
  value sdict = dict;
  sdict.end = kw;
  std::int64_t len = -1;
  const value lk = dict_get(sdict, "Length");
  if (!lk.present() || !int_at(&d, lk.text, lk.start, lk.limit, &len) || len <= 0) return value{};
  return sdict;
}

// A carried stream's filter entry names source objects; they are copied
// with the resources, and the entry points at the copies.
bool renumber_entry(stream_bytes &content, const renum_table &t) noexcept {
  if (!content.filter_entry) return true;
  char *r = remap_res_n(content.filter_entry, static_cast<std::int64_t>(std::strlen(content.filter_entry)), t, nullptr);
  if (!r) return false;
  mem_free(content.filter_entry);
  content.filter_entry = r;
  return true;
}

}  // namespace

char *decoded_carry_entry(const doc &d, const obj_entry &page, bool *no_memory) noexcept {
  *no_memory = false;
  const value c = dict_get(obj_dict(d, page), "Contents");
  value sdict;
  if (c.kind == value_kind::dict) {
    sdict = direct_stream_dict(d, c);
  } else if (const obj_entry *e = c.kind == value_kind::ref ? content_stream(d, c) : nullptr) {
    if (!e->in_objstm) sdict = obj_dict(d, *e);
  }
  if (sdict.kind != value_kind::dict) return nullptr;
  return carried_filter_entry(d, sdict, no_memory);
}

bool kept_stream_of(const doc &d, const obj_entry &page, kept_stream *out) noexcept {
  *out = kept_stream{};
  const obj_entry *e = single_stream(d, dict_get(obj_dict(d, page), "Contents"));
  if (!e || e->in_objstm || e->dict_pos < 0) return false;
  const value sdict = obj_dict(d, *e);
  if (sdict.kind != value_kind::dict || sdict.end <= sdict.start) return false;
  kept_stream ks;
  ks.stream = e;
  const value f = dict_get(sdict, "Filter");
  if (f.key >= 0) {
    if (!carried_value(f)) return false;
    ks.filter = f.text + f.start;
    ks.filter_len = f.end - f.start;
    value p = dict_get(sdict, "DecodeParms");
    if (p.key < 0) p = dict_get(sdict, "DP");
    if (p.key >= 0) {
      if (!carried_value(p)) return false;
      ks.parms = p.text + p.start;
      ks.parms_len = p.end - p.start;
    }
  }
  *out = ks;
  return true;
}

bool build_form_parts(const doc &d, const obj_entry &page, const pageinfo &pi, const renum_table &t,
                      std::int64_t page_pos, resources_cache *cache, bool kept, form_parts &out,
                      const char *extra, bool to_bleed) noexcept {
  out.head.reset();
  out.head_len = 0;
  stream_bytes &content = out.content;
  kept_stream ks;
  gather g = kept && kept_stream_of(d, page, &ks) ? kept_content(ks, d, t, content)
                                                   : gather_content(d, page, page_pos, content);
  if (g != gather::ok) return false;
  if (!(kept && ks.stream) && !renumber_entry(content, t)) {
    set_error("out of memory");
    return false;
  }

  // The page's resources, with every reference pointing at its copy.
  mem_ptr<char> res;
  std::int64_t res_len = 0;
  bool has_text = page.in_objstm ? page.text != nullptr : page.dict_pos >= 0;
  char res_ref[40];
  if (kept && cache && cache->objects && page_pos >= 1 && page_pos <= cache->objects_len &&
      cache->objects[page_pos - 1] >= 0) {
    // The page's resources are an object of their own (or the page has
    // none), written once for all pages that have the same dictionary.
    has_text = false;
    const std::int64_t num = cache->objects[page_pos - 1];
    if (num > 0) {
      int n = fmt_long(res_ref, num);
      std::memcpy(res_ref + n, " 0 R", 5);
      res_len = n + 4;
    }
  }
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
  // With bleed the form shows the page's bleed box; its matrix still turns
  // the page's own box, by which it is placed.
  char bllx[64], blly[64], burx[64], bury[64];
  if (to_bleed) {
    mark_number(bllx, pi.bleed_llx);
    mark_number(blly, pi.bleed_lly);
    mark_number(burx, pi.bleed_urx);
    mark_number(bury, pi.bleed_ury);
  }

  piece pieces[24];
  int np = 0;
  auto add = [&](const char *s) { pieces[np++] = {s, std::strlen(s)}; };
  add("<< /Type /XObject /Subtype /Form /BBox [");
  add(to_bleed ? bllx : llx);
  add(" ");
  add(to_bleed ? blly : lly);
  add(" ");
  add(to_bleed ? burx : urx);
  add(" ");
  add(to_bleed ? bury : ury);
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
  if (res || res_len > 0) {
    add(" /Resources ");
    pieces[np++] = {res ? res.get() : res_ref, static_cast<std::size_t>(res_len)};
  }
  if (extra && *extra) add(extra);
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
