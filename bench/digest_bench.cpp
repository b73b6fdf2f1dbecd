// Our MD5 and SHA-1 beside libcrypto's on the same 64 MiB buffer. Each iteration times both,
// one after the other, so the ratio (our time over libcrypto's) holds on a noisy machine.
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "crypt/cipher/md5.h"
#include "crypt/cipher/sha1.h"

namespace {

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(64u << 20);
    std::mt19937 rng(1);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    return d;
  }();
  return data;
}

void ours_md5(const std::vector<unsigned char>& d, unsigned char* out) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, d.data(), static_cast<uint32_t>(d.size()));
  MD5Final(&ctx);
  std::copy(ctx.digest, ctx.digest + 16, out);
}

void ours_sha1(const std::vector<unsigned char>& d, unsigned char* out) {
  sha1(out, d.data(), static_cast<uint32_t>(d.size()));
}

template <void (*Ours)(const std::vector<unsigned char>&, unsigned char*)>
void Paired(benchmark::State& state, const EVP_MD* md) {
  const auto& data = buffer();
  using Clock = std::chrono::steady_clock;
  double ours_s = 0, ref_s = 0;
  for (auto _ : state) {
    unsigned char a[EVP_MAX_MD_SIZE], b[EVP_MAX_MD_SIZE];
    auto t0 = Clock::now();
    Ours(data, a);
    auto t1 = Clock::now();
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), b, &n, md, nullptr);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    if (!std::equal(a, a + n, b)) state.SkipWithError("digests differ");
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    ref_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  const double bytes = static_cast<double>(data.size()) * static_cast<double>(state.iterations());
  state.counters["ours_MBps"] = bytes / ours_s / 1e6;
  state.counters["libcrypto_MBps"] = bytes / ref_s / 1e6;
  state.counters["time_ratio"] = ours_s / ref_s;  // above 1: ours is slower
}

void BM_MD5_vs_libcrypto(benchmark::State& state) { Paired<ours_md5>(state, EVP_md5()); }
void BM_SHA1_vs_libcrypto(benchmark::State& state) { Paired<ours_sha1>(state, EVP_sha1()); }

BENCHMARK(BM_MD5_vs_libcrypto)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SHA1_vs_libcrypto)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
