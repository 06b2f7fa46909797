// RC4 stream cipher, the cipher of the older PDF encryption revisions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sx {

struct rc4_state {
  std::uint8_t s[256];
  std::uint8_t i, j;
};

// key_len 1 to 256 bytes.
void rc4_init(rc4_state &st, const std::uint8_t *key, std::size_t key_len) noexcept;
// XORs the key stream into n bytes; in and out may be the same buffer.
void rc4_crypt(rc4_state &st, const std::uint8_t *in, std::uint8_t *out, std::size_t n) noexcept;

}  // namespace sx
