/*
 * Writes no file: each call records an error, a separate one for a null output path, and returns
 * 0.
 */
#include "output_file.h"

#include "last_error.h"

namespace sx {

int booklet_doc(const doc &, const char *out_path, int) noexcept {
  if (!out_path) {
    set_error("NULL output path");
    return 0;
  }
  set_error("booklet writer not available");
  return 0;
}

}  // namespace sx
