// The standard security handler (PDF 1.7 section 7.6.3, ISO 32000-2 7.6.4).
//
// Revisions 2 to 4 derive the file key from MD5 of the padded password,
// /O, /P and the first /ID string, and check it against /U with RC4;
// revisions 5 and 6 check a SHA-2 based hash against /U and /O and unwrap
// the file key from /UE or /OE with AES-256. Every intermediate secret
// lives in a local buffer that is wiped before the function returns.
#include "reader/security.h"

#include <cstring>

#include "core/bounds.h"
#include "crypto/aes.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha2.h"
#include "reader/syntax.h"
#include "reader/values.h"

namespace sx {
namespace {

// The 32 padding bytes of Algorithm 2, step a.
constexpr u8 kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                         0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                         0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Wipes a local secret when its scope ends, whichever way it ends.
template <class T>
struct wipe_on_exit {
  T &v;
  ~wipe_on_exit() { crypto_wipe(&v, sizeof v); }
};

// A string value of at most cap bytes; -1 when absent, not a string, or longer.
i64 read_str(const doc &d, const value &dict, const char *key, u8 *out, i64 cap) {
  const i64 n = value_string(dict_lookup(d, dict, key), out, cap);
  return n > cap ? -1 : n;
}

bool read_int(const doc &d, const value &dict, const char *key, i64 *out) {
  return value_int(dict_lookup(d, dict, key), out);
}

// The method of the crypt filter named by nm (a /StmF or /StrF name):
// /Identity, or the /CFM of that filter's own dictionary in /CF.
crypt_kind method_of(const doc &d, const value &cf, const value &nm, const char **reason) {
  if (value_name_is(nm, "Identity")) return crypt_kind::identity;
  const i64 n = nm.end - nm.start - 1;
  if (!cf.is(value_kind::dict) || n > kMaxFilterName) {
    *reason = "crypt filter not in /CF";
    return crypt_kind::identity;
  }
  char name[kMaxFilterName + 1];
  std::memcpy(name, nm.text + nm.start + 1, static_cast<std::size_t>(n));
  name[n] = 0;
  const value f = dict_lookup(d, cf, name);
  if (!f.is(value_kind::dict)) {
    *reason = "crypt filter not in /CF";
    return crypt_kind::identity;
  }
  const value m = dict_lookup(d, f, "CFM");
  if (!m.is(value_kind::name)) return crypt_kind::identity;  // no method: None
  if (value_name_is(m, "None")) return crypt_kind::identity;
  if (value_name_is(m, "V2")) return crypt_kind::rc4;
  if (value_name_is(m, "AESV2")) return crypt_kind::aes128;
  if (value_name_is(m, "AESV3")) return crypt_kind::aes256;
  *reason = "unknown crypt filter method";
  return crypt_kind::identity;
}

// The methods of /StmF and /StrF (each /Identity when absent).
void stream_string_methods(const doc &d, const value &dict, security &s, const char **why) {
  const value cf = dict_lookup(d, dict, "CF");
  const value stm = dict_lookup(d, dict, "StmF"), str = dict_lookup(d, dict, "StrF");
  s.streams = stm.is(value_kind::name) ? method_of(d, cf, stm, why) : crypt_kind::identity;
  s.strings = str.is(value_kind::name) ? method_of(d, cf, str, why) : crypt_kind::identity;
}

struct dict_values {
  i64 v = 0, r = -1, length = 40, p = 0;
  bool have_p = false;
  u8 o[kMaxEncryptString], u[kMaxEncryptString], oe[kMaxEncryptString], ue[kMaxEncryptString];
  i64 o_len = -1, u_len = -1, oe_len = -1, ue_len = -1;
  ~dict_values() {
    crypto_wipe(oe, sizeof oe);
    crypto_wipe(ue, sizeof ue);
  }
};

// Algorithm 2: the file key of revisions 2 to 4 for a padded password.
void key_r4(const dict_values &dv, const security &s, const u8 pw32[32], const u8 *id0, i64 id0_len,
            u8 out[16]) {
  md5_ctx c;
  md5_init(c);
  md5_update(c, pw32, 32);
  md5_update(c, dv.o, 32);
  u8 p4[4];
  for (int i = 0; i < 4; ++i) p4[i] = static_cast<u8>(static_cast<std::uint64_t>(dv.p) >> (8 * i));
  md5_update(c, p4, 4);
  md5_update(c, id0, static_cast<std::size_t>(id0_len));
  if (dv.r >= 4 && !s.encrypt_metadata) {
    static constexpr u8 kFF[4] = {0xff, 0xff, 0xff, 0xff};
    md5_update(c, kFF, 4);
  }
  u8 h[16];
  md5_final(c, h);
  if (dv.r >= 3)
    for (int i = 0; i < 50; ++i) {
      md5_init(c);
      md5_update(c, h, static_cast<std::size_t>(s.key_len));
      md5_final(c, h);
    }
  std::memcpy(out, h, 16);
  crypto_wipe(h, sizeof h);
}

// Algorithms 4 and 5: /U as this key would make it, compared.
bool user_ok_r4(const dict_values &dv, const security &s, const u8 key[16], const u8 *id0, i64 id0_len) {
  u8 x[32];
  wipe_on_exit<u8[32]> w{x};
  rc4_state st;
  wipe_on_exit<rc4_state> ws{st};
  if (dv.r == 2) {
    rc4_init(st, key, static_cast<std::size_t>(s.key_len));
    rc4_crypt(st, kPad, x, 32);
    return std::memcmp(x, dv.u, 32) == 0;
  }
  md5_ctx c;
  md5_init(c);
  md5_update(c, kPad, 32);
  md5_update(c, id0, static_cast<std::size_t>(id0_len));
  md5_final(c, x);
  u8 k2[16];
  wipe_on_exit<u8[16]> wk{k2};
  for (int i = 0; i < 20; ++i) {
    for (int b = 0; b < s.key_len; ++b) k2[b] = static_cast<u8>(key[b] ^ i);
    rc4_init(st, k2, static_cast<std::size_t>(s.key_len));
    rc4_crypt(st, x, x, 16);
  }
  return std::memcmp(x, dv.u, 16) == 0;
}

void pad_password(const u8 *pw, i64 n, u8 out[32]) {
  if (n > 32) n = 32;
  std::memcpy(out, pw, static_cast<std::size_t>(n));
  std::memcpy(out + n, kPad, static_cast<std::size_t>(32 - n));
}

bool try_user_r4(const dict_values &dv, security &s, const u8 *pw, i64 n, const u8 *id0, i64 id0_len) {
  u8 p32[32], key[16];
  wipe_on_exit<u8[32]> w1{p32};
  wipe_on_exit<u8[16]> w2{key};
  pad_password(pw, n, p32);
  key_r4(dv, s, p32, id0, id0_len, key);
  if (!user_ok_r4(dv, s, key, id0, id0_len)) return false;
  std::memcpy(s.key, key, 16);
  return true;
}

// Algorithm 7: the owner password unlocks the user password stored in /O.
bool try_owner_r4(const dict_values &dv, security &s, const u8 *pw, i64 n, const u8 *id0, i64 id0_len) {
  u8 p32[32], h[16], k2[16], user[32];
  wipe_on_exit<u8[32]> w1{p32};
  wipe_on_exit<u8[16]> w2{h};
  wipe_on_exit<u8[16]> w3{k2};
  wipe_on_exit<u8[32]> w4{user};
  pad_password(pw, n, p32);
  md5_ctx c;
  md5_init(c);
  md5_update(c, p32, 32);
  md5_final(c, h);
  if (dv.r >= 3)
    for (int i = 0; i < 50; ++i) {
      md5_init(c);
      md5_update(c, h, 16);
      md5_final(c, h);
    }
  rc4_state st;
  wipe_on_exit<rc4_state> ws{st};
  std::memcpy(user, dv.o, 32);
  if (dv.r == 2) {
    rc4_init(st, h, static_cast<std::size_t>(s.key_len));
    rc4_crypt(st, user, user, 32);
  } else {
    for (int i = 19; i >= 0; --i) {
      for (int b = 0; b < s.key_len; ++b) k2[b] = static_cast<u8>(h[b] ^ i);
      rc4_init(st, k2, static_cast<std::size_t>(s.key_len));
      rc4_crypt(st, user, user, 32);
    }
  }
  // user is the padded user password now.
  u8 key[16];
  wipe_on_exit<u8[16]> w5{key};
  key_r4(dv, s, user, id0, id0_len, key);
  if (!user_ok_r4(dv, s, key, id0, id0_len)) return false;
  std::memcpy(s.key, key, 16);
  return true;
}

// Algorithm 2.B (revision 6), or plain SHA-256 for revision 5: the hash of
// password, salt and (for the owner) the 48 bytes of /U.
void hash_r6(int rev, const u8 *pw, i64 n, const u8 *salt, const u8 *udata, i64 ulen, u8 out[32]) {
  sha256_ctx c;
  sha256_init(c);
  sha256_update(c, pw, static_cast<std::size_t>(n));
  sha256_update(c, salt, 8);
  sha256_update(c, udata, static_cast<std::size_t>(ulen));
  u8 k[64];
  wipe_on_exit<u8[64]> wk{k};
  sha256_final(c, k);
  if (rev == 5) {
    std::memcpy(out, k, 32);
    return;
  }
  // K1 is the password, K and /U repeated 64 times: at most 64 * (127 + 64 + 48) bytes.
  static constexpr i64 kMaxK1 = 64 * (kMaxPasswordBytes + 64 + 48);
  u8 k1[kMaxK1];
  wipe_on_exit<u8[kMaxK1]> w1{k1};
  i64 klen = 32;
  aes_key ak;
  wipe_on_exit<aes_key> wa{ak};
  for (int round = 0;; ++round) {
    const i64 seq = n + klen + ulen;
    for (int r = 0; r < 64; ++r) {
      u8 *d = k1 + r * seq;
      if (n > 0) std::memcpy(d, pw, static_cast<std::size_t>(n));
      std::memcpy(d + n, k, static_cast<std::size_t>(klen));
      if (ulen > 0) std::memcpy(d + n + klen, udata, static_cast<std::size_t>(ulen));
    }
    aes_key_encrypt(ak, k, 16);
    u8 iv[16];
    std::memcpy(iv, k + 16, 16);
    aes_cbc_encrypt(ak, iv, k1, k1, static_cast<std::size_t>(64 * seq));  // E, in place
    // The first 16 bytes of E as a number modulo 3: 256 is 1 modulo 3, so
    // the byte sum has the same remainder.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += k1[i];
    const std::size_t elen = static_cast<std::size_t>(64 * seq);
    switch (sum % 3) {
      case 0: sha256(k1, elen, k); klen = 32; break;
      case 1: sha384(k1, elen, k); klen = 48; break;
      default: sha512(k1, elen, k); klen = 64; break;
    }
    const int last = k1[elen - 1];
    if (round + 1 >= 64 && last <= round + 1 - 32) break;
  }
  std::memcpy(out, k, 32);
}

bool try_r6(const dict_values &dv, security &s, const u8 *pw, i64 n, bool as_owner) {
  const u8 *hv = as_owner ? dv.o : dv.u;
  const u8 *udata = as_owner ? dv.u : nullptr;
  const i64 ulen = as_owner ? 48 : 0;
  u8 h[32];
  wipe_on_exit<u8[32]> wh{h};
  hash_r6(static_cast<int>(dv.r), pw, n, hv + 32, udata, ulen, h);
  if (std::memcmp(h, hv, 32) != 0) return false;
  hash_r6(static_cast<int>(dv.r), pw, n, hv + 40, udata, ulen, h);
  aes_key ak;
  wipe_on_exit<aes_key> wa{ak};
  aes_key_decrypt(ak, h, 32);
  u8 iv[16] = {};
  aes_cbc_decrypt(ak, iv, as_owner ? dv.oe : dv.ue, s.key, 32);
  return true;
}

// PDFDocEncoding's bytes 0x80 to 0xA0 as Unicode (0 where undefined); from
// 0xA1 on it is Latin-1, 0xAD aside.
constexpr std::uint16_t kPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

}  // namespace

std::int64_t utf8_to_pdfdoc(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  bool wide = false;
  i64 w = 0;
  for (i64 i = 0; i < n;) {
    std::uint32_t c = in[i];
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= n) return -1;  // a stray byte, or a sequence cut short
    if (extra > 0) {
      c &= 0x3Fu >> extra;
      for (int k = 1; k <= extra; ++k) {
        if ((in[i + k] & 0xC0) != 0x80) return -1;
        c = c << 6 | (in[i + k] & 0x3Fu);
      }
      wide = true;
    }
    i += 1 + extra;
    int b = -1;
    if (c < 0x80 || (c >= 0xA1 && c <= 0xFF && c != 0xAD)) {
      b = static_cast<int>(c);
    } else {
      for (int k = 0; k < 33; ++k)
        if (kPdfDocHigh[k] != 0 && kPdfDocHigh[k] == c) b = 0x80 + k;
    }
    if (b < 0) return -1;
    out[w++] = static_cast<u8>(b);
  }
  return wide ? w : -1;
}

