// zlib (RFC 1950) and DEFLATE (RFC 1951) decoding into one caller buffer.
//
// The decoder is table driven: a 64-bit bit buffer refilled a word at a
// time, a root lookup table per Huffman code with subtables for the rare
// long codes, and match copies done eight bytes at a time. Its results are
// those of the plain bit-at-a-time canonical decoder, including the corner
// cases of damaged input:
//   - running out of input anywhere fails the whole call;
//   - a code that matches nothing has been read for all of its 15 bits
//     first, so it fails the call when fewer than 15 bits are left and is a
//     format error otherwise;
//   - a format error ends decoding early, yet the call succeeds with the
//     bytes written so far;
//   - the Adler-32 trailer is never read and the header check bits are not
//     examined.
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "filters/inflate.h"
#include "filters/inflate_constants.h"

namespace sx {
namespace {

using namespace inflate_detail;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Decode table entry, 32 bits:
//   bits  0-7   bits the entry consumes. Root entries: the codeword, plus
//               for a length or a distance its extra bits (they follow the
//               codeword and go in the same shift). Subtable entries: the
//               same, less the root bits, which the pointer consumed. A
//               subtable pointer: the root width. An invalid entry: the
//               bits a bit-serial decoder examines before it gives up, 15
//               in all for bit patterns no codeword matches, the codeword
//               for the fixed code's unusable symbols 286 and 287.
//   bits  8-11  codeword bits of the entry alone (where the extra bits
//               start); for a subtable pointer, the subtable's index width.
//   bit  12     end of block.
//   bit  13     subtable pointer.
//   bit  14     exceptional: end of block, subtable pointer or invalid.
//   bit  15     literal.
//   bits 16-31  literal byte, base length, base distance, code-length
//               symbol, or the subtable's offset in the same array.
constexpr u32 kEntEob = 0x1000;
constexpr u32 kEntSubtable = 0x2000;
constexpr u32 kEntExceptional = 0x4000;
constexpr u32 kEntLiteral = 0x8000;

constexpr u32 invalid_entry(int bits) { return kEntExceptional | static_cast<u32>(bits); }

enum class table_kind { litlen, dist, precode };

// The entry of one symbol whose codeword has `len` bits in this entry.
// Symbols 286 and 287 (fixed code only) read like any codeword and then
// stop the decoding as a format error.
constexpr u32 sym_entry(table_kind kind, unsigned sym, unsigned len) {
  u32 e = 0;
  unsigned extra = 0;
  switch (kind) {
    case table_kind::precode:
      e = sym << 16;
      break;
    case table_kind::litlen:
      if (sym < 256) {
        e = kEntLiteral | sym << 16;
      } else if (sym == 256) {
        e = kEntExceptional | kEntEob;
      } else if (sym < 286) {
        e = u32{kLenBase[sym - 257]} << 16;
        extra = kLenExtra[sym - 257];
      } else {
        e = kEntExceptional;
      }
      break;
    case table_kind::dist:
      e = u32{kDistBase[sym]} << 16;
      extra = kDistExtra[sym];
      break;
  }
  return e | (len + extra) | len << 8;
}

struct byte_reversal {
  u8 r[256];
};

constexpr byte_reversal make_byte_reversal() {
  byte_reversal t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t.r[i] = static_cast<u8>(r);
  }
  return t;
}

constexpr byte_reversal kByteReversal = make_byte_reversal();

// The len-bit codeword in stream order (RFC 1951 sends codewords from the
// most significant bit; the bit buffer delivers the first bit lowest).
constexpr u32 reverse_bits(u32 code, int len) {
  const u32 r16 = u32{kByteReversal.r[code & 0xff]} << 8 | kByteReversal.r[(code >> 8) & 0xff];
  return r16 >> (16 - len);
}

// Tallies of code lengths 0 to 15. Four interleaved tallies, because runs
// of one length would otherwise make every increment wait for the last.
constexpr void count_lengths(const u8 *lens, int n, u16 *count) {
  u16 c[4][kMaxCodeLen + 1] = {};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    ++c[0][lens[i]];
    ++c[1][lens[i + 1]];
    ++c[2][lens[i + 2]];
    ++c[3][lens[i + 3]];
  }
  for (; i < n; ++i) ++c[0][lens[i]];
  for (int l = 0; l <= kMaxCodeLen; ++l) count[l] = static_cast<u16>(c[0][l] + c[1][l] + c[2][l] + c[3][l]);
}

