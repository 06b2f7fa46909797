// SHA-2 compression functions and the shared Merkle-Damgard padding.
#include "crypto/sha2.h"

#include <cstring>

#include "crypto/wipe.h"

namespace sx {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Hashes messages by folding fixed-size blocks into eight chained words: 64-byte blocks and 32-bit
// words for SHA-256, 128-byte blocks and 64-bit words for SHA-384 and SHA-512. Each init sets the
// starting words, each update passes its block function to the shared feed, and each final pads
// through update, writes the words out big-endian and wipes the context. total drives both the
// buffer position and the length field, so only feed may advance it between init and final. The
// one-call forms run the three steps on a local context.
inline u32 ror32(u32 x, int s) { return (x >> s) | (x << (32 - s)); }
// s must stay within 1 to 63, since a shift by the full 64 bits is undefined; the callers pass
// constants in that range.
inline u64 ror64(u64 x, int s) { return (x >> s) | (x << (64 - s)); }

constexpr u32 kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr u64 kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Expands the block to 64 schedule words, runs one round on each, then adds the result to the
// incoming h. That last addition chains the blocks, so h must hold the state left by the block
// before.
void block256(u32 h[8], const std::uint8_t *p) {
  u32 w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = u32(p[4 * i]) << 24 | u32(p[4 * i + 1]) << 16 | u32(p[4 * i + 2]) << 8 | u32(p[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    const u32 s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const u32 s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Reaches back at most 16 words, so the first 16, read from the block, are enough to start.
    // Sums wrap modulo 2^32 as the algorithm requires.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // k is the eighth working word, as the name h is taken by the state array.
  u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const u32 t1 = k + (ror32(e, 6) ^ ror32(e, 11) ^ ror32(e, 25)) + ((e & f) ^ (~e & g)) + kK256[i] + w[i];
    const u32 t2 = (ror32(a, 2) ^ ror32(a, 13) ^ ror32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The words move down from the last to the first, so each is copied before it is overwritten;
    // t1 and t2 were computed from the old values.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
  // The schedule begins with a plain copy of the message block, which may be a password or key.
  crypto_wipe(w, sizeof w);
}

// Same structure as block256 with 64-bit words, 80 rounds and its own rotation counts, so the two
// sets of constants must not be mixed.
void block512(u64 h[8], const std::uint8_t *p) {
  u64 w[80];
  for (int i = 0; i < 16; ++i) {
    u64 v = 0;
    // The first byte ends up highest: after eight shifts it sits in bits 56 to 63.
    for (int k = 0; k < 8; ++k) v = v << 8 | p[8 * i + k];
    w[i] = v;
  }
  for (int i = 16; i < 80; ++i) {
    const u64 s0 = ror64(w[i - 15], 1) ^ ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const u64 s1 = ror64(w[i - 2], 19) ^ ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u64 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 80; ++i) {
    const u64 t1 = k + (ror64(e, 14) ^ ror64(e, 18) ^ ror64(e, 41)) + ((e & f) ^ (~e & g)) + kK512[i] + w[i];
    const u64 t2 = (ror64(a, 28) ^ ror64(a, 34) ^ ror64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += k;
  crypto_wipe(w, sizeof w);
}

// Buffered feeding shared by both widths: B is the block size.
template <std::size_t B, class Ctx, class Fn>
void feed(Ctx &c, const std::uint8_t *p, std::size_t n, Fn blk) {
  if (n == 0) return;  // p may be null then
  // The fill level is derived from total rather than stored, so it must be read before total
  // grows.
  std::size_t have = static_cast<std::size_t>(c.total % B);
  c.total += n;
  if (have) {
    // For B = 128 with 100 bytes waiting and n = 50, take is 28; the full buffer is hashed and 22
    // bytes remain.
    const std::size_t take = n < B - have ? n : B - have;
    std::memcpy(c.buf + have, p, take);
    p += take;
    n -= take;
    have += take;
    // Still short of a block: the bytes wait in c.buf for a later call.
    if (have < B) return;
    blk(c.h, c.buf);
  }
  // Full blocks are hashed where they lie, without passing through c.buf.
  for (; n >= B; p += B, n -= B) blk(c.h, p);
  // The buffer is empty by now, so the tail goes to its start.
  if (n) std::memcpy(c.buf, p, n);
}

}  // namespace

void sha256_init(sha256_ctx &c) noexcept {
  static constexpr u32 kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(c.h, kIv, sizeof kIv);
  c.total = 0;
}

void sha256_update(sha256_ctx &c, const std::uint8_t *p, std::size_t n) noexcept {
  feed<64>(c, p, n, block256);
}

void sha256_final(sha256_ctx &c, std::uint8_t out[32]) noexcept {
  // Must precede the padding, which also counts towards c.total.
  const u64 bits = c.total * 8;
  std::uint8_t pad[64] = {0x80};
  const std::size_t have = static_cast<std::size_t>(c.total & 63);
  // Leaves exactly 8 bytes of a block for the length. have = 55 needs 1 byte, have = 56 needs 64,
  // which is the most and just fits pad.
  sha256_update(c, pad, have < 56 ? 56 - have : 120 - have);
  std::uint8_t len8[8];
  for (int i = 0; i < 8; ++i) len8[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  sha256_update(c, len8, 8);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(c.h[i] >> (24 - 8 * k));
  crypto_wipe(&c, sizeof c);
}

void sha512_init(sha512_ctx &c) noexcept {
  static constexpr u64 kIv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(c.h, kIv, sizeof kIv);
  c.total = 0;
  // sha512_final takes the digest length from here, which is how one context type serves both
  // hashes.
  c.out_len = 64;
}

void sha384_init(sha512_ctx &c) noexcept {
  static constexpr u64 kIv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                 0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(c.h, kIv, sizeof kIv);
  c.total = 0;
  c.out_len = 48;
}

void sha512_update(sha512_ctx &c, const std::uint8_t *p, std::size_t n) noexcept {
  feed<128>(c, p, n, block512);
}

void sha512_final(sha512_ctx &c, std::uint8_t *out) noexcept {
  const u64 bits = c.total * 8;
  std::uint8_t pad[128] = {0x80};
  const std::size_t have = static_cast<std::size_t>(c.total & 127);
  // The length field takes 16 bytes here, so padding stops at 112 modulo 128: have = 111 gives 1
  // byte, have = 112 gives 128, the whole of pad.
  sha512_update(c, pad, have < 112 ? 112 - have : 240 - have);
  std::uint8_t len16[16] = {};
  // Fills the low half of the big-endian field; the first 8 bytes stay zero.
  for (int i = 0; i < 8; ++i) len16[8 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  sha512_update(c, len16, 16);
  // An out_len of 48 writes six words, and the last two of the state are dropped.
  for (int i = 0; i < c.out_len / 8; ++i)
    for (int k = 0; k < 8; ++k) out[8 * i + k] = static_cast<std::uint8_t>(c.h[i] >> (56 - 8 * k));
  crypto_wipe(&c, sizeof c);
}

void sha256(const std::uint8_t *p, std::size_t n, std::uint8_t out[32]) noexcept {
  sha256_ctx c;
  sha256_init(c);
  sha256_update(c, p, n);
  sha256_final(c, out);
}

// Only the init differs from sha512; its out_len of 48 keeps sha512_final within the caller's 48
// bytes.
void sha384(const std::uint8_t *p, std::size_t n, std::uint8_t out[48]) noexcept {
  sha512_ctx c;
  sha384_init(c);
  sha512_update(c, p, n);
  sha512_final(c, out);
}

void sha512(const std::uint8_t *p, std::size_t n, std::uint8_t out[64]) noexcept {
  sha512_ctx c;
  sha512_init(c);
  sha512_update(c, p, n);
  sha512_final(c, out);
}

}  // namespace sx
