// The stretch of huge-page memory behind blocks of 4 to 64 KiB: its
// reservation, size classes, free lists, the reset when all is free and
// the turn to small pages when huge ones are slow.
//
// One stretch of address space is reserved at the first request (mapped
// without backing; the kernel gives pages only where they are touched) and
// marked for 2 MiB pages. Blocks are cut from it one after the other, each
// rounded up to a size class (one every 512 bytes, so that a document of
// many blocks holds hardly more than from malloc) behind a header that
// names its class, and go back to their class's free list when freed. When
// the last block given out comes back to a stretch that grew past 16 MiB,
// every page of it is given back and cutting starts again at its
// beginning, so a process that makes a large booklet now and then does not
// keep its memory between calls; a smaller stretch is kept for the next.
//
// A huge page is backed whole as soon as any byte of it is touched, so a
// block that is only partly written costs all of its bytes here, where
// from malloc it would cost only the pages written. Blocks above 64 KiB
// (growing buffers, tables sized for the worst case) are therefore left to
// malloc: the small and middling blocks, nearly always written whole, are
// the ones whose faults add up.
#include "core/big_blocks.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define SX_BIG_BLOCKS 1
#endif
// Sanitizers watch malloc's blocks; these would hide overruns from them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef SX_BIG_BLOCKS
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef SX_BIG_BLOCKS
#endif
#endif

#include <atomic>
#include <cstdint>

#if SX_BIG_BLOCKS
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <cstring>
#include <mutex>
#include <new>
#endif

