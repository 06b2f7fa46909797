// The text decoders on their own: the counting run gives exactly the length
// that the writing run fills, and refusals are the same in both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filters/text_decoders.h"

namespace {

using decoder = std::int64_t (*)(const std::uint8_t *, std::int64_t, std::uint8_t *);
using namespace std::string_literals;

// When ok is false the counting run must return -1 and out is not looked at; otherwise out is the
// whole decoded text, and its size is the length both runs must report.
struct case_t {
  decoder fn;
  std::string in;
  bool ok;
  std::string out;
  const char *note;
};

TEST(TextDecoders, CountThenWrite) {
  // Some literals are split because a hex escape takes in every hex digit after it, so the a of
  // abc would join \x02. The z row needs its s suffix: without it the string would end at the
  // first zero byte and come out empty.
  const case_t kCases[] = {
      {sx::ascii_hex_decode, "41 42\n43>junk", true, "ABC", "hex with blanks, ends at >"},
      {sx::ascii_hex_decode, "414", true, "A@", "odd digit is a high half"},
      {sx::ascii_hex_decode, "4G", false, "", "not a hex digit"},
      {sx::ascii85_decode, "87cURDZ~>", true, "Hello", "ASCII85 with a partial group"},
      {sx::ascii85_decode, "z~>", true, "\0\0\0\0"s, "z for four zeros"},
      {sx::ascii85_decode, "8~>", false, "", "a lone final digit"},
      {sx::ascii85_decode, "8v~>", false, "", "a byte outside the alphabet"},
      {sx::run_length_decode, "\x02" "abc\xFEx\x80" "ignored", true, "abcxxx", "literal run, repeat, end mark"},
      {sx::run_length_decode, "\x05" "ab", true, "ab", "a literal run cut by the end"},
      {sx::run_length_decode, "\x81", true, "", "a repeat without its byte"},
      {sx::run_length_decode, "", true, "", "nothing"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    const auto *in = reinterpret_cast<const std::uint8_t *>(c.in.data());
    const auto n = static_cast<std::int64_t>(c.in.size());
    const std::int64_t len = c.fn(in, n, nullptr);
    if (!c.ok) {
      EXPECT_EQ(len, -1);
      continue;
    }
    ASSERT_EQ(len, static_cast<std::int64_t>(c.out.size()));
    // The spare byte shows an overrun, and it also keeps buf.data() from being null when len is 0:
    // a null output would ask for the counting run again.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(len) + 1, 0xEE);
    EXPECT_EQ(c.fn(in, n, buf.data()), len);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + len), c.out);
    EXPECT_EQ(buf[static_cast<std::size_t>(len)], 0xEE);  // nothing written past the counted length
  }
}

}  // namespace