// Code space of a set of code lengths, as a bit-serial decoder's table
// construction judges it: 0 complete (or no codes at all), positive
// incomplete, negative over-subscribed.
constexpr int code_space_left(const u16 *count) {
  int left = 1;
  for (int len = 1; len <= kMaxCodeLen; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return left;
  }
  return left;
}

// Fills a decode table for the canonical code given by n code lengths and
// their tallies (none over-subscribed). Incomplete codes get invalid
// entries for the bit patterns no codeword covers. Canonical codes are
// assigned in order of length and, within a length, symbol value; the
// table is indexed by the bits in stream order, i.e. the codeword reversed.
constexpr bool build_table(u32 *table, int table_size, int root_bits, const u8 *lens, int n, const u16 *count,
                           table_kind kind) {
  u16 offs[kMaxCodeLen + 1] = {};
  for (int len = 1; len < kMaxCodeLen; ++len) offs[len + 1] = static_cast<u16>(offs[len] + count[len]);
  u16 sorted[kNumLitlenSyms] = {};
  for (int i = 0; i < n; ++i)
    if (lens[i]) sorted[offs[lens[i]]++] = static_cast<u16>(i);

  const bool complete = count[0] != n && code_space_left(count) == 0;
  const u32 root_size = 1u << root_bits;
  u32 code = 0;
  int idx = 0;

  // Root entries, one length at a time. While the codewords of length len
  // go in, the table is 2^len entries long, and each codeword has exactly
  // one entry; doubling the table then repeats every entry for the bit
  // that follows. Entries not yet written belong to longer codewords,
  // which overwrite them later; an incomplete code starts from invalid
  // entries, so what no codeword covers stays invalid.
  u32 cur = 2;
  if (!complete) table[0] = table[1] = invalid_entry(kMaxCodeLen);
  for (int len = 1; len <= root_bits; ++len, code <<= 1) {
    for (int k = 0; k < count[len]; ++k, ++code)
      table[reverse_bits(code, len)] = sym_entry(kind, sorted[idx++], static_cast<unsigned>(len));
    if (len == root_bits) break;
    if (std::is_constant_evaluated()) {
      for (u32 i = 0; i < cur; ++i) table[cur + i] = table[i];
    } else {
      std::memcpy(table + cur, table, cur * sizeof *table);
    }
    cur <<= 1;
  }
  code <<= 1;

  // Longer codewords: subtables below the root entries of their first
  // root_bits bits.
  u32 next_sub = root_size;
  u32 cur_prefix = root_size;  // none yet
  u32 sub_base = 0;
  int sub_bits = 0;
  for (int len = root_bits + 1; len <= kMaxCodeLen; ++len, code <<= 1) {
    for (int k = 0; k < count[len]; ++k, ++code) {
      const unsigned sym = sorted[idx++];
      const u32 rev = reverse_bits(code, len);
      const u32 prefix = rev & (root_size - 1);
      if (prefix != cur_prefix) {
        // The codes sharing this root entry follow each other in canonical
        // order: take them until they fill the subtable's code space.
        int b = len - root_bits;
        int space = 1 << b;
        for (int l = len; l < kMaxCodeLen; ++l, ++b) {
          space -= l == len ? count[len] - k : count[l];
          if (space <= 0) break;
          space <<= 1;
        }
        if (next_sub + (1u << b) > static_cast<u32>(table_size)) return false;
        cur_prefix = prefix;
        sub_base = next_sub;
        sub_bits = b;
        next_sub += 1u << b;
        table[prefix] = kEntExceptional | kEntSubtable | static_cast<u32>(root_bits) |
                        static_cast<u32>(b) << 8 | sub_base << 16;
        if (!complete)
          for (u32 i = 0; i < (1u << b); ++i) table[sub_base + i] = invalid_entry(kMaxCodeLen - root_bits);
      }
      const u32 e = sym_entry(kind, sym, static_cast<unsigned>(len - root_bits));
      for (u32 i = rev >> root_bits; i < (1u << sub_bits); i += 1u << (len - root_bits))
        table[sub_base + i] = e;
    }
  }
  return true;
}

// The fixed code of RFC 1951, 3.2.6. It never changes, so it is built at
// compile time: there is nothing to initialise, hence nothing to race on.
struct fixed_tables {
  u32 litlen[1 << kLitlenBits];
  u32 dist[1 << kDistBits];
};

