// What decryption costs, against inflating the same streams.
//
// The input is an encrypted PDF named by SADDLIX_BENCH_ENCRYPTED (bench/run
// makes an AES-256 copy of the joined KOMA-Script guides with qpdf). Its
// plain twin is the library's own decrypted copy of it, written out once
// with its /Encrypt entry renamed, so that the two loads differ by the
// decryption alone (the password check, the decrypted copy and its scan):
//
//   BM_LoadEncrypted  doc_load of the encrypted file through the options
//   BM_LoadPlain      doc_load of its decrypted copy
//   BM_InflateAll     every FlateDecode stream of the decrypted copy
//                     inflated once (object streams included)
//
// The decryption cost is LoadEncrypted - LoadPlain, compared with
// InflateAll (target: at most 1). BM_Aes256Cbc, BM_Aes128Cbc and BM_Rc4
// give the raw cipher throughput on 16 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bounds.h"
#include "core/doc.h"
#include "core/last_error.h"
#include "core/options.h"
#include "crypto/aes.h"
#include "crypto/rc4.h"
#include "filters/inflate.h"
#include "pdf_builder.h"
#include "reader/load.h"
#include "reader/syntax.h"

namespace {

const char *encrypted_path() { return std::getenv("SADDLIX_BENCH_ENCRYPTED"); }

// The decrypted copy, written once per run and removed at exit.
struct removed_at_exit {
  std::string path;
  ~removed_at_exit() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const std::string &plain_path() {
  static const removed_at_exit file{[] {
    const char *enc = encrypted_path();
    if (!enc) return std::string();
    sx::booklet_options o;
    o.decrypt = true;
    sx::doc d;
    if (sx::doc_load(enc, d, o) != 0) return std::string();
    // The copy keeps the trailer's /Encrypt entry and the encryption
    // dictionary; the name renamed and the dictionary blanked to a null
    // object, it reads as the plain file it now is.
    std::string bytes(reinterpret_cast<const char *>(d.data), static_cast<std::size_t>(d.len));
    for (std::size_t at = bytes.find("/Encrypt"); at != std::string::npos; at = bytes.find("/Encrypt", at + 1))
      bytes[at + 1] = 'X';
    const std::size_t std_at = bytes.find("/Filter /Standard");
    if (std_at != std::string::npos) {
      const std::size_t o = bytes.rfind("obj", std_at), e = bytes.find("endobj", std_at);
      const std::size_t b = o + 3;
      if (o != std::string::npos && e != std::string::npos && b + 5 < e) {
        bytes.replace(b, e - b, std::string(e - b, ' '));
        bytes.replace(b + 1, 4, "null");
      }
    }
    return sxt::write_temp(bytes);
  }()};
  return file.path;
}

void BM_LoadEncrypted(benchmark::State &state) {
  const char *enc = encrypted_path();
  if (!enc) {
    state.SkipWithError("set SADDLIX_BENCH_ENCRYPTED to an encrypted PDF");
    return;
  }
  sx::booklet_options o;
  o.decrypt = true;
  for (auto _ : state) {
    sx::doc d;
    if (sx::doc_load(enc, d, o) != 0) {
      state.SkipWithError("the encrypted file does not load");
      return;
    }
    benchmark::DoNotOptimize(d.objs.count);
  }
}

void BM_LoadPlain(benchmark::State &state) {
  const std::string &plain = plain_path();
  if (plain.empty()) {
    state.SkipWithError("no decrypted copy (set SADDLIX_BENCH_ENCRYPTED to an encrypted PDF)");
    return;
  }
  for (auto _ : state) {
    sx::doc d;
    if (sx::doc_load(plain.c_str(), d) != 0) {
      state.SkipWithError((std::string("the decrypted copy does not load: ") + sx::error_text()).c_str());
      return;
    }
    benchmark::DoNotOptimize(d.objs.count);
  }
}

void BM_InflateAll(benchmark::State &state) {
  const std::string &plain = plain_path();
  sx::doc d;
  if (plain.empty() || sx::doc_load(plain.c_str(), d) != 0) {
    state.SkipWithError("no decrypted copy (set SADDLIX_BENCH_ENCRYPTED to an encrypted PDF)");
    return;
  }
  struct span {
    const std::uint8_t *p;
    std::uint64_t n;
  };
  std::vector<span> streams;
  std::uint64_t packed = 0;
  for (std::int32_t i = 0; i < d.objs.count; i++) {
    const sx::obj_entry &e = d.objs.items[i];
    if (!e.has_stream || e.in_objstm || e.data_end <= e.data_start) continue;
    if (sx::find_name(d.data, e.stream_pos, e.dict_pos, e.stream_pos, "FlateDecode") < 0) continue;
    streams.push_back({d.data + e.data_start, static_cast<std::uint64_t>(e.data_end - e.data_start)});
    packed += streams.back().n;
  }
  std::vector<std::uint8_t> out(1 << 20);
  std::uint64_t produced = 0;
  for (auto _ : state) {
    produced = 0;
    for (const span &s : streams) {
      std::uint64_t n = 0;
      while (sx::inflate_decompress_ex(s.p, s.n, out.data(), out.size(), &n) == sx::inflate_result::output_full &&
             out.size() < sx::kInflateMaxCap)
        out.resize(out.size() * 2);
      produced += n;
    }
    benchmark::DoNotOptimize(produced);
  }
  state.counters["streams"] = static_cast<double>(streams.size());
  state.counters["packed_MB"] = static_cast<double>(packed) / 1e6;
  state.counters["inflated_MB"] = static_cast<double>(produced) / 1e6;
}

constexpr std::size_t kCipherBytes = 16 << 20;

std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 2463534242u;
  for (auto &b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

void aes_cbc(benchmark::State &state, std::size_t key_len) {
  std::vector<std::uint8_t> buf = noise(kCipherBytes);
  const std::vector<std::uint8_t> key = noise(32);
  sx::aes_key k;
  sx::aes_key_decrypt(k, key.data(), key_len);
  for (auto _ : state) {
    std::uint8_t iv[16] = {};
    sx::aes_cbc_decrypt(k, iv, buf.data(), buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

void BM_Aes256Cbc(benchmark::State &state) { aes_cbc(state, 32); }
void BM_Aes128Cbc(benchmark::State &state) { aes_cbc(state, 16); }

void BM_Rc4(benchmark::State &state) {
  std::vector<std::uint8_t> buf = noise(kCipherBytes);
  const std::vector<std::uint8_t> key = noise(16);
  for (auto _ : state) {
    sx::rc4_state st;
    sx::rc4_init(st, key.data(), key.size());
    sx::rc4_crypt(st, buf.data(), buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

}  // namespace

BENCHMARK(BM_LoadEncrypted)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_InflateAll)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Aes256Cbc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes128Cbc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Unit(benchmark::kMillisecond);
