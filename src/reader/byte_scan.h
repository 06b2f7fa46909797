// Finding the next of a few given bytes: the step that the key walk, the
// extent of arrays and dictionaries, and the reference scan take between
// the bytes they act on. Long runs without any of them (an /Annots array
// of a hundred references, a font's /Widths) are passed sixteen bytes at a
// time where the processor has SSE2, one at a time elsewhere; the answer is
// the same either way.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sx {

namespace detail {
// Membership of every byte in Bs, for the byte loop: one load per byte
// however many bytes are wanted.
template <unsigned char... Bs>
struct byte_set {
  bool v[256];
  constexpr byte_set() : v() { ((v[Bs] = true), ...); }
};
template <unsigned char... Bs>
inline constexpr byte_set<Bs...> kByteSet{};
}  // namespace detail

// The position of the first byte in [p, e) that is one of Bs, or e.
template <unsigned char... Bs>
inline std::int64_t next_of(const std::uint8_t *t, std::int64_t p, std::int64_t e) noexcept {
  static_assert(sizeof...(Bs) >= 1 && sizeof...(Bs) <= 8, "a few bytes only");
  // Most runs are short (the space between two keys): a few bytes are
  // looked at one by one before the wide loop is set up.
  const auto &in = detail::kByteSet<Bs...>.v;
  for (const std::int64_t near = p + 8 < e ? p + 8 : e; p < near; p++)
    if (in[t[p]]) return p;
#if defined(__SSE2__)
  if (p + 16 <= e) {
    const __m128i want[] = {_mm_set1_epi8(static_cast<char>(Bs))...};
    for (; p + 16 <= e; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + p));
      __m128i hit = _mm_setzero_si128();
      for (const __m128i &w : want) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, w));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    }
  }
#endif
  for (; p < e; p++)
    if (in[t[p]]) return p;
  return e;
}

}  // namespace sx
