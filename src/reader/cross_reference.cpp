// Reading the cross-reference sections of a file along /Prev: the entry
// lines of classic tables (read where they stand, twenty bytes each) and
// the rows of cross-reference streams (decoded once), with the runs of
// numbers each section lists.
#include "reader/cross_reference.h"

#include <algorithm>
#include <cstring>

#include "core/alloc.h"
#include "core/bounds.h"
#include "reader/content_filters.h"
#include "reader/object_scan.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

xref_chain::~xref_chain() {
  for (std::int32_t i = 0; i < n; i++) {
    mem_free(sec[i].runs);
    mem_free(sec[i].owned);
  }
}

namespace {

// A table's entry line: ten digits of offset, a space, five digits of
// generation, a space, "n" or "f", and two bytes of line end.
constexpr std::int64_t kEntryLine = 20;

bool digits(const u8 *t, i64 p, i64 n, i64 *v) noexcept {
  i64 x = 0;
  for (i64 i = 0; i < n; i++) {
    if (!is_digit(t[p + i])) return false;
    x = x * 10 + (t[p + i] - '0');
  }
  *v = x;
  return true;
}

bool table_entry(const u8 *t, i64 len, i64 p, xref_entry *out) noexcept {
  if (p < 0 || p > len - kEntryLine) return false;
  i64 off, gen;
  if (!digits(t, p, 10, &off) || t[p + 10] != ' ' || !digits(t, p + 11, 5, &gen) || t[p + 16] != ' ') return false;
  const u8 kind = t[p + 17];
  if ((kind != 'n' && kind != 'f') || !is_ws(t[p + 18]) || !is_ws(t[p + 19])) return false;
  out->type = kind == 'n' ? 1 : 0;
  out->a = off;
  out->b = gen;
  return true;
}

using run_list = pod_list<xref_run>;

// Sorts the runs and hands them to s; false when two of them overlap
// (which of the two would say what a number is?) or one reaches past the
// highest object number.
bool settle_runs(run_list &rl, xref_section &s) noexcept {
  std::sort(rl.p, rl.p + rl.n, [](const xref_run &a, const xref_run &b) noexcept { return a.first < b.first; });
  for (std::int32_t i = 0; i < rl.n; i++) {
    if (rl.p[i].first < 0 || rl.p[i].count < 0 || rl.p[i].first > kMaxObjectNumber + 1 - rl.p[i].count) return false;
    if (i > 0 && rl.p[i].first < rl.p[i - 1].first + rl.p[i - 1].count) return false;
  }
  s.runs = rl.p;
  s.nruns = static_cast<std::int32_t>(rl.n);
  rl.p = nullptr;
  rl.n = rl.cap = 0;
  return true;
}

// The trailer's own checks (tr a dictionary of the section), and its /Prev
// (-1 when none) into *prev.
bool trailer_ok(const doc &d, const value &tr, i64 *prev) noexcept {
  if (!tr.is(value_kind::dict)) return false;
  if (dict_get(tr, "XRefStm").present() || dict_get(tr, "Encrypt").present()) return false;
  *prev = -1;
  const value pv = dict_get(tr, "Prev");
  if (pv.present() && (!value_int(pv, prev) || *prev < 0 || *prev >= d.len)) return false;
  return true;
}

// A classic table whose keyword "xref" stands at x.
bool read_table(const doc &d, i64 x, xref_section &s, i64 *prev) noexcept {
  const u8 *t = d.data;
  const i64 len = d.len;
  run_list rl;
  i64 q = x + 4;
  for (;;) {
    q = skip_ws(t, q, len);
    if (q >= len) return false;
    if (kw_at(t, q, len, "trailer")) break;
    // "first count", the rest of the line blank.
    i64 first = parse_int_at(t, len, &q);
    if (first < 0 || q >= len || t[q] != ' ') return false;
    i64 count = parse_int_at(t, len, &q);
    if (count < 0) return false;
    while (q < len && (t[q] == ' ' || t[q] == '\t')) q++;
    if (q < len && t[q] == '\r') q++;
    if (q < len && t[q] == '\n') q++;
    if (q > len || count > (len - q) / kEntryLine) return false;
    xref_entry e;
    if (count > 0 && !table_entry(t, len, q, &e)) return false;
    if (!rl.push(xref_run{first, count, q})) return false;
    q += count * kEntryLine;
  }
  if (!settle_runs(rl, s)) return false;
  const value tr = value_at(t, q + 7, len);
  return value_closed(tr) && trailer_ok(d, tr, prev);
}

// A cross-reference stream whose object header starts at x.
bool read_stream(doc &d, i64 x, xref_section &s, i64 *prev) noexcept {
  const u8 *t = d.data;
  i64 p = x;
  const i64 num = parse_int_at(t, d.len, &p);
  obj_entry e;
  i64 length_ref = -1;
  if (num <= 0 || !object_at(t, d.len, x, num, true, &e, &length_ref) || length_ref >= 0 || !e.has_stream)
    return false;
  const value dict = obj_dict(d, e);
  if (!value_name_is(dict_get(dict, "Type"), "XRef")) return false;
  if (!trailer_ok(d, dict, prev)) return false;
  i64 size = -1;
  if (!value_int(dict_get(dict, "Size"), &size) || size < 0) return false;
  value w = dict_get(dict, "W");
  i64 at = 0;
  for (int i = 0; i < 3; i++) {
    value el;
    if (!array_next(w, &at, &el) || !value_int(el, &s.w[i]) || s.w[i] < 0 || s.w[i] > 8) return false;
  }
  const i64 row = s.w[0] + s.w[1] + s.w[2];
  if (row == 0) return false;
  run_list rl;
  i64 rows = 0;
  const value index = dict_get(dict, "Index");
  if (index.present()) {
    if (!index.is(value_kind::array)) return false;
    at = 0;
    value a, b;
    while (array_next(index, &at, &a)) {
      i64 first, count;
      if (!array_next(index, &at, &b) || !value_int(a, &first) || !value_int(b, &count) || first < 0 || count < 0 ||
          count > kMaxObjectNumber + 1 || !rl.push(xref_run{first, count, rows}))
        return false;
      rows += count;
    }
  } else {
    if (size > kMaxObjectNumber + 1 || !rl.push(xref_run{0, size, 0})) return false;
    rows = size;
  }
  if (!settle_runs(rl, s)) return false;
  // The decoding is this reader's own: the whole load never decodes these
  // streams, so the budget it leaves is the one that load would leave.
  const std::int64_t left = d.decode_left;
  stream_bytes out;
  const int r = stream_decode(d, e, out);
  d.decode_left = left;
  if (r != 1 || rows > out.len / row) return false;
  if (out.owned) {
    s.owned = const_cast<u8 *>(out.data);
    out.owned = 0;
  }
  s.rows = out.data;
  s.stream = true;
  return true;
}

}  // namespace

