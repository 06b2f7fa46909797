// zlib (RFC 1950) and DEFLATE (RFC 1951) encoding.
//
// LZ77 matching on a 4-byte hash with chains over the last 32 KiB, greedy
// at the low levels and one byte lazy from level 4 on; the symbols of up to
// kBlockItems matches and literals form a block, which goes out as the
// smallest of its three forms (dynamic Huffman, fixed Huffman, stored),
// costed exactly in bits. Huffman code lengths come from the in-place
// minimum-redundancy algorithm of Moffat and Katajainen, limited to the
// format's 15 (7 for the code-length code) by moving codes down the tree
// until the Kraft sum is exact again: every code written is complete, which
// strict decoders (zlib among them) demand.
#include "filters/deflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/alloc.h"
#include "filters/inflate_constants.h"

namespace sx {

namespace {

using namespace inflate_detail;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Hash table: up to 2^15 heads; a short input takes fewer, so that it
// touches (and clears) only as much table as it can fill.
constexpr int kHashBits = 15;
constexpr int kMinHashBits = 10;
constexpr u32 kHashSize = 1u << kHashBits;
// Distances stay below the window size: a chain slot then always still
// holds the link written for its own position.
constexpr u32 kWindow = 32768;
constexpr u32 kWindowMask = kWindow - 1;
constexpr u32 kMaxDist = kWindow - 1;
constexpr u32 kHashBytes = 4;  // also the shortest match taken
// Symbols per block: enough to spread a dynamic header over many bytes,
// few enough for the codes to follow changes in the data.
constexpr u32 kBlockItems = 32768;
constexpr int kPrecodeMaxLen = 7;
constexpr u32 kStoredMax = 65535;

struct level_params {
  int chain;  // candidates examined per position
  u32 nice;   // a match this long ends the search
  bool lazy;
};

constexpr level_params kLevels[kDeflateMaxLevel + 1] = {
    {0, 0, false},     {4, 32, false},    {8, 64, false},    {16, 128, false}, {16, 64, true},
    {32, 128, true},   {64, 258, true},   {128, 258, true},  {512, 258, true}, {4096, 258, true},
};

// Length 3 to 258 (index length - 3) to its symbol less 257.
struct len_table {
  u8 sym[256];
};
constexpr len_table make_len_table() {
  len_table t{};
  int s = 0;
  for (int len = 3; len <= 258; ++len) {
    while (s < 28 && len >= kLenBase[s + 1]) ++s;
    t.sym[len - 3] = static_cast<u8>(s);
  }
  return t;
}
constexpr len_table kLenSym = make_len_table();

// Distance symbol by distance - 1: below 256 directly, above by its bits
// from the 8th up (every symbol from 16 on spans a multiple of 128).
struct dist_table {
  u8 lo[256];
  u8 hi[256];
};
constexpr dist_table make_dist_table() {
  dist_table t{};
  for (int d = 0; d < 256; ++d) {
    int s = 0;
    while (s < 29 && d + 1 >= kDistBase[s + 1]) ++s;
    t.lo[d] = static_cast<u8>(s);
  }
  for (int h = 0; h < 256; ++h) {
    int d = h << 7;
    int s = 0;
    while (s < 29 && d + 1 >= kDistBase[s + 1]) ++s;
    t.hi[h] = static_cast<u8>(s);
  }
  return t;
}
constexpr dist_table kDistSym = make_dist_table();

inline int dist_sym(u32 dist) { return dist <= 256 ? kDistSym.lo[dist - 1] : kDistSym.hi[(dist - 1) >> 7]; }

inline u32 load32(const u8 *p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline u64 load64(const u8 *p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

inline u32 hash4(const u8 *p, int shift) { return (load32(p) * 0x9E3779B1u) >> shift; }

// Bytes in common at a and b, up to max; a lies before b in the input, and
// b + max is within it.
inline u32 match_len(const u8 *a, const u8 *b, u32 max) {
  u32 len = 0;
  while (len + 8 <= max) {
    u64 x = load64(a + len) ^ load64(b + len);
    if (x) {
      // Which byte differs first depends on the machine's byte order.
      if constexpr (std::endian::native == std::endian::little)
        return len + static_cast<u32>(std::countr_zero(x) >> 3);
      else
        return len + static_cast<u32>(std::countl_zero(x) >> 3);
    }
    len += 8;
  }
  while (len < max && a[len] == b[len]) ++len;
  return len;
}

// ---------------------------------------------------------------------------
// Bits out, the first bit lowest (RFC 1951, 3.1.1)

struct bit_out {
  u8 *out = nullptr;
  u64 cap = 0;
  u64 pos = 0;
  u64 bits = 0;
  int count = 0;  // below 32 between calls
  bool over = false;
};

inline void flush32(bit_out &w) {
  if (w.pos + 4 <= w.cap) {
    w.out[w.pos] = static_cast<u8>(w.bits);
    w.out[w.pos + 1] = static_cast<u8>(w.bits >> 8);
    w.out[w.pos + 2] = static_cast<u8>(w.bits >> 16);
    w.out[w.pos + 3] = static_cast<u8>(w.bits >> 24);
    w.pos += 4;
  } else {
    w.over = true;
  }
  w.bits >>= 32;
  w.count -= 32;
}

// n at most 32 bits of v.
inline void put_bits(bit_out &w, u32 v, int n) {
  w.bits |= static_cast<u64>(v) << w.count;
  w.count += n;
  if (w.count >= 32) flush32(w);
}

// Pads the last byte with zero bits and writes out every whole byte.
void align_byte(bit_out &w) {
  while (w.count > 0) {
    if (w.pos < w.cap)
      w.out[w.pos++] = static_cast<u8>(w.bits);
    else
      w.over = true;
    w.bits >>= 8;
    w.count -= 8;
  }
  w.bits = 0;
  w.count = 0;
}

void put_bytes(bit_out &w, const u8 *p, u64 n) {
  if (w.pos + n > w.cap) {
    w.over = true;
    return;
  }
  if (n) std::memcpy(w.out + w.pos, p, n);
  w.pos += n;
}

// ---------------------------------------------------------------------------
// Huffman codes

}  // namespace

namespace deflate_detail {

void code_lengths(const std::uint32_t *freq, int n, int max_len, std::uint8_t *lens) noexcept {
  u64 keyed[kNumLitlenSyms];
  int m = 0;
  for (int s = 0; s < n; ++s) {
    lens[s] = 0;
    if (freq[s]) keyed[m++] = static_cast<u64>(freq[s]) << 16 | static_cast<u64>(s);
  }
  if (m == 0) return;
  if (m == 1) {
    lens[keyed[0] & 0xffff] = 1;
    return;
  }
  std::sort(keyed, keyed + m);
  // Moffat and Katajainen: in place over the weights in ascending order,
  // first parent links, then internal depths, then leaf depths.
  u64 a[kNumLitlenSyms];
  for (int i = 0; i < m; ++i) a[i] = keyed[i] >> 16;
  int root = 0, leaf = 2;
  a[0] += a[1];
  for (int next = 1; next < m - 1; ++next) {
    if (leaf >= m || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<u64>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= m || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<u64>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[m - 2] = 0;
  for (int next = m - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  {
    int avail = 1, used = 0;
    u64 depth = 0;
    int r = m - 2, next = m - 1;
    while (avail > 0) {
      while (r >= 0 && a[r] == depth) {
        ++used;
        --r;
      }
      while (avail > used) {
        a[next--] = depth;
        --avail;
      }
      avail = 2 * used;
      ++depth;
      used = 0;
    }
  }
  // a[i] is now the length of the i-th least frequent symbol (longest
  // first). Limit: lengths above max_len become max_len, then, while the
  // Kraft sum is too large, one code of the longest length goes and one
  // shorter code splits into two a level down (which keeps the count of
  // codes and lowers the sum by one unit of 2^-max_len).
  u32 count[64] = {};
  for (int i = 0; i < m; ++i) ++count[a[i] > static_cast<u64>(max_len) ? max_len : a[i]];
  u64 kraft = 0;
  for (int l = 1; l <= max_len; ++l) kraft += static_cast<u64>(count[l]) << (max_len - l);
  const u64 full = u64{1} << max_len;
  while (kraft > full && count[max_len] > 0) {
    --count[max_len];
    for (int l = max_len - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The least frequent symbols take the longest codes.
  int i = 0;
  for (int l = max_len; l >= 1; --l)
    for (u32 k = 0; k < count[l]; ++k) lens[keyed[i++] & 0xffff] = static_cast<u8>(l);
}

}  // namespace deflate_detail

namespace {

using deflate_detail::code_lengths;

// Canonical codes (RFC 1951, 3.2.2), bit-reversed for the LSB-first writer.
void build_codes(const u8 *lens, int n, u32 *codes) {
  u32 count[16] = {};
  for (int s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  u32 next[16] = {};
  u32 code = 0;
  for (int l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  for (int s = 0; s < n; ++s) {
    int l = lens[s];
    if (!l) {
      codes[s] = 0;
      continue;
    }
    u32 c = next[l]++;
    u32 r = 0;
    for (int b = 0; b < l; ++b) r |= ((c >> b) & 1) << (l - 1 - b);
    codes[s] = r;
  }
}

// A code with at least two used symbols: a lone symbol gets a partner
// (the lowest unused one), none at all two, of frequency one each.
void pad_freq(u32 *freq, int n) {
  int used = 0;
  for (int s = 0; s < n; ++s) used += freq[s] != 0;
  for (int s = 0; s < n && used < 2; ++s) {
    if (!freq[s]) {
      freq[s] = 1;
      ++used;
    }
  }
}

// One item of the code-length sequence: symbol 0 to 18, extra bits' value.
struct rle_item {
  u8 sym;
  u8 extra;
};

// Run-length codes of n lengths (RFC 1951, 3.2.7), appended at out; runs of
// a nonzero length repeat only what this call wrote, so no run crosses
// from the literal/length code into the distance code.
int rle_lengths(const u8 *lens, int n, rle_item *out) {
  int k = 0;
  int i = 0;
  while (i < n) {
    const u8 l = lens[i];
    int run = 1;
    while (i + run < n && lens[i + run] == l) ++run;
    i += run;
    if (l == 0) {
      while (run >= 11) {
        int r = run < 138 ? run : 138;
        out[k++] = {18, static_cast<u8>(r - 11)};
        run -= r;
      }
      if (run >= 3) {
        out[k++] = {17, static_cast<u8>(run - 3)};
        run = 0;
      }
    } else {
      out[k++] = {l, 0};
      --run;
      while (run >= 3) {
        int r = run < 6 ? run : 6;
        out[k++] = {16, static_cast<u8>(r - 3)};
        run -= r;
      }
    }
    while (run-- > 0) out[k++] = {l, 0};
  }
  return k;
}

constexpr u8 kRleExtraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// Lengths of the fixed code (RFC 1951, 3.2.6).
struct fixed_lengths {
  u8 lit[kNumLitlenSyms];
};
constexpr fixed_lengths make_fixed() {
  fixed_lengths f{};
  for (int s = 0; s < kNumLitlenSyms; ++s) f.lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return f;
}
constexpr fixed_lengths kFixed = make_fixed();

// ---------------------------------------------------------------------------
// The encoder

// An item: a literal byte (below 256), or distance << 8 | (length - 3).
struct encoder {
  const u8 *in = nullptr;
  u32 n = 0;
  level_params p{};
  u32 *head = nullptr;
  u32 *prev = nullptr;
  u32 *items = nullptr;
  int shift = 32 - kHashBits;  // 32 less the hash's bits
  u32 count = 0;      // items of the current block
  u32 block_start = 0;  // input position where the block began
  u32 covered = 0;      // input position up to which items exist
  u32 litfreq[kNumLitlenSyms] = {};
  u32 distfreq[kNumDistSyms] = {};
  bit_out w;
};

void write_stored(bit_out &w, const u8 *p, u64 m, bool final) {
  do {
    u32 len = m > kStoredMax ? kStoredMax : static_cast<u32>(m);
    m -= len;
    put_bits(w, (final && m == 0) ? 1 : 0, 3);
    align_byte(w);
    const u8 hdr[4] = {static_cast<u8>(len), static_cast<u8>(len >> 8), static_cast<u8>(~len),
                       static_cast<u8>(~len >> 8)};
    put_bytes(w, hdr, 4);
    put_bytes(w, p, len);
    p += len;
  } while (m > 0);
}

u64 stored_cost(int count, u64 m) {
  u64 bits = 0;
  int c = count;
  do {
    u64 len = m > kStoredMax ? kStoredMax : m;
    m -= len;
    int after = c + 3;
    bits += 3 + static_cast<u64>((8 - after % 8) % 8) + 32 + 8 * len;
    c = 0;
  } while (m > 0);
  return bits;
}

void write_symbols(encoder &e, const u8 *litlens, const u32 *litcodes, const u8 *distlens,
                   const u32 *distcodes) {
  bit_out &w = e.w;
  for (u32 k = 0; k < e.count; ++k) {
    const u32 it = e.items[k];
    if (it < 256) {
      put_bits(w, litcodes[it], litlens[it]);
      continue;
    }
    const u32 len = (it & 0xff) + 3;
    const u32 dist = it >> 8;
    const int ls = kLenSym.sym[len - 3];
    put_bits(w, litcodes[257 + ls] | (len - kLenBase[ls]) << litlens[257 + ls], litlens[257 + ls] + kLenExtra[ls]);
    const int ds = dist_sym(dist);
    put_bits(w, distcodes[ds] | (dist - kDistBase[ds]) << distlens[ds], distlens[ds] + kDistExtra[ds]);
  }
  put_bits(w, litcodes[256], litlens[256]);
}

void flush_block(encoder &e, bool final) {
  e.litfreq[256] = 1;
  // Bits the data of the block costs under given lengths.
  auto data_cost = [&](const u8 *ll, const u8 *dl) {
    u64 bits = 0;
    for (int s = 0; s < 257; ++s) bits += static_cast<u64>(e.litfreq[s]) * ll[s];
    for (int s = 0; s < 29; ++s) bits += static_cast<u64>(e.litfreq[257 + s]) * (ll[257 + s] + kLenExtra[s]);
    for (int s = 0; s < kNumDistSyms; ++s) bits += static_cast<u64>(e.distfreq[s]) * (dl[s] + kDistExtra[s]);
    return bits;
  };

  u32 lf[kNumLitlenSyms];
  u32 df[kNumDistSyms];
  std::memcpy(lf, e.litfreq, sizeof lf);
  std::memcpy(df, e.distfreq, sizeof df);
  lf[286] = lf[287] = 0;
  pad_freq(lf, kMaxLitlenSyms);
  pad_freq(df, kNumDistSyms);
  u8 ll[kNumLitlenSyms] = {};
  u8 dl[kNumDistSyms] = {};
  code_lengths(lf, kMaxLitlenSyms, kMaxCodeLen, ll);
  code_lengths(df, kNumDistSyms, kMaxCodeLen, dl);
  int hlit = kMaxLitlenSyms;
  while (hlit > 257 && ll[hlit - 1] == 0) --hlit;
  int hdist = kNumDistSyms;
  while (hdist > 1 && dl[hdist - 1] == 0) --hdist;

  rle_item rle[kMaxLitlenSyms + kNumDistSyms];
  int nrle = rle_lengths(ll, hlit, rle);
  nrle += rle_lengths(dl, hdist, rle + nrle);
  u32 pf[kNumPrecodeSyms] = {};
  for (int k = 0; k < nrle; ++k) ++pf[rle[k].sym];
  pad_freq(pf, kNumPrecodeSyms);
  u8 pl[kNumPrecodeSyms];
  code_lengths(pf, kNumPrecodeSyms, kPrecodeMaxLen, pl);
  int hclen = kNumPrecodeSyms;
  while (hclen > 4 && pl[kPrecodeOrder[hclen - 1]] == 0) --hclen;

  u64 dyn = 3 + 5 + 5 + 4 + 3 * static_cast<u64>(hclen) + data_cost(ll, dl);
  for (int k = 0; k < nrle; ++k) dyn += pl[rle[k].sym] + kRleExtraBits[rle[k].sym];
  static constexpr u8 kFixedDist[kNumDistSyms] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                                  5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  const u64 fixed = 3 + data_cost(kFixed.lit, kFixedDist);
  const u64 m = e.covered - e.block_start;
  const u64 stored = stored_cost(e.w.count, m);

  bit_out &w = e.w;
  if (stored < dyn && stored < fixed) {
    write_stored(w, e.in + e.block_start, m, final);
  } else if (fixed <= dyn) {
    u32 lc[kNumLitlenSyms], dc[kNumDistSyms];
    build_codes(kFixed.lit, kNumLitlenSyms, lc);
    build_codes(kFixedDist, kNumDistSyms, dc);
    put_bits(w, (final ? 1u : 0u) | 1u << 1, 3);
    write_symbols(e, kFixed.lit, lc, kFixedDist, dc);
  } else {
    u32 lc[kNumLitlenSyms], dc[kNumDistSyms], pc[kNumPrecodeSyms];
    build_codes(ll, kMaxLitlenSyms, lc);
    build_codes(dl, kNumDistSyms, dc);
    build_codes(pl, kNumPrecodeSyms, pc);
    put_bits(w, (final ? 1u : 0u) | 2u << 1, 3);
    put_bits(w, static_cast<u32>(hlit - 257), 5);
    put_bits(w, static_cast<u32>(hdist - 1), 5);
    put_bits(w, static_cast<u32>(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k) put_bits(w, pl[kPrecodeOrder[k]], 3);
    for (int k = 0; k < nrle; ++k) {
      const rle_item r = rle[k];
      put_bits(w, pc[r.sym] | static_cast<u32>(r.extra) << pl[r.sym], pl[r.sym] + kRleExtraBits[r.sym]);
    }
    write_symbols(e, ll, lc, dl, dc);
  }
  e.count = 0;
  e.block_start = e.covered;
  std::memset(e.litfreq, 0, sizeof e.litfreq);
  std::memset(e.distfreq, 0, sizeof e.distfreq);
}

inline void emit_literal(encoder &e, u32 pos) {
  const u8 b = e.in[pos];
  e.items[e.count++] = b;
  ++e.litfreq[b];
  e.covered = pos + 1;
  if (e.count == kBlockItems) flush_block(e, false);
}

inline void emit_match(encoder &e, u32 pos, u32 len, u32 dist) {
  e.items[e.count++] = dist << 8 | (len - 3);
  ++e.litfreq[257 + kLenSym.sym[len - 3]];
  ++e.distfreq[dist_sym(dist)];
  e.covered = pos + len;
  if (e.count == kBlockItems) flush_block(e, false);
}

inline void insert(encoder &e, u32 pos) {
  if (e.n - pos < kHashBytes) return;
  const u32 h = hash4(e.in + pos, e.shift);
  e.prev[pos & kWindowMask] = e.head[h];
  e.head[h] = pos + 1;
}

// Inserts pos and returns the longest match found there (0 for none), with
// its distance in *dist.
inline u32 insert_and_find(encoder &e, u32 pos, u32 *dist) {
  if (e.n - pos < kHashBytes) return 0;
  const u8 *cur = e.in + pos;
  const u32 h = hash4(cur, e.shift);
  u32 cand = e.head[h];
  e.head[h] = pos + 1;
  e.prev[pos & kWindowMask] = cand;
  const u32 max = e.n - pos < static_cast<u32>(kMaxLen) ? e.n - pos : static_cast<u32>(kMaxLen);
  const u32 first = load32(cur);
  u32 best = 0;
  int chain = e.p.chain;
  while (cand != 0) {
    const u32 c = cand - 1;
    const u32 d = pos - c;
    if (d > kMaxDist) break;
    const u8 *at = e.in + c;
    if (at[best] == cur[best] && load32(at) == first) {
      const u32 len = match_len(at, cur, max);
      if (len > best) {
        best = len;
        *dist = d;
        if (len >= e.p.nice || len == max) break;
      }
    }
    if (--chain == 0) break;
    cand = e.prev[c & kWindowMask];
  }
  return best >= kHashBytes ? best : 0;
}

void compress_greedy(encoder &e) {
  u32 i = 0;
  while (i < e.n) {
    u32 dist = 0;
    const u32 len = insert_and_find(e, i, &dist);
    if (!len) {
      emit_literal(e, i);
      ++i;
      continue;
    }
    emit_match(e, i, len, dist);
    for (u32 k = 1; k < len; ++k) insert(e, i + k);
    i += len;
  }
}

void compress_lazy(encoder &e) {
  u32 i = 0;
  u32 plen = 0, pdist = 0;  // a match found at i - 1, not yet taken
  while (i < e.n) {
    u32 dist = 0;
    const u32 len = insert_and_find(e, i, &dist);
    if (plen) {
      if (len > plen) {
        emit_literal(e, i - 1);
        plen = len;
        pdist = dist;
        ++i;
        continue;
      }
      const u32 at = i - 1;
      emit_match(e, at, plen, pdist);
      for (u32 k = i + 1; k < at + plen; ++k) insert(e, k);
      i = at + plen;
      plen = 0;
      continue;
    }
    if (len >= e.p.nice) {
      emit_match(e, i, len, dist);
      for (u32 k = 1; k < len; ++k) insert(e, i + k);
      i += len;
    } else if (len) {
      plen = len;
      pdist = dist;
      ++i;
    } else {
      emit_literal(e, i);
      ++i;
    }
  }
  if (plen) emit_match(e, i - 1, plen, pdist);
}

}  // namespace

deflate_scratch::~deflate_scratch() {
  mem_free(head);
  mem_free(prev);
  mem_free(items);
}

std::uint64_t deflate_bound(std::uint64_t n) noexcept { return n + (n >> 10) + 64; }

std::uint32_t adler32_update(std::uint32_t a, const std::uint8_t *p, std::uint64_t n) noexcept {
  // 5552 is the most bytes whose sums cannot overflow 32 bits before the
  // reduction (RFC 1950, 8.2).
  constexpr u32 kMod = 65521;
  constexpr u64 kRun = 5552;
  u32 s1 = a & 0xffff, s2 = a >> 16;
  while (n > 0) {
    u64 k = n < kRun ? n : kRun;
    n -= k;
    while (k--) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= kMod;
    s2 %= kMod;
  }
  return s2 << 16 | s1;
}

int deflate_compress(deflate_scratch &s, const std::uint8_t *in, std::uint64_t n, std::uint8_t *out,
                     std::uint64_t cap, int level, std::uint64_t *out_len) noexcept {
  *out_len = 0;
  if (n > kDeflateMaxInput || cap < 6) return -1;
  if (level < 0) level = 0;
  if (level > kDeflateMaxLevel) level = kDeflateMaxLevel;
  bit_out w;
  w.out = out;
  w.cap = cap;
  // CMF: deflate with a 32 KiB window; FLG: the level class, and the check
  // bits that make the pair a multiple of 31.
  const u32 flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  u32 flg = flevel << 6;
  flg += 31 - (0x78 * 256 + flg) % 31;
  out[0] = 0x78;
  out[1] = static_cast<u8>(flg);
  w.pos = 2;

  if (level == 0 || n < kHashBytes) {
    write_stored(w, in, n, true);
  } else {
    if (!s.head) s.head = static_cast<u32 *>(mem_alloc(kHashSize * sizeof(u32)));
    if (!s.prev) s.prev = static_cast<u32 *>(mem_alloc(kWindow * sizeof(u32)));
    if (!s.items) s.items = static_cast<u32 *>(mem_alloc(kBlockItems * sizeof(u32)));
    if (!s.head || !s.prev || !s.items) return -1;
    int bits = kMinHashBits;
    while (bits < kHashBits && (u64{1} << bits) < n) ++bits;
    std::memset(s.head, 0, (std::size_t{1} << bits) * sizeof(u32));
    encoder e;
    e.in = in;
    e.n = static_cast<u32>(n);
    e.p = kLevels[level];
    e.head = s.head;
    e.prev = s.prev;
    e.items = s.items;
    e.shift = 32 - bits;
    e.w = w;
    if (e.p.lazy)
      compress_lazy(e);
    else
      compress_greedy(e);
    flush_block(e, true);
    w = e.w;
  }
  align_byte(w);
  const u32 a = adler32_update(1, in, n);
  const u8 tail[4] = {static_cast<u8>(a >> 24), static_cast<u8>(a >> 16), static_cast<u8>(a >> 8),
                      static_cast<u8>(a)};
  put_bytes(w, tail, 4);
  if (w.over) return -1;
  *out_len = w.pos;
  return 0;
}

}  // namespace sx
