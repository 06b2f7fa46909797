// Erasing key material: a store the compiler may not drop as dead.
#pragma once

#include <cstddef>

namespace sx {

// Overwrites n bytes at p with zeros through a volatile pointer, so that a
// buffer about to be released really loses its secret.
inline void crypto_wipe(void *p, std::size_t n) noexcept {
  volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
  while (n--) *v++ = 0;
}

}  // namespace sx
