// The cryptographic primitives against their published test vectors:
// MD5 (RFC 1321 appendix A.5), SHA-256/384/512 (FIPS 180-4 examples and the
// NIST million-'a' messages), AES (FIPS 197 appendix C, SP 800-38A F.2 CBC)
// and RC4 (RFC 6229). Long messages are also fed in uneven pieces, which
// exercises the block buffering that one-call hashing never reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "crypto/sha2.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Reads two digits per byte, so "0a1b" gives 0x0a and 0x1b. A single digit left at the end is
// dropped.
bytes unhex(const std::string &h) {
  bytes b;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// Writes the high half of each byte first, in lowercase. The expected strings must be lowercase
// too, as they are compared as text: 0xd4 becomes "d4".
std::string hex(const std::uint8_t *p, std::size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// The pointer borrows the string's storage, so the string must outlive its use and stay
// unmodified.
const std::uint8_t *u8p(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

const std::string kMillionA(1000000, 'a');
// 56 bytes: the padding byte and the 8-byte length bring it to 65, one more than a 64-byte block,
// so SHA-256 must pad into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes do the same to the 128-byte blocks of SHA-384 and SHA-512: with one padding byte and a
// 16-byte length they need 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// Points at the message instead of copying it, which matters for the million-byte one. The strings
// must outlive the table.
struct hash_case {
  const std::string *msg;
  const char *digest;
};

TEST(Md5, Rfc1321Vectors) {
  const std::string m[] = {"", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                           "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
  const hash_case kCases[] = {
      {&m[0], "d41d8cd98f00b204e9800998ecf8427e"}, {&m[1], "0cc175b9c0f1b6a831c399e269772661"},
      {&m[2], "900150983cd24fb0d6963f7d28e17f72"}, {&m[3], "f96b697d7cb7938d525a2f31aaf161d0"},
      {&m[4], "c3fcd3d76192e4007dfb496cca67e13b"}, {&m[5], "d174ab98d277d9f5a5611c2c9f419d9f"},
      {&m[6], "57edf4a22be3c955ac49da2e2107b67a"}, {&kMillionA, "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.msg->substr(0, 20));
    // Zero stands for a single call with the whole message. The others feed it byte by byte, one
    // byte short of the 64-byte block, and one byte past it, so that both a partly filled buffer
    // and a remainder after a full block occur.
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(65)}) {
      sx::md5_ctx ctx;
      sx::md5_init(ctx);
      if (piece == 0) {
        sx::md5_update(ctx, u8p(*c.msg), c.msg->size());
      } else {
        if (piece == 1 && c.msg->size() > 1000) continue;  // byte-wise feeding of the long one is slow enough
        // The last piece is cut to what is left: 80 bytes in pieces of 63 go in as 63 and 17. For
        // the empty message the loop makes no call, and the digest comes from a context that was
        // only initialised.
        for (std::size_t at = 0; at < c.msg->size(); at += piece)
          sx::md5_update(ctx, u8p(*c.msg) + at, std::min(piece, c.msg->size() - at));
      }
      std::uint8_t out[16];
      sx::md5_final(ctx, out);
      EXPECT_EQ(hex(out, 16), c.digest) << "piece " << piece;
    }
  }
}

TEST(Sha2, Fips180Vectors) {
  const std::string empty, abc = "abc";
  struct row {
    const std::string *msg;
    const char *d256, *d384, *d512;
  };
  const row kCases[] = {
      {&empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {&abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {&k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {&k896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {&kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.msg->substr(0, 20));
    const std::uint8_t *p = u8p(*c.msg);
    const std::size_t n = c.msg->size();
    // Sized for SHA-512, the longest digest. Each shorter result is compared over its own length
    // only, so bytes left from an earlier digest do not matter.
    std::uint8_t out[64];
    sx::sha256(p, n, out);
    EXPECT_EQ(hex(out, 32), c.d256);
    sx::sha384(p, n, out);
    EXPECT_EQ(hex(out, 48), c.d384);
    sx::sha512(p, n, out);
    EXPECT_EQ(hex(out, 64), c.d512);
    // Uneven pieces straddle the block boundaries of both widths.
    sx::sha256_ctx a;
    // SHA-384 runs on the SHA-512 context, update and final. Only its init call differs, so mixing
    // up the two inits would give wrong digests without a compile error.
    sx::sha512_ctx b, e;
    sx::sha256_init(a);
    sx::sha384_init(b);
    sx::sha512_init(e);
    // The piece lengths run 1, 4, 13, 40, 121, 107, 65 and so on. The added 1 keeps them between 1
    // and 257, so the loop always advances. The position must move by the old length before the
    // next is computed, or bytes would be skipped.
    for (std::size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 257 + 1) {
      const std::size_t k = std::min(piece, n - at);
      sx::sha256_update(a, p + at, k);
      sx::sha512_update(b, p + at, k);
      sx::sha512_update(e, p + at, k);
    }
    sx::sha256_final(a, out);
    EXPECT_EQ(hex(out, 32), c.d256);
    sx::sha512_final(b, out);
    EXPECT_EQ(hex(out, 48), c.d384);
    sx::sha512_final(e, out);
    EXPECT_EQ(hex(out, 64), c.d512);
  }
}

TEST(Aes, Fips197Blocks) {
  struct row {
    const char *key, *plain, *cipher;
  };
  const row kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
      // FIPS 197 appendix B, the worked example.
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.key);
    const bytes key = unhex(c.key), pt = unhex(c.plain);
    // Encryption and decryption each need their own schedule, expanded from the same key; the two
    // are not interchangeable.
    sx::aes_key ek, dk;
    ASSERT_TRUE(sx::aes_key_encrypt(ek, key.data(), key.size()));
    ASSERT_TRUE(sx::aes_key_decrypt(dk, key.data(), key.size()));
    std::uint8_t ct[16], back[16];
    sx::aes_encrypt_block(ek, pt.data(), ct);
    EXPECT_EQ(hex(ct, 16), c.cipher);
    sx::aes_decrypt_block(dk, ct, back);
    EXPECT_EQ(hex(back, 16), c.plain);
  }
}

TEST(Aes, KeyLengthsOtherThan16Or32AreRefused) {
  // 33 bytes, so that even the longest length tried stays inside the array. 24 is a valid AES key
  // size in the standard, but it is refused here.
  const std::uint8_t key[33] = {};
  sx::aes_key k;
  for (std::size_t n : {0, 1, 15, 17, 24, 31, 33}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(sx::aes_key_encrypt(k, key, n));
    EXPECT_FALSE(sx::aes_key_decrypt(k, key, n));
  }
}

TEST(Aes, Sp80038aCbcVectors) {
  const char *plain =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
  struct row {
    const char *key, *cipher;
  };
  const row kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  // Kept unchanged as the master copy. Decryption overwrites the IV it is given, so each run below
  // starts from a fresh copy.
  const bytes iv0 = unhex("000102030405060708090a0b0c0d0e0f");
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.key);
    const bytes key = unhex(c.key), pt = unhex(plain), ct = unhex(c.cipher);
    sx::aes_key ek, dk;
    ASSERT_TRUE(sx::aes_key_encrypt(ek, key.data(), key.size()));
    ASSERT_TRUE(sx::aes_key_decrypt(dk, key.data(), key.size()));
    bytes out(64);
    std::uint8_t iv[16];
    std::memcpy(iv, iv0.data(), 16);
    sx::aes_cbc_encrypt(ek, iv, pt.data(), out.data(), 64);
    EXPECT_EQ(out, ct);
    // Decrypted in place and in two pieces: the carried IV joins them. Both
    // roads: the processor's instructions (where it has them) and the tables.
    for (auto *decrypt : {sx::aes_cbc_decrypt, sx::aes_cbc_decrypt_portable}) {
      // The previous pass left plaintext in this buffer, so the ciphertext has to be restored.
      out = ct;
      std::memcpy(iv, iv0.data(), 16);
      // The second call needs ciphertext block 0 as its IV, but this call has already replaced
      // that block with plaintext in the buffer. It works only because the function saves the
      // ciphertext block into iv.
      decrypt(dk, iv, out.data(), out.data(), 16);
      decrypt(dk, iv, out.data() + 16, out.data() + 16, 48);
      EXPECT_EQ(out, pt);
      // Afterwards the IV must equal the last ciphertext block, bytes 48 to 63, ready for a
      // further call.
      EXPECT_EQ(std::memcmp(iv, ct.data() + 48, 16), 0);
    }
  }
}

// The four-block loop of the instruction road, its single-block tail and
// both key sizes agree with the tables on a long message.
TEST(Aes, CbcRoadsAgreeOnLongMessages) {
  for (std::size_t key_len : {16u, 32u}) {
    // 1 and 3 stay below one round of four, 4 fills it exactly, 5 leaves one block over, and 67
    // makes sixteen rounds with three left.
    for (std::size_t blocks : {1u, 3u, 4u, 5u, 67u}) {
      SCOPED_TRACE(std::to_string(key_len) + " byte key, " + std::to_string(blocks) + " blocks");
      bytes key(key_len), msg(16 * blocks);
      for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
      // Without the shifted term the pattern would repeat every 256 bytes, and blocks 16 apart
      // would be equal. With it, byte 0 is 0 and byte 256 is 2, so a mix-up of such blocks shows.
      for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(i * 13 + (i >> 7));
      sx::aes_key ek, dk;
      ASSERT_TRUE(sx::aes_key_encrypt(ek, key.data(), key.size()));
      ASSERT_TRUE(sx::aes_key_decrypt(dk, key.data(), key.size()));
      std::uint8_t iv[16] = {9, 8, 7};
      bytes ct(msg.size());
      sx::aes_cbc_encrypt(ek, iv, msg.data(), ct.data(), msg.size());
      bytes a(msg.size()), b(msg.size());
      // Each call changes its IV, so both decryptions get their own copy of the starting value
      // used for encryption.
      std::uint8_t iv_a[16] = {9, 8, 7}, iv_b[16] = {9, 8, 7};
      sx::aes_cbc_decrypt(dk, iv_a, ct.data(), a.data(), ct.size());
      sx::aes_cbc_decrypt_portable(dk, iv_b, ct.data(), b.data(), ct.size());
      EXPECT_EQ(a, msg);
      EXPECT_EQ(b, msg);
      // Equal plaintext alone would not show a road that leaves a wrong IV for the next call.
      EXPECT_EQ(std::memcmp(iv_a, iv_b, 16), 0);
    }
  }
}

TEST(Rc4, Rfc6229KeyStreams) {
  struct row {
    const char *key;
    std::size_t offset;
    const char *stream;
  };
  const row kCases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 1536, "ffa0b514647ec04f6306b892ae661181"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
    const bytes key = unhex(c.key);
    sx::rc4_state st;
    sx::rc4_init(st, key.data(), key.size());
    // RC4 XORs its key stream onto the input, so zeros yield the stream itself. The stream cannot
    // be entered midway: for offset 1536 all 1552 bytes are produced and the last 16 compared.
    bytes zeros(c.offset + 16, 0), out(c.offset + 16);
    // Two calls: the state carries over between them.
    sx::rc4_crypt(st, zeros.data(), out.data(), 7);
    // Resumes at byte 7. For the rows with offset 0 the seam lies inside the 16 bytes compared, so
    // a state that restarted or skipped a step would show.
    sx::rc4_crypt(st, zeros.data() + 7, out.data() + 7, out.size() - 7);
    EXPECT_EQ(hex(out.data() + c.offset, 16), c.stream);
  }
}

}  // namespace
