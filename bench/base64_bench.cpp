// Our Base64 codec beside OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock on the same 64 MiB
// of bytes, without line breaks. Each iteration times both, one after the other, and checks
// that they agree, so the ratio (our time over OpenSSL's) holds on a noisy machine.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/moccl/base64_codec.h"

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr std::size_t kTextSize = 4 * ((kSize + 2) / 3);
using Clock = std::chrono::steady_clock;

const std::vector<unsigned char>& bytes() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kSize);
        std::mt19937_64 rng(9);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

void report(benchmark::State& state, double ours_s, double ref_s) {
    const double total = static_cast<double>(kSize) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = total / ours_s / 1e6;
    state.counters["openssl_MBps"] = total / ref_s / 1e6;
    state.counters["time_ratio"] = ours_s / ref_s;  // above 1: ours is slower
}

void BM_Base64EncodeBesideOpenSsl(benchmark::State& state) {
    const std::vector<unsigned char>& in = bytes();
    std::vector<char> ours(kTextSize);
    std::vector<unsigned char> theirs(kTextSize + 1);
    double ours_s = 0, ref_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::size_t n = b64_encode(in.data(), kSize, ours.data(), ours.size());
        const auto t1 = Clock::now();
        const int m = EVP_EncodeBlock(theirs.data(), in.data(), static_cast<int>(kSize));
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        if (n != static_cast<std::size_t>(m) || std::memcmp(ours.data(), theirs.data(), n) != 0) {
            state.SkipWithError("results differ");
        }
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    report(state, ours_s, ref_s);
}

void BM_Base64DecodeBesideOpenSsl(benchmark::State& state) {
    std::vector<char> text(kTextSize);
    b64_encode(bytes().data(), kSize, text.data(), text.size());
    std::vector<unsigned char> ours(kTextSize / 4 * 3), theirs(kTextSize / 4 * 3);
    double ours_s = 0, ref_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::size_t n = b64_decode(text.data(), text.size(), ours.data(), ours.size());
        const auto t1 = Clock::now();
        // OpenSSL also counts the bytes of the padding; the data bytes come first.
        const int m = EVP_DecodeBlock(theirs.data(), reinterpret_cast<unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        if (n != kSize || m < static_cast<int>(n) ||
            std::memcmp(ours.data(), theirs.data(), n) != 0 ||
            std::memcmp(ours.data(), bytes().data(), n) != 0) {
            state.SkipWithError("results differ");
        }
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        ref_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    report(state, ours_s, ref_s);
}

BENCHMARK(BM_Base64EncodeBesideOpenSsl)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecodeBesideOpenSsl)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
