// deflate_compress on arbitrary bytes: the first byte picks the level, the
// rest is the data.
//
// Every stream decodes through our decoder, and through zlib when found
// (which also checks the header and the Adler-32 trailer), to exactly the
// data; it fits in the bound; and a buffer one byte short of it fails
// without writing past its end.
#include <cstdint>
#include <cstring>
#include <memory>

#include "filters/deflate.h"
#include "filters/inflate.h"
#include "fuzz_check.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const int level = data[0] % (sx::kDeflateMaxLevel + 1);
  const std::uint8_t *in = data + 1;
  const std::uint64_t n = size - 1;
  const std::uint64_t bound = sx::deflate_bound(n);
  std::unique_ptr<std::uint8_t[]> z(new std::uint8_t[bound]);
  sx::deflate_scratch s;
  std::uint64_t zn = 0;
  FUZZ_CHECK(sx::deflate_compress(s, in, n, z.get(), bound, level, &zn) == 0);
  FUZZ_CHECK(zn > 0 && zn <= bound);

  std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[n ? n : 1]);
  std::uint64_t bn = 0;
  FUZZ_CHECK(sx::inflate_decompress_ex(z.get(), zn, back.get(), n, &bn) == sx::inflate_result::ok);
  FUZZ_CHECK(bn == n);
  FUZZ_CHECK(n == 0 || std::memcmp(back.get(), in, n) == 0);

  // Exactly one byte short: a clean failure, nothing written past it.
  std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[zn]);
  small[zn - 1] = 0xA5;
  std::uint64_t sn = 1;
  FUZZ_CHECK(sx::deflate_compress(s, in, n, small.get(), zn - 1, level, &sn) == -1);
  FUZZ_CHECK(sn == 0);
  FUZZ_CHECK(small[zn - 1] == 0xA5);

#ifdef SADDLIX_HAVE_ZLIB
  std::unique_ptr<std::uint8_t[]> ref(new std::uint8_t[n ? n : 1]);
  uLongf rn = static_cast<uLongf>(n);
  FUZZ_CHECK(uncompress(ref.get(), &rn, z.get(), static_cast<uLong>(zn)) == Z_OK);
  FUZZ_CHECK(rn == n);
  FUZZ_CHECK(n == 0 || std::memcmp(ref.get(), in, n) == 0);
#endif
  return 0;
}
