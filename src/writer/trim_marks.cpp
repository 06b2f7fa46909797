// Trim and bleed of a side's cells, and the marks printed around them.
#include "writer/trim_marks.h"

#include <cmath>
#include <cstring>

namespace sx {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
// Print practice: marks start 3 mm off the trim and run 5 mm, hairlines.
constexpr double kMarkOffset = 3 * kPointsPerMm;
constexpr double kMarkLength = 5 * kPointsPerMm;
// A collation block: narrow across the spine, a step of the staircase
// high. Steps go down the spine and start again at the head after as many
// signatures as the spine has room for.
constexpr double kBlockWidth = 6;
constexpr double kBlockHeight = 12;
constexpr double kSlugSize = 6;
// The file name in the slug is cut to this many bytes, so that the line
// stays short of the marks at the fold.
constexpr std::size_t kSlugNameMax = 48;

// Edges that are cut with nothing but margin beyond: the sheet's own, and
// the cuts between the sheets of one press sheet.
bool trimmed(edge_kind e) noexcept { return e == edge_kind::sheet || e == edge_kind::cut; }

// Marks are drawn to a hundredth of a point (3.5 micrometres): more
// decimals would only lengthen every side's content.
void put_num(buf &b, double v) noexcept {
  char t[64];
  mark_number(t, v, 2);
  buf_str(b, t);
}

void put_line(buf &b, double x0, double y0, double x1, double y1) noexcept {
  put_num(b, x0);
  buf_bytes(b, " ", 1);
  put_num(b, y0);
  buf_bytes(b, " m ", 3);
  put_num(b, x1);
  buf_bytes(b, " ", 1);
  put_num(b, y1);
  buf_bytes(b, " l S\n", 5);
}

void put_rect(buf &b, const rect &r, const char *op) noexcept {
  const double v[4] = {r.x, r.y, r.w, r.h};
  for (double x : v) {
    put_num(b, x);
    buf_bytes(b, " ", 1);
  }
  buf_str(b, op);
}

double top(const rect &r) noexcept { return r.y + r.h; }
double right(const rect &r) noexcept { return r.x + r.w; }

// A crop mark for every trimmed edge at each of its ends where the edge
// that meets it there is the sheet's: on the edge's line, in the margin.
void crop_marks(buf &b, const trim_cell &c, double off) noexcept {
  const rect &t = c.trim;
  const double near = off, far = off + kMarkLength;
  for (int e : {kEdgeTop, kEdgeBottom}) {
    if (!trimmed(c.edge[e])) continue;
    const double y = e == kEdgeTop ? top(t) : t.y;
    if (c.edge[kEdgeLeft] == edge_kind::sheet) put_line(b, t.x - near, y, t.x - far, y);
    if (c.edge[kEdgeRight] == edge_kind::sheet) put_line(b, right(t) + near, y, right(t) + far, y);
  }
  for (int e : {kEdgeLeft, kEdgeRight}) {
    if (!trimmed(c.edge[e])) continue;
    const double x = e == kEdgeLeft ? t.x : right(t);
    if (c.edge[kEdgeTop] == edge_kind::sheet) put_line(b, x, top(t) + near, x, top(t) + far);
    if (c.edge[kEdgeBottom] == edge_kind::sheet) put_line(b, x, t.y - near, x, t.y - far);
  }
}

// A fold line where it meets the sheet's margin. Every fold between two
// cells is the right edge of one and the bottom edge of one, so each is
// drawn once.
void fold_marks(buf &b, const trim_cell &c, double off) noexcept {
  const rect &t = c.trim;
  const double near = off, far = off + kMarkLength;
  if (!trimmed(c.edge[kEdgeRight])) {
    const double x = right(c.box);
    if (c.edge[kEdgeTop] == edge_kind::sheet) put_line(b, x, top(t) + near, x, top(t) + far);
    if (c.edge[kEdgeBottom] == edge_kind::sheet) put_line(b, x, t.y - near, x, t.y - far);
  }
  if (!trimmed(c.edge[kEdgeBottom])) {
    const double y = c.box.y;
    if (c.edge[kEdgeLeft] == edge_kind::sheet) put_line(b, t.x - near, y, t.x - far, y);
    if (c.edge[kEdgeRight] == edge_kind::sheet) put_line(b, right(t) + near, y, right(t) + far, y);
  }
}

// The block on the spine of a gathering's outer leaf: a step further down
// the spine for every signature.
void collation_mark(buf &b, const trim_cell &c) noexcept {
  const rect &t = c.trim;
  for (int e = 0; e < 4; ++e) {
    if (c.edge[e] != edge_kind::spine) continue;
    rect r;
    if (e == kEdgeLeft || e == kEdgeRight) {
      const std::int64_t steps = t.h >= kBlockHeight ? static_cast<std::int64_t>(t.h / kBlockHeight) : 1;
      const double x = e == kEdgeLeft ? c.box.x : right(c.box);
      r = {x - kBlockWidth / 2, top(t) - static_cast<double>(c.signature % steps + 1) * kBlockHeight, kBlockWidth,
           kBlockHeight};
    } else {
      const std::int64_t steps = t.w >= kBlockHeight ? static_cast<std::int64_t>(t.w / kBlockHeight) : 1;
      const double y = e == kEdgeBottom ? c.box.y : top(c.box);
      r = {t.x + static_cast<double>(c.signature % steps) * kBlockHeight, y - kBlockWidth / 2, kBlockHeight,
           kBlockWidth};
    }
    put_rect(b, r, "re f\n");
    return;
  }
}

// The file name as the slug's font can show it: Latin-1 letters kept
// (UTF-8 or single bytes), anything else a question mark, the string's
// delimiters escaped.
void put_name(buf &b, const char *name) noexcept {
  const auto *p = reinterpret_cast<const unsigned char *>(name);
  std::size_t n = std::strlen(name);
  bool cut = n > kSlugNameMax;
  if (cut) n = kSlugNameMax;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    unsigned char outc;
    if (c >= 0x20 && c < 0x7f) {
      outc = c;
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < n && (p[i + 1] & 0xc0) == 0x80) {
      outc = static_cast<unsigned char>(((c & 0x03) << 6) | (p[i + 1] & 0x3f));
      ++i;
    } else {
      // The rest of a longer UTF-8 sequence is one unknown letter.
      if (c >= 0xc0)
        while (i + 1 < n && (p[i + 1] & 0xc0) == 0x80) ++i;
      outc = '?';
    }
    if (outc == '(' || outc == ')' || outc == '\\') buf_bytes(b, "\\", 1);
    buf_bytes(b, &outc, 1);
  }
  if (cut) buf_bytes(b, "...", 3);
}

