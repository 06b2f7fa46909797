// The exported functions: each wraps its work once so that nothing escapes
// the C interface, and reports through the last-error text.

#include <cstring>

#include "saddlix.h"

#include "core/alloc.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "api/options.h"
#include "reader/load.h"
#include "writer/output_file.h"
#include "writer/plan_print.h"
#include "writer/test_sheet.h"

using namespace sx;

namespace {

// The pages of the document at path, read as a booklet call with o would
// read it; -1 with a message on failure.
int count_pages(const char *path, const booklet_options &o) noexcept {
  // The path is checked before the try block, so a null one never reaches doc_load.
  if (!path) {
    set_error("NULL path argument");
    return -1;
  }
  try {
    doc d;
    // A failed load returns without touching the error text, so a message set during the load
    // stays readable through saddlix_last_error.
    if (doc_load(path, d, o) != 0) return -1;
    // The count is copied out before doc_free, because d must not be read once it has been freed.
    int n = d.pages.count;
    doc_free(d);
    clear_error();
    return n;
  } catch (...) {
    // Whatever was thrown is swallowed and reported as out of memory; the function is noexcept, so
    // an exception getting past this point would end the process.
    set_error("out of memory");
    return -1;
  }
}

// Copies r into the caller's record, as far as its size reaches.
void fill_report(const booklet_report &r, saddlix_report *report) noexcept {
  saddlix_report full;
  // The caller's own size is put into the copy, so that the memcpy below writes the same value
  // back instead of changing it.
  full.size = report->size;
  full.input_pages = static_cast<int>(r.input_pages);
  full.selected_pages = static_cast<int>(r.selected_pages);
  full.recovered_pages = static_cast<int>(r.recovered_pages);
  full.signatures = static_cast<int>(r.signatures);
  full.sheets = static_cast<int>(r.sheets);
  full.output_pages = static_cast<int>(r.output_pages);
  full.sheet_width = r.sheet_w;
  full.sheet_height = r.sheet_h;
  full.signature_sheets = static_cast<int>(r.signature_sheets);
  full.missing_objects = static_cast<int>(r.missing_objects);
  full.missing_kinds = static_cast<int>(r.missing_kinds);
  full.layout = r.layout;
  full.finish = r.finish;
  full.cells_per_side = static_cast<int>(r.cells_per_side);
  full.up = static_cast<int>(r.up);
  full.stack_repeat = r.stack_repeat ? 1 : 0;
  full.press_sheets = static_cast<int>(r.press_sheets);
  full.portrait = r.portrait ? 1 : 0;
  full.clipped_pages = static_cast<int>(r.clipped_pages);
  full.clipped_most = r.clipped_most;
  // The smaller of the two sizes limits the copy. A caller built with a shorter record gets just
  // its leading bytes (size 16 means 16 bytes written), and a longer record keeps its bytes past
  // sizeof full as they were.
  std::memcpy(report, &full, report->size < sizeof full ? report->size : sizeof full);
}

// The plan of the document at path in the given form, into *text.
int plan_call(const char *path, const saddlix_options *options, plan_format format, char **text) noexcept {
  // This is checked first because *text is cleared next, so that the failure returns further down
  // leave the caller a null pointer and not an old one.
  if (!text) {
    set_error("NULL text argument");
    return 0;
  }
  *text = nullptr;
  if (!path) {
    set_error("NULL path argument");
    return 0;
  }
  try {
    // The defaults are built on the first call that gets here. Doing it inside the try turns an
    // exception from the constructor into a plain failure, and a later call tries the construction
    // again.
    static const saddlix_options kDefaults;
    const booklet_options &o = options ? options->v : kDefaults.v;
    doc d;
    if (doc_load_page_list(path, d, o) != 0) return 0;
    buf out;
    // The result is held in ok so that doc_free runs on success and on failure alike, before
    // either return.
    int ok = plan_print(d, o, format, out);
    doc_free(d);
    if (!ok) return 0;
    // The caller releases the text with free().
    const std::size_t n = static_cast<std::size_t>(out.len) + 1;
    *text = static_cast<char *>(mem_for_caller(buf_release(out), n));
    // The size was worked out in a statement of its own: arguments are evaluated in no fixed
    // order, so buf_release(out) could otherwise run before out.len was read.
    if (!*text) {
      set_error("out of memory");
      return 0;
    }
    clear_error();
    return 1;
  } catch (...) {
    set_error("out of memory");
    return 0;
  }
}

// The report is optional, so a null one passes. A size too small to hold even a size_t, zero
// included, is refused, and callers check this before any work, so no output is started for such a
// record.
bool report_size_ok(const saddlix_report *report) noexcept {
  if (report && report->size < sizeof(std::size_t)) {
    set_error("report size not set (set it to sizeof(saddlix_report))");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Resets the calling state to no error and cannot report failure. The other functions here do not
// check that it has been called.
SADDLIX_API int saddlix_init(void) {
  clear_error();
  return 1;
}

SADDLIX_API void saddlix_cleanup(void) { clear_error(); }

SADDLIX_API const char *saddlix_last_error(void) { return error_text(); }

SADDLIX_API int saddlix_create_sized(const char *in_path, const char *out_path, int sheet_size) {
  if (!in_path || !out_path) {
    set_error("NULL path argument");
    return 0;
  }
  try {
    doc d;
    if (doc_load(in_path, d) != 0) return 0;
    // sheet_size is handed on as it came; saddlix_create uses this same path with -1.
    int ok = booklet_doc(d, out_path, sheet_size);
    doc_free(d);
    if (!ok) return 0;
    clear_error();
    return 1;
  } catch (...) {
    // Nothing the library calls is expected to throw; should the standard
    // library run out of memory, the host still gets a plain failure.
    set_error("out of memory");
    return 0;
  }
}

SADDLIX_API int saddlix_create(const char *in_path, const char *out_path) {
  return saddlix_create_sized(in_path, out_path, -1);
}

SADDLIX_API saddlix_options *saddlix_options_new(void) {
  try {
    return new saddlix_options();
  } catch (...) {
    set_error("out of memory");
    return nullptr;
  }
}

SADDLIX_API void saddlix_options_free(saddlix_options *options) {
  if (!options) return;
  // The password bytes must be overwritten while the object still owns them, since delete gives
  // the memory back with its contents in place.
  options_wipe(options->v);
  delete options;
}

SADDLIX_API int saddlix_options_set(saddlix_options *options, const char *name, const char *value) {
  if (!options) {
    set_error("NULL options argument");
    return 0;
  }
  // A null name or value is left to options_set, which has its own message for each. The try is
  // needed because parsing can allocate, for a range list or a copy of the options.
  try {
    return options_set(options->v, name, value);
  } catch (...) {
    set_error("out of memory");
    return 0;
  }
}

SADDLIX_API int saddlix_create_report(const char *in_path, const char *out_path,
                                      const saddlix_options *options, saddlix_report *report) {
  if (!in_path || !out_path) {
    set_error("NULL path argument");
    return 0;
  }
  if (!report_size_ok(report)) return 0;
  try {
    // Null options mean these shared defaults, which are read and never changed.
    static const saddlix_options kDefaults;
    const booklet_options &o = options ? options->v : kDefaults.v;
    doc d;
    // A dummy reads the page list alone.
    if ((o.dummy ? doc_load_page_list(in_path, d, o) : doc_load(in_path, d, o)) != 0) return 0;
    booklet_report r;
    int ok = booklet_doc(d, out_path, o, &r);
    // The count of recovered pages belongs to the loaded document and not to booklet_doc's result,
    // so it is set after that call and before doc_free.
    r.recovered_pages = d.recovered_pages;
    doc_free(d);
    if (!ok) return 0;
    // The caller's record is written only after success; a failed call leaves it as it was.
    if (report) fill_report(r, report);
    clear_error();
    return 1;
  } catch (...) {
    set_error("out of memory");
    return 0;
  }
}

SADDLIX_API int saddlix_create_with(const char *in_path, const char *out_path,
                                    const saddlix_options *options) {
  return saddlix_create_report(in_path, out_path, options, nullptr);
}

SADDLIX_API int saddlix_plan_json(const char *in_path, const saddlix_options *options, char **json) {
  return plan_call(in_path, options, plan_format::json, json);
}

SADDLIX_API int saddlix_plan_text(const char *in_path, const saddlix_options *options, char **text) {
  return plan_call(in_path, options, plan_format::text, text);
}

SADDLIX_API int saddlix_test_sheet(const char *out_path, const saddlix_options *options,
                                   saddlix_report *report) {
  if (!out_path) {
    set_error("NULL path argument");
    return 0;
  }
  if (!report_size_ok(report)) return 0;
  try {
    static const saddlix_options kDefaults;
    booklet_report r;
    // No document is loaded here, so there is nothing to free when the write fails, and the
    // message is left as it stands.
    if (!test_sheet_write(out_path, options ? options->v : kDefaults.v, &r)) return 0;
    if (report) fill_report(r, report);
    clear_error();
    return 1;
  } catch (...) {
    set_error("out of memory");
    return 0;
  }
}

SADDLIX_API int saddlix_page_count(const char *path) {
  // Page counting without options still needs a set to load with, so one default set is kept for
  // all calls.
  static const booklet_options kOriginal;
  return count_pages(path, kOriginal);
}

SADDLIX_API int saddlix_page_count_with(const char *path, const saddlix_options *options) {
  static const saddlix_options kDefaults;
  return count_pages(path, options ? options->v : kDefaults.v);
}

}  // extern "C"
