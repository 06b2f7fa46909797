// Gathering the objects to copy, against one plain pass over the same bytes:
//
//   BM_SharedFont   100000 pages, each with its own /Resources naming one
//                   shared font: collect_objects over the whole page list;
//   BM_Chain        one page whose resources start a chain of 100000
//                   objects, each naming the next (deep resource graphs);
//   BM_*Floor       the same file read once, byte by byte (counting
//                   slashes), the least any reference scan must do.
//
// Every lookup and membership test is constant time, so both cases should
// stay within a small multiple of the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/doc.h"
#include "writer/objects_to_copy.h"
#include "pdf_builder.h"

namespace {

constexpr long kPages = 100000;
constexpr long kChain = 100000;

// Index entries straight from the builder's offsets: every object here is a
// dictionary without a stream.
void index_doc(sx::doc &d, const sxt::pdf_builder &b, long max_num) {
  const std::string &s = b.bytes();
  d.len = static_cast<std::int64_t>(s.size());
  d.data = static_cast<std::uint8_t *>(sx::mem_alloc(s.size()));
  std::memcpy(d.data, s.data(), s.size());
  for (long n = 1; n <= max_num; n++) {
    std::int64_t at = b.offset(n);
    if (at < 0) continue;
    sx::obj_entry e;
    e.num = n;
    e.hdr_pos = at;
    auto body = s.find("obj\n", static_cast<std::size_t>(at)) + 4;
    e.dict_pos = static_cast<std::int64_t>(body);
    e.endobj_pos = static_cast<std::int64_t>(s.find("endobj", body));
    sx::objvec_push(d.objs, e);
    d.max_num = n;
  }
  sx::doc_build_lookup(d);
}

struct shared_font_doc {
  sx::doc d;
  shared_font_doc() {
    sxt::pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Count " + std::to_string(kPages) + " >>");
    b.obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (long i = 0; i < kPages; i++)
      b.obj(4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                   ">> /ProcSet [/PDF /Text] >> /Contents " + std::to_string(4 + kPages + i) + " 0 R >>");
    index_doc(d, b, 4 + kPages);
    for (long i = 0; i < kPages; i++) {
      sx::pageinfo p;
      p.obj_num = 4 + i;
      p.parent_num = 2;
      sx::pagevec_push(d.pages, p);
    }
  }
};

struct chain_doc {
  sx::doc d;
  chain_doc() {
    sxt::pdf_builder b;
    b.obj(3, "<< /Type /Page /Resources << /XObject << /X 10 0 R >> >> >>");
    for (long i = 0; i < kChain; i++)
      b.obj(10 + i, "<< /Type /XObject /Subtype /Form /Resources << /XObject << /X " + std::to_string(11 + i) +
                        " 0 R >> >> >>");
    index_doc(d, b, 10 + kChain);
    sx::pageinfo p;
    p.obj_num = 3;
    sx::pagevec_push(d.pages, p);
  }
};

shared_font_doc &shared_font() {
  static shared_font_doc f;
  return f;
}

chain_doc &chain() {
  static chain_doc f;
  return f;
}

void run_collect(benchmark::State &state, const sx::doc &d, std::int64_t want) {
  for (auto _ : state) {
    sx::copy_set cs;
    if (!sx::collect_objects(d, 250001, cs) || cs.count != want) state.SkipWithError("wrong copy set");
    benchmark::DoNotOptimize(cs.list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.len);
}

void run_floor(benchmark::State &state, const sx::doc &d) {
  for (auto _ : state) {
    std::int64_t slashes = 0;
    for (std::int64_t i = 0; i < d.len; i++) slashes += d.data[i] == '/';
    benchmark::DoNotOptimize(slashes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * d.len);
}

void BM_SharedFont(benchmark::State &state) { run_collect(state, shared_font().d, 1); }
void BM_SharedFontFloor(benchmark::State &state) { run_floor(state, shared_font().d); }
void BM_Chain(benchmark::State &state) { run_collect(state, chain().d, kChain + 1); }
void BM_ChainFloor(benchmark::State &state) { run_floor(state, chain().d); }

BENCHMARK(BM_SharedFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedFontFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainFloor)->Unit(benchmark::kMillisecond);

}  // namespace