void slug_line(buf &b, const side_marks &m, const rect &trim, double off) noexcept {
  buf_bytes(b, "BT /", 4);
  buf_str(b, kMarkFont);
  buf_bytes(b, " ", 1);
  put_num(b, kSlugSize);
  buf_bytes(b, " Tf ", 4);
  put_num(b, trim.x + off);
  buf_bytes(b, " ", 1);
  put_num(b, trim.y - off - kSlugSize);
  buf_bytes(b, " Td (", 5);
  // The separator is WinAnsi's middle dot.
  static const char kDot[] = " \xb7 ";
  if (m.name && *m.name) {
    put_name(b, m.name);
    buf_str(b, kDot);
  }
  buf_str(b, "signature ");
  buf_long(b, m.signature);
  buf_str(b, kDot);
  buf_str(b, "sheet ");
  buf_long(b, m.sheet);
  buf_str(b, " of ");
  buf_long(b, m.sheets);
  buf_str(b, kDot);
  buf_str(b, m.back ? "back" : "front");
  buf_bytes(b, ") Tj ET\n", 8);
}

}  // namespace

void mark_number(char out[64], double v, int decimals) noexcept {
  // Beyond any sheet: the general formatting.
  if (!(std::fabs(v) < 1e12)) {
    fmt_f(out, v);
    return;
  }
  const long long unit = decimals == 2 ? 100 : 10000;
  long long q = std::llround(v * static_cast<double>(unit));
  char *w = out;
  if (q < 0) {
    *w++ = '-';
    q = -q;
  }
  char digits[24];
  int n = 0;
  long long ip = q / unit;
  do {
    digits[n++] = static_cast<char>('0' + ip % 10);
    ip /= 10;
  } while (ip > 0);
  while (n > 0) *w++ = digits[--n];
  int frac = static_cast<int>(q % unit);
  if (frac) {
    *w++ = '.';
    for (int div = static_cast<int>(unit / 10); div > 0 && frac; div /= 10) {
      *w++ = static_cast<char>('0' + frac / div);
      frac %= div;
    }
  }
  *w = 0;
  if (out[0] == '-' && out[1] == '0' && out[2] == 0) out[0] = '0', out[1] = 0;
}

double marks_offset(double bleed) noexcept { return bleed > kMarkOffset ? bleed : kMarkOffset; }

double marks_room(double bleed) noexcept { return marks_offset(bleed) + kMarkLength; }

rect side_trim(const trim_cell *cells, std::int32_t count) noexcept {
  rect r;
  for (std::int32_t i = 0; i < count; ++i) {
    const rect &t = cells[i].trim;
    if (i == 0) {
      r = t;
      continue;
    }
    double x0 = t.x < r.x ? t.x : r.x, y0 = t.y < r.y ? t.y : r.y;
    double x1 = right(t) > right(r) ? right(t) : right(r), y1 = top(t) > top(r) ? top(t) : top(r);
    r = {x0, y0, x1 - x0, y1 - y0};
  }
  return r;
}

