// The writer against its floor, in one run, on a generated 1000-page text
// document whose content streams are Flate-compressed:
//
//   BM_Create       the whole saddlix_create of the document (read, scan,
//                   decode, assemble, write);
//   BM_Booklet      booklet_doc alone, on a document loaded once;
//   BM_BookletPlacement
//                   the same with every placement option set (margin,
//                   gutter, actual size with its clips, right binding,
//                   long-edge duplex, creep): an option must cost nothing
//                   measurable, so the two stay within noise;
//   BM_BookletTrim  the booklet placed by the pages' trim boxes, with a 5 mm
//                   margin (every side then carries its trim and bleed
//                   boxes);
//   BM_BookletPrintShop
//                   the same with 3 mm bleed and every mark: bleed and marks
//                   must cost nothing measurable against BM_BookletTrim;
//   BM_Floor        the least any booklet maker must do with the same file:
//                   read it whole, inflate every content stream with zlib
//                   into a buffer of the booklet's size and write that
//                   buffer to a file with one write.
//
// The target is BM_Create within twice BM_Floor. bench/run reads the JSON
// output and prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif

#include "core/doc.h"
#include "core/options.h"
#include "reader/load.h"
#include "writer/output_file.h"
#include "pdf_builder.h"
#include "saddlix.h"

namespace {

constexpr int kPages = 1000;
constexpr int kLinesPerPage = 54;

struct content_ref {
  std::int64_t start;  // first byte of the stream data in the file
  std::int64_t len;
  std::int64_t decoded_len;
};

struct fixture {
  std::string path;
  std::vector<content_ref> contents;
  std::int64_t file_size = 0;
  std::int64_t decoded_total = 0;
  bool flate = false;

  fixture() { build(); }
  ~fixture() { std::remove(path.c_str()); }

  // Text lines like a typeset page: words from a fixed list, a fixed seed.
  static std::string page_text(int page, std::uint32_t &seed) {
    static const char *const kWords[] = {"booklet", "sheet", "fold",   "staple", "page",  "side",
                                         "left",    "right", "front",  "back",   "paper", "print",
                                         "duplex",  "stack", "margin", "gutter", "recto", "verso"};
    std::string s = "BT /F1 14 Tf 72 770 Td (Chapter " + std::to_string(page) + ") Tj ET\n";
    s += "BT /F1 10 Tf 12 TL 72 742 Td\n";
    for (int line = 0; line < kLinesPerPage; ++line) {
      s += '(';
      for (int w = 0; w < 13; ++w) {
        seed = seed * 1664525u + 1013904223u;
        if (w) s += ' ';
        s += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
      }
      s += ") Tj T*\n";
    }
    s += "ET\n";
    return s;
  }

