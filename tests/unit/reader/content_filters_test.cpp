// Decoding content streams through their filters, or carrying them encoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "reader/content_filters.h"
#include "reader/values.h"
#include "filters/inflate.h"

#ifdef SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using bytes = std::string;

// Switches simulated failures off when the test ends. A failing ASSERT returns from the test at
// once, past any reset further down, and without this the tests that run afterwards would get no
// memory.
struct AllocGuard {
  ~AllocGuard() { sx::alloc_fail_reset(); }
};

// A copy of what content_decode left in its stream_bytes, which can be checked after that object
// is gone. The bytes and the filter entry are copied, and whether the data pointed at the input is
// worked out while both pointers are still at hand.
struct outcome {
  int result = 0;
  bytes data;
  bool owned = false;
  bool points_at_stream = false;
  std::string entry;  // "" when there is no filter_entry
  bool has_entry = false;
};

// Treats the whole of dict as the dictionary, from 0 to its size. Results used here: 1 for bytes
// ready to be written, decoded or without a filter; 2 for bytes carried still encoded, with an
// entry; -1 for a refusal.
outcome run(const std::string &dict, const bytes &stream) {
  sx::stream_bytes sb;
  const auto *t = reinterpret_cast<const std::uint8_t *>(dict.data());
  const auto *s = reinterpret_cast<const std::uint8_t *>(stream.data());
  outcome o;
  o.result = sx::content_decode(t, static_cast<std::int64_t>(dict.size()), 0, static_cast<std::int64_t>(dict.size()),
                                s, static_cast<std::int64_t>(stream.size()), sb);
  o.data.assign(reinterpret_cast<const char *>(sb.data), static_cast<std::size_t>(sb.len));
  o.owned = sb.owned != 0;
  o.points_at_stream = sb.data == s;
  o.has_entry = sb.filter_entry != nullptr;
  // A null entry means that there is none, and a string must not be built from a null pointer, so
  // has_entry keeps the difference between no entry and an empty one.
  if (sb.filter_entry) o.entry = sb.filter_entry;
  return o;
}

std::string hex_of(const bytes &b) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  // The loop variable is unsigned: as a plain char, a byte such as 0xFE could be negative, and so
  // would be the index into the digits. It gives F and then E, always two digits for a byte.
  for (unsigned char c : b) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

#ifdef SADDLIX_HAVE_ZLIB
bytes zlib_of(const bytes &in, int level = Z_BEST_COMPRESSION) {
  // n is used both ways: compress2 reads the room available from it and writes back the size
  // really used. The buffer starts at the worst-case size from compressBound and is cut to the
  // true length afterwards.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  bytes out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(in.data()),
                      static_cast<uLong>(in.size()), level),
            Z_OK);
  out.resize(n);
  return out;
}
#endif

// ---------------------------------------------------------------- no filter

struct plain_case {
  const char *dict;
  const char *note;
};

// The stream 4142 would become AB if a hex filter were applied, so getting it back unchanged shows
// that none was. The bytes are not copied: the result points at the input and is not owned. A name
// of 32 characters is one over the longest that is kept, and alone it counts as no filter.
TEST(ContentDecode, StreamsWithoutUsableFilterAreWrittenAsTheyAre) {
  static const plain_case kCases[] = {
      {"<< /Length 5 >>", "no /Filter at all"},
      {"<< /Filter 7 0 R >>", "a reference is not followed"},
      {"<< /Filter null >>", "null"},
      {"<< /Filter >>", "a key without a value"},
      {"<< /Filter", "the key at the dictionary end"},
      {"<< /Filter [] >>", "an empty array"},
      {"<< /Filter [ 7 0 R ] >>", "an array without names"},
      {"<< /Filter /ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef >>", "a single name of 32 characters"},
      {"<< /Filters /AHx >>", "/Filters is another key"},
      {"<< /Filter\x0b/AHx >>", "a vertical tab is not PDF white space"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    outcome o = run(c.dict, "4142");
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.points_at_stream);
    EXPECT_FALSE(o.owned);
    EXPECT_EQ(o.data, "4142");
    EXPECT_FALSE(o.has_entry);
  }
}

TEST(ContentDecode, NegativeDictionaryStartOrEmptyStreamReturnsTheBytes) {
  const std::string dict = "<< /Filter /LZWDecode >>";
  const auto *t = reinterpret_cast<const std::uint8_t *>(dict.data());
  const auto *s = reinterpret_cast<const std::uint8_t *>("xyz");
  sx::stream_bytes sb;
  // The dictionary names a filter that is not decoded here, which would give result 2 if it were
  // read. Result 1 therefore shows that a start of -1, or a stream length of 0 or below, is
  // settled before any filter is considered. A length of -5 is reported as 0.
  EXPECT_EQ(sx::content_decode(t, 24, -1, 24, s, 3, sb), 1);
  EXPECT_EQ(sb.data, s);
  EXPECT_EQ(sb.len, 3);
  EXPECT_EQ(sb.owned, 0);
  EXPECT_EQ(sx::content_decode(t, 24, 0, 24, s, 0, sb), 1);
  EXPECT_EQ(sb.len, 0);
  EXPECT_EQ(sx::content_decode(t, 24, 0, 24, s, -5, sb), 1);
  EXPECT_EQ(sb.len, 0);
  EXPECT_EQ(sb.filter_entry, nullptr);
}

