// The exported functions: each wraps its work once so that nothing escapes
// the C interface, and reports through the last-error text.

#include "saddlix.h"

#include "core/doc.h"
#include "core/last_error.h"
#include "reader/load.h"
#include "writer/output_file.h"


using namespace sx;

extern "C" {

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

SADDLIX_API int saddlix_page_count(const char *path) {
  if (!path) {
    set_error("NULL path argument");
    return -1;
  }
  try {
    doc d;
    if (doc_load(path, d) != 0) return -1;
    int n = d.pages.count;
    doc_free(d);
    clear_error();
    return n;
  } catch (...) {
    set_error("out of memory");
    return -1;
  }
}

}  // extern "C"
