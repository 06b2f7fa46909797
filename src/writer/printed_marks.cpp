// Annotations, page groups and optional-content properties carried into the
// booklet: read once per booklet, seeded into the objects to copy, and
// written as the forms that draw the annotations.
#include "writer/printed_marks.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/last_error.h"
#include "core/work_pool.h"
#include "reader/page_tree.h"
#include "reader/syntax.h"

namespace sx {

doc_marks::~doc_marks() {
  mem_free(pages);
  mem_free(draws);
  mem_free(bare_forms);
}

namespace {

int cmp_bare(const void *a, const void *b) noexcept {
  std::int64_t x = static_cast<const doc_marks::bare_form *>(a)->num;
  std::int64_t y = static_cast<const doc_marks::bare_form *>(b)->num;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The appearance forms whose dictionary lacks /Subtype or (with default
// resources to give it) /Resources, sorted and without repeats. Most
// producers write both, so the list is usually empty; 0 when memory ran
// out.
int list_bare_forms(const doc &d, doc_marks &m) noexcept {
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < m.draw_count; i++) {
    const obj_entry *e = doc_find(d, m.draws[i].form_num);
    if (!e) continue;
    value v = obj_dict(d, *e);
    if (!v.is(value_kind::dict)) continue;
    int lacks = 0;
    if (!dict_get(v, "Subtype").present()) lacks |= kFormLacksSubtype;
    if (m.form_resources.present() && !dict_get(v, "Resources").present()) lacks |= kFormLacksResources;
    if (!lacks) continue;
    if (!m.bare_forms) {
      m.bare_forms = static_cast<doc_marks::bare_form *>(
          mem_alloc(static_cast<std::size_t>(m.draw_count) * sizeof(doc_marks::bare_form)));
      if (!m.bare_forms) return 0;
    }
    m.bare_forms[n++] = {m.draws[i].form_num, lacks};
  }
  if (n == 0) return 1;
  std::qsort(m.bare_forms, static_cast<std::size_t>(n), sizeof(doc_marks::bare_form), cmp_bare);
  std::int64_t w = 1;
  for (std::int64_t i = 1; i < n; i++)
    if (m.bare_forms[i].num != m.bare_forms[w - 1].num) m.bare_forms[w++] = m.bare_forms[i];
  m.bare_count = w;
  return 1;
}

}  // namespace

namespace {

// The page's effective rotation, as the side that places it computes it.
std::int64_t page_rotation(const doc &d, const pageinfo &pi, const obj_entry &e) noexcept {
  std::int64_t own = obj_rotate_own(d, e);
  std::int64_t r = own >= 0 ? own : pi.inherited_rotate;
  return ((r % 360) + 360) % 360;
}

}  // namespace

namespace {

// What one part of the pages prints: each page's group and count in the
// page records, the draws of all its pages in order in one block.
struct marks_part {
  annot_draw *draws = nullptr;
  std::int64_t count = 0;
  std::int64_t cap = 0;
  bool any_group = false;
  bool oom = false;