TEST(ContentDecode, KeysBeyondTheDictionaryEndAreNotSeen) {
  const std::string text = "<< /Length 4 >> /Filter /AHx";
  sx::stream_bytes sb;
  const auto *s = reinterpret_cast<const std::uint8_t *>("4142");
  // The end given is 15, just behind the closing brackets of the dictionary, while the text itself
  // goes on. The /Filter that follows starts at 16 and must have no effect, even though it lies
  // within the readable text.
  EXPECT_EQ(sx::content_decode(reinterpret_cast<const std::uint8_t *>(text.data()),
                               static_cast<std::int64_t>(text.size()), 0, 15, s, 4, sb),
            1);
  EXPECT_EQ(sb.data, s);
}

// ---------------------------------------------------------- text decoders

struct decode_case {
  // One row for run_cases, which reads the expectation in two ways depending on the result. A row
  // with result 1 must really have gone through a decoder, because owned bytes are required for
  // it; streams without a filter have their own test above.
  const char *dict;
  bytes stream;
  int result;
  bytes expect;  // decoded bytes for result 1; the filter entry for result 2
  const char *note;
};

// Runs each row through run and checks who owns the bytes along with their content. Decoded output
// must be owned even when it is empty. A carried stream must still point at the input, unchanged,
// whatever steps of its chain had already succeeded. A wrong result code ends the loop, so later
// rows are then not reported.
void run_cases(const decode_case *cases, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.note);
    outcome o = run(c.dict, c.stream);
    ASSERT_EQ(o.result, c.result);
    if (c.result == 1) {
      EXPECT_TRUE(o.owned);
      EXPECT_EQ(o.data, c.expect);
      EXPECT_FALSE(o.has_entry);
    } else {
      EXPECT_FALSE(o.owned);
      EXPECT_TRUE(o.points_at_stream);
      EXPECT_EQ(o.data, c.stream);
      EXPECT_EQ(o.entry, c.expect);
    }
  }
}

using namespace std::string_literals;

TEST(ContentDecode, AsciiHex) {
  // The odd digit of 414 is filled up with a zero: 41 gives A, and 4 gives 0x40. In the NUL row
  // the literal is split before 42, since \0 followed by 42 would be read as one octal escape.
  static const decode_case kCases[] = {
      {"<< /Filter /ASCIIHexDecode >>", "48656C6C6F>", 1, "Hello", "full name"},
      {"<< /Filter /AHx >>", "48656c6c6f", 1, "Hello", "short name, lower case digits, no >"},
      {"<< /Filter /AHx >>", "414", 1, "A\x40", "odd digit becomes the high half"},
      {"<< /Filter /AHx >>", "4 1\t4\n2\r4\f3\x0b", 1, "ABC", "character-class white space skipped"},
      {"<< /Filter /AHx >>", "41>zz", 1, "A", "> ends the data"},
      {"<< /Filter /AHx >>", ">", 1, "", "empty data"},
      {"<< /Filter /AHx >>", "4G", 2, " /Filter /AHx", "bad digit: carried"},
      {"<< /Filter /AHx >>", "41\0"s "42", 2, " /Filter /AHx", "NUL is not character-class white space"},
      {"<< /Filter /asciihexdecode >>", "41", 2, " /Filter /asciihexdecode", "names are case-sensitive"},
  };
  run_cases(kCases, std::size(kCases));
}

TEST(ContentDecode, Ascii85) {
  // Digits count from ! as 0, so 5l is 20 and 75. With the missing three digits taken as u, that
  // is 84, the group is worth 1090685999, whose top byte is 65, the letter A. Five times u is
  // 4437053124, which is above 2^32 - 1; less 2^32 it leaves 142085828, or 08 78 0E C4.
  static const decode_case kCases[] = {
      {"<< /Filter /ASCII85Decode >>", "87cURD]j7BEbo7~>", 1, "Hello world", "full name"},
      {"<< /Filter /A85 >>", "z~>", 1, "\0\0\0\0"s, "z gives four zero bytes"},
      {"<< /Filter /A85 >>", "5l~>", 1, "A", "final group of two digits gives one byte"},
      {"<< /Filter /A85 >>", "5sb", 1, "AB", "final group of three digits, no ~>"},
      {"<< /Filter /A85 >>", "87cU RD]\nj7BE\x0b" "bo7~>", 1, "Hello world", "white space skipped"},
      {"<< /Filter /A85 >>", "zz5l", 1, "\0\0\0\0\0\0\0\0A"s, "z twice, then a group"},
      {"<< /Filter /A85 >>", "uuuuu", 1, "\x08\x78\x0e\xc4", "a group above 2^32 - 1 wraps"},
      {"<< /Filter /A85 >>", "5l~garbage", 1, "A", "what follows ~ is not examined"},
      {"<< /Filter /A85 >>", "5~>", 2, " /Filter /A85", "a one-digit final group is refused"},
      {"<< /Filter /A85 >>", "5zl~>", 2, " /Filter /A85", "z inside a group"},
      {"<< /Filter /A85 >>", "5lv~>", 2, " /Filter /A85", "v is not a digit"},
  };
  run_cases(kCases, std::size(kCases));
}

