// Blocks of 4 KiB to 64 KiB, from memory the kernel may back with huge pages.
//
// A booklet of a large manual takes thousands of such blocks (decoded
// object streams, the object index, the output's pieces), and on a virtual
// machine the first touch of each fresh 4 KiB page costs about as much as
// decoding it. These blocks therefore come from one reserved stretch of
// address space that asks for 2 MiB pages: a few dozen faults instead of
// thousands. Freed blocks are reused by size class; when the last block of
// a stretch that grew large is freed, the stretch is given back to the
// system and starts afresh.
// Larger blocks stay with malloc (see big_blocks.cpp for why).
//
// Only the allocator (core/alloc.cpp) calls these; everything else goes
// through mem_alloc and friends. Where the stretch cannot be had (another
// system, a build with sanitizers, a kernel that refuses the reservation)
// big_alloc returns null and the caller takes the block from malloc.
//
// The stretch is off unless big_blocks_enable turns it on. Huge pages only
// pay where the kernel has them at hand; a virtual machine that hands its
// free memory back to its host in 2 MiB blocks (free page reporting, a
// few seconds after it is freed) makes every such block fresh to the host
// again, and then each huge page takes 10 to 25 ms to fault in, where the
// 512 small pages it stands for take about 1. A booklet made right after
// another one finds them at hand and takes about 0.92x the time; one made
// a second or more later takes 1.3x to 2.6x. malloc's small pages cost the
// same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sx {

// The requests that take a block here.
inline constexpr std::size_t kBigBlockMin = 4096;
inline constexpr std::size_t kBigBlockMax = 65536;

// A block of at least n bytes, zeroed when zero is set; null when n is
// outside [kBigBlockMin, kBigBlockMax], the allocator is off or out of
// room.
void *big_alloc(std::size_t n, bool zero) noexcept;

// Whether p (any pointer) lies in a block of this allocator.
bool big_owns(const void *p) noexcept;

// The bytes p can hold without moving (p must be big_owns).
std::size_t big_capacity(const void *p) noexcept;

void big_free(void *p) noexcept;

// Turns the allocator on or off (off by default); blocks already given out
// stay valid. The tests use it to compare results both ways.
void big_blocks_enable(bool on) noexcept;

// The stretch stops asking for huge pages, for the life of the process,
// when one takes longer than this many nanoseconds to fault in (tests set
// a tiny limit to take that road); whether it still asks for them.
void big_blocks_slow_fault(std::int64_t ns) noexcept;
bool big_blocks_huge() noexcept;

}  // namespace sx