  void build() {
    sxt::pdf_builder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    b.obj(2, "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    b.obj(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::uint32_t seed = 1000;
    std::vector<std::int64_t> decoded;
    for (int i = 0; i < kPages; ++i) {
      long page = 4 + 2 * i;
      b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                  "/Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
      std::string text = page_text(i + 1, seed);
      decoded.push_back(static_cast<std::int64_t>(text.size()));
#if SADDLIX_HAVE_ZLIB
      uLongf n = compressBound(static_cast<uLong>(text.size()));
      std::string packed(n, '\0');
      compress2(reinterpret_cast<Bytef *>(packed.data()), &n,
                reinterpret_cast<const Bytef *>(text.data()), static_cast<uLong>(text.size()), 6);
      packed.resize(n);
      b.stream(page + 1, "/Filter /FlateDecode", packed);
      flate = true;
#else
      b.stream(page + 1, "", text);
#endif
    }
    sxt::trailer_opts t;
    t.root = 1;
    b.xref(t);
    const std::string &bytes = b.bytes();
    for (int i = 0; i < kPages; ++i) {
      std::int64_t at = b.offset(4 + 2 * i + 1);
      std::size_t kw = bytes.find(">>\nstream\n", static_cast<std::size_t>(at));
      std::size_t end = bytes.find("\nendstream", kw);
      std::int64_t start = static_cast<std::int64_t>(kw + 10);
      contents.push_back({start, static_cast<std::int64_t>(end) - start, decoded[i]});
      decoded_total += decoded[i];
    }
    file_size = b.size();
    path = sxt::write_temp(bytes);
  }
};

const fixture &input() {
  static const fixture f;
  return f;
}

std::int64_t file_size(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// The size of the booklet of the input, made once.
std::int64_t booklet_size() {
  static const std::int64_t size = [] {
    sxt::temp_file out;
    if (!saddlix_create(input().path.c_str(), out.c_str())) return std::int64_t{-1};
    return file_size(out.path());
  }();
  return size;
}

void BM_Create(benchmark::State &state) {
  const fixture &in = input();
  sxt::temp_file out;
  for (auto _ : state) {
    if (!saddlix_create(in.path.c_str(), out.c_str())) {
      state.SkipWithError(saddlix_last_error());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * in.file_size);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                 benchmark::Counter::kIsRate);
  state.counters["out_bytes"] = static_cast<double>(file_size(out.path()));
}

void BM_Booklet(benchmark::State &state) {
  const fixture &in = input();
  sx::doc d;
  if (sx::doc_load(in.path.c_str(), d) != 0) {
    state.SkipWithError(saddlix_last_error());
    return;
  }
  // The decoding budget is the call's: each booklet starts with all of it,
  // as a create would (spent, the content would be carried undecoded).
  const std::int64_t budget = d.decode_left;
  sxt::temp_file out;
  for (auto _ : state) {
    d.decode_left = budget;
    if (!sx::booklet_doc(d, out.c_str(), -1)) {
      state.SkipWithError(saddlix_last_error());
      break;
    }
  }
  sx::doc_free(d);
  state.SetBytesProcessed(state.iterations() * in.file_size);
  state.counters["out_bytes"] = static_cast<double>(file_size(out.path()));
}

// A booklet of the document loaded as the options o read it, made with o.
void booklet_with(benchmark::State &state, const sx::booklet_options &o) {
  const fixture &in = input();
  sx::doc d;
  if (sx::doc_load(in.path.c_str(), d, o) != 0) {
    state.SkipWithError(saddlix_last_error());
    return;
  }
  const std::int64_t budget = d.decode_left;
  sxt::temp_file out;
  for (auto _ : state) {
    d.decode_left = budget;
    if (!sx::booklet_doc(d, out.c_str(), o, nullptr)) {
      state.SkipWithError(saddlix_last_error());
      break;
    }
  }
  sx::doc_free(d);
  state.SetBytesProcessed(state.iterations() * in.file_size);
  state.counters["out_bytes"] = static_cast<double>(file_size(out.path()));
}

void BM_BookletPlacement(benchmark::State &state) {
  sx::booklet_options o;
  o.margin = 14.17;  // 5 mm
  o.gutter = 11.34;  // 4 mm
  o.scale = sx::scale_mode::none;
  o.bind_right = true;
  o.duplex_long = true;
  o.creep = 5.67;  // 2 mm
  booklet_with(state, o);
}

sx::booklet_options trim_options() {
  sx::booklet_options o;
  o.box = sx::page_box::trim;
  o.margin = 14.17;  // 5 mm
  return o;
}

void BM_BookletTrim(benchmark::State &state) { booklet_with(state, trim_options()); }

void BM_BookletPrintShop(benchmark::State &state) {
  sx::booklet_options o = trim_options();
  o.bleed = 8.5;  // 3 mm
  o.marks = sx::kMarkCrop | sx::kMarkFold | sx::kMarkCollation | sx::kMarkSlug;
  booklet_with(state, o);
}

void BM_Floor(benchmark::State &state) {
  const fixture &in = input();
  std::int64_t out_size = booklet_size();
  if (out_size < 0) {
    state.SkipWithError("no booklet to take the size of");
    return;
  }
  sxt::temp_file out;
  for (auto _ : state) {
    std::FILE *f = std::fopen(in.path.c_str(), "rb");
    if (!f) {
      state.SkipWithError("cannot read the input");
      break;
    }
    auto *data = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(in.file_size)));
    std::size_t got = std::fread(data, 1, static_cast<std::size_t>(in.file_size), f);
    std::fclose(f);
    auto *page = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(out_size)));
    std::int64_t fill = 0;
    for (const content_ref &c : in.contents) {
      if (c.start + c.len > static_cast<std::int64_t>(got)) break;
      std::int64_t room = out_size - fill;
      if (room < c.decoded_len) break;
#if SADDLIX_HAVE_ZLIB
      uLongf n = static_cast<uLongf>(room);
      uncompress(page + fill, &n, data + c.start, static_cast<uLong>(c.len));
      fill += static_cast<std::int64_t>(n);
#else
      std::memcpy(page + fill, data + c.start, static_cast<std::size_t>(c.len));
      fill += c.len;
#endif
    }
    std::memset(page + fill, ' ', static_cast<std::size_t>(out_size - fill));
    std::FILE *w = std::fopen(out.c_str(), "wb");
    if (w) {
      std::fwrite(page, 1, static_cast<std::size_t>(out_size), w);
      std::fclose(w);
    }
    benchmark::DoNotOptimize(page);
    std::free(page);
    std::free(data);
  }
  state.SetBytesProcessed(state.iterations() * in.file_size);
  state.counters["decoded_bytes"] = static_cast<double>(in.decoded_total);
  state.counters["zlib"] = in.flate ? 1 : 0;
}

// Each benchmark runs long enough to be stable; milliseconds suit them.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Booklet)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BookletPlacement)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BookletTrim)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BookletPrintShop)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