constexpr fixed_tables make_fixed_tables() {
  fixed_tables t{};
  u8 lens[kNumLitlenSyms] = {};
  for (int i = 0; i < kNumLitlenSyms; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  u16 count[kMaxCodeLen + 1] = {};
  count_lengths(lens, kNumLitlenSyms, count);
  build_table(t.litlen, 1 << kLitlenBits, kLitlenBits, lens, kNumLitlenSyms, count, table_kind::litlen);
  // 30 five-bit codes out of 32: codes 30 and 31 match nothing.
  u8 dlens[kNumDistSyms] = {};
  for (u8 &l : dlens) l = 5;
  count_lengths(dlens, kNumDistSyms, count);
  build_table(t.dist, 1 << kDistBits, kDistBits, dlens, kNumDistSyms, count, table_kind::dist);
  return t;
}

constexpr fixed_tables kFixed = make_fixed_tables();

struct dynamic_tables {
  u32 litlen[kLitlenTableSize];
  u32 dist[kDistTableSize];
  u32 precode[kPrecodeTableSize];
  u8 lens[kMaxLitlenSyms + kNumDistSyms];
};

inline u64 load_le64(const u8 *p) {
  u64 v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  }
  return v;
}

inline void store_u64(u8 *p, u64 v) { std::memcpy(p, &v, 8); }
inline void copy8(u8 *dst, const u8 *src) { std::memcpy(dst, src, 8); }

inline u64 low_bits(u64 v, unsigned n) { return v & ((u64{1} << n) - 1); }

// Extra bits of a length or distance entry: the bits between the codeword
// and the end of the entry's consumption.
inline u32 entry_extra(u64 buf, u32 e) {
  return static_cast<u32>(low_bits(buf, e & 0xff) >> ((e >> 8) & 0xf));
}

enum class step { block_done, format_error, bad_input, output_full };

// Input and output of one call, and the bit buffer between them.
//
// `buf` holds `left` unconsumed bits, the next one lowest. The word refill
// leaves bits of the following byte above them; the next refill ORs the
// same bits in again, so they do no harm. Near the end of the input the
// refill goes byte by byte, and once the input is used up it appends zero
// bytes, counted in `over`, so that table lookups can always peek far
// enough. Those zeros are not input: a step that would consume any of them
// means the input ran out.
struct state {
  const u8 *ip;
  const u8 *iend;
  u64 buf = 0;
  unsigned left = 0;
  unsigned over = 0;
  u8 *out;
  u8 *op;
  u8 *oend;
};

// Ensures at least 56 bits are held (zeros past the end of the input).
inline void refill(state &s) {
  if (s.iend - s.ip >= 8) {
    s.buf |= load_le64(s.ip) << s.left;
    s.ip += (63 - s.left) >> 3;
    s.left |= 56;
    return;
  }
  while (s.left < 56) {
    if (s.ip != s.iend)
      s.buf |= u64{*s.ip++} << s.left;
    else
      ++s.over;
    s.left += 8;
  }
}

// Whether the next n bits are real input. Only valid right after refill(),
// which holds every bit a single step needs.
inline bool have_bits(const state &s, unsigned n) { return n + 8 * s.over <= s.left; }

inline void consume(state &s, unsigned n) {
  s.buf >>= n;
  s.left -= n;
}

// An entry for the bits at the bottom of `buf`, and the root bits that
// precede its own when it sits in a subtable.
struct found {
  u32 e;
  unsigned pre;
};

inline found lookup(const u32 *t, int root_bits, u64 buf) {
  const u32 e = t[buf & ((u64{1} << root_bits) - 1)];
  if (!(e & kEntSubtable)) return {e, 0};
  return {t[(e >> 16) + low_bits(buf >> root_bits, (e >> 8) & 0xf)], static_cast<unsigned>(root_bits)};
}

// The input margin lets every refill of the fast loop (two at most per
// round) load a whole word. The output margin holds two literals and the
// longest match with the overrun of the eight-byte copy loop.
constexpr std::ptrdiff_t kFastInMargin = 16;
constexpr std::ptrdiff_t kFastOutMargin = 2 + kMaxLen + 16;