  marks_part() = default;
  marks_part(const marks_part &) = delete;
  marks_part &operator=(const marks_part &) = delete;
  ~marks_part() { mem_free(draws); }
};

bool part_room(marks_part &p, std::int64_t more) noexcept {
  if (p.cap - p.count >= more) return true;
  std::int64_t ncap = p.cap ? 2 * p.cap : 16;
  while (ncap - p.count < more) ncap *= 2;
  void *q = mem_realloc(p.draws, static_cast<std::size_t>(ncap) * sizeof(annot_draw));
  if (!q) return false;
  p.draws = static_cast<annot_draw *>(q);
  p.cap = ncap;
  return true;
}

// Pages [from, to): one walk over each page's own keys tells the pages
// without annotations or a group (nearly all of most documents) apart.
void collect_part(const doc &d, const field_build &fb, page_marks *pages, std::int64_t from, std::int64_t to,
                  marks_part &part) noexcept {
  static const char *const kNames[] = {"Annots", "Group"};
  for (std::int64_t i = from; i < to; i++) {
    page_marks &pm = pages[i];
    const obj_entry *e = doc_find(d, d.pages.items[i].obj_num);
    if (!e) continue;
    value at[2];
    dict_get_many(obj_dict(d, *e), kNames, 2, at);
    if (at[1].present()) {
      pm.group = page_group(d, *e);
      part.any_group = part.any_group || pm.group.present();
    }
    if (!at[0].present()) continue;
    // Counted first: the count does not depend on the rotation, which only
    // turns what prints, and most pages print none of their annotations.
    std::int64_t k = annots_printed(d, at[0], 0, nullptr, 0, &fb);
    if (k <= 0) continue;
    if (!part_room(part, k)) {
      part.oom = true;
      return;
    }
    const std::int64_t room = part.cap - part.count;
    k = annots_printed(d, at[0], page_rotation(d, d.pages.items[i], *e), part.draws + part.count, room, &fb);
    if (k > room) k = room;  // the document cannot change between readings; be safe anyway
    pm.annot_count = k;
    part.count += k;
  }
}

}  // namespace

int marks_collect(const doc &d, doc_marks &out, work_pool *pool) noexcept {
  mem_free(out.pages);
  mem_free(out.draws);
  mem_free(out.bare_forms);
  out.pages = nullptr;
  out.draws = nullptr;
  out.bare_forms = nullptr;
  out.page_count = out.draw_count = out.extra_objects = out.bare_count = 0;
  out.oc_properties = catalog_oc_properties(d, d.catalog_num);
  out.form_resources = catalog_form_resources(d, d.catalog_num);
  const field_build fb = catalog_field_build(d, d.catalog_num);

  // The pages are read in parts side by side, each into its own records;
  // the parts' draws are joined in page order, so the result is the same
  // however the pages are shared out.
  const std::int64_t n = d.pages.count;
  if (n <= 0) return 1;
  mem_ptr<page_marks> pages(static_cast<page_marks *>(mem_calloc(static_cast<std::size_t>(n), sizeof(page_marks))));
  const std::int64_t nparts = work_parts(n, pool ? pool->threads() : 1);
  part_array<marks_part> parts;
  if (!pages || !parts.make(nparts)) {
    set_error("out of memory");
    return 0;
  }
  for (std::int64_t i = 0; i < n; i++) pages.get()[i] = page_marks{};
  auto part_of = [&](std::int64_t k) noexcept {
    collect_part(d, fb, pages.get(), n * k / nparts, n * (k + 1) / nparts, parts[k]);
  };
  if (pool && nparts > 1) {
    pool->each(nparts, part_of);
  } else {
    for (std::int64_t k = 0; k < nparts; k++) part_of(k);
  }
  std::int64_t draws = 0;
  bool any_group = false;
  for (std::int64_t k = 0; k < nparts; k++) {
    const marks_part &p = parts[k];
    if (p.oom) {
      set_error("out of memory");
      return 0;
    }
    draws += p.count;
    any_group = any_group || p.any_group;
  }
  if (draws == 0 && !any_group) return 1;

  annot_draw *all = nullptr;
  if (draws > 0) {
    all = static_cast<annot_draw *>(mem_alloc(static_cast<std::size_t>(draws) * sizeof(annot_draw)));
    if (!all) {
      set_error("out of memory");
      return 0;
    }
    std::int64_t at = 0;
    for (std::int64_t k = 0; k < nparts; k++) {
      const marks_part &p = parts[k];
      for (std::int64_t j = 0; j < p.count; j++) all[at + j] = p.draws[j];
      at += p.count;
    }
  }
  std::int64_t used = 0;
  for (std::int64_t i = 0; i < n; i++) {
    page_marks &pm = pages.get()[i];
    pm.annots = pm.annot_count > 0 ? all + used : nullptr;
    used += pm.annot_count;
  }
  out.pages = pages.release();
  out.page_count = n;
  out.draws = all;
  out.draw_count = used;
  if (!list_bare_forms(d, out)) {
    set_error("out of memory");
    return 0;
  }
  return 1;
}

void marks_number(doc_marks &m, std::int64_t first) noexcept {
  m.extra_objects = 0;
  for (std::int64_t i = 0; i < m.page_count; i++) {
    page_marks &p = m.pages[i];
    p.content_written = false;
    p.content_form = p.annot_count > 0 ? first + m.extra_objects++ : 0;
  }
  for (std::int64_t i = 0; i < m.draw_count; i++)
    m.draws[i].built_num = m.draws[i].built ? first + m.extra_objects++ : 0;
}

namespace {

char *dup_text(const char *a, std::size_t an, const char *b, std::size_t bn) noexcept {
  char *r = static_cast<char *>(mem_alloc(an + bn + 1));
  if (!r) return nullptr;
  std::memcpy(r, a, an);
  if (bn) std::memcpy(r + an, b, bn);
  r[an + bn] = 0;
  return r;
}

void put_ref(buf &b, std::int64_t num) noexcept {
  buf_long(b, num);
  buf_bytes(b, " 0 R", 4);
}

void put_real(buf &b, double v) noexcept {
  char s[64];
  fmt_f(s, v);
  buf_str(b, s);
}

}  // namespace

char *marks_entry(const char *key, const value &v, const renum_table &t) noexcept {
  if (!v.present()) return dup_text("", 0, "", 0);
  std::int64_t rlen = 0;
  mem_ptr<char> r(remap_res_n(reinterpret_cast<const char *>(v.text + v.start), v.end - v.start, t, &rlen));
  if (!r) return nullptr;
  buf b;
  buf_bytes(b, " /", 2);
  buf_str(b, key);
  buf_bytes(b, " ", 1);
  buf_bytes(b, r.get(), rlen);
  if (b.failed || !b.data) return nullptr;
  return reinterpret_cast<char *>(buf_release(b));
}

std::uint8_t *build_annotated_form(const pageinfo &pi, const page_marks &pm, const renum_table &t,
                                   std::uint64_t *block_len, bool to_bleed) noexcept {
  buf content;
  buf res;
  buf_str(content, "q /Pg Do Q\n");
  buf_str(res, " /Resources << /XObject << /Pg ");
  put_ref(res, pm.content_form);
  for (std::int64_t k = 0; k < pm.annot_count; k++) {
    const annot_draw &a = pm.annots[k];
    std::int64_t num = a.built ? a.built_num : renum_lookup(t, a.form_num);
    if (num <= 0) continue;
    char name[32] = "/An";
    int nl = fmt_long(name + 3, k);
    buf_bytes(res, " ", 1);
    buf_bytes(res, name, 3 + nl);
    buf_bytes(res, " ", 1);
    put_ref(res, num);
    buf_bytes(content, "q ", 2);
    for (int i = 0; i < 6; i++) {
      put_real(content, a.m[i]);
      buf_bytes(content, " ", 1);
    }
    buf_bytes(content, "cm ", 3);
    buf_bytes(content, name, 3 + nl);
    buf_str(content, " Do Q\n");
  }
  buf_str(res, " >> >>");

  buf out;
  buf_str(out, "<< /Type /XObject /Subtype /Form /BBox [");
  put_real(out, to_bleed ? pi.bleed_llx : pi.llx);
  buf_bytes(out, " ", 1);
  put_real(out, to_bleed ? pi.bleed_lly : pi.lly);
  buf_bytes(out, " ", 1);
  put_real(out, to_bleed ? pi.bleed_urx : pi.urx);
  buf_bytes(out, " ", 1);
  put_real(out, to_bleed ? pi.bleed_ury : pi.ury);
  buf_str(out, "]");
  // The same turn as the page's own form would have had (see page_forms).
  switch (((pi.rotate % 360) + 360) % 360) {
    case 90:
      buf_str(out, " /Matrix [0 -1 1 0 0 ");
      put_real(out, pi.urx);
      buf_str(out, "]");
      break;
    case 180:
      buf_str(out, " /Matrix [-1 0 0 -1 ");
      put_real(out, pi.urx);
      buf_bytes(out, " ", 1);
      put_real(out, pi.ury);
      buf_str(out, "]");
      break;
    case 270:
      buf_str(out, " /Matrix [0 1 -1 0 ");
      put_real(out, pi.ury);
      buf_str(out, " 0]");
      break;
    default:
      break;
  }
  buf_str(out, " /Length ");
  buf_long(out, static_cast<std::int64_t>(content.len));
  buf_bytes(out, res.data, static_cast<std::int64_t>(res.len));
  buf_str(out, " >> stream\n");
  buf_bytes(out, content.data, static_cast<std::int64_t>(content.len));
  buf_bytes(out, "\nendstream", 10);
  if (content.failed || res.failed || out.failed || !out.data) return nullptr;
  *block_len = out.len;
  return buf_release(out);
}

namespace {

// The bytes of a string value: a literal with its escapes, or hexadecimal.
void string_bytes(const value &v, buf &out) noexcept {
  const std::uint8_t *t = v.text;
  std::int64_t p = v.start, e = v.end;
  if (p >= e) return;
  if (t[p] == '<') {
    int hi = -1;
    for (p++; p < e && t[p] != '>'; p++) {
      std::uint8_t c = t[p];
      int x = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (x < 0) continue;
      if (hi < 0) {
        hi = x;
      } else {
        std::uint8_t b = static_cast<std::uint8_t>(hi * 16 + x);
        buf_bytes(out, &b, 1);
        hi = -1;
      }
    }
    if (hi >= 0) {
      std::uint8_t b = static_cast<std::uint8_t>(hi * 16);
      buf_bytes(out, &b, 1);
    }
    return;
  }
  if (t[p] != '(') return;
  int depth = 1;
  for (p++; p < e; p++) {
    std::uint8_t c = t[p];
    if (c == '\\' && p + 1 < e) {
      std::uint8_t n = t[++p];
      std::uint8_t b = n;
      if (n == 'n') b = '\n';
      else if (n == 'r') b = '\r';
      else if (n == 't') b = '\t';
      else if (n == 'b') b = '\b';
      else if (n == 'f') b = '\f';
      else if (n == '\r' || n == '\n') {
        if (n == '\r' && p + 1 < e && t[p + 1] == '\n') p++;
        continue;
      } else if (n >= '0' && n <= '7') {
        int val = n - '0';
        for (int k = 0; k < 2 && p + 1 < e && t[p + 1] >= '0' && t[p + 1] <= '7'; k++) val = val * 8 + (t[++p] - '0');
        b = static_cast<std::uint8_t>(val & 0xFF);
      }
      buf_bytes(out, &b, 1);
      continue;
    }
    if (c == '(') depth++;
    if (c == ')' && --depth == 0) return;
    buf_bytes(out, &c, 1);
  }
}

// A text string as single-byte text for a simple font: UTF-16 (with its
// byte order mark) keeps what fits in one byte, anything else becomes '?';
// PDFDocEncoding is taken as it is, which matches the standard fonts'
// encodings for the common characters.
void text_to_bytes(const std::uint8_t *s, std::uint64_t n, buf &out) noexcept {
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    for (std::uint64_t i = 2; i + 1 < n; i += 2) {
      std::uint8_t b = s[i] == 0 ? s[i + 1] : static_cast<std::uint8_t>('?');
      buf_bytes(out, &b, 1);
    }
    return;
  }
  buf_bytes(out, s, static_cast<std::int64_t>(n));
}

// The font size of a /DA text ("0 0 0 rg /Helv 10 Tf"): the number before
// the last Tf, 0 when there is none; *font receives the span of the name.
double da_font_size(const std::uint8_t *t, std::int64_t n, std::int64_t *font_at, std::int64_t *font_len) noexcept {
  *font_at = -1;
  *font_len = 0;
  std::int64_t k = -1;
  for (std::int64_t i = 0; i + 1 < n; i++)
    if (t[i] == 'T' && t[i + 1] == 'f' && (i == 0 || t[i - 1] == ' ' || t[i - 1] == '\n' || t[i - 1] == '\r'))
      k = i;
  if (k < 0) return 0;
  std::int64_t q = k - 1;
  while (q >= 0 && (t[q] == ' ' || t[q] == '\n' || t[q] == '\r')) q--;
  std::int64_t num_end = q + 1;
  while (q >= 0 && ((t[q] >= '0' && t[q] <= '9') || t[q] == '.')) q--;
  std::int64_t num_start = q + 1;
  double size = 0, scale = 0;
  for (std::int64_t i = num_start; i < num_end; i++) {
    if (t[i] == '.') {
      scale = 1;
      continue;
    }
    size = size * 10 + (t[i] - '0');
    if (scale > 0) scale *= 10;
  }
  if (scale > 0) size /= scale;
  while (q >= 0 && (t[q] == ' ' || t[q] == '\n' || t[q] == '\r')) q--;
  std::int64_t name_end = q + 1;
  while (q >= 0 && t[q] != '/' && t[q] != ' ') q--;
  if (q >= 0 && t[q] == '/') {
    *font_at = q;
    *font_len = name_end - q;
  }
  return size;
}

}  // namespace

std::uint8_t *marks_built_form(const doc_marks &m, const annot_draw &a, const renum_table &t,
                               std::uint64_t *block_len) noexcept {
  buf value_raw, text, da, content, out;
  string_bytes(a.field_value, value_raw);
  text_to_bytes(value_raw.data, value_raw.len, text);
  string_bytes(a.field_da, da);
  std::int64_t font_at, font_len;
  double size = da_font_size(da.data, static_cast<std::int64_t>(da.len), &font_at, &font_len);
  // Size 0 asks for a size that fits the field's height.
  const bool autosize = !(size > 0);
  if (autosize) size = a.h > 4 ? (a.h - 4) * 0.75 : 1;
  // A single line, two points in, its baseline where a Helvetica-like
  // line (ascent 0.72, descent 0.21 of the size) sits centred.
  const double ty = 0.5 * (a.h - 0.93 * size) + 0.21 * size;
  buf_str(content, "/Tx BMC\nq 1 1 ");
  put_real(content, a.w - 2);
  buf_bytes(content, " ", 1);
  put_real(content, a.h - 2);
  buf_str(content, " re W n\nBT\n");
  buf_bytes(content, da.data, static_cast<std::int64_t>(da.len));
  if (autosize && font_at >= 0) {
    buf_bytes(content, "\n", 1);
    buf_bytes(content, da.data + font_at, font_len);
    buf_bytes(content, " ", 1);
    put_real(content, size);
    buf_str(content, " Tf");
  }
  buf_str(content, "\n2 ");
  put_real(content, ty);
  buf_str(content, " Td\n(");
  for (std::uint64_t i = 0; i < text.len; i++) {
    std::uint8_t c = text.data[i];
    if (c == '(' || c == ')' || c == '\\') buf_bytes(content, "\\", 1);
    if (c == '\r' || c == '\n') c = ' ';
    buf_bytes(content, &c, 1);
  }
  buf_str(content, ") Tj\nET\nQ\nEMC\n");
  mem_ptr<char> res(marks_entry("Resources", m.form_resources, t));
  if (!res) return nullptr;
  buf_str(out, "<< /Type /XObject /Subtype /Form /BBox [0 0 ");
  put_real(out, a.w);
  buf_bytes(out, " ", 1);
  put_real(out, a.h);
  buf_str(out, "]");
  buf_str(out, res.get());
  buf_str(out, " /Length ");
  buf_long(out, static_cast<std::int64_t>(content.len));
  buf_str(out, " >>\nstream\n");
  buf_bytes(out, content.data, static_cast<std::int64_t>(content.len));
  buf_str(out, "\nendstream");
  if (value_raw.failed || text.failed || da.failed || content.failed || out.failed || !out.data) return nullptr;
  *block_len = out.len;
  return buf_release(out);
}

int marks_form_lacks(const doc_marks &m, std::int64_t num) noexcept {
  std::int64_t lo = 0, hi = m.bare_count;
  while (lo < hi) {
    std::int64_t mid = lo + (hi - lo) / 2;
    if (m.bare_forms[mid].num < num)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < m.bare_count && m.bare_forms[lo].num == num ? m.bare_forms[lo].lacks : 0;
}

char *marks_form_additions(const doc_marks &m, int lacks, const renum_table &t) noexcept {
  buf b;
  buf_bytes(b, "", 0);
  if (lacks & kFormLacksSubtype) buf_str(b, " /Subtype /Form");
  if (lacks & kFormLacksResources) {
    mem_ptr<char> res(marks_entry("Resources", m.form_resources, t));
    if (!res) return nullptr;
    buf_str(b, res.get());
  }
  if (b.failed || !b.data) return nullptr;
  return reinterpret_cast<char *>(buf_release(b));
}

}  // namespace sx
