// The decoder's builds for particular CPUs, side by side, so that tests can
// hold each one to the same results whatever CPU they run on.
#pragma once

#include <cstdint>

#include "inflate.h"

namespace sx::inflate_detail {

// inflate_decompress_ex with the block decoder built for any CPU of the
// target architecture; inflate_decompress_ex itself picks the fastest build
// the running CPU supports.
inflate_result inflate_decompress_portable(const std::uint8_t *in, std::uint64_t in_len, std::uint8_t *out,
                                           std::uint64_t out_cap, std::uint64_t *out_len) noexcept;

}  // namespace sx::inflate_detail
