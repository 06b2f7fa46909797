// AES (FIPS 197) with 128- and 256-bit keys, and the CBC mode (SP 800-38A)
// that PDF encryption uses. Decryption is the main road; encryption is
// needed only by the AES-256 password hash, which encrypts as it iterates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sx {

// Expanded round keys for one direction.
struct aes_key {
  std::uint32_t rk[60];
  int rounds;  // 10 or 14
};

// key_len 16 or 32; false for any other length (key untouched).
bool aes_key_encrypt(aes_key &k, const std::uint8_t *key, std::size_t key_len) noexcept;
bool aes_key_decrypt(aes_key &k, const std::uint8_t *key, std::size_t key_len) noexcept;

void aes_encrypt_block(const aes_key &k, const std::uint8_t in[16], std::uint8_t out[16]) noexcept;
void aes_decrypt_block(const aes_key &k, const std::uint8_t in[16], std::uint8_t out[16]) noexcept;

// CBC over n bytes (a multiple of 16); iv is 16 bytes and is updated to the
// last ciphertext block, so a long message can be fed in pieces. in and out
// may be the same buffer.
void aes_cbc_encrypt(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n) noexcept;
// Uses the processor's AES instructions when it has them.
void aes_cbc_decrypt(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n) noexcept;
// The same with the tables alone (what other processors run; for tests).
void aes_cbc_decrypt_portable(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                              std::size_t n) noexcept;

}  // namespace sx
