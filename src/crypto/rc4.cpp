// RC4: key scheduling and the key-stream generator.
#include "crypto/rc4.h"

namespace sx {

// Shuffles the 256 byte values under the key, then walks that permutation to make the stream XORed
// into the data. rc4_init must come first. rc4_crypt saves its indices and swaps in st, so
// consecutive calls continue one stream.
void rc4_init(rc4_state &st, const std::uint8_t *key, std::size_t key_len) noexcept {
  for (int k = 0; k < 256; ++k) st.s[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + st.s[k] + key[static_cast<std::size_t>(k) % key_len]);
    const std::uint8_t t = st.s[k];
    st.s[k] = st.s[j];
    st.s[j] = t;
  }
  st.i = 0;
  st.j = 0;
}

void rc4_crypt(rc4_state &st, const std::uint8_t *in, std::uint8_t *out, std::size_t n) noexcept {
  std::uint8_t i = st.i, j = st.j;
  std::uint8_t *s = st.s;
  for (std::size_t k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    // The index wraps modulo 256: si = 200 and sj = 100 pick s[44].
    out[k] = static_cast<std::uint8_t>(in[k] ^ s[static_cast<std::uint8_t>(si + sj)]);
  }
  st.i = i;
  st.j = j;
}

}  // namespace sx
