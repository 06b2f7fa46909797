// DEFLATE decoding throughput (bytes of output per second) of saddlix's
// decoder against zlib's inflate and libdeflate's zlib decompressor, on the
// same inputs in the same run:
//
//   text      a few MB of English-like prose (the system's license texts
//             when present, then generated words), zlib level 6;
//   pages     1500 page content streams like a typesetter's (text objects,
//             line drawing, images placed), 2 to 20 KB each, compressed
//             separately at level 6 and decoded one after the other;
//   drawing   one 4 MB content stream of path operators and numbers,
//             level 6;
//   text-l9   the text at level 9 (longer codes, more matches);
//   text-l1   the text at level 1 (zlib's fast matcher, short matches).
//
// Each decoder gets an output buffer with room to spare, as the library's
// callers give it. The ratios ours/zlib and ours/libdeflate come from the
// bytes_per_second counters of the same input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if SADDLIX_HAVE_ZLIB
#include <zlib.h>
#endif
#if SADDLIX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "filters/inflate.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One zlib-wrapped compressed text. The benchmarks compare each decoder's output length with size,
// so a short or long decode counts as a failure.
struct stream {
  bytes packed;
  std::size_t size;  // decoded
};

// total is the figure throughput is computed from, and largest sizes the single output buffer that
// all streams of the input share. Without zlib at build time streams stays empty and both counts
// stay 0.
struct input {
  std::vector<stream> streams;
  std::size_t total = 0;   // decoded bytes
  std::size_t largest = 0;
};

// Files that cannot be opened are skipped, so the result depends on the machine and is empty when
// none of them is there. Numbers for the text inputs compare well within one run, less so between
// systems.
std::string license_text() {
  static const char *const kFiles[] = {"Apache-2.0", "Artistic", "BSD",      "CC0-1.0",  "GFDL-1.2", "GFDL-1.3",
                                       "GPL-1",      "GPL-2",    "GPL-3",    "LGPL-2",   "LGPL-2.1", "LGPL-3",
                                       "MPL-1.1",    "MPL-2.0"};
  std::string s;
  for (const char *f : kFiles) {
    std::FILE *fp = std::fopen((std::string("/usr/share/common-licenses/") + f).c_str(), "rb");
    if (!fp) continue;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    std::fclose(fp);
  }
  return s;
}

// The same seed and n give the same text, because mt19937's sequence is fixed by the standard and
// only plain remainders are taken from it.
std::string words(std::size_t n, std::uint32_t seed) {
  static const char *const kWords[] = {
      "the",     "of",      "and",    "to",      "in",     "is",       "that",   "for",    "it",      "as",
      "was",     "with",    "be",     "by",      "on",     "not",      "he",     "this",   "are",     "or",
      "his",     "from",    "at",     "which",   "but",    "have",     "an",     "had",    "they",    "you",
      "were",    "their",   "one",    "all",     "we",     "can",      "her",    "has",    "there",   "been",
      "booklet", "sheet",   "folded", "printer", "paper",  "margin",   "staple", "quire",  "binding", "cover",
      "spine",   "chapter", "section", "figure", "column", "paragraph", "letter", "reader", "volume",  "edition"};
  std::mt19937 rng(seed);
  std::string s;
  std::size_t line = 0;
  while (s.size() < n) {
    const char *w = kWords[rng() % (sizeof kWords / sizeof *kWords)];
    s += w;
    // Counts the word and its separator but not the punctuation, so a line breaks at the first
    // word that takes the count past 72.
    line += std::strlen(w) + 1;
    const unsigned p = rng() % 24;
    if (p == 0) s += '.';
    if (p == 1) s += ',';
    if (line > 72) {
      s += '\n';
      line = 0;
    } else {
      s += ' ';
    }
  }
  // The loop stops at or past n, so the last word or separator may be cut to make the length
  // exact.
  s.resize(n);
  return s;
}

