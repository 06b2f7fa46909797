/*
 * Empties the document, sets root_num to -1 and fails with -1 for every path, null or not, after
 * recording a message.
 */
#include "load.h"

#include "last_error.h"

namespace sx {

int doc_load(const char *path, doc &d) noexcept {
  doc_free(d);
  d.root_num = -1;
  if (!path) {
    set_error("NULL path argument");
    return -1;
  }
  set_error("cannot open %s", path);
  return -1;
}

}  // namespace sx
