// The CRC engines over the same 256 MiB block beside a reference of the same meaning, paired
// (bench/paired.h); both sides' CRCs must be equal:
// - the reflected engine (kind 1, init 0xFFFFFFFF: CRC-32) beside zlib's crc32;
// - the msb-first engine (kind 5, init 0xFFFFFFFF: CRC-32/BZIP2) beside Boost.CRC with the
//   same parameters (zlib has no msb-first CRC);
// - the reflected engine beside a read-only pass over the block (the XOR of its 64-bit words,
//   in eight independent lanes): not the same work, but the memory bandwidth that bounds any
//   pass over the block (the XOR must equal the one computed at set-up).
#include <zlib.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/crc.h"
#include "paired.h"

namespace {

constexpr std::size_t kSize = qkbench::sized<std::size_t>(256u << 20, 1u << 20);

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

std::uint32_t ours(const crc* engine) {
    return crc_calculate(engine, block().data(), static_cast<std::uint32_t>(kSize), 0xFFFFFFFF);
}

void BM_Crc32Reflected(benchmark::State& state) {
    crc* engine = crc_create(1);
    std::uint32_t a = 0, b = 1;
    qkbench::Paired(
        state, "zlib crc32", [&] { a = ours(engine); },
        [&] {
            b = static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(block().data()),
                                                 static_cast<uInt>(kSize)));
        },
        [&] { return a == b; });
    crc_destroy(engine);
}

void BM_Crc32MsbFirst(benchmark::State& state) {
    crc* engine = crc_create(5);
    std::uint32_t a = 0, b = 1;
    qkbench::Paired(
        state, "Boost.CRC crc_optimal<32, 0x04C11DB7, ~0, ~0, false, false>",
        [&] { a = ours(engine); },
        [&] {
            boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> c;
            c.process_bytes(block().data(), kSize);
            b = c.checksum();
        },
        [&] { return a == b; });
    crc_destroy(engine);
}

// The XOR of the block's 64-bit words, read once, in eight lanes so that the loads and not a
// chain of XORs set the pace.
std::uint64_t read_pass() {
    const char* p = block().data();
    std::uint64_t lane[8] = {};
    for (std::size_t at = 0; at < kSize; at += sizeof lane) {
        std::uint64_t w[8];
        std::memcpy(w, p + at, sizeof w);
        for (int i = 0; i < 8; ++i) lane[i] ^= w[i];
    }
    std::uint64_t all = 0;
    for (std::uint64_t v : lane) all ^= v;
    return all;
}

void BM_Crc32BesideReadPass(benchmark::State& state) {
    crc* engine = crc_create(1);
    const std::uint64_t expected = read_pass();
    std::uint32_t a = 0;
    std::uint64_t b = ~expected;
    qkbench::Paired(
        state, "a read-only pass over the block (memory bandwidth, not the same work)",
        [&] { a = ours(engine); }, [&] { b = read_pass(); },
        [&] { return a != 0 && b == expected; });
    const double seconds = state.counters["reference_ms"] / 1e3;
    if (seconds > 0) state.counters["read_GBps"] = static_cast<double>(kSize) / seconds / 1e9;
    const double crc_seconds = state.counters["project_ms"] / 1e3;
    if (crc_seconds > 0) state.counters["crc_GBps"] = static_cast<double>(kSize) / crc_seconds / 1e9;
    crc_destroy(engine);
}

BENCHMARK(BM_Crc32Reflected)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(9));
BENCHMARK(BM_Crc32MsbFirst)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(5));
BENCHMARK(BM_Crc32BesideReadPass)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(9));

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
