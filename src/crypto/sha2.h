// SHA-256, SHA-384 and SHA-512 (FIPS 180-4), the hashes of AES-256 PDF
// encryption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sx {

struct sha256_ctx {
  std::uint32_t h[8];
  std::uint64_t total;
  std::uint8_t buf[64];
};

// SHA-384 is SHA-512 with other initial values, cut to 48 bytes.
struct sha512_ctx {
  std::uint64_t h[8];
  std::uint64_t total;  // the 128-bit length field's high half is always 0 here
  std::uint8_t buf[128];
  int out_len;          // 64 or 48
};

void sha256_init(sha256_ctx &c) noexcept;
void sha256_update(sha256_ctx &c, const std::uint8_t *p, std::size_t n) noexcept;
void sha256_final(sha256_ctx &c, std::uint8_t out[32]) noexcept;  // wipes c

void sha512_init(sha512_ctx &c) noexcept;
void sha384_init(sha512_ctx &c) noexcept;
void sha512_update(sha512_ctx &c, const std::uint8_t *p, std::size_t n) noexcept;
// Writes c.out_len bytes (64, or 48 for SHA-384) and wipes c.
void sha512_final(sha512_ctx &c, std::uint8_t *out) noexcept;

// One-call forms.
void sha256(const std::uint8_t *p, std::size_t n, std::uint8_t out[32]) noexcept;
void sha384(const std::uint8_t *p, std::size_t n, std::uint8_t out[48]) noexcept;
void sha512(const std::uint8_t *p, std::size_t n, std::uint8_t out[64]) noexcept;

}  // namespace sx
