// The text decoders of PDF streams (ASCIIHexDecode, ASCII85Decode,
// RunLengthDecode): pure byte functions that know nothing of dictionaries.
#pragma once

#include <cstdint>

namespace sx {

// Each decoder runs the same code twice over its input: with out null it
// validates the input and returns the exact length of its output; with out
// holding that many bytes it writes them. -1 when the input does not decode.
// A chain can thus size every stage before it allocates or decodes it.
std::int64_t ascii_hex_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept;
std::int64_t ascii85_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept;
std::int64_t run_length_decode(const std::uint8_t *in, std::int64_t n, std::uint8_t *out) noexcept;

}  // namespace sx
