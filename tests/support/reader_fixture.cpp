/*
 * Loads a byte string into a document in memory and, in index_bytes, runs the reader's three
 * indexing passes over it in order.
 */
#include "reader_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "reader/object_index.h"
#include "reader/object_scan.h"
#include "reader/object_streams.h"

namespace sxt {

void set_bytes(sx::doc &d, std::string_view bytes) {
  sx::doc_free(d);
  d.root_num = -1;
  auto n = bytes.size();
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(n ? n : 1));
  // Empty input still asks for one byte, so the request is never for zero.
  if (!d.data) std::abort();
  if (n) std::memcpy(d.data, bytes.data(), n);
  d.len = static_cast<std::int64_t>(n);
}

void index_bytes(sx::doc &d, std::string_view bytes) {
  set_bytes(d, bytes);
  sx::object_scan(d);
  sx::objstm_expand(d);
  sx::objindex_consolidate(d);
}

}  // namespace sxt
