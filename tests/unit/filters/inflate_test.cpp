// The DEFLATE decoder: the format's corner cases as hand-built streams,
// agreement with zlib on valid streams, and agreement with a bit-serial
// reference decoder (canonical decoding from count and symbol arrays, one
// bit at a time) on damaged streams: the same result, the same output
// length and the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filters/inflate.h"

#if SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bytes = std::vector<std::uint8_t>;
using sx::inflate_result;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------
// Bit-serial reference decoder, written from the format's plain algorithm.

struct ref_out_of_input {};

struct ref_huffman {
  short count[16];
  short symbol[288];
};

struct ref_result {
  inflate_result r;
  u64 len;
};

class ref_decoder {
 public:
  ref_decoder(const u8 *in, u64 in_len, u8 *out, u64 cap) : in_(in), in_len_(in_len), out_(out), cap_(cap) {}

  // Stored-block codes: 0 done, 1 output full, 2 input short, negative
  // format error. Running out inside bits() or decode() throws.
  int run() {
    int last = 0;
    do {
      last = bits(1);
      const int type = bits(2);
      const int err = type == 0 ? stored() : type == 1 ? fixed() : type == 2 ? dynamic() : -1;
      if (err != 0) return err;
    } while (!last);
    return 0;
  }

  u64 pos() const { return pos_; }
  int longest_litlen_code = 0;  // of the dynamic blocks seen, to show what a fixture covers
  int longest_dist_code = 0;

 private:
  int bits(int n) {
    long val = bitbuf_;
    while (bitcnt_ < n) {
      if (in_pos_ == in_len_) throw ref_out_of_input{};
      val |= static_cast<long>(in_[in_pos_++]) << bitcnt_;
      bitcnt_ += 8;
    }
    bitbuf_ = val >> n;
    bitcnt_ -= n;
    return static_cast<int>(val & ((1L << n) - 1));
  }

  int decode(const ref_huffman &h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= bits(1);
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -10;
  }