// Copies a match in the fast loop, where the output has room for the
// overrun: the copy may write up to 15 bytes past the match's end, which
// later output overwrites.
inline void fast_copy(u8 *dst, u32 dist, u32 len) {
  const u8 *src = dst - dist;
  u8 *const end = dst + len;
  if (dist >= 8) {
    copy8(dst, src);
    copy8(dst + 8, src + 8);
    if (len > 16) {
      dst += 16;
      src += 16;
      do {
        copy8(dst, src);
        dst += 8;
        src += 8;
      } while (dst < end);
    }
  } else if (dist == 1) {
    const u64 v = u64{*src} * 0x0101010101010101ull;
    store_u64(dst, v);
    store_u64(dst + 8, v);
    if (len > 16) {
      dst += 16;
      do {
        store_u64(dst, v);
        dst += 8;
      } while (dst < end);
    }
  } else {
    // Short period: each byte may depend on one written just before it.
    do {
      *dst++ = *src++;
    } while (dst < end);
  }
}

// Decodes one Huffman-coded block up to its end-of-block code.
step decode_block(state &st, const u32 *lt, const u32 *dt) {
  u8 *const out = st.out;
  constexpr u32 kLitMask = (1u << kLitlenBits) - 1;
  constexpr u32 kDistMask = (1u << kDistBits) - 1;

  // Fast loop, while the margins hold: every refill loads a word of real
  // input and every match fits with its copy's overrun, so nothing is
  // checked but the data itself. It is never entered once padding zeros
  // are in the bit buffer (no input is left then), and a code that matches
  // nothing is a plain format error here, since far more than its 15 bits
  // are left.
  //
  // Each round starts with at least 56 bits held and the round's first
  // entry already looked up. The next round's entry is looked up from the
  // bits still held before the refill and the match copy, so that neither
  // waits for the other. `left` is decremented by whole entries: only its
  // low byte counts.
  if (st.iend - st.ip >= kFastInMargin && st.oend - st.op >= kFastOutMargin) {
    const u8 *ip = st.ip;
    const u8 *const iend = st.iend;
    u64 buf = st.buf;
    u32 left = st.left;
    u8 *op = st.op;
    u8 *const oend = st.oend;
    auto refill_word = [&]() {
      buf |= load_le64(ip) << (left & 63);
      ip += (63 - (left & 63)) >> 3;
      left |= 56;
    };
    auto take = [&](u32 e) {
      buf >>= e & 63;
      left -= e;
    };
    auto finish = [&](step r) {
      st.ip = ip;
      st.buf = buf;
      st.left = left & 0xff;
      st.op = op;
      return r;
    };
    refill_word();
    u32 e = lt[buf & kLitMask];
    do {
      u64 saved = buf;
      take(e);
      if (e & kEntLiteral) {
        // Root literals take at most 11 bits and anything else in the
        // root at most 16: two more entries fit behind a literal.
        u32 lit = e >> 16;
        e = lt[buf & kLitMask];
        saved = buf;
        take(e);
        *op++ = static_cast<u8>(lit);
        if (e & kEntLiteral) {
          lit = e >> 16;
          e = lt[buf & kLitMask];
          saved = buf;
          take(e);
          *op++ = static_cast<u8>(lit);
          if (e & kEntLiteral) {
            lit = e >> 16;
            e = lt[buf & kLitMask];
            refill_word();
            *op++ = static_cast<u8>(lit);
            continue;
          }
        }
      }
      if (e & kEntExceptional) {
        if (e & kEntSubtable) {
          e = lt[(e >> 16) + low_bits(buf, (e >> 8) & 0xf)];
          saved = buf;
          take(e);
          if (e & kEntLiteral) {
            const u32 lit = e >> 16;
            e = lt[buf & kLitMask];
            refill_word();
            *op++ = static_cast<u8>(lit);
            continue;
          }
        }
        if (e & kEntExceptional) return finish(e & kEntEob ? step::block_done : step::format_error);
      }
      const u32 len = (e >> 16) + entry_extra(saved, e);
      // The distance takes up to 28 bits, and the next lookup 11.
      if ((left & 0xff) < 28 + kLitlenBits) refill_word();
      u32 d = dt[buf & kDistMask];
      if (d & kEntSubtable) {
        take(kDistBits);
        d = dt[(d >> 16) + low_bits(buf, (d >> 8) & 0xf)];
      }
      if (d & kEntExceptional) return finish(step::format_error);
      saved = buf;
      take(d);
      const u32 dist = (d >> 16) + entry_extra(saved, d);
      if (dist > static_cast<u64>(op - out)) return finish(step::format_error);
      e = lt[buf & kLitMask];
      refill_word();
      fast_copy(op, dist, len);
      op += len;
    } while (iend - ip >= kFastInMargin && oend - op >= kFastOutMargin);
    finish(step::block_done);
  }

  // Careful loop near the end of the input or the output: every step
  // checks that its bits are real input and that its bytes fit.
  state &s = st;
  for (;;) {
    refill(s);
    const found f = lookup(lt, kLitlenBits, s.buf);
    const u32 e = f.e;
    const unsigned n = f.pre + (e & 0xff);
    if (!have_bits(s, n)) return step::bad_input;
    if (e & kEntLiteral) {
      if (s.op == s.oend) return step::output_full;
      *s.op++ = static_cast<u8>(e >> 16);
      consume(s, n);
      continue;
    }
    if (e & kEntExceptional) {
      if (!(e & kEntEob)) return step::format_error;
      consume(s, n);
      return step::block_done;
    }
    const u32 len = (e >> 16) + entry_extra(s.buf >> f.pre, e);
    consume(s, n);
    // At most 20 bits went to the length: the distance's 28 are still held.
    const found g = lookup(dt, kDistBits, s.buf);
    const u32 d = g.e;
    const unsigned m = g.pre + (d & 0xff);
    if (!have_bits(s, m)) return step::bad_input;
    if (d & kEntExceptional) return step::format_error;
    const u32 dist = (d >> 16) + entry_extra(s.buf >> g.pre, d);
    consume(s, m);
    if (dist > static_cast<u64>(s.op - out)) return step::format_error;
    if (len > static_cast<u64>(s.oend - s.op)) return step::output_full;
    u8 *dst = s.op;
    const u8 *src = dst - dist;
    if (dist >= len) {
      std::memcpy(dst, src, len);
    } else {
      for (u32 i = 0; i < len; ++i) dst[i] = src[i];
    }
    s.op += len;
  }
}

