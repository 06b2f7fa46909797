// AES with 32-bit table lookups: each round of the cipher (and of the
// equivalent inverse cipher of FIPS 197 section 5.3.5) is four table reads
// per column, the S-box and MixColumns folded together. The tables are
// computed at compile time from the field arithmetic, so no magic numbers
// beyond the S-box's definition appear here.
#include "crypto/aes.h"

#include <array>
#include <cstring>

#include "crypto/wipe.h"

// x86 processors with the AES instructions decrypt CBC many times faster
// than the tables can (CBC decryption runs four blocks side by side); the
// instructions are chosen at run time, so the build needs no flags and
// other processors take the tables.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SX_AES_NI 1
#else
#define SX_AES_NI 0
#endif

namespace sx {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u8 xtime(u8 x) { return static_cast<u8>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

constexpr u8 gmul(u8 a, u8 b) {
  u8 r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr u8 rotl8(u8 x, int s) { return static_cast<u8>((x << s) | (x >> (8 - s))); }

// S-box: multiplicative inverse in GF(2^8), then the affine map. The
// inverses come from walking the powers of the generator 3 (p) and of its
// inverse (q) together, so that q = 1/p at every step: 255 steps instead of
// a search of every pair, which compilers' constant evaluation would refuse.
constexpr std::array<u8, 256> make_sbox() {
  std::array<u8, 256> s{};
  u8 p = 1, q = 1;
  do {
    p = static_cast<u8>(p ^ xtime(p));  // p * 3
    q = static_cast<u8>(q ^ (q << 1));  // q / 3: multiply by 0xf6, the inverse of 3
    q = static_cast<u8>(q ^ (q << 2));
    q = static_cast<u8>(q ^ (q << 4));
    if (q & 0x80) q = static_cast<u8>(q ^ 0x09);
    s[p] = static_cast<u8>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
  } while (p != 1);
  s[0] = 0x63;  // 0 has no inverse; the affine map alone
  return s;
}

constexpr std::array<u8, 256> kSbox = make_sbox();

constexpr std::array<u8, 256> make_inv_sbox() {
  std::array<u8, 256> s{};
  for (int x = 0; x < 256; ++x) s[kSbox[x]] = static_cast<u8>(x);
  return s;
}

constexpr std::array<u8, 256> kInvSbox = make_inv_sbox();

constexpr u32 ror(u32 x, int s) { return s == 0 ? x : (x >> s) | (x << (32 - s)); }

using table = std::array<std::array<u32, 256>, 4>;

// Te[0][x] is the column (2s, s, s, 3s) for s = S(x), big-endian; the other
// three are its byte rotations, one per row the byte comes from.
constexpr table make_te() {
  table t{};
  for (int x = 0; x < 256; ++x) {
    const u8 s = kSbox[x];
    const u32 w = u32(gmul(s, 2)) << 24 | u32(s) << 16 | u32(s) << 8 | u32(gmul(s, 3));
    for (int r = 0; r < 4; ++r) t[r][x] = ror(w, 8 * r);
  }
  return t;
}

// Td[0][x] is the column (14s, 9s, 13s, 11s) for s = S^-1(x).
constexpr table make_td() {
  table t{};
  for (int x = 0; x < 256; ++x) {
    const u8 s = kInvSbox[x];
    const u32 w = u32(gmul(s, 14)) << 24 | u32(gmul(s, 9)) << 16 | u32(gmul(s, 13)) << 8 | u32(gmul(s, 11));
    for (int r = 0; r < 4; ++r) t[r][x] = ror(w, 8 * r);
  }
  return t;
}

constexpr table kTe = make_te();
constexpr table kTd = make_td();

inline u32 load_be(const u8 *p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

inline void store_be(u8 *p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}

inline u32 sub_word(u32 w) {
  return u32(kSbox[w >> 24]) << 24 | u32(kSbox[(w >> 16) & 0xff]) << 16 | u32(kSbox[(w >> 8) & 0xff]) << 8 |
         u32(kSbox[w & 0xff]);
}

bool expand(aes_key &k, const u8 *key, std::size_t key_len) {
  if (key_len != 16 && key_len != 32) return false;
  const int nk = static_cast<int>(key_len / 4);
  k.rounds = nk + 6;
  const int total = 4 * (k.rounds + 1);
  for (int i = 0; i < nk; ++i) k.rk[i] = load_be(key + 4 * i);
  u8 rcon = 1;
  for (int i = nk; i < total; ++i) {
    u32 t = k.rk[i - 1];
    if (i % nk == 0) {
      t = sub_word(ror(t, 24)) ^ (u32(rcon) << 24);
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = sub_word(t);
    }
    k.rk[i] = k.rk[i - nk] ^ t;
  }
  return true;
}

}  // namespace

bool aes_key_encrypt(aes_key &k, const std::uint8_t *key, std::size_t key_len) noexcept {
  return expand(k, key, key_len);
}

// The equivalent inverse cipher runs the round keys backwards with
// InvMixColumns applied to all but the first and last; Td of S(x) is
// InvMixColumns of a lone byte x, which gives that transform by lookups.
bool aes_key_decrypt(aes_key &k, const std::uint8_t *key, std::size_t key_len) noexcept {
  aes_key e;
  if (!expand(e, key, key_len)) return false;
  const int nr = e.rounds;
  k.rounds = nr;
  for (int r = 0; r <= nr; ++r)
    for (int c = 0; c < 4; ++c) {
      const u32 w = e.rk[4 * (nr - r) + c];
      if (r == 0 || r == nr)
        k.rk[4 * r + c] = w;
      else
        k.rk[4 * r + c] = kTd[0][kSbox[w >> 24]] ^ kTd[1][kSbox[(w >> 16) & 0xff]] ^
                          kTd[2][kSbox[(w >> 8) & 0xff]] ^ kTd[3][kSbox[w & 0xff]];
    }
  crypto_wipe(&e, sizeof e);
  return true;
}

void aes_encrypt_block(const aes_key &k, const std::uint8_t in[16], std::uint8_t out[16]) noexcept {
  const u32 *rk = k.rk;
  u32 s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  u32 s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int r = 1; r < k.rounds; ++r) {
    rk += 4;
    const u32 t0 = kTe[0][s0 >> 24] ^ kTe[1][(s1 >> 16) & 0xff] ^ kTe[2][(s2 >> 8) & 0xff] ^ kTe[3][s3 & 0xff] ^ rk[0];
    const u32 t1 = kTe[0][s1 >> 24] ^ kTe[1][(s2 >> 16) & 0xff] ^ kTe[2][(s3 >> 8) & 0xff] ^ kTe[3][s0 & 0xff] ^ rk[1];
    const u32 t2 = kTe[0][s2 >> 24] ^ kTe[1][(s3 >> 16) & 0xff] ^ kTe[2][(s0 >> 8) & 0xff] ^ kTe[3][s1 & 0xff] ^ rk[2];
    const u32 t3 = kTe[0][s3 >> 24] ^ kTe[1][(s0 >> 16) & 0xff] ^ kTe[2][(s1 >> 8) & 0xff] ^ kTe[3][s2 & 0xff] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  auto last = [](u32 a, u32 b, u32 c, u32 d) {
    return u32(kSbox[a >> 24]) << 24 | u32(kSbox[(b >> 16) & 0xff]) << 16 | u32(kSbox[(c >> 8) & 0xff]) << 8 |
           u32(kSbox[d & 0xff]);
  };
  store_be(out, last(s0, s1, s2, s3) ^ rk[0]);
  store_be(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
  store_be(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
  store_be(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

void aes_decrypt_block(const aes_key &k, const std::uint8_t in[16], std::uint8_t out[16]) noexcept {
  const u32 *rk = k.rk;
  u32 s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  u32 s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int r = 1; r < k.rounds; ++r) {
    rk += 4;
    const u32 t0 = kTd[0][s0 >> 24] ^ kTd[1][(s3 >> 16) & 0xff] ^ kTd[2][(s2 >> 8) & 0xff] ^ kTd[3][s1 & 0xff] ^ rk[0];
    const u32 t1 = kTd[0][s1 >> 24] ^ kTd[1][(s0 >> 16) & 0xff] ^ kTd[2][(s3 >> 8) & 0xff] ^ kTd[3][s2 & 0xff] ^ rk[1];
    const u32 t2 = kTd[0][s2 >> 24] ^ kTd[1][(s1 >> 16) & 0xff] ^ kTd[2][(s0 >> 8) & 0xff] ^ kTd[3][s3 & 0xff] ^ rk[2];
    const u32 t3 = kTd[0][s3 >> 24] ^ kTd[1][(s2 >> 16) & 0xff] ^ kTd[2][(s1 >> 8) & 0xff] ^ kTd[3][s0 & 0xff] ^ rk[3];
    s0 = t0; s1 = t1; s2 = t2; s3 = t3;
  }
  rk += 4;
  auto last = [](u32 a, u32 b, u32 c, u32 d) {
    return u32(kInvSbox[a >> 24]) << 24 | u32(kInvSbox[(b >> 16) & 0xff]) << 16 |
           u32(kInvSbox[(c >> 8) & 0xff]) << 8 | u32(kInvSbox[d & 0xff]);
  };
  store_be(out, last(s0, s3, s2, s1) ^ rk[0]);
  store_be(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
  store_be(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
  store_be(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

void aes_cbc_encrypt(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n) noexcept {
  for (std::size_t off = 0; off + 16 <= n; off += 16) {
    u8 x[16];
    for (int i = 0; i < 16; ++i) x[i] = static_cast<u8>(in[off + i] ^ iv[i]);
    aes_encrypt_block(k, x, out + off);
    std::memcpy(iv, out + off, 16);
  }
}

void aes_cbc_decrypt_portable(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                              std::size_t n) noexcept {
  for (std::size_t off = 0; off + 16 <= n; off += 16) {
    u8 c[16], p[16];
    std::memcpy(c, in + off, 16);  // kept before out may overwrite it
    aes_decrypt_block(k, c, p);
    for (int i = 0; i < 16; ++i) out[off + i] = static_cast<u8>(p[i] ^ iv[i]);
    std::memcpy(iv, c, 16);
  }
}

#if SX_AES_NI
namespace {

// The round keys of the equivalent inverse cipher are what AESDEC takes;
// the tables hold them as big-endian words, the instructions as bytes.
__attribute__((target("aes,sse2"))) void cbc_decrypt_ni(const aes_key &k, u8 iv[16], const u8 *in, u8 *out,
                                                       std::size_t n) noexcept {
  __m128i rk[15];
  const int nr = k.rounds;
  for (int r = 0; r <= nr; ++r) {
    u8 b[16];
    for (int c = 0; c < 4; ++c) store_be(b + 4 * c, k.rk[4 * r + c]);
    rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    crypto_wipe(b, sizeof b);
  }
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
  std::size_t off = 0;
  for (; off + 64 <= n; off += 64) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off + 32));
    const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off + 48));
    __m128i s0 = _mm_xor_si128(c0, rk[0]), s1 = _mm_xor_si128(c1, rk[0]);
    __m128i s2 = _mm_xor_si128(c2, rk[0]), s3 = _mm_xor_si128(c3, rk[0]);
    for (int r = 1; r < nr; ++r) {
      s0 = _mm_aesdec_si128(s0, rk[r]);
      s1 = _mm_aesdec_si128(s1, rk[r]);
      s2 = _mm_aesdec_si128(s2, rk[r]);
      s3 = _mm_aesdec_si128(s3, rk[r]);
    }
    s0 = _mm_aesdeclast_si128(s0, rk[nr]);
    s1 = _mm_aesdeclast_si128(s1, rk[nr]);
    s2 = _mm_aesdeclast_si128(s2, rk[nr]);
    s3 = _mm_aesdeclast_si128(s3, rk[nr]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off), _mm_xor_si128(s0, prev));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off + 16), _mm_xor_si128(s1, c0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off + 32), _mm_xor_si128(s2, c1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off + 48), _mm_xor_si128(s3, c2));
    prev = c3;
  }
  for (; off + 16 <= n; off += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off));
    __m128i st = _mm_xor_si128(c, rk[0]);
    for (int r = 1; r < nr; ++r) st = _mm_aesdec_si128(st, rk[r]);
    st = _mm_aesdeclast_si128(st, rk[nr]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off), _mm_xor_si128(st, prev));
    prev = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), prev);
  crypto_wipe(rk, sizeof rk);
}

bool have_aes_ni() noexcept {
  static const bool yes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return yes;
}

}  // namespace
#endif

void aes_cbc_decrypt(const aes_key &k, std::uint8_t iv[16], const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n) noexcept {
#if SX_AES_NI
  if (have_aes_ni()) {
    cbc_decrypt_ni(k, iv, in, out, n);
    return;
  }
#endif
  aes_cbc_decrypt_portable(k, iv, in, out, n);
}

}  // namespace sx
