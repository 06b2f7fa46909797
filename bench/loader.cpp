// The document loader against reading the same file into memory, in one
// run, on two generated inputs:
//
//   pages2000   a 2000-page text document (page tree of 20 nodes of 100
//               pages, one Flate-compressed content stream per page);
//   pages2000_plain  the same with uncompressed content streams, whose
//               text the scan has to look through byte by byte;
//   streams100  a ~100 MB document whose 1000 pages each show four
//               incompressible image streams of 24 KiB, as scans do.
//
// BM_Load/<input> times doc_load plus doc_free; in every iteration it also
// times a plain read of the whole file (fopen, one fread into a malloc'ed
// block, free) and reports the ratio load/read as a counter. BM_Read/<input>
// is the read alone. The target is load/read <= 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#if SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

#include "core/doc.h"
#include "reader/load.h"
#include "pdf_builder.h"

namespace {

// With 13 TL every T* moves down 13 points, so the 40 lines run from y = 770 to 770 - 39 * 13 =
// 263 and stay on a page 792 points high. The page and line numbers in the text keep the streams
// from being identical.
std::string page_content(int page) {
  std::string s = "BT /F1 11 Tf 13 TL 72 770 Td\n";
  for (int line = 0; line < 40; line++)
    s += "(Line " + std::to_string(line) + " of page " + std::to_string(page) + ", set in the body face.) Tj T*\n";
  s += "ET\n";
  return s;
}

// Content streams as producers write them: Flate-compressed when zlib is
// there (then the stream data are as good as random bytes to the scan).
void content_stream(sxt::pdf_builder &b, long num, const std::string &text, bool compress) {
#if SADDLIX_HAVE_ZLIB
  // Without zlib this branch is not built and every stream goes out plain, which makes the
  // compressed and the plain text documents the same.
  if (compress) {
    // n is the capacity going into compress2 and the packed length coming out. compressBound
    // covers the worst case, and the resize below cuts off the unused tail, which would otherwise
    // end up in the stream.
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    std::string packed(n, '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &n, reinterpret_cast<const Bytef *>(text.data()),
              static_cast<uLong>(text.size()), 6);
    packed.resize(n);
    b.stream(num, "/Filter /FlateDecode", packed);
    return;
  }
#else
  (void)compress;
#endif
  b.stream(num, "", text);
}

// Object numbers are worked out before the objects are written, because /Kids and /Contents refer
// forward. For 2000 pages, the tree nodes are 4 to 23; node 0 then owns 24 to 223, with its pages
// on even numbers and each page's content stream on the number after it.
std::string text_document(int pages, bool compress) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  const int per_node = 100;
  // Rounds up, so a remainder gets a node of its own: 250 pages give 3 nodes, the last with a
  // count of 50.
  int nodes = (pages + per_node - 1) / per_node;
  std::string top;
  long next = 4;
  long first_node = next;
  next += nodes;
  for (int n = 0; n < nodes; n++) top += std::to_string(first_node + n) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + top + "] /Count " + std::to_string(pages) + " >>");
  for (int n = 0; n < nodes; n++) {
    int count = std::min(per_node, pages - n * per_node);
    std::string kids;
    for (int i = 0; i < count; i++) kids += std::to_string(next + 2 * i) + " 0 R ";
    // The pages carry no /MediaBox of their own and inherit this one, so a loader has to look up
    // the tree for it.
    b.obj(first_node + n, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + std::to_string(count) +
                              " /MediaBox [0 0 612 792] >>");
    for (int i = 0; i < count; i++) {
      long pg = next + 2 * i;
      b.obj(pg, "<< /Type /Page /Parent " + std::to_string(first_node + n) +
                    " 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(pg + 1) + " 0 R >>");
      content_stream(b, pg + 1, page_content(n * per_node + i + 1), compress);
    }
    // Must advance by exactly the two objects per page used above, or the next node's numbers
    // would collide with these or leave gaps.
    next += 2 * count;
  }
  b.xref(sxt::with_root(1));
  return b.bytes();
}

