// ASCIIHex, ASCII85 and RunLength decoding, each as one template that
// either counts its output or writes it, so the two runs cannot disagree.
#include "filters/text_decoders.h"

#include <cstring>

namespace sx {

namespace {

// The white space these decoders pass over: TAB, LF, VT, FF, CR and SP
// (the C locale's set, never the locale's own).
constexpr bool is_space(std::uint8_t c) noexcept { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Text decoders run twice over their input: a dry run that validates it and
// counts the output exactly, then the real run into a block of that size.
// Both runs are the same code, so they cannot disagree. Each returns the
// output length, or -1 when the input is not decodable.

int hex_value(std::uint8_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <bool Write>
std::int64_t ahx_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  int hi = -1;
  for (std::int64_t i = 0; i < n; i++) {
    std::uint8_t c = in[i];
    if (c == '>') break;
    if (is_space(c)) continue;
    int v = hex_value(c);
    if (v < 0) return -1;
    if (hi < 0) {
      hi = v;
    } else {
      if constexpr (Write) out[o] = static_cast<std::uint8_t>(hi << 4 | v);
      o++;
      hi = -1;
    }
  }
  // An odd digit at the end stands for the high half of a last byte.
  if (hi >= 0) {
    if constexpr (Write) out[o] = static_cast<std::uint8_t>(hi << 4);
    o++;
  }
  return o;
}

template <bool Write>
void a85_put(std::uint8_t *out, std::int64_t o, std::uint32_t v, int count) noexcept {
  if constexpr (Write) {
    for (int k = 0; k < count; k++) out[o + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  }
}

template <bool Write>
std::int64_t a85_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  std::uint64_t acc = 0;
  int digits = 0;
  for (std::int64_t i = 0; i < n; i++) {
    std::uint8_t c = in[i];
    if (is_space(c)) continue;
    if (c == '~') break;
    if (c == 'z' && digits == 0) {
      a85_put<Write>(out, o, 0, 4);
      o += 4;
      continue;
    }
    if (c < '!' || c > 'u') return -1;
    acc = acc * 85 + (c - '!');
    if (++digits == 5) {
      // 85^5 - 1 exceeds 2^32 - 1; an oversized group wraps, as it always
      // has, rather than being refused.
      a85_put<Write>(out, o, static_cast<std::uint32_t>(acc), 4);
      o += 4;
      acc = 0;
      digits = 0;
    }
  }
  if (digits == 1) return -1;
  if (digits > 1) {
    // Pad with the highest digit so the kept bytes round up correctly.
    int kept = digits - 1;
    for (; digits < 5; digits++) acc = acc * 85 + 84;
    a85_put<Write>(out, o, static_cast<std::uint32_t>(acc), kept);
    o += kept;
  }
  return o;
}

template <bool Write>
std::int64_t rl_run(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  std::int64_t o = 0;
  std::int64_t i = 0;
  while (i < n) {
    std::uint8_t l = in[i++];
    if (l == 128) break;
    if (l < 128) {
      if (i >= n) break;
      std::int64_t k = l + 1;
      if (k > n - i) k = n - i;
      if constexpr (Write) std::memcpy(out + o, in + i, static_cast<std::size_t>(k));
      o += k;
      i += k;
    } else {
      if (i >= n) break;
      std::int64_t k = 257 - l;
      if constexpr (Write) std::memset(out + o, in[i], static_cast<std::size_t>(k));
      o += k;
      i++;
    }
  }
  return o;
}

}  // namespace

std::int64_t ascii_hex_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  return out ? ahx_run<true>(in, n, out) : ahx_run<false>(in, n, nullptr);
}

std::int64_t ascii85_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  return out ? a85_run<true>(in, n, out) : a85_run<false>(in, n, nullptr);
}

std::int64_t run_length_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept {
  return out ? rl_run<true>(in, n, out) : rl_run<false>(in, n, nullptr);
}

}  // namespace sx