TEST(ContentDecode, RunLength) {
  // A length byte below 128 copies that many bytes plus one, so 2 copies abc. One above 128
  // repeats the next byte 257 minus itself times: 0xFE is 254 and gives three x, 129 gives 128.
  // Rows containing zero bytes need the s suffix, or the string would end at the first of them.
  static const decode_case kCases[] = {
      {"<< /Filter /RunLengthDecode >>", "\x02" "abc\xFEx\x80", 1, "abcxxx", "literal and repeat runs"},
      {"<< /Filter /RL >>", "\x05" "ab", 1, "ab", "literal run cut short copies what remains"},
      {"<< /Filter /RL >>", "\x00" "a\xFE"s, 1, "a", "repeat without its byte stops"},
      {"<< /Filter /RL >>", "\x00" "a\x80\x00" "b"s, 1, "a", "128 ends the data"},
      {"<< /Filter /RL >>", "\x81z", 1, std::string(128, 'z'), "129 repeats 128 times"},
      {"<< /Filter /RL >>", "\x7f" + std::string(128, 'q'), 1, std::string(128, 'q'), "127 copies 128 bytes"},
      {"<< /Filter /RL >>", "\x80", 1, "", "immediate end gives empty output"},
      {"<< /Filter /RL >>", "\x00"s, 1, "", "a length byte with nothing behind it"},
  };
  run_cases(kCases, std::size(kCases));
}

// ------------------------------------------------------------ filter lists

TEST(ContentDecode, FilterListsAndAbbreviations) {
  // The same run-length data in raw form and as hex text: a chain decodes to abcxxx only when the
  // hex step runs first and the run-length step second.
  const bytes rl = "\x02" "abc\xFEx\x80";
  const std::string rl_hex = hex_of(rl);
  // The rows with eight and nine names use the single byte 0x80, which decodes to nothing, and
  // nothing decodes to nothing again, so any number of /RL steps succeeds. With eight of them
  // /LZWDecode is the ninth name and is not used; with seven it is the eighth and the stream is
  // carried. In the last row 1be gives the text 41, which the hex step turns into A.
  const decode_case kCases[] = {
      {"<< /Filter [/AHx /RL] >>", rl_hex, 1, "abcxxx", "chain in order"},
      {"<< /Filter [/ASCIIHexDecode/RunLengthDecode] >>", rl_hex, 1, "abcxxx", "no blanks between names"},
      {"<< /Filter [ /AHx /RL ] >>", rl_hex, 1, "abcxxx", "blanks inside the brackets"},
      {"<< /Filter [/AHx\n/RL]>>", rl_hex, 1, "abcxxx", "line break between names"},
      {"<< /Filter [/AHx /RL", rl_hex, 1, "abcxxx", "unterminated array runs to the dictionary end"},
      {"<< /Filter [/AHx 7 0 R /RL] >>", rl_hex, 1, "abcxxx", "non-name bytes are stepped over"},
      {"<< /Filter [/AHx/RL]/Length 9 >>", rl_hex, 1, "abcxxx", "] ends the last name"},
      {"<< /Filter /AHx/DecodeParms null >>", "41", 1, "A", "a single name ends at /"},
      {"<< /Filter /AHx>>", "41", 1, "A", "a single name ends at >"},
      {"<< /Filter [/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef /AHx] >>", "41", 1, "A",
       "array names over 31 characters are skipped"},
      {"<< /Filter /ABCDEFGHIJKLMNOPQRSTUVWXYZabcde >>", "41", 2, " /Filter /ABCDEFGHIJKLMNOPQRSTUVWXYZabcde",
       "a single name of 31 characters is kept (and is unknown)"},
      {"<< /Filter [/RL /RL /RL /RL /RL /RL /RL /RL /LZWDecode] >>", "\x80", 1, "",
       "names after the eighth are ignored"},
      {"<< /Filter [/RL /RL /RL /RL /RL /RL /RL /LZWDecode] >>", "\x80", 2,
       " /Filter [/RL /RL /RL /RL /RL /RL /RL /LZWDecode]", "the eighth name is used"},
      {"<< /Filter [/AHx /LZWDecode] >>", "41", 2, " /Filter [/AHx /LZWDecode]",
       "an unknown name later in the chain carries the original bytes"},
      {"<< /Filter [/ /AHx] >>", "41", 2, " /Filter [/ /AHx]", "an empty name is unknown"},
      {"<< /Filter [/AHx /A85] >>", hex_of("5l~>"), 1, "A", "AHx then A85"},
      {"<< /Filter [/A85 /AHx] >>", "1be~>", 1, "A", "A85 then AHx"},
  };
  run_cases(kCases, std::size(kCases));
}

