// Our AES-128 and Blowfish `crypt` beside libcrypto's EVP AES-128-CBC and BF_cbc_encrypt
// on the same 64 KiB buffers. Each iteration times both, one after the other, so the
// ratio (our time over libcrypto's) holds on a noisy machine.
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include "crypt/cipher/aes.h"
#include "crypt/cipher/blowfish.h"
#include "crypt/cipher/cipher_constants.h"
#include "crypt/cipher/md5.h"

namespace {

constexpr size_t kSize = 64u << 10;
constexpr const char* kPhrase = "benchmark pass phrase";
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> random_buffer() {
  std::vector<unsigned char> d(kSize);
  std::mt19937 rng(2);
  for (auto& b : d) b = static_cast<unsigned char>(rng());
  return d;
}

void md5_key(unsigned char key[16]) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, kPhrase, static_cast<uint32_t>(std::strlen(kPhrase)));
  MD5Final(&ctx);
  std::memcpy(key, ctx.digest, 16);
}

void report(benchmark::State& state, double ours_s, double ref_s) {
  const double bytes = static_cast<double>(kSize) * static_cast<double>(state.iterations());
  state.counters["ours_MBps"] = bytes / ours_s / 1e6;
  state.counters["libcrypto_MBps"] = bytes / ref_s / 1e6;
  state.counters["time_ratio"] = ours_s / ref_s;  // above 1: ours is slower
}

// Runs `ours` and `ref` over their own copies of the same buffer, checking that they agree.
template <typename Ours, typename Ref>
void Paired(benchmark::State& state, Ours ours, Ref ref) {
  const auto source = random_buffer();
  auto a = source, b = source;
  double ours_s = 0, ref_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours(a.data());
    auto t1 = Clock::now();
    ref(b.data());
    auto t2 = Clock::now();
    benchmark::ClobberMemory();
    if (a != b) state.SkipWithError("results differ");
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    ref_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  report(state, ours_s, ref_s);
}

void aes_evp(EVP_CIPHER_CTX* ctx, const unsigned char* key, bool encipher, unsigned char* data) {
  int n = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, Encryption::default_cbc_iv, encipher ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, data, &n, data, static_cast<int>(kSize));
}

void BM_AES128(benchmark::State& state) {
  const bool encipher = state.range(0) != 0;
  Encryption::AES ours;
  ours.setKey(encipher, kPhrase);
  unsigned char key[16];
  md5_key(key);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Paired(
      state, [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
      [&](unsigned char* d) { aes_evp(ctx, key, encipher, d); });
  EVP_CIPHER_CTX_free(ctx);
}

void BM_Blowfish128(benchmark::State& state) {
  const bool encipher = state.range(0) != 0;
  Encryption::Blowfish128 ours;
  ours.setKey(encipher, kPhrase);
  unsigned char key[16];
  md5_key(key);
  BF_KEY schedule;
  BF_set_key(&schedule, 16, key);
  Paired(
      state, [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
      [&](unsigned char* d) {
        unsigned char iv[8];
        std::memcpy(iv, Encryption::cbc_iv, 8);
        BF_cbc_encrypt(d, d, kSize, &schedule, iv, encipher ? BF_ENCRYPT : BF_DECRYPT);
      });
}

BENCHMARK(BM_AES128)->ArgName("encipher")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blowfish128)->ArgName("encipher")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#pragma GCC diagnostic pop
