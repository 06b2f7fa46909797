// What the booklet carries of a document beyond the pages' content and
// resources, read once per booklet: each page's printable annotations and
// transparency group, and the catalog's optional-content properties.
//
// A page with printable annotations becomes two forms: the placed form
// draws the page's own form (its content, under its group) and then each
// appearance at its rectangle. Drawing the content as a form of its own
// keeps whatever graphics state the content leaves behind (an unbalanced
// q, a clip) away from the annotations, as a viewer's separate drawing of
// the annotations does, and lets content carried still encoded stay so.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/doc.h"
#include "core/out_buf.h"
#include "reader/annotations.h"
#include "writer/resources.h"

namespace sx {

class work_pool;

struct page_marks {
  const annot_draw *annots = nullptr;  // into doc_marks::draws
  std::int64_t annot_count = 0;
  value group;                  // the page's /Group as written, or empty
  std::int64_t content_form = 0;  // output number of the page's own form when annotations are drawn
  bool content_written = false;
};

struct doc_marks {
  page_marks *pages = nullptr;  // one per entry of the page list; null when nothing is carried
  std::int64_t page_count = 0;
  annot_draw *draws = nullptr;
  std::int64_t draw_count = 0;
  // Appearance forms whose dictionary lacks /Subtype or /Resources,
  // ascending, with what each lacks (kFormLacks* bits).
  struct bare_form {
    std::int64_t num;
    int lacks;
  };
  bare_form *bare_forms = nullptr;
  std::int64_t bare_count = 0;
  value form_resources;           // the catalog's /AcroForm /DR, as written, or empty
  value oc_properties;       // the catalog's, as written, or empty
  std::int64_t extra_objects = 0;  // content forms numbered by marks_number

  doc_marks() = default;
  doc_marks(const doc_marks &) = delete;
  doc_marks &operator=(const doc_marks &) = delete;
  ~doc_marks();

  const page_marks *page(std::int64_t index) const noexcept {
    return pages && index >= 0 && index < page_count ? &pages[index] : nullptr;
  }
};

// Reads what d carries. 1 on success (out may then hold nothing at all), 0
// when memory ran out ("out of memory" recorded). With pool, the pages are
// read side by side on its threads (the same result).
int marks_collect(const doc &d, doc_marks &out, work_pool *pool = nullptr) noexcept;

// Gives every page that draws annotations the output number of its
// content form, counting up from first; sets extra_objects.
void marks_number(doc_marks &m, std::int64_t first) noexcept;

// The source objects the marks need copied, appended through add (the
// appearance forms and whatever the groups and the optional-content
// properties refer to), in page order, the catalog's last. With drawn (one
// flag per page), pages that no side draws add nothing.
template <class Add>
bool marks_seeds(const doc_marks &m, const std::uint8_t *drawn, Add &&add) noexcept {
  for (std::int64_t i = 0; i < m.page_count; i++) {
    if (drawn && !drawn[i]) continue;
    const page_marks &p = m.pages[i];
    if (p.group.present() && !add(p.group.text + p.group.start, p.group.end - p.group.start)) return false;
    for (std::int64_t k = 0; k < p.annot_count; k++) {
      char ref[48];
      int n = fmt_long(ref, p.annots[k].form_num);
      std::memcpy(ref + n, " 0 R", 5);
      if (!add(reinterpret_cast<const std::uint8_t *>(ref), n + 4)) return false;
    }
  }
  const value &dr = m.form_resources;
  if (dr.present()) {
    bool used = false;
    for (std::int64_t i = 0; i < m.bare_count && !used; i++) used = m.bare_forms[i].lacks & 2;
    for (std::int64_t i = 0; i < m.draw_count && !used; i++) used = m.draws[i].built;
    if (used && !add(dr.text + dr.start, dr.end - dr.start)) return false;
  }
  const value &oc = m.oc_properties;
  return !oc.present() || add(oc.text + oc.start, oc.end - oc.start);
}

// " /Key " and the value renumbered through t, as a fresh NUL-terminated
// text (mem_free); an empty text when v is empty; null when memory ran out.
char *marks_entry(const char *key, const value &v, const renum_table &t) noexcept;

// The body of the placed form of a page that draws annotations: the box
// and rotation matrix of the page's form, its content drawing the content
// form (number content_num) and each appearance. Same shape as a page
// form's block (dictionary, stream, "\nendstream"); null when memory ran
// out. With to_bleed its /BBox is the page's bleed box.
std::uint8_t *build_annotated_form(const pageinfo &pi, const page_marks &pm, const renum_table &t,
                                   std::uint64_t *block_len, bool to_bleed = false) noexcept;

// The form of a text field appearance that the document leaves to the
// reader to build (a draw with built set): its value in one line, with the
// field's default appearance and the form's default resources. The body of
// the object numbered a.built_num: dictionary, stream, "\nendstream"; null
// when memory ran out.
std::uint8_t *marks_built_form(const doc_marks &m, const annot_draw &a, const renum_table &t,
                               std::uint64_t *block_len) noexcept;

// What source object num lacks (kFormLacks* bits, 0 for nothing) when it
// is an appearance form missing entries that a form drawn by Do needs:
// readers draw an XObject only when it says it is a form, and an
// appearance without /Resources draws with the form's default resources
// (/DR), which a form XObject of the booklet has to name itself.
inline constexpr int kFormLacksSubtype = 1;
inline constexpr int kFormLacksResources = 2;
int marks_form_lacks(const doc_marks &m, std::int64_t num) noexcept;

// The entries that make up for lacks, renumbered through t, as a fresh
// text (mem_free) such as " /Subtype /Form /Resources 12 0 R"; null when
// memory ran out.
char *marks_form_additions(const doc_marks &m, int lacks, const renum_table &t) noexcept;

}  // namespace sx
