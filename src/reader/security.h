// The standard security handler of PDF, read side: the /Encrypt dictionary,
// the password check, the file key and the per-object decryption of strings
// and streams (revisions 2 to 6: RC4 of 40 to 128 bits, AES-128, AES-256).
#pragma once

#include <cstdint>

#include "core/doc.h"
#include "crypto/wipe.h"

namespace sx {

enum class crypt_kind : std::uint8_t { identity, rc4, aes128, aes256 };

// Everything decryption needs once the password is settled. The file key is
// wiped when the record goes.
struct security {
  std::uint8_t key[32] = {};
  int key_len = 0;
  int revision = 0;
  crypt_kind strings = crypt_kind::identity;
  crypt_kind streams = crypt_kind::identity;
  bool encrypt_metadata = true;
  bool owner = false;           // the password given (or the empty one) is the owner password
  std::int64_t permissions = 0; // /P
  std::int64_t dict_num = -1;   // object holding the /Encrypt dictionary; -1 when inline

  security() = default;
  security(const security &) = delete;
  security &operator=(const security &) = delete;
  ~security() { crypto_wipe(key, sizeof key); }
};

enum class security_status {
  ok,
  unsupported,    // another handler, revision or crypt filter method
  damaged,        // a required entry missing or of the wrong kind or length
  need_password,  // the password opens neither as user nor as owner
};

// Reads the encryption dictionary opening with "<<" at dict_pos of the
// file of d (its candidate list scanned, so that a value given by
// reference is read through it), with id0 the first string of the trailer's /ID (may be empty),
// and settles s for password (NUL-terminated; null is the empty password),
// tried as the user password, then as the owner password. When printing is
// forbidden by /P and the user password opened the file, the owner check
// is made too, so s.owner tells whether the permissions bind. *reason gets
// a static text for unsupported and damaged.
security_status security_open(const doc &d, std::int64_t dict_pos, const std::uint8_t *id0, std::int64_t id0_len, const char *password,
                              security &s, const char **reason) noexcept;

// Decrypts one string (stream false) or one stream's data of object num,
// generation gen: n bytes from in to out (room for n bytes; in and out may
// be the same). Returns the plain length, at most n: AES loses its 16-byte
// IV and its padding, and data too short for one block decrypt to nothing.
std::int64_t security_decrypt(const security &s, bool stream, std::int64_t num, std::int64_t gen,
                              const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept;

// A UTF-8 password in PDFDocEncoding (the encoding of revisions 2 to 4),
// into out (room for n bytes): its length, or -1 when it is plain ASCII
// (nothing to convert), not UTF-8, or holds a character the encoding lacks.
std::int64_t utf8_to_pdfdoc(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept;

}  // namespace sx
