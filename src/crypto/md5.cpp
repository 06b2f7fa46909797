// MD5 (RFC 1321): the four rounds of sixteen steps, little-endian words.
#include "crypto/md5.h"

#include <cstring>

#include "crypto/wipe.h"

namespace sx {
namespace {

using u32 = std::uint32_t;

// Turns a message of any length into 16 bytes by folding it, 64 bytes at a time, into four chained
// words. md5_init sets the starting words, md5_update folds in full blocks and keeps a partial one
// in c.buf, and md5_final sends padding and length through md5_update before writing the words
// out. c.total counts the bytes and, modulo 64, also tells how full c.buf is. After md5_final the
// context is zeroed, so it needs md5_init before another message.
inline u32 rotl(u32 x, int s) { return (x << s) | (x >> (32 - s)); }

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr u32 kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void block(u32 h[4], const std::uint8_t *p) {
  u32 x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = u32(p[4 * i]) | u32(p[4 * i + 1]) << 8 | u32(p[4 * i + 2]) << 16 | u32(p[4 * i + 3]) << 24;
  u32 a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    u32 f;
    int g;
    switch (i >> 4) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    const u32 t = d;
    d = c;
    c = b;
    // b still holds its old value here, already copied to c, and a is replaced only afterwards, so
    // the sum uses the words from before this step.
    b = b + rotl(a + f + kT[i] + x[g], kShift[i >> 4][i & 3]);
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  crypto_wipe(x, sizeof x);
}

}  // namespace

void md5_init(md5_ctx &c) noexcept {
  c.h[0] = 0x67452301;
  c.h[1] = 0xefcdab89;
  c.h[2] = 0x98badcfe;
  c.h[3] = 0x10325476;
  c.total = 0;
}

void md5_update(md5_ctx &c, const std::uint8_t *p, std::size_t n) noexcept {
  if (n == 0) return;  // p may be null then
  std::size_t have = static_cast<std::size_t>(c.total & 63);
  c.total += n;
  if (have) {
    // With 60 bytes waiting and n = 10, take is 4: the block completes and the other 6 bytes start
    // the next one.
    const std::size_t take = n < 64 - have ? n : 64 - have;
    std::memcpy(c.buf + have, p, take);
    p += take;
    n -= take;
    have += take;
    if (have < 64) return;
    block(c.h, c.buf);
  }
  for (; n >= 64; p += 64, n -= 64) block(c.h, p);
  if (n) std::memcpy(c.buf, p, n);
}

void md5_final(md5_ctx &c, std::uint8_t out[16]) noexcept {
  // Taken before padding, because md5_update adds the padding to c.total too.
  const std::uint64_t bits = c.total * 8;
  std::uint8_t pad[72] = {0x80};
  const std::size_t have = static_cast<std::size_t>(c.total & 63);
  // Fills up to 56 modulo 64, leaving 8 bytes for the length. With have = 55 that is 1 byte; with
  // have = 56 it is 64, running into another block.
  const std::size_t padlen = have < 56 ? 56 - have : 120 - have;
  md5_update(c, pad, padlen);
  std::uint8_t len8[8];
  for (int i = 0; i < 8; ++i) len8[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_update(c, len8, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(c.h[i] >> (8 * k));
  crypto_wipe(&c, sizeof c);
}

}  // namespace sx