TEST(ContentDecode, CarriedFiltersKeepTheirParameters) {
  // The entry starts with a blank so that it can follow other keys of a dictionary. It is put
  // together anew: the filter comes first and the parameters second, whatever their order in the
  // source, and /DP becomes /DecodeParms. The filter value is taken whole, because the bytes are
  // the original ones and a reader needs each step of the chain to decode them.
  static const decode_case kCases[] = {
      {"<< /Filter /DCTDecode /DecodeParms << /QFactor 0.5 >> >>", "\xff\xd8", 2,
       " /Filter /DCTDecode /DecodeParms << /QFactor 0.5 >>", "DecodeParms"},
      {"<< /Filter /DCTDecode /DP << /QFactor 0.5 >> >>", "\xff\xd8", 2,
       " /Filter /DCTDecode /DecodeParms << /QFactor 0.5 >>", "DP is written as DecodeParms"},
      {"<< /DecodeParms << /K -1 /Columns 8 >> /Filter /CCITTFaxDecode >>", "x", 2,
       " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 >>", "parameters before the filter"},
      {"<< /Filter [/FlateDecode /LZWDecode] >>", "x", 2, " /Filter [/FlateDecode /LZWDecode]",
       "the whole array is carried"},
      {"<< /Filter /JBIG2Decode /DecodeParms [null] >>", "x", 2, " /Filter /JBIG2Decode /DecodeParms [null]",
       "array parameters"},
      {"<< /Filter /JPXDecode /DecodeParms 12 0 R >>", "x", 2, " /Filter /JPXDecode /DecodeParms 12",
       "a reference yields its number only"},
      {"<< /Filter /LZWDecode /DecodeParms", "x", 2, " /Filter /LZWDecode",
       "parameters without a value are left out"},
      {"<< /Filter /Crypt/DecodeParms<</Name/Identity>> >>", "x", 2,
       " /Filter /Crypt /DecodeParms <</Name/Identity>>", "no blanks"},
  };
  run_cases(kCases, std::size(kCases));
}

TEST(ContentDecode, FilterTextThatCannotBeCopiedRefusesTheStream) {
  // The array is never closed. With names that can all be decoded this does no harm, as the
  // unterminated /AHx /RL chain above shows, because the text of the filter is not needed then.
  // /LZWDecode has to be carried, which does need that text, so neither way is open and the result
  // is -1.
  outcome o = run("<< /Filter [/LZWDecode", "x");
  EXPECT_EQ(o.result, -1);
  EXPECT_TRUE(o.points_at_stream);
  EXPECT_FALSE(o.owned);
  EXPECT_FALSE(o.has_entry);
}

// The entry a carried stream would get, asked before any decoding (for the
// objects it names): a filter value that cannot be written as it stands is
// no entry, never a shortage of memory, which only a failed allocation is.
TEST(ContentDecode, CarriedEntryTellsAMissingTextFromMissingMemory) {
  AllocGuard g;
  const struct {
    const char *dict;
    const char *entry;  // null: none
  } kCases[] = {
      {"<< /Filter /LZWDecode /Length 3 >>", " /Filter /LZWDecode"},
      {"<< /Filter [/LZWDecode /AHx] /DecodeParms [<< /EarlyChange 0 >> null] >>",
       " /Filter [/LZWDecode /AHx] /DecodeParms [<< /EarlyChange 0 >> null]"},
      {"<< /Filter [/Length 341 >>", nullptr},  // an array that never closes
      {"<< /Filter [/LZWDecode /DecodeParms << /EarlyChange 0 >>", nullptr},
      {"<< /Length 3 >>", nullptr},  // no filter at all
  };
  // An empty document is enough here: the dictionaries hold their filters and parameters directly,
  // so no object has to be looked up.
  sx::doc d;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.dict);
    const std::string dict = c.dict;
    const sx::value v = sx::value_at(reinterpret_cast<const std::uint8_t *>(dict.data()), 0,
                                     static_cast<std::int64_t>(dict.size()));
    // Starts out as true so that the check below proves that the call itself clears the flag, also
    // when it returns no entry.
    bool no_memory = true;
    sx::mem_ptr<char> entry(sx::carried_filter_entry(d, v, &no_memory));
    EXPECT_FALSE(no_memory);
    if (c.entry) {
      ASSERT_TRUE(entry);
      EXPECT_STREQ(entry.get(), c.entry);
      // Out of memory is said as such.
      sx::alloc_fail_after(1);
      sx::mem_ptr<char> none(sx::carried_filter_entry(d, v, &no_memory));
      sx::alloc_fail_reset();
      EXPECT_FALSE(none);
      EXPECT_TRUE(no_memory);
    } else {
      EXPECT_FALSE(entry);
    }
  }
}

