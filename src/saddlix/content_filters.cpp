/*
 * Passes a stream's bytes on unchanged: the result borrows the caller's buffer, which must outlive
 * it, and reset frees data only when owned is set.
 */
#include "content_filters.h"

#include "alloc.h"

namespace sx {

stream_bytes::~stream_bytes() { reset(); }

void stream_bytes::reset() noexcept {
  if (owned) mem_free(const_cast<std::uint8_t *>(data));
  mem_free(filter_entry);
  data = nullptr;
  len = 0;
  owned = 0;
  filter_entry = nullptr;
}

int content_decode(const std::uint8_t *, std::int64_t, std::int64_t, std::int64_t, const std::uint8_t *stream,
                   std::int64_t stream_len, stream_bytes &out) noexcept {
  out.reset();
  out.data = stream;
  // A negative length counts as empty, so -5 gives 0.
  out.len = stream_len > 0 ? stream_len : 0;
  return 1;
}

}  // namespace sx