void bleed_clip_text(char out[kLayoutTextSize], const rect &r) noexcept {
  clip_text(out, r, [](char t[64], double v) noexcept { mark_number(t, v); });
}

rect bleed_rect(const trim_cell &c, double bleed) noexcept {
  rect r = c.trim;
  if (!(bleed > 0)) return r;
  if (trimmed(c.edge[kEdgeLeft])) r.x -= bleed, r.w += bleed;
  if (trimmed(c.edge[kEdgeRight])) r.w += bleed;
  if (trimmed(c.edge[kEdgeBottom])) r.y -= bleed, r.h += bleed;
  if (trimmed(c.edge[kEdgeTop])) r.h += bleed;
  return r;
}

namespace {

// The marks that only the cells' geometry decides: the colour, the crop
// and the fold marks.
void geometry_marks(buf &b, const side_marks &m, double off) noexcept {
  buf_bytes(b, "q /", 3);
  buf_str(b, kMarkColour);
  buf_bytes(b, " CS 1 SCN /", 11);
  buf_str(b, kMarkColour);
  buf_bytes(b, " cs 1 scn 0.25 w 0 J [] 0 d\n", 28);
  if (m.marks & kMarkCrop)
    for (std::int32_t i = 0; i < m.count; ++i) crop_marks(b, m.cells[i], off);
  if ((m.marks & kMarkFold) && !m.back) {
    buf_bytes(b, "[3 2] 0 d\n", 10);
    for (std::int32_t i = 0; i < m.count; ++i) fold_marks(b, m.cells[i], off);
    buf_bytes(b, "[] 0 d\n", 7);
  }
}

bool same_geometry(const marks_cache &c, const side_marks &m) noexcept {
  if (!c.text.data || c.count != m.count || c.back != m.back || c.marks != m.marks || c.bleed != m.bleed)
    return false;
  for (std::int32_t i = 0; i < m.count; ++i) {
    const trim_cell &a = c.cells[i], &b = m.cells[i];
    if (std::memcmp(&a.trim, &b.trim, sizeof a.trim) != 0 || std::memcmp(&a.box, &b.box, sizeof a.box) != 0 ||
        std::memcmp(a.edge, b.edge, sizeof a.edge) != 0)
      return false;
  }
  return true;
}

}  // namespace

void marks_content(buf &b, const side_marks &m, marks_cache *cache) noexcept {
  if (!m.marks || m.count <= 0) return;
  const double off = marks_offset(m.bleed);
  if (!cache || m.count > kMaxSideCells) {
    geometry_marks(b, m, off);
  } else {
    // Sides of one booklet mostly repeat their cells: their crop and fold
    // marks are written once and copied.
    if (!same_geometry(*cache, m)) {
      buf_reset(cache->text);
      geometry_marks(cache->text, m, off);
      cache->count = cache->text.data ? m.count : 0;
      for (std::int32_t i = 0; i < m.count; ++i) cache->cells[i] = m.cells[i];
      cache->back = m.back;
      cache->marks = m.marks;
      cache->bleed = m.bleed;
    }
    if (cache->text.data) {
      buf_bytes(b, cache->text.data, static_cast<std::int64_t>(cache->text.len));
    } else {
      geometry_marks(b, m, off);
    }
  }
  if (m.marks & kMarkCollation)
    for (std::int32_t i = 0; i < m.count; ++i)
      if (m.cells[i].first_leaf) collation_mark(b, m.cells[i]);
  if (m.marks & kMarkSlug) slug_line(b, m, side_trim(m.cells, m.count), off);
  buf_bytes(b, "Q\n", 2);
}

rect back_rect(const sheet_layout &l, const rect &r, bool turned) noexcept {
  rect t = r;
  if (turned) t = {l.w - r.x - r.w, l.h - r.y - r.h, r.w, r.h};
  if (!back_corrected(l)) return t;
  const double f = l.back_scale;
  return {f * t.x + (1 - f) * l.w * 0.5 + l.back_x, f * t.y + (1 - f) * l.h * 0.5 + l.back_y, f * t.w, f * t.h};
}

void box_text(char out[4 * 64], const rect &r) noexcept {
  const double v[4] = {r.x, r.y, r.x + r.w, r.y + r.h};
  std::size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    char t[64];
    mark_number(t, v[i]);
    std::size_t k = std::strlen(t);
    std::memcpy(out + n, t, k);
    n += k;
    if (i < 3) out[n++] = ' ';
  }
  out[n] = 0;
}

}  // namespace sx