security_status security_open(const doc &d, std::int64_t dict_pos, const std::uint8_t *id0, std::int64_t id0_len,
                              const char *password, security &s, const char **reason) noexcept {
  *reason = "";
  const u8 *t = d.data;
  if (dict_pos < 0 || dict_pos + 1 >= d.len || t[dict_pos] != '<' || t[dict_pos + 1] != '<') {
    *reason = "no encryption dictionary";
    return security_status::damaged;
  }
  const value dict = value_at(t, dict_pos, d.len);
  const value filter = dict_lookup(d, dict, "Filter");
  if (!filter.is(value_kind::name)) {
    *reason = "no /Filter";
    return security_status::damaged;
  }
  if (!value_name_is(filter, "Standard")) {
    *reason = "a security handler other than /Standard";
    return security_status::unsupported;
  }
  dict_values dv;
  read_int(d, dict, "V", &dv.v);
  if (!read_int(d, dict, "R", &dv.r)) {
    *reason = "no /R";
    return security_status::damaged;
  }
  read_int(d, dict, "Length", &dv.length);
  dv.have_p = read_int(d, dict, "P", &dv.p);
  dv.o_len = read_str(d, dict, "O", dv.o, kMaxEncryptString);
  dv.u_len = read_str(d, dict, "U", dv.u, kMaxEncryptString);
  {
    bool em = true;
    s.encrypt_metadata = !value_bool(dict_lookup(d, dict, "EncryptMetadata"), &em) || em;
  }
  if (!dv.have_p) {
    *reason = "no /P";
    return security_status::damaged;
  }
  // /P is a 32-bit signed field; writers differ on whether they print it signed.
  s.permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(dv.p));
  dv.p = s.permissions;
  s.revision = static_cast<int>(dv.r);

  if (dv.r >= 2 && dv.r <= 4) {
    if (dv.o_len < 32 || dv.u_len < 32) {
      *reason = dv.o_len < 0 || dv.u_len < 0 ? "/O or /U missing" : "/O or /U too short";
      return security_status::damaged;
    }
    if (dv.r == 2) {
      s.key_len = 5;
    } else {
      if (dv.length < 40 || dv.length > 128 || dv.length % 8 != 0) {
        *reason = "a key /Length outside 40 to 128 bits";
        return security_status::damaged;
      }
      s.key_len = static_cast<int>(dv.length / 8);
    }
    s.strings = s.streams = crypt_kind::rc4;
    if (dv.r == 4 && dv.v >= 4) {
      const char *why = nullptr;
      stream_string_methods(d, dict, s, &why);
      if (why) {
        *reason = why;
        return security_status::unsupported;
      }
      if (s.streams == crypt_kind::aes256 || s.strings == crypt_kind::aes256) {
        *reason = "AES-256 below revision 5";
        return security_status::unsupported;
      }
      // Crypt filters of version 4 use a 128-bit key whatever /Length says.
      s.key_len = 16;
    }
  } else if (dv.r == 5 || dv.r == 6) {
    dv.oe_len = read_str(d, dict, "OE", dv.oe, kMaxEncryptString);
    dv.ue_len = read_str(d, dict, "UE", dv.ue, kMaxEncryptString);
    if (dv.o_len < 48 || dv.u_len < 48 || dv.oe_len < 32 || dv.ue_len < 32) {
      *reason = dv.o_len < 0 || dv.u_len < 0 || dv.oe_len < 0 || dv.ue_len < 0 ? "/O, /U, /OE or /UE missing"
                                                                               : "/O, /U, /OE or /UE too short";
      return security_status::damaged;
    }
    const char *why = nullptr;
    stream_string_methods(d, dict, s, &why);
    if (why) {
      *reason = why;
      return security_status::unsupported;
    }
    if ((s.streams != crypt_kind::identity && s.streams != crypt_kind::aes256) ||
        (s.strings != crypt_kind::identity && s.strings != crypt_kind::aes256)) {
      *reason = "a crypt filter method other than AESV3 at revision 5 or 6";
      return security_status::unsupported;
    }
    s.key_len = 32;
  } else {
    *reason = "an unknown revision";
    return security_status::unsupported;
  }

  const u8 *pw = reinterpret_cast<const u8 *>(password ? password : "");
  i64 n = static_cast<i64>(std::strlen(reinterpret_cast<const char *>(pw)));
  if (n > kMaxPasswordBytes) n = kMaxPasswordBytes;  // the limit of revisions 5 and 6; 32 counts below
  const bool print_forbidden = (s.permissions & 4) == 0;
  bool user = false;
  if (dv.r <= 4) {
    user = try_user_r4(dv, s, pw, n, id0, id0_len);
    if (!user || print_forbidden) s.owner = try_owner_r4(dv, s, pw, n, id0, id0_len);
    // These revisions take the password in PDFDocEncoding; a password
    // typed as UTF-8 is tried in that form too.
    u8 doc_pw[kMaxPasswordBytes];
    const bool settled = s.owner || (user && !print_forbidden);
    const i64 m = settled ? -1 : utf8_to_pdfdoc(pw, n, doc_pw);
    if (m >= 0) {
      if (!user) user = try_user_r4(dv, s, doc_pw, m, id0, id0_len);
      if (!s.owner && (!user || print_forbidden)) s.owner = try_owner_r4(dv, s, doc_pw, m, id0, id0_len);
    }
    crypto_wipe(doc_pw, sizeof doc_pw);
  } else {
    user = try_r6(dv, s, pw, n, false);
    if (!user || print_forbidden) s.owner = try_r6(dv, s, pw, n, true);
  }
  if (!user && !s.owner) {
    crypto_wipe(s.key, sizeof s.key);
    return security_status::need_password;
  }
  return security_status::ok;
}

