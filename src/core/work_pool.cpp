// The pool of helper threads of one call.
#include "core/work_pool.h"

namespace sx {

namespace {

std::atomic<std::int64_t> g_items_per_part{0};

// Parts per thread: enough that a slow part does not keep the others
// waiting at the end of a run.
constexpr std::int64_t kPartsPerThread = 4;

}  // namespace

void work_set_items_per_part(std::int64_t n) noexcept {
  g_items_per_part.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

std::int64_t work_parts(std::int64_t n, int threads, std::int64_t least) noexcept {
  if (n <= 0) return 0;
  if (threads < 2) return 1;
  const std::int64_t given = g_items_per_part.load(std::memory_order_relaxed);
  const std::int64_t per = given > 0 ? given : (least > 0 ? least : 1);
  std::int64_t parts = n / per;
  if (parts > threads * kPartsPerThread) parts = threads * kPartsPerThread;
  return parts < 1 ? 1 : parts;
}

work_pool::work_pool(int threads) noexcept
    : wanted_(threads < 1 ? 1 : (threads > kMaxPoolThreads ? kMaxPoolThreads : threads)) {}

void work_pool::stop() noexcept {
  if (started_ == 0 || stop_.load(std::memory_order_relaxed)) return;
  stop_.store(true, std::memory_order_relaxed);
  gen_.fetch_add(1, std::memory_order_release);
  gen_.notify_all();
}

work_pool::~work_pool() {
  if (started_ == 0) return;
  stop();
  for (int i = 0; i < started_; ++i) {
    try {
      helpers_[i].join();
    } catch (...) {
    }
  }
}

// Helpers for a run of count items, as far as the call allows: a thread
// costs its start, so a small run does not start threads it has no items
// for, and a later larger one starts the rest.
void work_pool::start(std::int64_t count) noexcept {
  const std::int64_t want = count < wanted_ ? count : wanted_;
  try {
    // A helper waits for the run after the last one begun: it is not in
    // any that came before it.
    const std::uint32_t now = gen_.load(std::memory_order_relaxed);
    for (; started_ < want - 1; ++started_)
      helpers_[started_] = std::thread([this, w = started_ + 1, now]() noexcept { loop(w, now); });
  } catch (...) {
    // Fewer helpers: the calling thread does their share.
    failed_ = true;
  }
}

void work_pool::work(int worker) noexcept {
  for (;;) {
    const std::int64_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) return;
    job_(ctx_, i, worker);
  }
}

void work_pool::loop(int worker, std::uint32_t seen) noexcept {
  for (;;) {
    gen_.wait(seen, std::memory_order_acquire);
    const std::uint32_t g = gen_.load(std::memory_order_acquire);
    if (g == seen) continue;
    seen = g;
    if (stop_.load(std::memory_order_relaxed)) return;
    work(worker);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_all();
  }
}

int work_pool::begin(std::int64_t count, void (*job)(void *, std::int64_t, int), void *ctx) noexcept {
  if (count <= 0 || stop_.load(std::memory_order_relaxed)) return 0;
  // count helpers at most, besides the calling thread.
  if (started_ < wanted_ - 1 && started_ < count && !failed_) start(count + 1);
  if (started_ == 0) return 0;
  job_ = job;
  ctx_ = ctx;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  busy_.store(started_, std::memory_order_relaxed);
  gen_.fetch_add(1, std::memory_order_release);
  gen_.notify_all();
  return static_cast<int>(started_ < count ? started_ : count);
}

void work_pool::end() noexcept {
  for (std::int32_t b = busy_.load(std::memory_order_acquire); b != 0; b = busy_.load(std::memory_order_acquire))
    busy_.wait(b, std::memory_order_acquire);
}

work_pool *work_pool_make(int threads) noexcept {
  void *p = mem_alloc(sizeof(work_pool));
  return p ? new (p) work_pool(threads) : nullptr;
}

void work_pool_drop(work_pool *p) noexcept {
  if (!p) return;
  p->~work_pool();
  mem_free(p);
}

void work_pool::run(std::int64_t count, void (*job)(void *, std::int64_t, int), void *ctx) noexcept {
  if (count <= 0) return;
  const bool stopped = stop_.load(std::memory_order_relaxed);
  if (count > 1 && started_ < wanted_ - 1 && started_ < count - 1 && !failed_ && !stopped) start(count);
  job_ = job;
  ctx_ = ctx;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  // After stop, the calling thread does everything itself.
  if (count == 1 || started_ == 0 || stopped) {
    work(0);
    return;
  }
  busy_.store(started_, std::memory_order_relaxed);
  gen_.fetch_add(1, std::memory_order_release);
  gen_.notify_all();
  work(0);
  end();
}

}  // namespace sx
