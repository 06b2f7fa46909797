// Limits, table geometry and the constant tables of RFC 1951 used by the
// DEFLATE decoder.
#pragma once

#include <cstdint>

namespace sx::inflate_detail {

// The whole output lives in one caller buffer (back references copy from
// it); a gibibyte bounds what one stream may claim.
inline constexpr std::uint64_t kMaxOutput = 1073741824;

// RFC 1951 limits.
inline constexpr int kMaxCodeLen = 15;
inline constexpr int kNumLitlenSyms = 288;  // 286 and 287 exist only in the fixed code
inline constexpr int kMaxLitlenSyms = 286;  // most a dynamic block may declare
inline constexpr int kNumDistSyms = 30;
inline constexpr int kNumPrecodeSyms = 19;
inline constexpr int kMaxLen = 258;

// Lookup widths: an 11-bit literal/length root covers nearly every code a
// real encoder emits in one probe; distances and code-length codes are
// short.
inline constexpr int kLitlenBits = 11;
inline constexpr int kDistBits = 8;
inline constexpr int kPrecodeBits = 7;  // code-length codes never exceed 7 bits

// Table sizes: root plus room for subtables. A subtable of 2^b entries
// holds the codes below one root entry; for a complete code it is a
// complete subtree holding a code of length root + b, hence at least b + 1
// symbols. With b at most 15 - root, the entries per symbol are at most
// 2^b / (b + 1): 16/5 for literals/lengths (b <= 4) and 16 for distances
// (b <= 7). The only incomplete codes ever built have no subtables.
inline constexpr int kLitlenTableSize = (1 << kLitlenBits) + (kNumLitlenSyms * 16 + 4) / 5;
inline constexpr int kDistTableSize = (1 << kDistBits) + kNumDistSyms * 16;
inline constexpr int kPrecodeTableSize = 1 << kPrecodeBits;

// Order in which the code-length code's lengths are sent.
inline constexpr std::uint8_t kPrecodeOrder[kNumPrecodeSyms] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length symbols 257 to 285: base length and extra bits.
inline constexpr std::uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0 to 29: base distance and extra bits.
inline constexpr std::uint16_t kDistBase[kNumDistSyms] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                          33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                          1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                                          24577};
inline constexpr std::uint8_t kDistExtra[kNumDistSyms] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace sx::inflate_detail
