// Pages found without the page tree, and encryption found without the
// trailer. A file cut short loses its end first: the cross-reference data,
// the trailer and often the catalog and the tree's root, which writers put
// last. The page objects before the cut still stand in the file, and so
// does an /Encrypt dictionary; the first can still make a booklet, the
// second must still refuse one, since the content streams are scrambled.
#include "reader/recovery.h"

#include <cstdlib>

#include "core/alloc.h"
#include "reader/page_tree.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {

namespace {

// A page's place in the file: the position of its header, or of the
// header of the object stream that holds it; members of one stream keep
// their order in it (their texts lie in one decoded block, in order).
struct found_page {
  std::int64_t pos;
  std::uintptr_t within;
  std::int32_t index;
};

int cmp_found(const void *a, const void *b) noexcept {
  const auto *x = static_cast<const found_page *>(a);
  const auto *y = static_cast<const found_page *>(b);
  if (x->pos != y->pos) return x->pos < y->pos ? -1 : 1;
  if (x->within != y->within) return x->within < y->within ? -1 : 1;
  return x->index < y->index ? -1 : (x->index > y->index ? 1 : 0);
}

bool stream_with_data(const doc &d, const value &ref) noexcept {
  if (!ref.is(value_kind::ref) || ref.ref_num <= 0) return false;
  const obj_entry *s = doc_find(d, ref.ref_num);
  return s && s->has_stream && s->data_start >= 0 && s->data_end > s->data_start;
}

// A page whose content survived: a cut that took its content stream
// leaves a page that would print blank, and is no page worth recovering.
bool is_page_with_content(const doc &d, const obj_entry &e) noexcept {
  if (obj_type(d.data, d.len, e, e.text, e.text_len) != 1) return false;
  value c = dict_get(obj_dict(d, e), "Contents");
  if (c.is(value_kind::dict)) return true;  // a stream written in the page (broken producers)
  if (stream_with_data(d, c)) return true;
  value arr = resolve(d, c);
  if (!arr.is(value_kind::array)) return false;
  std::int64_t pos = 0;
  value el;
  while (array_next(arr, &pos, &el))
    if (stream_with_data(d, el)) return true;
  return false;
}

}  // namespace

std::int64_t recover_pages(doc &d) noexcept {
  mem_free(d.pages.items);
  d.pages.items = nullptr;
  d.pages.count = d.pages.cap = 0;
  std::int64_t n = 0;
  for (std::int32_t i = 0; i < d.objs.count; i++)
    if (is_page_with_content(d, d.objs.items[i])) n++;
  if (n == 0) return 0;
  mem_ptr<found_page> found(static_cast<found_page *>(mem_alloc(static_cast<std::size_t>(n) * sizeof(found_page))));
  if (!found) return -1;
  std::int64_t k = 0;
  for (std::int32_t i = 0; i < d.objs.count && k < n; i++) {
    const obj_entry &e = d.objs.items[i];
    if (!is_page_with_content(d, e)) continue;
    found.get()[k++] = {e.in_objstm ? e.container_pos : e.hdr_pos,
                        e.in_objstm ? reinterpret_cast<std::uintptr_t>(e.text) : 0, i};
  }
  std::qsort(found.get(), static_cast<std::size_t>(k), sizeof(found_page), cmp_found);
  for (std::int64_t j = 0; j < k; j++) {
    pageinfo pi = page_outside_tree(d, d.objs.items[found.get()[j].index]);
    std::int32_t before = d.pages.count;
    pagevec_push(d.pages, pi);
    if (d.pages.count == before) {
      mem_free(d.pages.items);
      d.pages.items = nullptr;
      d.pages.count = d.pages.cap = 0;
      return -1;
    }
  }
  return d.pages.count;
}

namespace {

bool is_flate_name(const value &v) noexcept { return value_name_is(v, "FlateDecode") || value_name_is(v, "Fl"); }

// Whether the stream's first filter is Flate.
bool flate_first(const doc &d, const obj_entry &e) noexcept {
  value f = resolve(d, dict_get(obj_dict(d, e), "Filter"));
  if (f.is(value_kind::array)) {
    std::int64_t pos = 0;
    value first;
    if (!array_next(f, &pos, &first)) return false;
    f = resolve(d, first);
  }
  return is_flate_name(f);
}

bool zlib_header(const std::uint8_t *p, std::int64_t n) noexcept {
  return n >= 2 && (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && ((p[0] << 8) | p[1]) % 31 == 0;
}

bool has_encrypt_dict(const doc &d) noexcept {
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const obj_entry &e = d.objs.items[i];
    if (e.has_stream) continue;
    value dict = obj_dict(d, e);
    if (!dict.is(value_kind::dict)) continue;
    static const char *const kNames[] = {"Filter", "O", "U", "Recipients"};
    value at[4];
    dict_get_many(dict, kNames, 4, at);
    if (!at[0].is(value_kind::name)) continue;
    if ((at[1].present() && at[2].present()) || at[3].present()) return true;
  }
  return false;
}

bool flate_streams_are_noise(const doc &d) noexcept {
  std::int64_t flate = 0;
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const obj_entry &e = d.objs.items[i];
    if (!e.has_stream || e.in_objstm || e.data_start < 0 || e.data_end > d.len || e.data_end <= e.data_start)
      continue;
    if (!flate_first(d, e)) continue;
    if (zlib_header(d.data + e.data_start, e.data_end - e.data_start)) return false;
    flate++;
  }
  return flate > 0;
}

}  // namespace

bool looks_encrypted(const doc &d) noexcept { return has_encrypt_dict(d) || flate_streams_are_noise(d); }

}  // namespace sx