// Draws from the caller's generator, so successive pages differ and each depends on the ones made
// before it. Operators are appended whole, so the result runs somewhat past target instead of
// being cut.
std::string page_content(std::mt19937 &rng, std::size_t target) {
  auto u = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  std::string s = "q 1 0 0 1 0 0 cm\n";
  char t[256];
  while (s.size() < target) {
    // Two of the five values lead to text, so about two operators in five are text objects and one
    // in five each is a curve, a filled rectangle or an image.
    switch (u(5)) {
      case 0:
      case 1: {
        std::snprintf(t, sizeof t, "BT /F%u %u Tf %u.%u %u.%u Td [(", 1 + u(3), 9 + u(4), 72 + u(400), u(10),
                      60 + u(700), u(10));
        s += t;
        // 20 to 79 bytes of prose, seeded from the page's generator so that the strings differ
        // from one another.
        s += words(20 + u(60), static_cast<std::uint32_t>(rng()));
        std::snprintf(t, sizeof t, ") %d (kerned)] TJ ET\n", -static_cast<int>(u(120)));
        s += t;
        break;
      }
      case 2:
        std::snprintf(t, sizeof t, "%u.%02u %u.%02u m %u.%02u %u.%02u l %u.%02u %u.%02u %u.%02u %u.%02u %u.%02u %u.%02u c S\n",
                      u(600), u(100), u(800), u(100), u(600), u(100), u(800), u(100), u(600), u(100), u(800), u(100),
                      u(600), u(100), u(800), u(100), u(600), u(100), u(800), u(100));
        s += t;
        break;
      case 3:
        std::snprintf(t, sizeof t, "%.3f %.3f %.3f rg %u %u %u %u re f\n", u(1000) / 1000.0, u(1000) / 1000.0,
                      u(1000) / 1000.0, u(500), u(700), 5 + u(200), 5 + u(100));
        s += t;
        break;
      default:
        std::snprintf(t, sizeof t, "q %u 0 0 %u %u %u cm /Im%u Do Q\n", 20 + u(400), 20 + u(400), u(200), u(600),
                      u(12));
        s += t;
    }
  }
  s += "Q\n";
  return s;
}

// Out of ten draws, 0 to 4 give a line, 5 and 6 a move, 7 and 8 a curve, and 9 a paint operator.
// The final resize makes the length exactly n and may cut the last operator.
std::string drawing(std::size_t n) {
  std::mt19937 rng(77);
  auto u = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
  std::string s;
  char t[128];
  while (s.size() < n) {
    const unsigned k = u(10);
    if (k < 5)
      std::snprintf(t, sizeof t, "%u.%u %u.%u l\n", u(600), u(1000), u(800), u(1000));
    else if (k < 7)
      std::snprintf(t, sizeof t, "%u.%u %u.%u m\n", u(600), u(1000), u(800), u(1000));
    else if (k < 9)
      std::snprintf(t, sizeof t, "%u.%u %u.%u %u.%u %u.%u %u.%u %u.%u c\n", u(600), u(1000), u(800), u(1000), u(600),
                    u(1000), u(800), u(1000), u(600), u(1000), u(800), u(1000));
    else
      std::snprintf(t, sizeof t, "%s\n", u(2) ? "S" : "h f");
    s += t;
  }
  s.resize(n);
  return s;
}

#if SADDLIX_HAVE_ZLIB
stream pack(const std::string &s, int level) {
  // compressBound gives the worst-case size, so the output always fits. n goes into compress2 as
  // the capacity and comes back as the bytes written, which the second resize trims to.
  uLongf n = compressBound(static_cast<uLong>(s.size()));
  stream st;
  st.packed.resize(n);
  compress2(st.packed.data(), &n, reinterpret_cast<const Bytef *>(s.data()), static_cast<uLong>(s.size()), level);
  st.packed.resize(n);
  st.size = s.size();
  return st;
}
#endif

// Each text becomes its own zlib stream, so no match reaches back into an earlier text and every
// stream brings its own header and code tables.
input make(const std::vector<std::string> &texts, int level) {
  input in;
#if SADDLIX_HAVE_ZLIB
  for (const std::string &s : texts) {
    in.streams.push_back(pack(s, level));
    in.total += s.size();
    in.largest = std::max(in.largest, s.size());
  }
#else
  (void)texts;
  (void)level;
#endif
  return in;
}

std::string text_corpus() {
  std::string s = license_text();
  // Fills up to 4 MiB but adds at least 2 MiB of words. With 1 MiB of licenses, 3 MiB of words
  // follow; with 3 MiB, 2 MiB follow and the total is 5 MiB. The min also keeps the unsigned
  // subtraction from wrapping.
  s += words((4u << 20) - std::min<std::size_t>(s.size(), 2u << 20), 5);
  return s;
}