std::string image_document(int pages, int images_per_page, int image_bytes) {
  sxt::pdf_builder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page, content stream and images take consecutive numbers. With four images the stride is 6:
  // page 0 is object 3, its content 4, its images 5 to 8, and page 1 is object 9.
  const long per_page = 2 + images_per_page;
  for (int i = 0; i < pages; i++) kids += std::to_string(3 + per_page * i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // A fixed seed gives the same file in every run. It must not be zero, since the shifts and xors
  // below would then yield zero forever.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::string data(static_cast<std::size_t>(image_bytes), '\0');
  for (int i = 0; i < pages; i++) {
    long pg = 3 + per_page * i;
    std::string xobjs, content;
    for (int k = 0; k < images_per_page; k++) {
      xobjs += "/Im" + std::to_string(k) + " " + std::to_string(pg + 2 + k) + " 0 R ";
      // Places the images in two columns, filling rows upward: k = 0 to 3 land at (50,50),
      // (300,50), (50,350) and (300,350).
      content += "q 200 0 0 200 " + std::to_string(50 + 250 * (k % 2)) + " " + std::to_string(50 + 300 * (k / 2)) +
                 " cm /Im" + std::to_string(k) + " Do Q\n";
    }
    b.obj(pg, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + xobjs +
                  ">> >> /Contents " + std::to_string(pg + 1) + " 0 R >>");
    b.stream(pg + 1, "", content);
    for (int k = 0; k < images_per_page; k++) {
      // The buffer is reused, but seed carries on from image to image, so the byte sequence does
      // not restart with each one.
      for (auto &c : data) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = static_cast<char>(seed >> 56);
      }
      b.stream(pg + 2 + k,
               "/Type /XObject /Subtype /Image /Width 128 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               "/Filter /DCTDecode",
               data);
    }
  }
  b.xref(sxt::with_root(1));
  return b.bytes();
}

// Owns a temporary file for its lifetime. A copy would delete the same path a second time, so the
// accessors below hand out references only.
struct input {
  std::string path;
  std::int64_t size = 0;
  explicit input(const std::string &bytes) : path(sxt::write_temp(bytes)), size(static_cast<std::int64_t>(bytes.size())) {}
  ~input() { std::remove(path.c_str()); }
};

const input &pages2000() {
  // Built on the first call and kept until the program exits, so the load and read benchmarks
  // share one file. The call is evaluated as an argument, before the timing loop starts.
  static const input in(text_document(2000, true));
  return in;
}

const input &pages2000_plain() {
  static const input in(text_document(2000, false));
  return in;
}

const input &streams100() {
  static const input in(image_document(1000, 4, 24 * 1024));
  return in;
}

// Returns seconds, or -1 if the file cannot be opened or comes back short. Allocation and release
// lie inside the timed span, matching run_load, which times doc_free along with doc_load.
double read_whole(const input &in) {
  auto t0 = std::chrono::steady_clock::now();
  std::FILE *f = std::fopen(in.path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  void *p = std::malloc(static_cast<std::size_t>(n));
  std::size_t got = std::fread(p, 1, static_cast<std::size_t>(n), f);
  std::fclose(f);
  benchmark::DoNotOptimize(p);
  std::free(p);
  auto t1 = std::chrono::steady_clock::now();
  if (static_cast<long>(got) != n) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

void run_load(benchmark::State &state, const input &in) {
  double read_total = 0, load_total = 0;
  std::int64_t pages = 0;
  for (auto _ : state) {
    // Reading right before each load exposes both to similar machine conditions, and normally
    // leaves the file in the system's cache for the load.
    double r = read_whole(in);
    auto t0 = std::chrono::steady_clock::now();
    sx::doc d;
    if (sx::doc_load(in.path.c_str(), d) != 0) {
      state.SkipWithError("the input did not load");
      break;
    }
    pages = d.pages.count;
    sx::doc_free(d);
    auto t1 = std::chrono::steady_clock::now();
    double l = std::chrono::duration<double>(t1 - t0).count();
    // Only the load is reported as the iteration's time; the comparison read stays out of it.
    state.SetIterationTime(l);
    read_total += r;
    load_total += l;
  }
  state.SetBytesProcessed(state.iterations() * in.size);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["file_MB"] = static_cast<double>(in.size) / 1e6;
  // A ratio of totals, not a mean of ratios: loads of 30 and 50 ms against reads of 20 and 20 ms
  // give 80 / 40 = 2. The counter is left out when no read time was gathered.
  if (read_total > 0) state.counters["load_over_read"] = load_total / read_total;
}

void run_read(benchmark::State &state, const input &in) {
  for (auto _ : state) {
    double r = read_whole(in);
    // Checked before the time is reported, since -1 marks a failure and is not a duration.
    if (r < 0) {
      state.SkipWithError("the input could not be read");
      break;
    }
    state.SetIterationTime(r);
  }
  state.SetBytesProcessed(state.iterations() * in.size);
}

void BM_Load_pages2000(benchmark::State &s) { run_load(s, pages2000()); }
void BM_Read_pages2000(benchmark::State &s) { run_read(s, pages2000()); }
void BM_Load_pages2000_plain(benchmark::State &s) { run_load(s, pages2000_plain()); }
void BM_Read_pages2000_plain(benchmark::State &s) { run_read(s, pages2000_plain()); }
void BM_Load_streams100(benchmark::State &s) { run_load(s, streams100()); }
void BM_Read_streams100(benchmark::State &s) { run_read(s, streams100()); }

// Manual timing makes the library use the values given to SetIterationTime; otherwise the load
// figures would also include the comparison read.
BENCHMARK(BM_Load_pages2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_pages2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_pages2000_plain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_pages2000_plain)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_streams100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_streams100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