// Every allocation failure leads to a clean refusal and leaks
// nothing (the sanitizer build checks the leaks).
TEST(ContentDecode, AllocationFailuresAreClean) {
  AllocGuard g;
  // One dictionary for each successful way out: the first decodes, the second has to be carried
  // with its parameters because of /LZWDecode. Between them they reach the allocations for
  // decoding and those for the copied filter text.
  const std::string dicts[] = {
      "<< /Filter [/AHx /RL] >>",
      "<< /Filter [/AHx /LZWDecode] /DecodeParms << /Predictor 12 /Columns 1 >> >>",
  };
  for (const auto &dict : dicts) {
    SCOPED_TRACE(dict);
    // The count is read after the run below, so it is restarted here to cover that run alone. It
    // gives the loop its upper end: one round for each allocation that an undisturbed run makes.
    sx::alloc_fail_reset();
    outcome full = run(dict, hex_of("\x02" "abc\xFEx\x80"));
    std::int64_t total = sx::alloc_count();
    // Without this check a count of 0 would let the loop run no rounds at all, and the test would
    // pass having tried nothing.
    ASSERT_GT(total, 0);
    // From the k-th allocation on nothing succeeds: a decoder without
    // memory is not decodable, and carrying then lacks the memory for the
    // filter text.
    for (std::int64_t k = 1; k <= total; k++) {
      SCOPED_TRACE(k);
      sx::alloc_fail_after(k);
      outcome o = run(dict, hex_of("\x02" "abc\xFEx\x80"));
      sx::alloc_fail_reset();
      EXPECT_EQ(o.result, -1);
      EXPECT_TRUE(o.points_at_stream);
      EXPECT_FALSE(o.owned);
      EXPECT_FALSE(o.has_entry);
    }
    // Shows that the dictionary gives a usable result when memory is there, so the refusals in the
    // loop are due to the failed allocations.
    EXPECT_NE(full.result, -1);
  }
}

#ifdef SADDLIX_HAVE_ZLIB

// ------------------------------------------------------------------- Flate

TEST(ContentDecode, Flate) {
  const bytes text = "q 1 0 0 1 72 720 cm BT /F1 12 Tf (Hello) Tj ET Q\n";
  const bytes z = zlib_of(text);
  // Any step that fails sends back the original bytes with the full list of filters. In the hex
  // chain ending in /FlateDecode the first step works and gives xx, the second rejects that, and
  // the stream returned is the hex text and not its decoded form. The text "not zlib at all" fails
  // on its first byte, 0x6E, whose low four bits are 14 and not the 8 that means deflate.
  const decode_case kCases[] = {
      {"<< /Filter /FlateDecode /Length 40 >>", z, 1, text, "full name"},
      {"<< /Filter /Fl >>", z, 1, text, "short name"},
      {"<< /Filter [/FlateDecode] >>", z, 1, text, "one-element array"},
      {"<< /Filter [ /FlateDecode ] >>", z, 1, text, "blanks inside the brackets"},
      {"<< /Filter [/ASCIIHexDecode /FlateDecode] >>", hex_of(z) + ">", 1, text, "hex text of a zlib stream"},
      {"<< /Filter [/AHx /Fl] >>", hex_of(z), 1, text, "abbreviated chain"},
      {"<< /Filter [/FlateDecode /AHx] >>", zlib_of(hex_of(text)), 1, text, "Flate then AHx"},
      {"<< /Filter [/Fl /Fl] >>", zlib_of(z), 1, text, "Flate twice"},
      {"<< /Filter /FlateDecode >>", "not zlib at all", 2, " /Filter /FlateDecode", "bad header: carried"},
      {"<< /Filter /FlateDecode >>", z.substr(0, z.size() / 2), 2, " /Filter /FlateDecode", "cut short: carried"},
      {"<< /Filter [/AHx /FlateDecode] >>", hex_of("xx"), 2, " /Filter [/AHx /FlateDecode]",
       "a failing second filter carries the original bytes"},
  };
  run_cases(kCases, std::size(kCases));
}

