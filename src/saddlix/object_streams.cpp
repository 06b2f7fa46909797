#include "object_streams.h"

namespace sx {

void objstm_expand(doc &) noexcept {}

}  // namespace sx