  static int construct(ref_huffman &h, const short *length, int n) {
    for (short &c : h.count) c = 0;
    for (int s = 0; s < n; ++s) h.count[length[s]]++;
    if (h.count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
      left <<= 1;
      left -= h.count[len];
      if (left < 0) return left;
    }
    short offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<short>(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
      if (length[s] != 0) h.symbol[offs[length[s]]++] = static_cast<short>(s);
    return left;
  }

  int stored() {
    bitbuf_ = 0;
    bitcnt_ = 0;
    if (in_pos_ + 4 > in_len_) return 2;
    unsigned len = in_[in_pos_++];
    len |= unsigned{in_[in_pos_++]} << 8;
    if (in_[in_pos_++] != (~len & 0xff) || in_[in_pos_++] != ((~len >> 8) & 0xff)) return -2;
    if (in_pos_ + len > in_len_) return 2;
    if (pos_ + len > cap_) return 1;
    while (len--) out_[pos_++] = in_[in_pos_++];
    return 0;
  }

  int codes(const ref_huffman &lc, const ref_huffman &dc) {
    int symbol = 0;
    do {
      symbol = decode(lc);
      if (symbol < 0) return symbol;
      if (symbol < 256) {
        if (pos_ == cap_) return 1;
        out_[pos_++] = static_cast<u8>(symbol);
      } else if (symbol > 256) {
        symbol -= 257;
        if (symbol >= 29) return -10;
        u64 len = static_cast<u64>(kLenBase[symbol] + bits(kLenExtra[symbol]));
        symbol = decode(dc);
        if (symbol < 0) return symbol;
        const u64 dist = static_cast<u64>(kDistBase[symbol] + bits(kDistExtra[symbol]));
        if (dist > pos_) return -11;
        if (pos_ + len > cap_) return 1;
        while (len--) {
          out_[pos_] = out_[pos_ - dist];
          ++pos_;
        }
      }
    } while (symbol != 256);
    return 0;
  }

  int fixed() {
    ref_huffman lc{}, dc{};
    short lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    construct(lc, lengths, 288);
    for (int s = 0; s < 30; ++s) lengths[s] = 5;
    construct(dc, lengths, 30);
    return codes(lc, dc);
  }

  int dynamic() {
    short lengths[316];
    const int nlen = bits(5) + 257;
    const int ndist = bits(5) + 1;
    const int ncode = bits(4) + 4;
    if (nlen > 286 || ndist > 30) return -3;
    int index = 0;
    for (; index < ncode; ++index) lengths[kOrder[index]] = static_cast<short>(bits(3));
    for (; index < 19; ++index) lengths[kOrder[index]] = 0;
    ref_huffman lc{}, dc{};
    if (construct(lc, lengths, 19) != 0) return -4;
    index = 0;
    while (index < nlen + ndist) {
      int symbol = decode(lc);
      if (symbol < 0) return symbol;
      if (symbol < 16) {
        lengths[index++] = static_cast<short>(symbol);
        continue;
      }
      short len = 0;
      if (symbol == 16) {
        if (index == 0) return -5;
        len = lengths[index - 1];
        symbol = 3 + bits(2);
      } else if (symbol == 17) {
        symbol = 3 + bits(3);
      } else {
        symbol = 11 + bits(7);
      }
      if (index + symbol > nlen + ndist) return -6;
      while (symbol--) lengths[index++] = len;
    }
    if (lengths[256] == 0) return -9;
    int err = construct(lc, lengths, nlen);
    if (err && (err < 0 || nlen != lc.count[0] + lc.count[1])) return -7;
    err = construct(dc, lengths + nlen, ndist);
    if (err && (err < 0 || ndist != dc.count[0] + dc.count[1])) return -8;
    for (int s = 0; s < nlen; ++s) longest_litlen_code = std::max<int>(longest_litlen_code, lengths[s]);
    for (int s = 0; s < ndist; ++s) longest_dist_code = std::max<int>(longest_dist_code, lengths[nlen + s]);
    return codes(lc, dc);
  }

  const u8 *in_;
  u64 in_len_;
  u64 in_pos_ = 0;
  long bitbuf_ = 0;
  int bitcnt_ = 0;
  u8 *out_;
  u64 cap_;
  u64 pos_ = 0;
};

ref_result ref_inflate(const u8 *in, u64 in_len, u8 *out, u64 cap, ref_decoder *keep = nullptr) {
  if (in_len < 2 || cap > (u64{1} << 30) || (in[0] & 0x0f) != 8 || (in[1] & 0x20) != 0)
    return {inflate_result::bad_input, 0};
  ref_decoder d(in + 2, in_len - 2, out, cap);
  int err = 0;
  try {
    err = d.run();
  } catch (ref_out_of_input &) {
    return {inflate_result::bad_input, 0};
  }
  if (keep) *keep = d;
  if (err == 1) return {inflate_result::output_full, 0};
  if (err == 2) return {inflate_result::bad_input, 0};
  return {inflate_result::ok, d.pos()};
}

// ---------------------------------------------------------------------------
// Running both decoders.

struct decoded {
  inflate_result r;
  bytes out;  // the first out_len bytes on success, empty otherwise
};

// The input and the output are exactly as large as claimed, so a read or a
// write past either end shows under the address sanitizer.
decoded run_fast(const bytes &in, u64 cap) {
  std::vector<u8> inbuf(in);
  std::vector<u8> outbuf(static_cast<std::size_t>(cap));
  u64 len = 12345;
  const inflate_result r = sx::inflate_decompress_ex(inbuf.empty() ? nullptr : inbuf.data(), inbuf.size(),
                                                     outbuf.empty() ? nullptr : outbuf.data(), cap, &len);
  decoded d{r, {}};
  if (r != inflate_result::ok) {
    EXPECT_EQ(len, 0u);
    return d;
  }
  EXPECT_LE(len, cap);
  d.out.assign(outbuf.begin(), outbuf.begin() + static_cast<std::ptrdiff_t>(len));
  // The plain interface agrees.
  std::vector<u8> again(static_cast<std::size_t>(cap));
  u64 len2 = 999;
  EXPECT_EQ(sx::inflate_decompress(inbuf.data(), inbuf.size(), again.empty() ? nullptr : again.data(), cap, &len2), 0);
  EXPECT_EQ(len2, len);
  return d;
}

decoded run_ref(const bytes &in, u64 cap, ref_decoder *keep = nullptr) {
  std::vector<u8> outbuf(static_cast<std::size_t>(cap));
  const ref_result r = ref_inflate(in.data(), in.size(), outbuf.data(), cap, keep);
  decoded d{r.r, {}};
  if (r.r == inflate_result::ok) d.out.assign(outbuf.begin(), outbuf.begin() + static_cast<std::ptrdiff_t>(r.len));
  return d;
}

const char *name(inflate_result r) {
  switch (r) {
    case inflate_result::ok:
      return "ok";
    case inflate_result::output_full:
      return "output_full";
    case inflate_result::bad_input:
      return "bad_input";
  }
  return "?";
}

// Fast and reference decoders give the same result, length and bytes.
::testing::AssertionResult same_as_reference(const bytes &in, u64 cap) {
  const decoded f = run_fast(in, cap);
  const decoded r = run_ref(in, cap);
  if (f.r != r.r)
    return ::testing::AssertionFailure() << "result " << name(f.r) << ", reference " << name(r.r);
  if (f.out.size() != r.out.size())
    return ::testing::AssertionFailure() << "length " << f.out.size() << ", reference " << r.out.size();
  if (f.out != r.out) return ::testing::AssertionFailure() << "bytes differ";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Bit writer for hand-built streams.

class bit_writer {
 public:
  // A zlib header: method 8 with a 32 KiB window, check bits valid.
  bit_writer &zlib_header() { return raw({0x78, 0x9c}); }

  bit_writer &raw(std::initializer_list<u8> b) {
    for (u8 x : b) bits(x, 8);
    return *this;
  }
  bit_writer &text(const std::string &s) {
    for (char c : s) bits(static_cast<u8>(c), 8);
    return *this;
  }
  // n bits of v, lowest first (zeros above bit 31): header fields, extra
  // bits and padding.
  bit_writer &bits(u32 v, int n) {
    for (int i = 0; i < n; ++i) put(i < 32 ? (v >> i) & 1 : 0);
    return *this;
  }
  // A Huffman codeword, most significant bit first.
  bit_writer &code(u32 c, int len) {
    for (int i = len - 1; i >= 0; --i) put((c >> i) & 1);
    return *this;
  }
  bit_writer &align() {
    while (nbits_ % 8) put(0);
    return *this;
  }
  std::size_t bit_count() const { return nbits_; }
  // The stream padded with zero bits to a whole byte.
  bytes done() const { return data_; }
  // The stream cut at the byte boundary just before bit position `bit`,
  // dropping that bit and everything after it.
  bytes cut_before(std::size_t bit) const { return bytes(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(bit / 8)); }

 private:
  void put(u32 bit) {
    if (nbits_ % 8 == 0) data_.push_back(0);
    if (bit) data_.back() = static_cast<u8>(data_.back() | 1u << (nbits_ % 8));
    ++nbits_;
  }
  bytes data_;
  std::size_t nbits_ = 0;
};

// Canonical codewords for a list of code lengths (RFC 1951, 3.2.2).
std::vector<u32> canonical_codes(const std::vector<int> &lens) {
  int count[16] = {};
  for (int l : lens) ++count[l];
  count[0] = 0;
  u32 next[16] = {};
  u32 code = 0;
  for (int len = 1; len <= 15; ++len) {
    code = (code + static_cast<u32>(count[len - 1])) << 1;
    next[len] = code;
  }
  std::vector<u32> codes(lens.size());
  for (std::size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = next[lens[s]]++;
  return codes;
}

// The fixed code of RFC 1951, 3.2.6.
void fixed_lit(bit_writer &w, int sym) {
  if (sym < 144)
    w.code(0x30 + static_cast<u32>(sym), 8);
  else if (sym < 256)
    w.code(0x190 + static_cast<u32>(sym - 144), 9);
  else if (sym < 280)
    w.code(static_cast<u32>(sym - 256), 7);
  else
    w.code(0xc0 + static_cast<u32>(sym - 280), 8);
}

void fixed_text(bit_writer &w, const std::string &s) {
  for (char c : s) fixed_lit(w, static_cast<u8>(c));
}

int len_symbol(int len) {
  int i = 28;
  while (kLenBase[i] > len) --i;
  return i;
}

int dist_symbol(int dist) {
  int i = 29;
  while (kDistBase[i] > dist) --i;
  return i;
}

// A length/distance pair in the fixed code.
void fixed_match(bit_writer &w, int len, int dist) {
  const int ls = len_symbol(len);
  fixed_lit(w, 257 + ls);
  w.bits(static_cast<u32>(len - kLenBase[ls]), kLenExtra[ls]);
  const int ds = dist_symbol(dist);
  w.code(static_cast<u32>(ds), 5);
  w.bits(static_cast<u32>(dist - kDistBase[ds]), kDistExtra[ds]);
}

// Header of a dynamic block whose code lengths are sent plainly: the
// code-length code gives each of the lengths 0 to 15 a 4-bit codeword (a
// complete code) and none to the repeat symbols 16 to 18.
void plain_dynamic_header(bit_writer &w, const std::vector<int> &litlen, const std::vector<int> &dist) {
  w.bits(static_cast<u32>(litlen.size() - 257), 5);  // HLIT
  w.bits(static_cast<u32>(dist.size() - 1), 5);      // HDIST
  w.bits(19 - 4, 4);                                 // HCLEN: all 19 code-length lengths follow
  for (int sym : kOrder) w.bits(sym < 16 ? 4 : 0, 3);
  for (int l : litlen) w.code(static_cast<u32>(l), 4);  // symbol l has codeword l
  for (int l : dist) w.code(static_cast<u32>(l), 4);
}

// Code-length code with a 2-bit codeword for 0, 16, 17 and 18 and none for
// the rest (complete), for fixtures that need the repeat symbols.
// Codewords: 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11.
void repeat_precode(bit_writer &w, int hlit, int hdist) {
  w.bits(static_cast<u32>(hlit), 5);   // HLIT
  w.bits(static_cast<u32>(hdist), 5);  // HDIST
  w.bits(4 - 4, 4);                    // HCLEN: lengths for 16, 17, 18, 0
  w.bits(2, 3).bits(2, 3).bits(2, 3).bits(2, 3);
}

// ---------------------------------------------------------------------------
// The format's corner cases.

std::string str(const bytes &b) { return std::string(b.begin(), b.end()); }

// A stream whose input ends exactly `budget` bits after a mark, cut there
// or padded with zero bits.
// `build(w, shift)` writes the stream up to and including the code under
// test and returns the mark; `shift` changes the length of what comes
// before, so that one of the shifts puts the end on a byte boundary.
// Returns the stream and the shift used.
template <class Build>
std::pair<bytes, int> ending_after_mark(std::size_t budget, Build build) {
  for (int shift = 0; shift < 16; ++shift) {
    bit_writer w;
    const std::size_t mark = build(w, shift);
    if ((mark + budget) % 8 != 0) continue;
    if (w.bit_count() > mark + budget) return {w.cut_before(mark + budget), shift};
    w.bits(0, static_cast<int>(mark + budget - w.bit_count()));
    return {w.done(), shift};
  }
  ADD_FAILURE() << "no shift ends the stream on a byte boundary";
  return {};
}

// `shift` literals 0xff: nine bits each in the fixed code.
std::string fixed_shift(bit_writer &w, int shift) {
  for (int i = 0; i < shift; ++i) fixed_lit(w, 0xff);
  return std::string(static_cast<std::size_t>(shift), '\xff');
}

struct edge_case {
  const char *note;
  bytes in;
  u64 cap;
  inflate_result want;
  std::string out;  // on ok
};

std::vector<edge_case> edge_cases() {
  std::vector<edge_case> v;
  const auto ok = inflate_result::ok;
  const auto full = inflate_result::output_full;
  const auto bad = inflate_result::bad_input;

  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(0, 2);  // BTYPE stored
    w.align();
    w.raw({5, 0, 0xfa, 0xff});  // LEN 5, NLEN
    w.text("hello");
    v.push_back({"stored output exactly at the capacity", w.done(), 5, ok, "hello"});
    v.push_back({"stored output one byte over the capacity", w.done(), 4, full, ""});
    v.push_back({"stored, capacity to spare", w.done(), 100, ok, "hello"});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // BTYPE fixed
    fixed_text(w, "abc");
    fixed_match(w, 6, 3);  // "abcabc"
    fixed_lit(w, 256);     // end of block
    v.push_back({"fixed output exactly at the capacity", w.done(), 9, ok, "abcabcabc"});
    v.push_back({"fixed match one byte over the capacity", w.done(), 8, full, ""});
    v.push_back({"fixed literal one byte over the capacity", w.done(), 2, full, ""});
    v.push_back({"no Adler-32 at all", w.done(), 64, ok, "abcabcabc"});
    bytes wrong = w.done();
    wrong.insert(wrong.end(), {0xde, 0xad, 0xbe, 0xef});
    v.push_back({"wrong Adler-32", wrong, 64, ok, "abcabcabc"});
    bytes tail = wrong;
    tail.insert(tail.end(), {0xff, 0xff, 0xff});
    v.push_back({"bytes after the last block are ignored", tail, 64, ok, "abcabcabc"});

    bytes h = w.done();
    h[1] = 0x00;
    v.push_back({"check bits not examined (0x78 0x00)", h, 64, ok, "abcabcabc"});
    h[0] = 0xf8;
    v.push_back({"window size not examined (0xf8)", h, 64, ok, "abcabcabc"});
    h = w.done();
    h[1] = 0x20;
    v.push_back({"preset dictionary (0x78 0x20)", h, 64, bad, ""});
    h = w.done();
    h[0] = 0x79;
    v.push_back({"method 9 (0x79 0x9c)", h, 64, bad, ""});
    v.push_back({"capacity above 2^30", w.done(), (u64{1} << 30) + 1, bad, ""});
    bytes cut = w.done();
    cut.resize(cut.size() - 1);
    v.push_back({"cut off in the middle of a block", cut, 64, bad, ""});
  }
  v.push_back({"no input", {}, 64, bad, ""});
  v.push_back({"one byte", {0x78}, 64, bad, ""});
  v.push_back({"header only", {0x78, 0x9c}, 64, bad, ""});
  {
    bit_writer w;
    w.zlib_header();
    w.bits(0, 1);  // BFINAL clear
    w.bits(1, 2);  // fixed
    fixed_text(w, "ab");
    fixed_lit(w, 256);
    w.align();
    v.push_back({"input ends after a block that is not the last", w.done(), 64, bad, ""});
  }
  {
    // First block fixed "ab", second block a literal then a length whose
    // distance codeword 30 matches nothing.
    bit_writer w;
    w.zlib_header();
    w.bits(0, 1);  // BFINAL clear
    w.bits(1, 2);  // fixed
    fixed_text(w, "ab");
    fixed_lit(w, 256);
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // fixed
    fixed_text(w, "c");
    fixed_lit(w, 257);  // length 3
    const std::size_t mark = w.bit_count();
    w.code(30, 5);  // distance codeword 11110: no such distance
    bit_writer rich = w;
    rich.bits(0, 10);  // 15 bits examined in all
    v.push_back({"invalid distance symbol 30 in the second block", rich.done(), 64, ok, "abc"});
    {
      bit_writer x;
      x.zlib_header();
      x.bits(1, 1);
      x.bits(1, 2);
      fixed_text(x, "q");
      fixed_lit(x, 257);
      x.code(31, 5);  // distance codeword 11111
      x.bits(0, 10);
      v.push_back({"invalid distance symbol 31", x.done(), 64, ok, "q"});
    }
    // Fewer than 15 bits from the start of the bad codeword: the input runs
    // out before the code can be judged.
    const bytes p = w.done();
    EXPECT_LT(p.size() * 8 - mark, 15u);
    v.push_back({"invalid distance code with fewer than 15 bits left", p, 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(0, 1);  // BFINAL clear
    w.bits(0, 2);  // stored
    w.align();
    w.raw({2, 0, 0xfd, 0xff});  // LEN 2, NLEN
    w.text("xy");
    w.bits(1, 1);  // BFINAL
    w.bits(0, 2);  // stored
    w.align();
    w.raw({3, 0, 0xfc, 0xfe});  // LEN 3, NLEN high byte wrong
    v.push_back({"NLEN not the complement of LEN", w.done(), 64, ok, "xy"});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(0, 2);  // stored
    w.align();
    w.raw({3, 0, 0xfc});  // LEN 3, one byte of NLEN only
    v.push_back({"stored block with three header bytes", w.done(), 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(0, 2);  // stored
    w.align();
    w.raw({4, 0, 0xfb, 0xff});  // LEN 4, NLEN
    w.text("abc");              // one byte short
    v.push_back({"stored block with too few data bytes", w.done(), 64, bad, ""});
    v.push_back({"stored block short of input and of room: input first", w.done(), 2, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(0, 2);  // stored
    w.align();
    w.raw({0, 0, 0xff, 0xff});  // LEN 0, NLEN
    v.push_back({"empty stored block", w.done(), 0, ok, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(0, 1);  // BFINAL clear
    w.bits(1, 2);  // fixed
    fixed_text(w, "pre");
    fixed_lit(w, 256);
    w.bits(1, 1);  // BFINAL
    w.bits(3, 2);  // BTYPE 3: reserved
    v.push_back({"block type 3", w.done(), 64, ok, "pre"});
  }
  {
    // Literal/length code: 'a' 1 bit, 256 and 257 2 bits each (complete).
    std::vector<int> lit(257 + 1, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    // Codewords: 'a' -> 0, 256 -> 10, 257 -> 11.
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    plain_dynamic_header(w, lit, {1});  // one distance code of length 1
    w.code(0, 1);                       // 'a'
    w.code(3, 2);                       // 257: length 3
    w.code(0, 1);                       // distance symbol 0: distance 1
    w.code(2, 2);                       // end of block
    v.push_back({"distance code with a single length-1 code", w.done(), 64, ok, "aaaa"});

    bit_writer x;
    x.zlib_header();
    x.bits(0, 1);  // BFINAL clear
    x.bits(0, 2);  // stored
    x.align();
    x.raw({3, 0, 0xfc, 0xff});  // LEN 3, NLEN
    x.text("pre");
    x.bits(1, 1);  // BFINAL
    x.bits(2, 2);  // dynamic
    plain_dynamic_header(x, lit, {2, 2});  // two 2-bit distance codes: incomplete
    x.code(0, 1);
    x.code(2, 2);
    v.push_back({"distance code of two length-2 codes only", x.done(), 64, ok, "pre"});

    bit_writer z;
    z.zlib_header();
    z.bits(1, 1);  // BFINAL
    z.bits(2, 2);  // dynamic
    plain_dynamic_header(z, lit, {0});  // no distance code at all
    z.code(0, 1);                       // 'a'
    z.code(0, 1);                       // 'a'
    z.code(2, 2);                       // end of block
    v.push_back({"empty distance code, literals only", z.done(), 64, ok, "aa"});

    bit_writer y;
    y.zlib_header();
    y.bits(1, 1);  // BFINAL
    y.bits(2, 2);  // dynamic
    plain_dynamic_header(y, lit, {0});  // no distance code at all
    y.code(0, 1);                       // 'a'
    y.code(3, 2);                       // 257: then no distance decodes
    y.bits(0, 15);
    v.push_back({"empty distance code used by a length", y.done(), 64, ok, "a"});

    std::vector<int> lit2 = lit;
    lit2['b'] = 2;  // three 2-bit codes and one 1-bit code: over-subscribed
    bit_writer o;
    o.zlib_header();
    o.bits(1, 1);  // BFINAL
    o.bits(2, 2);  // dynamic
    plain_dynamic_header(o, lit2, {1});
    o.bits(0, 16);
    v.push_back({"over-subscribed literal/length code", o.done(), 64, ok, ""});

    std::vector<int> lit3 = lit;
    lit3[257] = 0;  // 'a' 1 bit, 256 2 bits: incomplete, not a single code
    bit_writer i;
    i.zlib_header();
    i.bits(1, 1);  // BFINAL
    i.bits(2, 2);  // dynamic
    plain_dynamic_header(i, lit3, {1});
    i.bits(0, 16);
    v.push_back({"incomplete literal/length code", i.done(), 64, ok, ""});

    std::vector<int> lit4 = lit;
    lit4[256] = 0;
    lit4[257] = 1;  // complete, but no end-of-block code
    bit_writer e;
    e.zlib_header();
    e.bits(1, 1);  // BFINAL
    e.bits(2, 2);  // dynamic
    plain_dynamic_header(e, lit4, {1});
    e.bits(0, 16);
    v.push_back({"no end-of-block code", e.done(), 64, ok, ""});

    std::vector<int> lone(257, 0);
    lone[256] = 1;  // the end-of-block code alone, codeword 0
    bit_writer s;
    s.zlib_header();
    s.bits(0, 1);  // BFINAL clear
    s.bits(2, 2);  // dynamic
    plain_dynamic_header(s, lone, {1});
    s.code(0, 1);  // end of block
    s.bits(1, 1);  // BFINAL
    s.bits(2, 2);  // dynamic
    plain_dynamic_header(s, lone, {1});
    const std::size_t mark = s.bit_count();
    s.code(1, 1);  // codeword 1 matches nothing
    bit_writer s15 = s;
    s15.bits(0, 14);
    v.push_back({"single-code literal/length code, unmatched bit, 15 bits", s15.done(), 64, ok, ""});
    const bytes few = s.done();
    EXPECT_LT(few.size() * 8 - mark, 15u);
    v.push_back({"single-code literal/length code, unmatched bit, too few bits", few, 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);   // BFINAL
    w.bits(2, 2);   // dynamic
    w.bits(30, 5);  // HLIT: 287 literal/length codes
    w.bits(0, 5);   // HDIST
    w.bits(15, 4);  // HCLEN
    w.bits(0, 16);
    v.push_back({"more than 286 literal/length codes", w.done(), 64, ok, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);   // BFINAL
    w.bits(2, 2);   // dynamic
    w.bits(0, 5);   // HLIT
    w.bits(30, 5);  // HDIST: 31 distance codes
    w.bits(15, 4);  // HCLEN
    w.bits(0, 16);
    v.push_back({"more than 30 distance codes", w.done(), 64, ok, ""});
  }
  {
    // HLIT and HDIST are read whole before they are judged: cut inside HCLEN.
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);   // BFINAL
    w.bits(2, 2);   // dynamic
    w.bits(30, 5);  // HLIT: too many, but not yet judged
    w.bits(0, 5);   // HDIST
    const std::size_t hclen = w.bit_count();
    w.bits(15, 4);  // HCLEN, cut below
    v.push_back({"too many codes, but HCLEN cut off", w.cut_before(hclen + 3), 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    w.bits(0, 5);  // HLIT
    w.bits(0, 5);  // HDIST
    w.bits(0, 4);  // HCLEN: lengths for 16, 17, 18, 0
    w.bits(1, 3).bits(0, 3).bits(0, 3).bits(0, 3);  // one 1-bit code: incomplete
    w.bits(0, 16);
    v.push_back({"incomplete code-length code", w.done(), 64, ok, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    w.bits(0, 5);  // HLIT
    w.bits(0, 5);  // HDIST
    w.bits(0, 4);  // HCLEN: lengths for 16, 17, 18, 0
    w.bits(1, 3).bits(1, 3).bits(1, 3).bits(0, 3);  // three 1-bit codes
    w.bits(0, 16);
    v.push_back({"over-subscribed code-length code", w.done(), 64, ok, ""});
  }
  {
    // A code-length code without any codes passes construction; the first
    // length then fails to decode once 15 bits have been examined.
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    w.bits(0, 5);  // HLIT
    w.bits(0, 5);  // HDIST
    w.bits(0, 4);  // HCLEN
    w.bits(0, 12);  // four lengths 0
    const std::size_t mark = w.bit_count();
    bit_writer rich = w;
    rich.bits(0, 15);
    v.push_back({"empty code-length code, 15 bits follow", rich.done(), 64, ok, ""});
    const bytes p = w.done();
    EXPECT_LT(p.size() * 8 - mark, 15u);
    v.push_back({"empty code-length code, fewer than 15 bits follow", p, 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    repeat_precode(w, 0, 0);
    const std::size_t mark = w.bit_count();
    w.code(1, 2);  // 16 as the very first length, its two extra bits cut off
    // Judged before its extra bits are read: a format error even though
    // the input ends inside them.
    const bytes b = w.done();
    EXPECT_LT(b.size() * 8 - (mark + 2), 2u);
    v.push_back({"repeat 16 as the first length", b, 64, ok, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    repeat_precode(w, 0, 0);  // 257 + 1 lengths
    w.code(3, 2).bits(127, 7);  // 18: 138 zeros
    w.code(3, 2).bits(127, 7);  // 18: 138 zeros, 276 in all: past 258
    w.bits(0, 8);
    v.push_back({"repeat past the last length", w.done(), 64, ok, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    repeat_precode(w, 0, 0);
    w.code(3, 2);  // 18, cut inside its 7 extra bits
    const std::size_t extra = w.bit_count();
    w.bits(127, 7);
    v.push_back({"repeat count cut off", w.cut_before(extra + 6), 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // fixed
    fixed_text(w, "x");
    fixed_lit(w, 286);  // not a length in any code
    w.bits(0, 8);
    v.push_back({"fixed code symbol 286", w.done(), 64, ok, "x"});
    bit_writer y;
    y.zlib_header();
    y.bits(1, 1);  // BFINAL
    y.bits(1, 2);  // fixed
    fixed_text(y, "y");
    fixed_lit(y, 287);
    v.push_back({"fixed code symbol 287", y.done(), 64, ok, "y"});
    bit_writer c;
    c.zlib_header();
    c.bits(1, 1);  // BFINAL
    c.bits(1, 2);  // fixed
    fixed_text(c, "z");
    const std::size_t mark = c.bit_count();
    fixed_lit(c, 286);
    v.push_back({"fixed code symbol 286 cut off", c.cut_before(mark + 7), 64, bad, ""});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // fixed
    fixed_text(w, "a");
    fixed_match(w, 3, 2);  // two back, with one byte written
    fixed_lit(w, 256);
    v.push_back({"distance too far back", w.done(), 64, ok, "a"});
    v.push_back({"distance too far back is judged before the room", w.done(), 2, ok, "a"});
  }
  {
    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // fixed
    fixed_text(w, "z");
    fixed_match(w, 258, 1);
    fixed_lit(w, 256);
    v.push_back({"distance 1, length 258 after one literal", w.done(), 259, ok, std::string(259, 'z')});
    v.push_back({"distance 1, length 258, one byte short", w.done(), 258, full, ""});
  }

  // The input ends a given number of bits into a code: every bit a
  // bit-serial decoder would read must be there.
  {
    auto bad_dist = [](std::string *text) {
      return [text](bit_writer &w, int shift) {
        w.zlib_header();
        w.bits(1, 1);  // BFINAL
        w.bits(1, 2);  // fixed
        *text = fixed_shift(w, shift);
        fixed_lit(w, 257);  // length 3
        const std::size_t mark = w.bit_count();
        w.code(30, 5);  // distance codeword 11110: no such distance
        return mark;
      };
    };
    std::string t;
    auto [rich, shift] = ending_after_mark(15, bad_dist(&t));
    v.push_back({"unmatched distance code, exactly 15 bits left", rich, 64, ok, t});
    v.push_back({"unmatched distance code, 14 bits left", ending_after_mark(14, bad_dist(&t)).first, 64, bad, ""});
  }
  {
    auto empty_precode = [](bit_writer &w, int shift) {
      w.zlib_header();
      w.bits(1, 1);                                // BFINAL
      w.bits(2, 2);                                // dynamic
      w.bits(0, 5);                                // HLIT
      w.bits(0, 5);                                // HDIST
      w.bits(static_cast<u32>(shift), 4);          // HCLEN
      w.bits(0, 3 * (4 + shift));                  // every code-length length 0
      return w.bit_count();
    };
    v.push_back({"empty code-length code, exactly 15 bits left", ending_after_mark(15, empty_precode).first, 64, ok, ""});
    v.push_back({"empty code-length code, 14 bits left", ending_after_mark(14, empty_precode).first, 64, bad, ""});
  }
  {
    auto lone_eob = [](std::string *text) {
      return [text](bit_writer &w, int shift) {
        std::vector<int> lone(257, 0);
        lone[256] = 1;  // the end-of-block code alone, codeword 0
        w.zlib_header();
        w.bits(0, 1);  // BFINAL clear
        w.bits(1, 2);  // fixed
        *text = fixed_shift(w, shift);
        fixed_lit(w, 256);
        w.bits(1, 1);  // BFINAL
        w.bits(2, 2);  // dynamic
        plain_dynamic_header(w, lone, {1});
        const std::size_t mark = w.bit_count();
        w.code(1, 1);  // codeword 1 matches nothing
        return mark;
      };
    };
    std::string t;
    const bytes rich = ending_after_mark(15, lone_eob(&t)).first;
    v.push_back({"unmatched literal/length bit, exactly 15 bits left", rich, 64, ok, t});
    v.push_back({"unmatched literal/length bit, 14 bits left", ending_after_mark(14, lone_eob(&t)).first, 64, bad, ""});
  }
  {
    auto sym286 = [](std::string *text) {
      return [text](bit_writer &w, int shift) {
        w.zlib_header();
        w.bits(1, 1);  // BFINAL
        w.bits(1, 2);  // fixed
        *text = fixed_shift(w, shift);
        const std::size_t mark = w.bit_count();
        fixed_lit(w, 286);  // eight bits
        return mark;
      };
    };
    std::string t;
    const bytes whole = ending_after_mark(8, sym286(&t)).first;
    v.push_back({"symbol 286 read whole", whole, 64, ok, t});
    v.push_back({"symbol 286 one bit short", ending_after_mark(7, sym286(&t)).first, 64, bad, ""});
  }
  {
    // Length 227 (symbol 284, 8-bit codeword, 5 extra bits), distance 1
    // (5 bits), end of block (7 bits).
    std::string t;
    auto with_a = [&](std::size_t budget) {
      return ending_after_mark(budget, [&](bit_writer &w, int shift) {
        w.zlib_header();
        w.bits(1, 1);  // BFINAL
        w.bits(1, 2);  // fixed
        fixed_lit(w, 'a');
        t = "a" + fixed_shift(w, shift);
        const std::size_t mark = w.bit_count();
        fixed_match(w, 227, 1);
        fixed_lit(w, 256);
        return mark;
      });
    };
    const bytes whole = with_a(8 + 5 + 5 + 7).first;
    v.push_back({"length extra bits all there", whole, 512, ok, t + std::string(227, t.back())});
    v.push_back({"length extra bits one short", with_a(8 + 4).first, 512, bad, ""});
    v.push_back({"distance codeword one bit short", with_a(8 + 5 + 4).first, 512, bad, ""});
  }
  {
    // Distance 5 or 6: symbol 4, one extra bit.
    std::string t;
    auto dist_extra = [&](std::size_t budget) {
      return ending_after_mark(budget, [&](bit_writer &w, int shift) {
        w.zlib_header();
        w.bits(1, 1);  // BFINAL
        w.bits(1, 2);  // fixed
        fixed_text(w, "abcdef");
        t = "abcdef" + fixed_shift(w, shift);
        const std::size_t mark = w.bit_count();
        fixed_match(w, 3, 6);  // 7 + 5 + 1 bits
        fixed_lit(w, 256);
        return mark;
      });
    };
    const bytes whole = dist_extra(7 + 5 + 1 + 7).first;
    v.push_back({"distance extra bit there", whole, 64, ok, t + t.substr(t.size() - 6, 3)});
    v.push_back({"distance extra bit missing", dist_extra(7 + 5).first, 64, bad, ""});
  }
  {
    // A literal with no room for it, its codeword cut: the input ran out
    // first.
    auto lit_c = [](bit_writer &w, int shift) {
      w.zlib_header();
      w.bits(1, 1);  // BFINAL
      w.bits(1, 2);  // fixed
      fixed_shift(w, 2 + shift);
      const std::size_t mark = w.bit_count();
      fixed_lit(w, 'c');  // eight bits
      return mark;
    };
    const auto [whole, shift] = ending_after_mark(8, lit_c);
    v.push_back({"literal with no room", whole, static_cast<u64>(2 + shift), full, ""});
    const auto [cut, shift2] = ending_after_mark(7, lit_c);
    v.push_back({"literal with no room, codeword cut", cut, static_cast<u64>(2 + shift2), bad, ""});
  }
  return v;
}

TEST(Inflate, EdgeCases) {
  for (const edge_case &c : edge_cases()) {
    SCOPED_TRACE(c.note);
    const u64 cap = std::min<u64>(c.cap, 4096);  // the above-2^30 case fails before any use
    bytes in = c.in;
    std::vector<u8> out(4096);
    u64 len = 777;
    const inflate_result r = sx::inflate_decompress_ex(in.empty() ? nullptr : in.data(), in.size(), out.data(), c.cap, &len);
    EXPECT_EQ(name(r), std::string(name(c.want)));
    if (c.want == inflate_result::ok) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min<u64>(len, 4096))), c.out);
    } else {
      EXPECT_EQ(len, 0u);
    }
    u64 len2 = 777;
    EXPECT_EQ(sx::inflate_decompress(in.empty() ? nullptr : in.data(), in.size(), out.data(), c.cap, &len2),
              c.want == inflate_result::ok ? 0 : -1);
    EXPECT_EQ(len2, len);
    // The exact-size run (sanitizers see any stray access) and the reference agree.
    if (c.cap <= 4096) {
      const decoded f = run_fast(c.in, cap);
      EXPECT_EQ(f.r, c.want);
      if (c.want == inflate_result::ok) {
        EXPECT_EQ(str(f.out), c.out);
      }
      EXPECT_TRUE(same_as_reference(c.in, cap));
    }
  }
}

// ---------------------------------------------------------------------------
// Test data.

bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (u8 &x : b) x = static_cast<u8>(rng());
  return b;
}

bytes english_text(std::size_t n, std::uint32_t seed) {
  static const char *const kWords[] = {
      "the",    "of",     "and",    "a",     "to",       "in",      "is",    "you",     "that",  "it",
      "he",     "was",    "for",    "on",    "are",      "as",      "with",  "his",     "they",  "I",
      "at",     "be",     "this",   "have",  "from",     "or",      "one",   "had",     "by",    "word",
      "page",   "sheet",  "folded", "stack", "booklet",  "printer", "paper", "margin",  "staple", "signature",
      "binding", "cover", "spine",  "quire", "imposition", "duplex", "gutter", "trim", "bleed",  "proof"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    const unsigned p = rng() % 20;
    s += p == 0 ? ".\n" : p == 1 ? ", " : " ";
  }
  s.resize(n);
  return bytes(s.begin(), s.end());
}

// Long repeats: runs of one byte, short periods and repeated chunks far
// apart, for the longest matches and every copy path.
bytes repetitive(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b;
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0:
        b.insert(b.end(), 1 + rng() % 2000, static_cast<u8>(rng()));
        break;
      case 1: {
        const unsigned period = 2 + rng() % 14;
        bytes unit(period);
        for (u8 &x : unit) x = static_cast<u8>(rng());
        for (unsigned k = 0, m = 20 + rng() % 1000; k < m; ++k) b.push_back(unit[k % period]);
        break;
      }
      case 2:
        if (b.size() > 100) {
          const std::size_t from = rng() % (b.size() - 50);
          const std::size_t len = std::min<std::size_t>(b.size() - from, 50 + rng() % 3000);
          for (std::size_t k = 0; k < len; ++k) b.push_back(b[from + k]);
        }
        break;
      default:
        for (unsigned k = 0, m = rng() % 64; k < m; ++k) b.push_back(static_cast<u8>(rng()));
    }
  }
  b.resize(n);
  return b;
}

// Byte frequencies falling off geometrically, and matches at distances
// spread over the whole window: encoders then give the rare symbols codes
// of up to 15 bits, which land in the decoder's subtables.
bytes skewed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> sym(0.25);
  std::geometric_distribution<int> far(0.5);
  bytes b;
  while (b.size() < n) {
    if (b.size() > 1000 && rng() % 4 == 0) {
      const int bucket = std::min(far(rng), 29);
      const std::size_t dist = static_cast<std::size_t>(kDistBase[bucket]) + rng() % (1u << kDistExtra[bucket]);
      if (dist < b.size()) {
        const std::size_t from = b.size() - dist;
        for (std::size_t k = 0, m = 3 + rng() % 5; k < m; ++k) b.push_back(b[from + k]);
        continue;
      }
    }
    b.push_back(static_cast<u8>(std::min(sym(rng), 255)));
  }
  b.resize(n);
  return b;
}

// PDF content-stream-like text.
bytes content_stream(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto u = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  std::string s;
  char t[160];
  while (s.size() < n) {
    switch (u(3)) {
      case 0:
        std::snprintf(t, sizeof t, "BT /F%u %u Tf %u %u Td (Line %u of the text) Tj ET\n", u(4), 8 + u(10), u(600),
                      u(800), u(1000));
        break;
      case 1:
        std::snprintf(t, sizeof t, "%u.%02u %u.%02u m %u.%02u %u.%02u l S\n", u(600), u(100), u(800), u(100), u(600),
                      u(100), u(800), u(100));
        break;
      default:
        std::snprintf(t, sizeof t, "q %u 0 0 %u %u %u cm /Im%u Do Q\n", u(500), u(500), u(100), u(100), u(9));
    }
    s += t;
  }
  s.resize(n);
  return bytes(s.begin(), s.end());
}

#if SADDLIX_HAVE_ZLIB

// zlib's deflate with every knob; `flush_every` > 0 adds sync flushes (and
// with them empty stored blocks) every that many input bytes.
bytes zlib_compress(const bytes &src, int level, int strategy, int window_bits = 15, int mem_level = 8,
                    std::size_t flush_every = 0) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window_bits, mem_level, strategy), Z_OK);
  bytes out(deflateBound(&zs, src.size()) + 64 + (flush_every ? 8 * (src.size() / flush_every + 1) : 0));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t chunk = flush_every ? std::min(flush_every, src.size() - pos) : src.size() - pos;
    zs.next_in = const_cast<Bytef *>(src.data() + pos);
    zs.avail_in = static_cast<uInt>(chunk);
    pos += chunk;
    const bool end = pos == src.size();
    const int r = deflate(&zs, end ? Z_FINISH : Z_SYNC_FLUSH);
    if (end) {
      EXPECT_EQ(r, Z_STREAM_END);
      break;
    }
    EXPECT_EQ(r, Z_OK);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct data_set {
  const char *note;
  bytes data;
};

std::vector<data_set> data_sets() {
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"random 1000", random_bytes(1000, 1)},
      {"random 70000", random_bytes(70000, 2)},
      {"text 100000", english_text(100000, 3)},
      {"repetitive 120000", repetitive(120000, 4)},
      {"skewed 120000", skewed(120000, 5)},
      {"content stream 80000", content_stream(80000, 6)},
      {"zeros 100000", bytes(100000, 0)},
  };
}

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

void expect_decodes(const bytes &z, const bytes &data) {
  const u64 n = data.size();
  const decoded exact = run_fast(z, n);
  ASSERT_EQ(exact.r, inflate_result::ok);
  ASSERT_TRUE(exact.out == data);
  if (n > 0) {
    EXPECT_EQ(run_fast(z, n - 1).r, inflate_result::output_full);
  }
  const decoded roomy = run_fast(z, n + 300);
  ASSERT_EQ(roomy.r, inflate_result::ok);
  ASSERT_TRUE(roomy.out == data);
}

TEST(Inflate, AgreesWithZlibOnEveryLevelAndStrategy) {
  for (const data_set &ds : data_sets()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : kStrategies) {
        for (int wbits : {9, 15}) {
          SCOPED_TRACE(std::string(ds.note) + " level " + std::to_string(level) + " strategy " +
                       std::to_string(strategy) + " window " + std::to_string(wbits));
          expect_decodes(zlib_compress(ds.data, level, strategy, wbits), ds.data);
        }
      }
    }
  }
}

TEST(Inflate, AgreesWithZlibAcrossFlushesAndMemoryLevels) {
  const bytes text = english_text(50000, 7);
  const bytes rep = repetitive(50000, 8);
  for (const bytes *d : {&text, &rep}) {
    for (std::size_t every : {1u, 7u, 1000u, 16384u}) {
      for (int mem : {1, 9}) {
        SCOPED_TRACE("flush every " + std::to_string(every) + " mem " + std::to_string(mem));
        expect_decodes(zlib_compress(*d, 6, Z_DEFAULT_STRATEGY, 15, mem, every), *d);
      }
    }
  }
}

TEST(Inflate, AgreesWithZlibOnMegabytes) {
  bytes big = english_text(3 << 20, 9);
  const bytes rep = repetitive(2 << 20, 10);
  big.insert(big.end(), rep.begin(), rep.end());
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    expect_decodes(zlib_compress(big, level, Z_DEFAULT_STRATEGY), big);
  }
}

// The skewed data must really produce long codes, or the subtables would go
// untested.
TEST(Inflate, SkewedDataReachesTheSubtables) {
  const bytes data = skewed(120000, 5);
  const bytes z = zlib_compress(data, 9, Z_DEFAULT_STRATEGY);
  std::vector<u8> out(data.size());
  ref_decoder seen(nullptr, 0, nullptr, 0);
  const ref_result r = ref_inflate(z.data(), z.size(), out.data(), out.size(), &seen);
  ASSERT_EQ(r.r, inflate_result::ok);
  EXPECT_GT(seen.longest_litlen_code, 11);
  EXPECT_GT(seen.longest_dist_code, 8);
}

// The reference decoder also agrees with zlib, so that it can vouch for the
// fast one on damaged input.
TEST(Inflate, ReferenceAgreesWithZlib) {
  const bytes data = skewed(30000, 11);
  for (int strategy : kStrategies) {
    const bytes z = zlib_compress(data, 9, strategy);
    const decoded r = run_ref(z, data.size());
    ASSERT_EQ(r.r, inflate_result::ok);
    EXPECT_TRUE(r.out == data);
  }
}

// Small valid streams of every kind, to be damaged.
std::vector<bytes> damage_pool() {
  std::vector<bytes> pool;
  const bytes sources[] = {english_text(3000, 21), repetitive(4000, 22), skewed(3000, 23), random_bytes(600, 24),
                           content_stream(3000, 25)};
  for (const bytes &s : sources)
    for (int strategy : kStrategies)
      for (int level : {0, 1, 6, 9}) pool.push_back(zlib_compress(s, level, strategy, level == 1 ? 10 : 15));
  return pool;
}

TEST(Inflate, MatchesReferenceOnEveryTruncation) {
  const std::vector<bytes> pool = damage_pool();
  for (std::size_t i = 0; i < pool.size(); i += 3) {
    const bytes &z = pool[i];
    for (std::size_t len = 0; len <= z.size(); ++len) {
      SCOPED_TRACE("stream " + std::to_string(i) + " cut to " + std::to_string(len));
      const bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(len));
      ASSERT_TRUE(same_as_reference(cut, 5000));
    }
  }
}

TEST(Inflate, MatchesReferenceOnBitFlips) {
  const std::vector<bytes> pool = damage_pool();
  std::mt19937 rng(31);
  for (int round = 0; round < 12000; ++round) {
    bytes z = pool[rng() % pool.size()];
    const unsigned flips = 1 + rng() % 4;
    for (unsigned f = 0; f < flips; ++f) {
      // Mostly in the first bytes, where the block headers and code lengths are.
      const std::size_t span = rng() % 2 ? std::min<std::size_t>(z.size(), 48) : z.size();
      const std::size_t at = 2 + rng() % (span - 2);
      z[at] = static_cast<u8>(z[at] ^ (1u << (rng() % 8)));
    }
    if (rng() % 4 == 0) z.resize(2 + rng() % (z.size() - 1));
    const u64 cap = rng() % 3 == 0 ? rng() % 5000 : 5000;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(same_as_reference(z, cap));
  }
}

#endif  // SADDLIX_HAVE_ZLIB

// Random bits behind a header, with the block type forced now and then.
TEST(Inflate, MatchesReferenceOnRandomStreams) {
  std::mt19937 rng(41);
  for (int round = 0; round < 8000; ++round) {
    bytes z = random_bytes(2 + rng() % 300, static_cast<std::uint32_t>(round));
    z[0] = 0x78;
    z[1] = 0x9c;
    if (z.size() > 2 && rng() % 2) z[2] = static_cast<u8>((z[2] & ~6u) | (rng() % 2 ? 4 : 2));
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(same_as_reference(z, rng() % 3000));
  }
}

// A random complete prefix code over `n` symbols: leaves split at random
// (the deepest ones favoured now and then, for long codes) until `k` exist;
// the symbols in `first` are sure to get one.
std::vector<int> random_complete_code(std::mt19937 &rng, int n, int k, int max_len, std::vector<int> first = {}) {
  std::vector<int> depth{0};
  while (static_cast<int>(depth.size()) < k) {
    std::size_t at = rng() % depth.size();
    if (rng() % 3 == 0) at = static_cast<std::size_t>(std::max_element(depth.begin(), depth.end()) - depth.begin());
    if (depth[at] >= max_len) {
      at = static_cast<std::size_t>(std::min_element(depth.begin(), depth.end()) - depth.begin());
      if (depth[at] >= max_len) break;
    }
    depth[at]++;
    depth.push_back(depth[at]);
  }
  std::shuffle(depth.begin(), depth.end(), rng);
  std::vector<int> syms;
  for (int s = 0; s < n; ++s)
    if (std::find(first.begin(), first.end(), s) == first.end()) syms.push_back(s);
  std::shuffle(syms.begin(), syms.end(), rng);
  syms.insert(syms.begin(), first.begin(), first.end());
  std::vector<int> lens(static_cast<std::size_t>(n), 0);
  for (std::size_t i = 0; i < depth.size() && i < syms.size(); ++i) lens[static_cast<std::size_t>(syms[i])] = depth[i];
  return lens;
}

// Dynamic blocks with random but well-formed codes (long codes included),
// sent through the code-length code with repeats, then a body of valid
// tokens followed by random bits: subtables, distances too far back and
// every kind of stop. Now and then a length is spoilt.
TEST(Inflate, MatchesReferenceOnRandomCodes) {
  std::mt19937 rng(51);
  for (int round = 0; round < 3000; ++round) {
    const int nlen = 257 + static_cast<int>(rng() % 30);
    const int ndist = 1 + static_cast<int>(rng() % 30);
    std::vector<int> lit = random_complete_code(rng, nlen, 2 + static_cast<int>(rng() % (nlen - 1)), 15, {256});
    std::vector<int> dist = random_complete_code(rng, ndist, 1 + static_cast<int>(rng() % ndist), 15);
    if (rng() % 10 == 0) lit[rng() % lit.size()] = static_cast<int>(rng() % 16);
    if (rng() % 10 == 0) dist[rng() % dist.size()] = static_cast<int>(rng() % 16);

    // Code-length code: a random complete code covering every length used
    // and the repeat symbols.
    std::vector<int> all(lit);
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<int> needed{16, 17, 18};
    for (int l : all)
      if (std::find(needed.begin(), needed.end(), l) == needed.end()) needed.push_back(l);
    const int k = static_cast<int>(needed.size()) + static_cast<int>(rng() % (20 - needed.size()));
    std::vector<int> pre = random_complete_code(rng, 19, k, 7, needed);
    if (rng() % 20 == 0) pre[rng() % pre.size()] = static_cast<int>(rng() % 8);
    const std::vector<u32> pcode = canonical_codes(pre);

    bit_writer w;
    w.zlib_header();
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // dynamic
    w.bits(static_cast<u32>(nlen - 257), 5);
    w.bits(static_cast<u32>(ndist - 1), 5);
    w.bits(15, 4);
    for (int s : kOrder) w.bits(static_cast<u32>(pre[static_cast<std::size_t>(s)]), 3);
    auto put_pre = [&](int s) {
      if (pre[static_cast<std::size_t>(s)]) w.code(pcode[static_cast<std::size_t>(s)], pre[static_cast<std::size_t>(s)]);
    };
    for (std::size_t i = 0; i < all.size();) {
      std::size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      if (all[i] == 0 && run >= 11) {
        const std::size_t m = std::min<std::size_t>(run, 138);
        put_pre(18);
        w.bits(static_cast<u32>(m - 11), 7);
        i += m;
      } else if (all[i] == 0 && run >= 3) {
        const std::size_t m = std::min<std::size_t>(run, 10);
        put_pre(17);
        w.bits(static_cast<u32>(m - 3), 3);
        i += m;
      } else if (i > 0 && all[i] == all[i - 1] && run >= 3) {
        const std::size_t m = std::min<std::size_t>(run, 6);
        put_pre(16);
        w.bits(static_cast<u32>(m - 3), 2);
        i += m;
      } else {
        put_pre(all[i]);
        ++i;
      }
    }
    // Tokens in the block's own code.
    const std::vector<u32> lcode = canonical_codes(lit);
    const std::vector<u32> dcode = canonical_codes(dist);
    std::vector<int> lits, lens_syms, dists;
    for (int s = 0; s < nlen; ++s) {
      if (!lit[static_cast<std::size_t>(s)]) continue;
      if (s < 256) lits.push_back(s);
      if (s > 256 && s < 286) lens_syms.push_back(s);
    }
    for (int s = 0; s < ndist; ++s)
      if (dist[static_cast<std::size_t>(s)]) dists.push_back(s);
    std::size_t written = 0;
    for (int t = 0, m = static_cast<int>(rng() % 400); t < m; ++t) {
      if (!lens_syms.empty() && !dists.empty() && rng() % 3 == 0) {
        const int ls = lens_syms[rng() % lens_syms.size()];
        const int ds = dists[rng() % dists.size()];
        w.code(lcode[static_cast<std::size_t>(ls)], lit[static_cast<std::size_t>(ls)]);
        w.bits(rng(), kLenExtra[ls - 257]);
        w.code(dcode[static_cast<std::size_t>(ds)], dist[static_cast<std::size_t>(ds)]);
        w.bits(rng(), kDistExtra[ds]);
        written += 3;
      } else if (!lits.empty()) {
        const int s = lits[rng() % lits.size()];
        w.code(lcode[static_cast<std::size_t>(s)], lit[static_cast<std::size_t>(s)]);
        ++written;
      }
    }
    if (rng() % 2) w.code(lcode[256], lit[256]);
    bytes z = w.done();
    const bytes tail = random_bytes(rng() % 20, static_cast<std::uint32_t>(round) + 7777);
    z.insert(z.end(), tail.begin(), tail.end());
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(same_as_reference(z, rng() % 2 ? 100000 : rng() % (written * 40 + 1)));
  }
}

// Long matches at every distance from the end of the output, where the
// decoder leaves its fast loop: exact-size buffers show any stray write to
// the sanitizers.
TEST(Inflate, LongMatchesAtEveryDistanceFromTheEnd) {
  for (int dist : {1, 3, 8, 9, 40}) {
    for (int tail = 0; tail < 300; ++tail) {
      bit_writer w;
      w.zlib_header();
      w.bits(1, 1);  // BFINAL
      w.bits(1, 2);  // fixed
      std::string want;
      for (int i = 0; i < 40; ++i) want += static_cast<char>('A' + (i * 7) % 26);
      fixed_text(w, want);
      for (int m = 0; m < 3; ++m) {
        fixed_match(w, 258 - m, dist);
        for (int k = 0; k < 258 - m; ++k) want += want[want.size() - static_cast<std::size_t>(dist)];
      }
      // One or two literals just before the last long match: it is then
      // decoded in the same round of the fast loop as they are.
      const std::string lead(static_cast<std::size_t>(tail % 3), 'y');
      fixed_text(w, lead);
      want += lead;
      fixed_match(w, 258, dist);
      for (int k = 0; k < 258; ++k) want += want[want.size() - static_cast<std::size_t>(dist)];
      const std::string t = std::string(static_cast<std::size_t>(tail), 'x');
      fixed_text(w, t);
      want += t;
      fixed_lit(w, 256);
      // Bytes after the last block (an Adler-32, junk) keep the input from
      // running low, so that only the output's end bounds the decoder.
      bytes z = w.done();
      bytes padded = z;
      padded.insert(padded.end(), 32, 0x55);
      for (const bytes *in : {&z, &padded}) {
        SCOPED_TRACE("distance " + std::to_string(dist) + " tail " + std::to_string(tail) +
                     (in == &z ? "" : " padded"));
        const decoded f = run_fast(*in, want.size());
        ASSERT_EQ(f.r, inflate_result::ok);
        ASSERT_EQ(str(f.out), want);
        EXPECT_EQ(run_fast(*in, want.size() - 1).r, inflate_result::output_full);
      }
    }
  }
}

// The fixed code is shared by every call: decodes on several threads at
// once, from the first use on, all see it whole.
TEST(Inflate, FixedCodeSharedAcrossThreads) {
  bit_writer w;
  w.zlib_header();
  w.bits(1, 1);  // BFINAL
  w.bits(1, 2);  // fixed
  std::string want;
  for (int i = 0; i < 200; ++i) {
    const std::string word = "thread " + std::to_string(i) + " ";
    fixed_text(w, word);
    want += word;
    fixed_match(w, 20, 7 + i % 5);
    for (int k = 0; k < 20; ++k) want += want[want.size() - static_cast<std::size_t>(7 + i % 5)];
  }
  fixed_lit(w, 256);
  const bytes z = w.done();
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      std::vector<u8> out(want.size());
      for (int i = 0; i < 300; ++i) {
        u64 len = 0;
        if (sx::inflate_decompress(z.data(), z.size(), out.data(), out.size(), &len) != 0 || len != want.size() ||
            std::memcmp(out.data(), want.data(), want.size()) != 0)
          failures.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