// A stream that breaks off in a format error is not refused: it yields the
// bytes decoded before the error.
TEST(ContentDecode, FlateFormatErrorKeepsTheBytesBeforeIt) {
  // zlib header; a stored block (not last) with "Hello"; then a last block
  // of the reserved type 3.
  const bytes z = "\x78\x01"
                  "\x00"            // BFINAL 0, BTYPE 00 (stored), padding
                  "\x05\x00\xfa\xff"  // LEN 5, NLEN ~5
                  "Hello"
                  "\x07"s;          // BFINAL 1, BTYPE 11 (reserved)
  // The stored block needs no codes, so its five bytes are complete when the reserved block type
  // stops the decoder. The result is 1 and not 2, unlike input that simply runs out, which is
  // carried.
  outcome o = run("<< /Filter /FlateDecode >>", z);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.data, "Hello");
}

// Output far larger than the first guess (6 x input + 4096) is reached by
// growing the buffer fourfold.
TEST(ContentDecode, FlateGrowsTheBufferUntilTheOutputFits) {
  bytes big(3 * 1048576 + 17, '\0');
  // One letter in every 4096 zero bytes keeps the data very compressible, so that the first guess
  // is small, yet the letters change from place to place and a piece lost or moved while growing
  // would show in the comparison.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
  const bytes z = zlib_of(big);
  // The first guess is below a sixteenth of the output, so growing fourfold twice is still not
  // enough and the buffer has to grow at least three times.
  ASSERT_LT(6 * z.size() + 4096, big.size() / 16);
  outcome o = run("<< /Filter /FlateDecode >>", z);
  ASSERT_EQ(o.result, 1);
  // Compared as a plain truth value, so that a mismatch does not print two strings of three
  // megabytes.
  EXPECT_TRUE(o.data == big);
}

// A damaged stream is tried once, not again and again with ever larger
// buffers: the decoder says that more room would not help.
TEST(ContentDecode, DamagedFlateIsTriedOnceThenCarried) {
  AllocGuard g;
  // Short enough that the first buffer holds all of it: any failure is then
  // one that more room cannot mend.
  const bytes text(3000, 'x');
  const bytes z = zlib_of(text);
  struct damaged {
    bytes stream;
    const char *note;
  };
  // Each row breaks the stream at another stage. In 78 20 the header's check still holds, 0x7820
  // being 992 times 31, so it is the dictionary bit that stops it. Cutting 6 bytes takes the
  // 4-byte checksum and the last 2 bytes of compressed data. One byte is less than the two-byte
  // header.
  const damaged kCases[] = {
      {"\x79\x9c" + z.substr(2), "compression method 9"},
      {"\x78\x20" + z.substr(2), "preset dictionary"},
      {z.substr(0, z.size() - 6), "input ends before the last block"},
      {"\x78", "one byte"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.note);
    sx::alloc_fail_reset();
    outcome o = run("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", c.stream);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.entry, " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>");
    // One decode buffer, the two copied values and the entry.
    EXPECT_LE(sx::alloc_count(), 4);
  }
}

// The fourfold growth ends at 2^30: a stream whose first guess is already
// above it is not decodable.
TEST(ContentDecode, FlateInputTooLargeForTheCeilingIsCarried) {
  AllocGuard g;
  // This is the smallest length whose first guess is over the limit: 178956289 times 6 plus 4096
  // is 1073741830, which is 2^30 + 6. One byte less gives exactly 2^30.
  const std::int64_t n = (1073741824 - 4096) / 6 + 1;
  // Never read: the size alone decides. The bytes are not even allocated.
  const std::string dict = "<< /Filter /FlateDecode >>";
  static const std::uint8_t one = 0x78;
  sx::stream_bytes sb;
  // Just one byte stands behind the pointer although the length claims far more, so the size has
  // to be judged before the input is read. The carried result keeps the pointer and the length and
  // copies nothing.
  EXPECT_EQ(sx::content_decode(reinterpret_cast<const std::uint8_t *>(dict.data()),
                               static_cast<std::int64_t>(dict.size()), 0, static_cast<std::int64_t>(dict.size()),
                               &one, n, sb),
            2);
  EXPECT_STREQ(sb.filter_entry, " /Filter /FlateDecode");
}