namespace sx {

namespace {

// Off unless asked for: see big_blocks.h for why.
std::atomic<bool> g_enabled{false};

}  // namespace

void big_blocks_enable(bool on) noexcept { g_enabled.store(on, std::memory_order_relaxed); }

#if SX_BIG_BLOCKS

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kReserve = std::size_t{16} << 30;
constexpr std::size_t kClassStep = 512;
constexpr int kClasses = 121;  // 4 KiB to 64 KiB, a class every 512 bytes
// A huge page that takes longer than this to fault in costs more than the
// 512 small pages it stands for (about a microsecond each).
constexpr std::int64_t kSlowHugeFaultNs = 1000000;
// The stretch cuts new blocks only while it holds at most this much more
// than a quarter over the bytes of the blocks in use.
constexpr std::size_t kSlackBytes = std::size_t{2} << 20;
// A stretch that never grew past this is kept when all its blocks are free.
constexpr std::size_t kKeepBytes = std::size_t{16} << 20;

struct head {
  std::uint64_t capacity;  // the bytes the block holds
  std::int64_t cls;        // its size class
};
static_assert(sizeof(head) == 16, "the header keeps blocks 16-byte aligned");

// Payload of class k: 4 KiB, 4.5 KiB, 5 KiB... 64 KiB.
constexpr std::size_t class_size(int k) noexcept { return kBigBlockMin + kClassStep * static_cast<std::size_t>(k); }
static_assert(class_size(kClasses - 1) == kBigBlockMax, "the classes end at kBigBlockMax");

int class_of(std::size_t n) noexcept { return static_cast<int>((n - kBigBlockMin + kClassStep - 1) / kClassStep); }

struct stretch {
  std::mutex m;
  bool tried = false;
  bool huge = true;         // still asking for huge pages
  std::size_t used = 0;     // bytes cut from the start
  std::size_t touched = 0;  // huge pages below this have been touched
  std::int64_t live = 0;    // blocks given out and not yet back
  std::size_t live_bytes = 0;  // and what they hold
  void *free_list[kClasses] = {};
};

stretch g;
// Set once, when the reservation is made; never unmapped after that, so
// big_owns can read it without the lock.
std::atomic<std::uint8_t *> g_base{nullptr};

void fork_prepare() noexcept { g.m.lock(); }
void fork_parent() noexcept { g.m.unlock(); }
// The child has only the forking thread, which holds the lock: a fresh
// one stands in for it.
void fork_child() noexcept { new (&g.m) std::mutex(); }

// The lock, taken. A child forked while another thread holds it must not
// inherit it held, so the handlers that see to that are in place before
// anyone first takes it; without them there is no stretch.
std::unique_lock<std::mutex> locked() noexcept {
  static const bool handlers = pthread_atfork(fork_prepare, fork_parent, fork_child) == 0;
  if (!handlers) return std::unique_lock<std::mutex>();
  return std::unique_lock<std::mutex>(g.m);
}

// Reserves the stretch at the first call; false when it cannot be had.
// Called with the lock held.
bool reserved() noexcept {
  if (g.tried) return g_base.load(std::memory_order_relaxed) != nullptr;
  g.tried = true;
  void *p = mmap(nullptr, kReserve + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  auto *base = reinterpret_cast<std::uint8_t *>((at + kHugePage - 1) & ~(kHugePage - 1));
  // Advice only: without huge pages the blocks still work, page by page.
  madvise(base, kReserve, MADV_HUGEPAGE);
  g_base.store(base, std::memory_order_release);
  return true;
}

// Gives back the pages of [p, p + n), p and n whole pages: they read as
// zero when touched again. False when the system refused.
bool release_pages(std::uint8_t *p, std::size_t n) noexcept {
  return n == 0 || madvise(p, n, MADV_DONTNEED) == 0;
}

std::int64_t g_slow_fault_ns = kSlowHugeFaultNs;

std::int64_t now_ns() noexcept {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Touches each huge page that the cut reaches for the first time, timing
// it. Where the system has to find a huge page by moving memory about (or
// its host backs each afresh), a fault can take milliseconds, more than
// the small pages it replaces: then the rest of the stretch asks for
// small pages, for the life of the process. Called with the lock held.
void touch_huge_pages(std::uint8_t *base) noexcept {
  while (g.touched < g.used) {
    const std::int64_t t0 = now_ns();
    // Fresh memory reads as zero, so writing a zero changes nothing.
    *reinterpret_cast<volatile std::uint8_t *>(base + g.touched) = 0;
    const std::int64_t took = now_ns() - t0;
    g.touched += kHugePage;
    if (took > g_slow_fault_ns) {
      g.huge = false;
      madvise(base + g.touched, kReserve - g.touched, MADV_NOHUGEPAGE);
      return;
    }
  }
}

head *head_of(const void *p) noexcept {
  return reinterpret_cast<head *>(const_cast<std::uint8_t *>(static_cast<const std::uint8_t *>(p)) - sizeof(head));
}

}  // namespace

void big_blocks_slow_fault(std::int64_t ns) noexcept {
  const auto lock = locked();
  if (lock) g_slow_fault_ns = ns;
}

bool big_blocks_huge() noexcept {
  const auto lock = locked();
  return lock && g.huge;
}

void *big_alloc(std::size_t n, bool zero) noexcept {
  if (n < kBigBlockMin || n > kBigBlockMax || !g_enabled.load(std::memory_order_relaxed)) return nullptr;
  const int k = class_of(n);
  const std::size_t cap = class_size(k);
  std::uint8_t *blk = nullptr;
  bool fresh = false;
  {
    const auto lock = locked();
    if (!lock || !reserved()) return nullptr;
    std::uint8_t *base = g_base.load(std::memory_order_relaxed);
    if (g.free_list[k]) {
      blk = static_cast<std::uint8_t *>(g.free_list[k]) - sizeof(head);
      std::memcpy(&g.free_list[k], blk + sizeof(head), sizeof(void *));
    } else {
      if (kReserve - g.used < cap + sizeof(head)) return nullptr;
      // Freed blocks serve only their own class: when sizes keep changing,
      // the blocks cut would grow far beyond those in use. Then new sizes
      // go to malloc, which joins what is freed, until the stretch starts
      // afresh.
      if (g.used + sizeof(head) + cap > kSlackBytes + (g.live_bytes + cap) / 4 * 5) return nullptr;
      blk = base + g.used;
      g.used += sizeof(head) + cap;
      fresh = true;
      if (g.huge && g.used > g.touched) touch_huge_pages(base);
    }
    ++g.live;
    g.live_bytes += cap;
  }
  head h{cap, k};
  std::memcpy(blk, &h, sizeof h);
  // Fresh bytes of the stretch have never been written since the system
  // gave them (or gave them back), so they read as zero already.
  if (zero && !fresh) std::memset(blk + sizeof(head), 0, n);
  return blk + sizeof(head);
}

bool big_owns(const void *p) noexcept {
  const std::uint8_t *base = g_base.load(std::memory_order_acquire);
  const auto *q = static_cast<const std::uint8_t *>(p);
  return base && q >= base && q < base + kReserve;
}

std::size_t big_capacity(const void *p) noexcept { return head_of(p)->capacity; }

void big_free(void *p) noexcept {
  const int k = static_cast<int>(head_of(p)->cls);
  std::lock_guard<std::mutex> lock(g.m);
  g.live_bytes -= class_size(k);
  std::memcpy(p, &g.free_list[k], sizeof(void *));
  g.free_list[k] = p;
  // A stretch that grew large goes back when its last block does; a small
  // one is kept for the next call, whose blocks it serves (giving back
  // part of a huge page breaks it into small ones for good).
  if (--g.live == 0 && g.used >= kKeepBytes) {
    // Everything is back: the stretch starts afresh, every page it used
    // given back (the last one too, though only part of it was cut).
    // Bytes cut after a reset are taken to read as zero, so the stretch
    // only starts afresh when the pages really went back.
    if (release_pages(g_base.load(std::memory_order_relaxed), (g.used + kPage - 1) & ~(kPage - 1))) {
      g.used = 0;
      g.touched = 0;
      for (void *&f : g.free_list) f = nullptr;
    }
  }
}

#else

void big_blocks_slow_fault(std::int64_t) noexcept {}
bool big_blocks_huge() noexcept { return false; }
void *big_alloc(std::size_t, bool) noexcept { return nullptr; }
bool big_owns(const void *) noexcept { return false; }
std::size_t big_capacity(const void *) noexcept { return 0; }
void big_free(void *) noexcept {}

#endif

}  // namespace sx