std::int64_t security_decrypt(const security &s, bool stream, std::int64_t num, std::int64_t gen,
                              const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  const crypt_kind kind = stream ? s.streams : s.strings;
  if (n <= 0) return 0;
  if (kind == crypt_kind::identity) {
    if (in != out) std::memmove(out, in, static_cast<std::size_t>(n));
    return n;
  }
  // Algorithm 1: the object's key from the file key, its number and
  // generation (and "sAlT" for AES); AES-256 uses the file key itself.
  u8 okey[32];
  wipe_on_exit<u8[32]> wk{okey};
  int klen = 32;
  if (kind == crypt_kind::aes256) {
    std::memcpy(okey, s.key, 32);
  } else {
    u8 ext[32 + 9];
    wipe_on_exit<u8[41]> we{ext};
    std::memcpy(ext, s.key, static_cast<std::size_t>(s.key_len));
    int m = s.key_len;
    ext[m++] = static_cast<u8>(num);
    ext[m++] = static_cast<u8>(num >> 8);
    ext[m++] = static_cast<u8>(num >> 16);
    ext[m++] = static_cast<u8>(gen);
    ext[m++] = static_cast<u8>(gen >> 8);
    if (kind == crypt_kind::aes128) {
      std::memcpy(ext + m, "sAlT", 4);
      m += 4;
    }
    md5_ctx c;
    md5_init(c);
    md5_update(c, ext, static_cast<std::size_t>(m));
    md5_final(c, okey);
    klen = s.key_len + 5 < 16 ? s.key_len + 5 : 16;
  }
  if (kind == crypt_kind::rc4) {
    rc4_state st;
    wipe_on_exit<rc4_state> ws{st};
    rc4_init(st, okey, static_cast<std::size_t>(klen));
    rc4_crypt(st, in, out, static_cast<std::size_t>(n));
    return n;
  }
  // AES-CBC: a 16-byte IV, whole blocks, PKCS#5 padding at the end. A
  // ragged tail (a damaged writer's) is dropped rather than guessed at.
  if (n < 32) return 0;
  aes_key ak;
  wipe_on_exit<aes_key> wa{ak};
  aes_key_decrypt(ak, okey, kind == crypt_kind::aes256 ? 32 : 16);
  u8 iv[16];
  std::memcpy(iv, in, 16);
  const i64 body = (n - 16) / 16 * 16;
  aes_cbc_decrypt(ak, iv, in + 16, out, static_cast<std::size_t>(body));
  const int pad = out[body - 1];
  return pad >= 1 && pad <= 16 ? body - pad : body;
}

}  // namespace sx