// Whatever a damaged stream holds, the outcome is the one that ever larger
// buffers up to 2^30 would give: decoded when a buffer large enough for every
// byte the stream can produce decodes it, carried otherwise.
TEST(ContentDecode, DamagedFlateMatchesAnUnboundedBuffer) {
  std::mt19937 rng(12345);
  bytes text;
  // Repetitive enough that most streams that decode need a larger buffer
  // than the first guess.
  while (text.size() < 100000) text += "BT /F1 12 Tf 72 " + std::to_string(rng() % 4) + " Td (line) Tj ET\n";
  const bytes good = zlib_of(text, 6);
  // Makes sure that the undamaged stream does not fit the first guess, so that rounds in which it
  // still decodes also go through the growing of the buffer.
  ASSERT_GT(text.size(), 6 * good.size() + 4096);
  for (int round = 0; round < 200; round++) {
    bytes z = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; f++) {
      // Positions start at 2, which leaves the zlib header whole; damage there would be rejected
      // at once and would not reach the block decoding that this test is about. Two flips can hit
      // the same bit and cancel out, which is fine, as the reference decoder sees the same bytes.
      std::size_t at = 2 + rng() % (z.size() - 2);
      z[at] = static_cast<char>(z[at] ^ (1 << (rng() % 8)));
    }
    // Every third stream is also cut off at a random place, but keeps at least its two header
    // bytes. That mixes input that runs out with input that is merely wrong.
    if (round % 3 == 0) z.resize(2 + rng() % (z.size() - 2));
    SCOPED_TRACE(round);
    // Each input bit yields at most one 258-byte match.
    std::vector<std::uint8_t> ref(z.size() * 8 * 258 + 64);
    std::uint64_t got = 0;
    // With room for the largest possible output, a failure here cannot be for want of space, so r
    // alone says which result content_decode must give. A format error after some good bytes can
    // count as success, which is why the length in got is compared too.
    int r = sx::inflate_decompress(reinterpret_cast<const std::uint8_t *>(z.data()), z.size(), ref.data(),
                                   ref.size(), &got);
    outcome o = run("<< /Filter /FlateDecode >>", z);
    if (r == 0) {
      ASSERT_EQ(o.result, 1);
      ASSERT_EQ(o.data.size(), got);
      EXPECT_EQ(std::memcmp(o.data.data(), ref.data(), got), 0);
    } else {
      EXPECT_EQ(o.result, 2);
    }
  }
}

// -------------------------------------------------------------- predictors

// 15 rows of 1 + 4 bytes: row 0 unfiltered 1 2 3 4, every later row "Up"
// with 1 1 1 1, so row k decodes to 1+k 2+k 3+k 4+k.
bytes png_rows() {
  bytes b;
  // The s suffix is needed: the row begins with its filter byte 0, and without the suffix nothing
  // would be appended.
  b += "\x00\x01\x02\x03\x04"s;
  for (int k = 1; k < 15; k++) b += "\x02\x01\x01\x01\x01"s;
  return b;
}

bytes png_decoded() {
  bytes b;
  for (int k = 0; k < 15; k++)
    for (int i = 1; i <= 4; i++) b += static_cast<char>(i + k);
  return b;
}