// The first call builds all five inputs, whichever is asked for. The benchmarks call it before
// their timing loop, so that work is not measured, and the returned references stay valid until
// exit.
const input &get(int which) {
  static const input text = make({text_corpus()}, 6);
  static const input pages = [] {
    std::mt19937 rng(3);
    std::vector<std::string> v;
    // Targets run from 2000 to 19999 bytes. One generator serves all pages, so changing how many
    // draws a page makes changes every later page.
    for (int i = 0; i < 1500; ++i) v.push_back(page_content(rng, 2000 + rng() % 18000));
    return make(v, 6);
  }();
  static const input draw = make({drawing(4u << 20)}, 6);
  static const input text9 = make({text_corpus()}, 9);
  static const input text1 = make({text_corpus()}, 1);
  switch (which) {
    case 0:
      return text;
    case 1:
      return pages;
    case 2:
      return draw;
    case 3:
      return text9;
    default:
      return text1;
  }
}

// Indexed by the benchmark argument, so the order must match the cases in get.
const char *const kNames[] = {"text", "pages", "drawing", "text-l9", "text-l1"};

// Room to spare beyond the decoded size.
constexpr std::size_t kSlack = 4096;

void BM_Ours(benchmark::State &state) {
  const input &in = get(static_cast<int>(state.range(0)));
  if (in.streams.empty()) {
    state.SkipWithError("zlib not available to make the inputs");
    return;
  }
  // Allocated and zeroed before timing starts, then reused for every stream, so the loop measures
  // decoding and not memory allocation.
  std::vector<std::uint8_t> out(in.largest + kSlack);
  for (auto _ : state) {
    for (const stream &s : in.streams) {
      std::uint64_t n = 0;
      if (sx::inflate_decompress(s.packed.data(), s.packed.size(), out.data(), out.size(), &n) != 0 || n != s.size) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel(kNames[state.range(0)]);
  // Counts decoded bytes, not packed ones, so the rates of all decoders share one scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.total));
}

#if SADDLIX_HAVE_ZLIB
void BM_Zlib(benchmark::State &state) {
  const input &in = get(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(in.largest + kSlack);
  for (auto _ : state) {
    for (const stream &s : in.streams) {
      // uncompress reads n as the buffer's capacity and overwrites it with the decoded size, so it
      // has to be reset for each stream.
      uLongf n = static_cast<uLongf>(out.size());
      if (uncompress(out.data(), &n, s.packed.data(), static_cast<uLong>(s.packed.size())) != Z_OK || n != s.size) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.total));
}
#endif

#if SADDLIX_HAVE_LIBDEFLATE
void BM_Libdeflate(benchmark::State &state) {
  const input &in = get(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(in.largest + kSlack);
  // One decompressor serves all streams and is allocated outside the timing, whereas uncompress
  // sets up its state anew on each call. That difference weighs most on the many small streams of
  // pages.
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    for (const stream &s : in.streams) {
      std::size_t n = 0;
      if (libdeflate_zlib_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), &n) !=
              LIBDEFLATE_SUCCESS ||
          n != s.size) {
        state.SkipWithError("decode failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  libdeflate_free_decompressor(d);
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.total));
}
#endif

// Interleaved per input, so that the decoders of one input run close
// together in time.
void register_all() {
  // The bound must equal the number of entries in kNames and of inputs in get; i reaches the
  // benchmark as state.range(0).
  for (int i = 0; i < 5; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + kNames[i]).c_str(), BM_Ours)->Arg(i)->MinTime(0.5);
#if SADDLIX_HAVE_ZLIB
    benchmark::RegisterBenchmark((std::string("BM_Zlib/") + kNames[i]).c_str(), BM_Zlib)->Arg(i)->MinTime(0.5);
#endif
#if SADDLIX_HAVE_LIBDEFLATE
    benchmark::RegisterBenchmark((std::string("BM_Libdeflate/") + kNames[i]).c_str(), BM_Libdeflate)
        ->Arg(i)
        ->MinTime(0.5);
#endif
  }
}

// Initializing this constant runs the registration before main, and the comma expression supplies
// the value 0. No input is built here, since get runs only once a benchmark does.
const int kRegistered = (register_all(), 0);

}  // namespace