// Reads the code lengths of a dynamic block and builds its tables.
step read_dynamic_header(state &s, dynamic_tables &t) {
  refill(s);
  if (!have_bits(s, 14)) return step::bad_input;
  const unsigned nlen = 257 + static_cast<unsigned>(s.buf & 31);
  const unsigned ndist = 1 + static_cast<unsigned>((s.buf >> 5) & 31);
  const unsigned ncode = 4 + static_cast<unsigned>((s.buf >> 10) & 15);
  consume(s, 14);
  // Judged only once all three counts are in.
  if (nlen > kMaxLitlenSyms || ndist > kNumDistSyms) return step::format_error;

  u8 clens[kNumPrecodeSyms] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    refill(s);
    if (!have_bits(s, 3)) return step::bad_input;
    clens[kPrecodeOrder[i]] = static_cast<u8>(s.buf & 7);
    consume(s, 3);
  }
  u16 count[kMaxCodeLen + 1] = {};
  count_lengths(clens, kNumPrecodeSyms, count);
  // The code-length code must be complete; one with no codes at all is let
  // through, and then its first decode fails.
  if (count[0] != kNumPrecodeSyms && code_space_left(count) != 0) return step::format_error;
  build_table(t.precode, kPrecodeTableSize, kPrecodeBits, clens, kNumPrecodeSyms, count, table_kind::precode);

  const unsigned total = nlen + ndist;
  unsigned idx = 0;
  while (idx < total) {
    refill(s);
    const u32 e = t.precode[s.buf & (kPrecodeTableSize - 1)];
    if (!have_bits(s, e & 0xff)) return step::bad_input;
    if (e & kEntExceptional) return step::format_error;
    consume(s, e & 0xff);
    const unsigned sym = e >> 16;
    if (sym < 16) {
      t.lens[idx++] = static_cast<u8>(sym);
      continue;
    }
    u8 rep = 0;
    unsigned n = 0;
    if (sym == 16) {
      if (idx == 0) return step::format_error;
      rep = t.lens[idx - 1];
      if (!have_bits(s, 2)) return step::bad_input;
      n = 3 + static_cast<unsigned>(s.buf & 3);
      consume(s, 2);
    } else if (sym == 17) {
      if (!have_bits(s, 3)) return step::bad_input;
      n = 3 + static_cast<unsigned>(s.buf & 7);
      consume(s, 3);
    } else {
      if (!have_bits(s, 7)) return step::bad_input;
      n = 11 + static_cast<unsigned>(s.buf & 127);
      consume(s, 7);
    }
    if (n > total - idx) return step::format_error;
    std::memset(t.lens + idx, rep, n);
    idx += n;
  }
  if (t.lens[256] == 0) return step::format_error;

  // Over-subscribed codes are errors; an incomplete one is accepted only as
  // a single code of length 1 (or, for distances, no code at all).
  u16 lit_count[kMaxCodeLen + 1];
  u16 dist_count[kMaxCodeLen + 1];
  count_lengths(t.lens, static_cast<int>(nlen), lit_count);
  count_lengths(t.lens + nlen, static_cast<int>(ndist), dist_count);
  for (int which = 0; which < 2; ++which) {
    const u16 *c = which == 0 ? lit_count : dist_count;
    const unsigned n = which == 0 ? nlen : ndist;
    const int left = c[0] == n ? 0 : code_space_left(c);
    if (left < 0 || (left > 0 && c[0] + c[1] != n)) return step::format_error;
  }
  // Neither can fail: the sizes bound every code that passed the checks.
  build_table(t.litlen, kLitlenTableSize, kLitlenBits, t.lens, static_cast<int>(nlen), lit_count,
              table_kind::litlen);
  build_table(t.dist, kDistTableSize, kDistBits, t.lens + nlen, static_cast<int>(ndist), dist_count,
              table_kind::dist);
  return step::block_done;
}