TEST(ContentDecode, Predictors) {
  const bytes rows = png_rows();
  const bytes z = zlib_of(rows);
  const bytes dec = png_decoded();
  ASSERT_EQ(rows.size(), 75u);
  ASSERT_EQ(dec.size(), 60u);
  // The rows are undone for predictors 10, 12 and 15 alike, since the filter byte in each row says
  // what to do. It also takes a /Columns of at least 1 and below the decoded length of 75: with 74
  // the data is one row, whose filter byte 0 leaves the other 74 bytes as they are. Otherwise the
  // decoded bytes are returned with the filter bytes still in them, and the result is still 1.
  const decode_case kCases[] = {
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", z, 1, dec, "PNG Up, 15 rows"},
      {"<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> >>", z, 1, dec, "/DP"},
      {"<< /DecodeParms<</Columns 4/Predictor 15>>/Filter/Fl >>", z, 1, dec, "keys in any order, no blanks"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 4 >> >>", z, 1, dec, "predictor 10"},
      {"<< /Filter /AHx /DecodeParms << /Predictor 12 /Columns 4 >> >>", hex_of(rows), 1, dec,
       "any chain, not only Flate"},
      {"<< /Filter [/AHx /Fl] /DecodeParms << /Predictor 12 /Columns 4 >> >>", hex_of(z), 1, dec,
       "on the final output of a chain"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 4 >> >>", z, 1, rows,
       "TIFF predictor 2 is left alone"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 4 >> >>", z, 1, rows, "predictor 1"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 >> >>", z, 1, rows, "no /Columns"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>", z, 1, rows, "/Columns 0"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 75 >> >>", z, 1, rows,
       "/Columns not below the length"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 74 >> >>", z, 1, rows.substr(1, 74),
       "one row of 74"},
      {"<< /Filter /FlateDecode /DecodeParms << /Columns 4 >> >>", z, 1, rows, "no /Predictor"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor -12 /Columns 4 >> >>", z, 1, rows, "negative predictor"},
      {"<< /Filter /FlateDecode /DecodeParms 9 0 R >>", z, 1, rows, "parameters by reference"},
      {"<< /Filter /FlateDecode /Predictor 12 /Columns 4 >>", z, 1, rows, "no parameters key"},
      {"<< /Filter /FlateDecode /DecodeParms << >> /Predictor 12 /Columns 4 >>", z, 1, rows,
       "the parameters' keys are their own, never the stream dictionary's"},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /X << /Columns 3 >> /Columns 4 >> >>", z, 1, dec,
       "a nested dictionary's key is not the parameters'"},
  };
  run_cases(kCases, std::size(kCases));
}

// /DecodeParms as an array holds one entry per filter of the chain (null
// for none). Only the last filter's predictor can be undone, on the final
// output; an earlier filter's predictor would have to be undone between two
// filters, so such a stream is carried as it stands.
TEST(ContentDecode, PredictorParametersPerFilter) {
  const bytes rows = png_rows();
  const bytes z = zlib_of(rows);
  const bytes hz = hex_of(z);
  // Decodes through [/Fl /AHx] to the predicted rows.
  const bytes zh = zlib_of(hex_of(rows));
  const bytes dec = png_decoded();
  // Entries belong to filters by position, so counting them correctly matters. 12 0 R is one entry
  // and not three; counted as three it would push the dictionary out of second place. In the row
  // with (a ] b) the bracket inside the string does not end the array, and that string is the
  // entry of the second filter, so the dictionary in fourth place is ignored. A filter name too
  // long to keep still uses up its entry.
  const decode_case kCases[] = {
      {"<< /Filter /FlateDecode /DecodeParms [<< /Predictor 12 /Columns 4 >>] >>", z, 1, dec, "one name, one entry"},
      {"<< /Filter [/FlateDecode] /DecodeParms [ << /Predictor 12 /Columns 4 >> ] >>", z, 1, dec, "one-element arrays"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>", hz, 1, dec, "last entry, after null"},
      {"<< /Filter [/AHx /Fl] /DP [null << /Predictor 12 /Columns 4 >>] >>", hz, 1, dec, "/DP"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [<<>><< /Predictor 12 /Columns 4 >>] >>", hz, 1, dec, "last entry, after an empty one"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [<< /Predictor 1 >> << /Predictor 12 /Columns 4 >>] >>", hz, 1, dec,
       "predictor 1 on an earlier filter is no predictor"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [12 0 R << /Predictor 12 /Columns 4 >>] >>", hz, 1, dec, "a reference is one entry"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [<< /A [1 2] /B << /C 3 >> >> << /Predictor 12 /Columns 4 >>] >>", hz, 1, dec,
       "nested arrays and dictionaries inside an entry"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [/N (a ] b) 7 << /Predictor 12 /Columns 4 >>] >>", hz, 1, rows,
       "entries past the chain's length are not used"},
      {"<< /Filter [/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef /Fl] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>", z, 1, dec,
       "a name too long to keep still has its entry"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [null] >>", hz, 1, rows, "no entry for the last filter"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [null null] >>", hz, 1, rows, "null for the last filter"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [] >>", hz, 1, rows, "empty array"},
      {"<< /Filter [/AHx /Fl] /DecodeParms [null 12 0 R] >>", hz, 1, rows,
       "a reference for the last filter is no dictionary"},
      {"<< /Filter /Fl /DecodeParms [<< /Columns 4 >>] /Predictor 12 >>", z, 1, rows,
       "an entry's keys are looked for inside that entry only"},
      {"<< /Filter [/Fl /AHx] /DecodeParms [null null] >>", zh, 1, rows, "the chain below decodes"},
      {"<< /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 12 /Columns 4 >> null] >>", zh, 2,
       " /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 12 /Columns 4 >> null]", "predictor of an earlier filter: carried"},
      {"<< /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 2 /Columns 4 >> null] >>", zh, 2,
       " /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 2 /Columns 4 >> null]",
       "TIFF predictor of an earlier filter: carried"},
      {"<< /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 15 >> null] >>", zh, 2,
       " /Filter [/Fl /AHx] /DecodeParms [<< /Predictor 15 >> null]",
       "an earlier predictor without /Columns still asks for one"},
      {"<< /Filter [/Fl /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>] >>", "x", 2,
       " /Filter [/Fl /LZWDecode] /DecodeParms [null << /EarlyChange 0 >>]", "an unknown filter keeps the array"},
  };
  run_cases(kCases, std::size(kCases));
}

TEST(ContentDecode, FailedPredictorKeepsTheDecodedLength) {
  bytes rows = png_rows();
  // Rows are 5 bytes long here, so the third starts at index 10, and 5 is one above the highest
  // filter type there is.
  rows[10] = 5;  // the third row's filter byte
  outcome o = run("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", zlib_of(rows));
  ASSERT_EQ(o.result, 1);
  // Rows fully undone would leave 60 bytes, but the length stays 75, as before the predictor. The
  // stream still counts as decoded and is not carried, and its first 8 bytes are the two rows of
  // four that were undone before the bad one.
  ASSERT_EQ(o.data.size(), 75u);
  EXPECT_EQ(o.data.substr(0, 8), png_decoded().substr(0, 8));
}

#endif  // SADDLIX_HAVE_ZLIB

}  // namespace
