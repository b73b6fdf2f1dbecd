// Our reflected CRC engine (kind 1, init 0xFFFFFFFF: zlib's CRC-32) beside zlib's crc32 over
// the same 256 MiB block. Each iteration times both, one after the other, and checks that
// they agree, so the ratio (our time over zlib's) holds on a noisy machine.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "core/crc.h"

namespace {

constexpr std::size_t kSize = 256u << 20;
using Clock = std::chrono::steady_clock;

const std::vector<char>& block() {
    static const std::vector<char> data = [] {
        std::vector<char> d(kSize);
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i < d.size(); i += 8) {
            std::uint64_t v = rng();
            for (std::size_t j = 0; j < 8; ++j) d[i + j] = static_cast<char>(v >> (8 * j));
        }
        return d;
    }();
    return data;
}

void BM_Crc32BesideZlib(benchmark::State& state) {
    const std::vector<char>& data = block();
    crc* engine = crc_create(1);
    double ours_s = 0, zlib_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::uint32_t ours =
            crc_calculate(engine, data.data(), static_cast<std::uint32_t>(kSize), 0xFFFFFFFF);
        const auto t1 = Clock::now();
        const auto theirs = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(kSize)));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);
        if (ours != theirs) state.SkipWithError("results differ");
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        zlib_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    crc_destroy(engine);
    const double bytes = static_cast<double>(kSize) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = bytes / ours_s / 1e6;
    state.counters["zlib_MBps"] = bytes / zlib_s / 1e6;
    state.counters["time_ratio"] = ours_s / zlib_s;  // above 1: ours is slower
}

BENCHMARK(BM_Crc32BesideZlib)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
