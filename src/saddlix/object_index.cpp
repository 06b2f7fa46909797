#include "object_index.h"

namespace sx {

void objindex_consolidate(doc &d) noexcept { doc_build_lookup(d); }

}  // namespace sx
