// content_decode on a stream dictionary and its data.
//
// Input: the dictionary text, then "\nstream\n", then the stream bytes (no
// separator: all of it is dictionary, with no stream bytes). Each part is
// copied into a block of exactly its size so that any read beyond either is
// caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "reader/content_filters.h"
#include "fuzz_check.h"

namespace {

std::uint64_t touch(const std::uint8_t *p, std::int64_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::int64_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char *>(data), size);
  constexpr std::string_view kSep = "\nstream\n";
  std::size_t cut = all.find(kSep);
  std::size_t dict_len = cut == std::string_view::npos ? size : cut;
  std::size_t body = cut == std::string_view::npos ? size : cut + kSep.size();
  std::size_t stream_len = size - body;

  std::unique_ptr<std::uint8_t[]> dict(new std::uint8_t[dict_len ? dict_len : 1]);
  std::memcpy(dict.get(), data, dict_len);
  std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[stream_len ? stream_len : 1]);
  std::memcpy(stream.get(), data + body, stream_len);

  // The dictionary starts at its first "<", as the writer passes it.
  std::int64_t start = -1;
  for (std::size_t i = 0; i < dict_len; i++)
    if (dict[i] == '<') {
      start = static_cast<std::int64_t>(i);
      break;
    }

  std::uint64_t first_hash = 0;
  std::int64_t first_len = -1;
  int first_r = 0;
  for (int round = 0; round < 2; round++) {
    sx::stream_bytes sb;
    int r = sx::content_decode(dict.get(), static_cast<std::int64_t>(dict_len), start,
                               static_cast<std::int64_t>(dict_len), stream.get(),
                               static_cast<std::int64_t>(stream_len), sb);
    FUZZ_CHECK(r == 1 || r == 2 || r == -1);
    FUZZ_CHECK(sb.len >= 0);
    if (r == 1) {
      FUZZ_CHECK(sb.filter_entry == nullptr);
      if (!sb.owned) {
        FUZZ_CHECK(sb.data == stream.get());
        FUZZ_CHECK(sb.len == static_cast<std::int64_t>(stream_len));
      }
    } else {
      FUZZ_CHECK(!sb.owned);
      FUZZ_CHECK(sb.data == stream.get());
      FUZZ_CHECK(sb.len == static_cast<std::int64_t>(stream_len));
      if (r == 2) {
        FUZZ_CHECK(sb.filter_entry != nullptr);
        FUZZ_CHECK(std::strncmp(sb.filter_entry, " /Filter ", 9) == 0);
      } else {
        FUZZ_CHECK(sb.filter_entry == nullptr);
      }
    }
    std::uint64_t h = touch(sb.data, sb.len);
    if (sb.filter_entry) h ^= touch(reinterpret_cast<const std::uint8_t *>(sb.filter_entry),
                                    static_cast<std::int64_t>(std::strlen(sb.filter_entry)));
    // The same input decodes the same way every time.
    if (round == 0) {
      first_hash = h;
      first_len = sb.len;
      first_r = r;
    } else {
      FUZZ_CHECK(r == first_r && sb.len == first_len && h == first_hash);
    }
  }
  return 0;
}
