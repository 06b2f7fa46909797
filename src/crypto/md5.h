// MD5 message digest (RFC 1321), the hash of the older PDF key derivations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sx {

struct md5_ctx {
  std::uint32_t h[4];
  std::uint64_t total;  // bytes hashed so far
  std::uint8_t buf[64];
};

void md5_init(md5_ctx &c) noexcept;
void md5_update(md5_ctx &c, const std::uint8_t *p, std::size_t n) noexcept;
// Writes the 16-byte digest and wipes the context.
void md5_final(md5_ctx &c, std::uint8_t out[16]) noexcept;

}  // namespace sx