bool xref_entry_at(const doc &d, const xref_section &s, std::int32_t r, std::int64_t k, xref_entry *out) noexcept {
  if (s.stream) {
    *out = xref_row(s, s.runs[r].at + k);
    return true;
  }
  return table_entry(d.data, d.len, s.runs[r].at + k * kEntryLine, out);
}

int xref_lookup(const doc &d, const xref_section &s, std::int64_t num, xref_entry *out) noexcept {
  // The last run that starts at or before num.
  std::int32_t lo = 0, hi = s.nruns;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (s.runs[mid].first <= num)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return 0;
  const xref_run &r = s.runs[lo - 1];
  if (num - r.first >= r.count) return 0;
  return xref_entry_at(d, s, lo - 1, num - r.first, out) ? 1 : -1;
}

// The last whole-word "startxref" of the file, or -1. The keyword cannot
// overlap itself, so this is the last hit of a forward search too; looking
// backwards from the end first finds it at once in any sound file.
std::int64_t last_startxref(const std::uint8_t *t, std::int64_t len) noexcept {
  const i64 n = 9;
  i64 tail = len - 65536 > 0 ? len - 65536 : 0;
  for (i64 i = len - n; i >= tail; i--)
    if (t[i] == 's' && kw_at(t, i, len, "startxref")) return i;
  i64 last = -1;
  for (i64 s = find_kw(t, len, 0, "startxref"); s >= 0; s = find_kw(t, len, s + n, "startxref")) last = s;
  return last;
}

bool xref_read(doc &d, xref_chain &x) noexcept {
  const u8 *t = d.data;
  const i64 len = d.len;
  const i64 sx_at = last_startxref(t, len);
  if (sx_at < 0) return false;
  i64 p = sx_at + 9;
  i64 at = parse_int_at(t, len, &p);
  // Nothing after the marker but white space: an object appended without a
  // section of its own would be in the file and not in the chain.
  p = skip_ws(t, p, len);
  if (len - p < 5 || std::memcmp(t + p, "%%EOF", 5) != 0 || skip_ws(t, p + 5, len) != len) return false;
  i64 seen[kMaxXrefSections];
  while (at >= 0) {
    if (at >= len || x.n == kMaxXrefSections) return false;
    for (std::int32_t i = 0; i < x.n; i++)
      if (seen[i] == at) return false;
    seen[x.n] = at;
    xref_section &s = x.sec[x.n++];
    const i64 q = skip_ws(t, at, len);
    i64 prev = -1;
    if (kw_at(t, q, len, "xref")) {
      if (!read_table(d, q, s, &prev)) return false;
    } else if (q == at && q < len && is_digit(t[q])) {
      if (!read_stream(d, q, s, &prev)) return false;
    } else {
      return false;
    }
    at = prev;
  }
  return x.n > 0;
}

}  // namespace sx
