// Cost of the hostile inputs, each at several sizes, through the public
// call that makes a booklet (load, build, write). Besides the time, each
// run reports
//
//   in_MiB    the size of the input file;
//   peak_MiB  the most heap the call held at any moment, counted by the
//             allocation functions of this program (every block the
//             library takes, whatever its path);
//   ok        1 when a booklet was written, 0 when the call refused.
//
// Sizes grow by four, so a case whose cost is linear shows four times the
// time and memory at the next size, and a quadratic one sixteen.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hardening_inputs.h"
#include "pdf_builder.h"
#include "reader_inputs.h"
#include "saddlix.h"

// Heap accounting: this program's malloc family wraps glibc's and keeps the
// live byte count and its high-water mark. A sanitizer build has its own
// allocator, which must stay in charge; peak_MiB then reads 0.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SX_BENCH_NO_COUNTING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SX_BENCH_NO_COUNTING 1
#endif
#endif

namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
}  // namespace

#ifndef SX_BENCH_NO_COUNTING
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);
void *__libc_memalign(std::size_t, std::size_t);
}

namespace {

void note_alloc(void *p) {
  if (!p) return;
  std::int64_t now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void *p) {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void *malloc(std::size_t n) {
  void *p = __libc_malloc(n);
  note_alloc(p);
  return p;
}
void *calloc(std::size_t c, std::size_t n) {
  void *p = __libc_calloc(c, n);
  note_alloc(p);
  return p;
}
void *realloc(void *old, std::size_t n) {
  note_free(old);
  void *p = __libc_realloc(old, n);
  // A failed realloc keeps the old block.
  note_alloc(p ? p : (n ? old : nullptr));
  return p;
}
void free(void *p) {
  note_free(p);
  __libc_free(p);
}
void *memalign(std::size_t a, std::size_t n) {
  void *p = __libc_memalign(a, n);
  note_alloc(p);
  return p;
}
void *aligned_alloc(std::size_t a, std::size_t n) { return memalign(a, n); }
int posix_memalign(void **out, std::size_t a, std::size_t n) {
  void *p = memalign(a, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace {

using generator = std::string (*)(std::int64_t);

// Inputs are made once per size and kept as files for the whole run.
const std::string &input_file(const char *name, generator gen, std::int64_t n, std::int64_t *bytes) {
  static std::map<std::string, std::pair<std::string, std::int64_t>> files;
  std::string key = std::string(name) + "/" + std::to_string(n);
  auto it = files.find(key);
  if (it == files.end()) {
    std::string data = gen(n);
    std::string path = sxt::write_temp(data);
    it = files.emplace(key, std::make_pair(path, static_cast<std::int64_t>(data.size()))).first;
  }
  *bytes = it->second.second;
  return it->second.first;
}

struct cleanup {
  ~cleanup() {
    for (const auto &p : paths) std::remove(p.c_str());
  }
  std::vector<std::string> paths;
};

void run(benchmark::State &state, const char *name, generator gen) {
  std::int64_t bytes = 0;
  const std::string &in = input_file(name, gen, state.range(0), &bytes);
  static cleanup outputs;
  std::string out = in + ".out.pdf";
  outputs.paths.push_back(in);
  outputs.paths.push_back(out);
  std::int64_t peak = 0;
  int ok = 0;
  for (auto _ : state) {
    g_peak.store(g_live.load());
    std::int64_t base = g_live.load();
    ok = saddlix_create(in.c_str(), out.c_str());
    std::int64_t used = g_peak.load() - base;
    if (used > peak) peak = used;
  }
  std::remove(out.c_str());
  state.counters["in_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["ok"] = ok;
}

std::string headers(std::int64_t mib) { return sxt::hostile_headers_no_endobj(mib << 20); }
std::string open_dicts(std::int64_t mib) { return sxt::hostile_open_dicts(mib << 20); }
std::string open_strings(std::int64_t mib) { return sxt::hostile_open_strings(mib << 20); }
std::string open_streams(std::int64_t n) { return sxt::hostile_open_streams(n); }
std::string deep_tree(std::int64_t n) { return sxt::hostile_deep_tree(n); }
std::string kids_cycle(std::int64_t n) { return sxt::hostile_kids_cycle(n); }
std::string parent_cycle(std::int64_t n) { return sxt::hostile_parent_cycle(n); }
std::string objstm_huge_n(std::int64_t n) { return sxt::hostile_objstm_huge_n(n); }
std::string content_bomb(std::int64_t mib) { return sxt::hostile_content_bomb(static_cast<std::uint64_t>(mib) << 20); }
std::string objstm_bomb(std::int64_t mib) { return sxt::hostile_objstm_bomb(static_cast<std::uint64_t>(mib) << 20); }
std::string objstm_bombs(std::int64_t n) { return sxt::hostile_objstm_bombs(n); }
std::string rl_chain(std::int64_t) { return sxt::hostile_rl_chain(); }
std::string rl_pages(std::int64_t n) { return sxt::hostile_rl_pages(n); }
std::string high_number(std::int64_t) { return sxt::hostile_high_number(); }
std::string shared_font(std::int64_t n) { return sxt::hostile_shared_font(n); }
std::string inherited_flat(std::int64_t n) { return sxt::hostile_inherited_flat(n); }
std::string bad_objstms(std::int64_t n) { return sxt::hostile_bad_objstms(n); }
std::string shared_content(std::int64_t n) { return sxt::hostile_shared_content(n); }
std::string nested_objstms(std::int64_t n) { return sxt::nested_object_streams(n); }

#define HOSTILE(fn) \
  void BM_##fn(benchmark::State &state) { run(state, #fn, fn); } \
  BENCHMARK(BM_##fn)->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime()

// Arguments: MiB of input, MiB of decoded output, or a count of objects,
// levels or pages.
HOSTILE(headers)->Arg(2)->Arg(8)->Arg(32);
HOSTILE(open_dicts)->Arg(2)->Arg(8)->Arg(32);
HOSTILE(open_strings)->Arg(2)->Arg(8)->Arg(32);
HOSTILE(open_streams)->Arg(25000)->Arg(100000)->Arg(400000);
HOSTILE(deep_tree)->Arg(62500)->Arg(250000)->Arg(1000000);
HOSTILE(kids_cycle)->Arg(1000)->Arg(4000)->Arg(16000);
HOSTILE(parent_cycle)->Arg(1250)->Arg(5000)->Arg(20000);
HOSTILE(objstm_huge_n)->Arg(500)->Arg(2000)->Arg(8000);
HOSTILE(content_bomb)->Arg(64)->Arg(256)->Arg(1025);
HOSTILE(objstm_bomb)->Arg(16)->Arg(64)->Arg(256);
HOSTILE(objstm_bombs)->Arg(4)->Arg(16)->Arg(64);
HOSTILE(rl_chain)->Arg(0);
// Pages of 17 bytes behind six 64-fold run-length stages: the decoding
// budget of the call, not the page count, bounds the work.
HOSTILE(rl_pages)->Arg(1)->Arg(100)->Arg(1000);
HOSTILE(high_number)->Arg(0);
HOSTILE(shared_font)->Arg(6250)->Arg(25000)->Arg(100000);
HOSTILE(inherited_flat)->Arg(1250)->Arg(5000)->Arg(20000);
HOSTILE(bad_objstms)->Arg(1000)->Arg(4000)->Arg(16000);
// Sizes grow by two here: the booklet itself grows with the square.
HOSTILE(shared_content)->Arg(1000)->Arg(2000)->Arg(4000);
HOSTILE(nested_objstms)->Arg(6250)->Arg(25000)->Arg(100000);

}  // namespace
