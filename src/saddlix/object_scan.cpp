#include "object_scan.h"

namespace sx {

void object_scan(doc &) noexcept {}

}  // namespace sx
