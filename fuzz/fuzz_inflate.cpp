// inflate_decompress on arbitrary bytes taken as a zlib stream.
//
// Beyond memory safety: a stream that decodes into the large buffer decodes
// identically into a buffer of exactly its size and fails in one byte less;
// and whenever zlib itself accepts the stream (header, data and Adler-32),
// our output is zlib's, byte for byte.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "filters/inflate.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Enough for every interesting stream while keeping one run in milliseconds.
constexpr std::uint64_t kCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> big(new std::uint8_t[kCap]);
  std::uint64_t n = 12345;
  int r = sx::inflate_decompress(data, size, big.get(), kCap, &n);
  FUZZ_CHECK(r == 0 || r == -1);
  if (r != 0) FUZZ_CHECK(n == 0);
  if (r == 0) {
    FUZZ_CHECK(n <= kCap);
    // Exact-size buffers, so that a write past the end is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n ? n : 1]);
    std::uint64_t m = 0;
    FUZZ_CHECK(sx::inflate_decompress(data, size, exact.get(), n, &m) == 0);
    FUZZ_CHECK(m == n);
    FUZZ_CHECK(n == 0 || std::memcmp(exact.get(), big.get(), n) == 0);
    if (n > 0) {
      std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[n - 1 ? n - 1 : 1]);
      FUZZ_CHECK(sx::inflate_decompress(data, size, small.get(), n - 1, &m) == -1);
      FUZZ_CHECK(m == 0);
    }
  }
  std::uint64_t n2 = 0;
  sx::inflate_result rx = sx::inflate_decompress_ex(data, size, big.get(), kCap, &n2);
  FUZZ_CHECK((rx == sx::inflate_result::ok) == (r == 0));
  FUZZ_CHECK(n2 == n);

#ifdef SADDLIX_HAVE_ZLIB
  std::unique_ptr<std::uint8_t[]> ref(new std::uint8_t[kCap]);
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return 0;
  zs.next_in = const_cast<Bytef *>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = ref.get();
  zs.avail_out = static_cast<uInt>(kCap);
  int zr = inflate(&zs, Z_FINISH);
  std::uint64_t zn = zs.total_out;
  inflateEnd(&zs);
  if (zr == Z_STREAM_END) {
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(n == zn);
    FUZZ_CHECK(n == 0 || std::memcmp(ref.get(), big.get(), n) == 0);
  }
#endif
  return 0;
}