// A stored block: the bits left in the current byte are dropped, then
// LEN, NLEN and LEN bytes follow.
step copy_stored(state &s) {
  // Whole bytes in the bit buffer that are real input go back to the input.
  const u8 *p = s.ip - ((s.left >> 3) - s.over);
  s.buf = 0;
  s.left = 0;
  s.over = 0;
  if (s.iend - p < 4) return step::bad_input;
  const unsigned len = p[0] | unsigned{p[1]} << 8;
  const unsigned nlen = p[2] | unsigned{p[3]} << 8;
  p += 4;
  s.ip = p;
  if ((len ^ 0xffff) != nlen) return step::format_error;
  if (static_cast<u64>(s.iend - p) < len) return step::bad_input;
  if (static_cast<u64>(s.oend - s.op) < len) return step::output_full;
  if (len) std::memcpy(s.op, p, len);
  s.op += len;
  s.ip = p + len;
  return step::block_done;
}

}  // namespace

inflate_result inflate_decompress_ex(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out,
                                     std::uint64_t out_cap, std::uint64_t *out_len) noexcept {
  *out_len = 0;
  if (in_len < 2 || out_cap > kMaxOutput) return inflate_result::bad_input;
  // Method 8 (DEFLATE) and no preset dictionary; the window size and the
  // check bits are not looked at.
  if ((in[0] & 0x0f) != 8 || (in[1] & 0x20) != 0) return inflate_result::bad_input;

  state s{};
  s.ip = in + 2;
  s.iend = in + in_len;
  s.out = out;
  s.op = out;
  s.oend = out + out_cap;
  dynamic_tables dyn;  // left uninitialised: every entry used is written first

  for (;;) {
    refill(s);
    if (!have_bits(s, 3)) return inflate_result::bad_input;
    const bool last = s.buf & 1;
    const unsigned type = static_cast<unsigned>(s.buf >> 1) & 3;
    consume(s, 3);
    step r = step::format_error;
    if (type == 0) {
      r = copy_stored(s);
    } else if (type == 1) {
      r = decode_block(s, kFixed.litlen, kFixed.dist);
    } else if (type == 2) {
      r = read_dynamic_header(s, dyn);
      if (r == step::block_done) r = decode_block(s, dyn.litlen, dyn.dist);
    }
    if (r == step::bad_input) return inflate_result::bad_input;
    if (r == step::output_full) return inflate_result::output_full;
    if (r == step::format_error || last) break;
  }
  *out_len = static_cast<std::uint64_t>(s.op - out);
  return inflate_result::ok;
}

int inflate_decompress(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out, std::uint64_t out_cap,
                       std::uint64_t *out_len) noexcept {
  return inflate_decompress_ex(in, in_len, out, out_cap, out_len) == inflate_result::ok ? 0 : -1;
}

}  // namespace sx
