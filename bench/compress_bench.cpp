// The compression engines beside the raw libraries on the same 32 KiB blocks of a mixed
// corpus (text, records, runs, zeros and noise):
// - the decompression engine beside zlib's raw inflate and liblzo2's checking decoder;
// - the adaptive compression engine beside raw deflate at the same level and window;
// - noise through the adaptive engine once its skip back-off has settled, beside memcpy.
// Each iteration times ours and the reference one after the other over every block, so the
// ratio (our time over the reference's; above 1: ours is slower) holds on a noisy machine.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/compress/compression_engine.h"
#include "crypt/compress/engine_factory.h"

namespace {

using namespace compression;
using Bytes = std::vector<char>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 32768;
constexpr std::size_t kCorpus = 8u << 20;

Bytes mixed_corpus() {
    std::mt19937 rng(7);
    static const char* const words[] = {"backup ", "restore ", "the ", "vault ", "safeset ",
                                        "block ",  "stream ",  "of ",  "data ",  "file\n"};
    Bytes d;
    d.reserve(kCorpus);
    for (unsigned part = 0; d.size() < kCorpus; ++part) {
        const std::size_t end = std::min(kCorpus, d.size() + 20000 + 3000 * (part % 7));
        switch (part % 5) {
            case 0:  // text
                while (d.size() < end) {
                    for (const char* c = words[rng() % std::size(words)]; *c && d.size() < end; ++c)
                        d.push_back(*c);
                }
                break;
            case 1:  // fixed-width records
                for (std::uint32_t n = 0; d.size() < end; ++n) {
                    const std::uint32_t f[] = {n, n * 7, 0x10000u + n % 97};
                    for (std::uint32_t v : f) {
                        for (int b = 0; b < 4 && d.size() < end; ++b)
                            d.push_back(static_cast<char>(v >> (8 * b)));
                    }
                }
                break;
            case 2:  // noise
                while (d.size() < end) d.push_back(static_cast<char>(rng()));
                break;
            case 3:  // runs
                while (d.size() < end)
                    d.insert(d.end(), std::min<std::size_t>(1 + rng() % 40, end - d.size()),
                             static_cast<char>(rng() % 6));
                break;
            default:  // zeros
                d.resize(end, 0);
                break;
        }
    }
    return d;
}

Bytes noise_corpus() {
    std::mt19937 rng(3);
    Bytes d(kCorpus);
    for (char& c : d) c = static_cast<char>(rng());
    return d;
}

struct Stored {
    const char* plain;
    Bytes data;
};

// The corpus stored block by block by an engine.
std::vector<Stored> store(const Bytes& corpus, CompressionEngine& engine) {
    std::vector<Stored> blocks;
    Bytes out(kBlock * 3 / 2);
    for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
        const unsigned n = engine.compressBlock(corpus.data() + at, kBlock, out.data(),
                                                static_cast<unsigned>(out.size()));
        blocks.push_back({corpus.data() + at, Bytes(out.begin(), out.begin() + n)});
    }
    return blocks;
}

void report(benchmark::State& state, double ours_s, double ref_s, std::size_t bytes) {
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = total / ours_s / 1e6;
    state.counters["ref_MBps"] = total / ref_s / 1e6;
    state.counters["time_ratio"] = ours_s / ref_s;
}

// Times one pass of `ours` and one of `ref`, taking turns at going first so that neither
// profits from the caches the other warmed.
template <typename Ours, typename Ref>
std::pair<double, double> time_pair(std::size_t iteration, Ours& ours, Ref& ref) {
    auto time = [](auto& pass) {
        const auto t0 = Clock::now();
        pass();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    if (iteration % 2 == 0) {
        const double a = time(ours);
        return {a, time(ref)};
    }
    const double b = time(ref);
    return {time(ours), b};
}

// Times `ours` and `ref` (each a pass over the whole corpus) side by side.
template <typename Ours, typename Ref>
void Paired(benchmark::State& state, std::size_t bytes, Ours ours, Ref ref) {
    double ours_s = 0, ref_s = 0;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const auto [o, r] = time_pair(iteration++, ours, ref);
        ours_s += o;
        ref_s += r;
        state.SetIterationTime(o + r);
    }
    report(state, ours_s, ref_s, bytes);
}

// The decompression engine beside a reference decoder, over the corpus stored by a writer
// of the byte; raw blocks are copied on both sides.
template <typename Decode>
void DecompressBeside(benchmark::State& state, Algorithm algorithm, Decode decode) {
    const Bytes corpus = mixed_corpus();
    TessalyCompressionEngine56 writer(algorithm, kBiasAlwaysCompress, 1.0f, 1);
    const auto blocks = store(corpus, writer);
    auto reader = EngineFactory::getDecompressionEngine(algorithm);
    Bytes out(kBlock);
    Paired(
        state, corpus.size(),
        [&] {
            for (const Stored& b : blocks) {
                reader->decompressBlock(b.data.data(), static_cast<unsigned>(b.data.size()),
                                        out.data(), kBlock);
            }
        },
        [&] {
            for (const Stored& b : blocks) {
                if (b.data.size() == kBlock) {
                    std::memcpy(out.data(), b.data.data(), kBlock);
                } else if (!decode(b.data, out.data())) {
                    state.SkipWithError("the reference decoder failed");
                }
            }
        });
}

// Adaptive deflate blocks beside zlib's raw inflate of the same data (after byte 0).
void BM_DecompressDeflate(benchmark::State& state) {
    z_stream z{};
    inflateInit2(&z, -15);
    DecompressBeside(state, kAlgorithmAdaptive, [&](const Bytes& stored, char* out) {
        inflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data() + 1));
        z.avail_in = static_cast<uInt>(stored.size() - 1);
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = kBlock;
        return inflate(&z, Z_FINISH) == Z_STREAM_END;
    });
    inflateEnd(&z);
}

// LZO blocks beside lzo1x_decompress_safe.
void BM_DecompressLZO(benchmark::State& state) {
    DecompressBeside(state, kAlgorithmLZO, [](const Bytes& stored, char* out) {
        lzo_uint n = kBlock;
        return lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(stored.data()),
                                     stored.size(), reinterpret_cast<unsigned char*>(out), &n,
                                     nullptr) == LZO_E_OK;
    });
}

// The adaptive engine (a bias that tries every block) beside raw deflate at the level and
// window it picks for 32 KiB blocks: level 6, window 15 (memLevel 8).
void BM_CompressAdaptive(benchmark::State& state) {
    const Bytes corpus = mixed_corpus();
    TessalyCompressionEngine56 engine(kAlgorithmAdaptive, kBiasAlwaysCompress, 1.0f, 1);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(kBlock * 3 / 2);
    std::size_t ours_stored = 0, ref_stored = 0;
    Paired(
        state, corpus.size(),
        [&] {
            ours_stored = 0;
            for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
                ours_stored += engine.compressBlock(corpus.data() + at, kBlock, out.data(),
                                                    static_cast<unsigned>(out.size()));
            }
        },
        [&] {
            ref_stored = 0;
            for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
                deflateReset(&z);
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(corpus.data() + at));
                z.avail_in = kBlock;
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_FINISH);
                ref_stored += std::min<std::size_t>(z.total_out, kBlock);
            }
        });
    deflateEnd(&z);
    state.counters["ours_size_ratio"] =
        static_cast<double>(ours_stored) / static_cast<double>(corpus.size());
    state.counters["ref_size_ratio"] =
        static_cast<double>(ref_stored) / static_cast<double>(corpus.size());
}

// Noise through the adaptive engine once the back-off has reached its longest skips (one
// attempt every 257 blocks), beside memcpy of the same blocks. time_ratio includes the
// attempts; skip_ratio counts only the passes without one (what a skipped block costs).
void BM_IncompressibleAfterBackOff(benchmark::State& state) {
    const Bytes corpus = noise_corpus();
    const unsigned blocks = static_cast<unsigned>(corpus.size() / kBlock);
    TessalyCompressionEngine56 engine(kAlgorithmAdaptive, kBiasBalanced, 1.0f, 1);
    Bytes out(kBlock * 3 / 2);
    while (engine.skipExponent() < 8 || engine.skipCount() == 0) {
        engine.compressBlock(corpus.data(), kBlock, out.data(), static_cast<unsigned>(out.size()));
    }
    auto ours = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
            engine.compressBlock(corpus.data() + at, kBlock, out.data(),
                                 static_cast<unsigned>(out.size()));
        }
    };
    auto ref = [&] {
        for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
            std::memcpy(out.data(), corpus.data() + at, kBlock);
        }
    };
    double ours_s = 0, ref_s = 0, skip_ours_s = 0, skip_ref_s = 0;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const bool skipsOnly = engine.skipCount() >= blocks;
        const auto [o, r] = time_pair(iteration++, ours, ref);
        ours_s += o;
        ref_s += r;
        if (skipsOnly) {
            skip_ours_s += o;
            skip_ref_s += r;
        }
        state.SetIterationTime(o + r);
    }
    report(state, ours_s, ref_s, corpus.size());
    if (skip_ref_s > 0) state.counters["skip_ratio"] = skip_ours_s / skip_ref_s;
}

BENCHMARK(BM_DecompressDeflate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressLZO)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressAdaptive)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncompressibleAfterBackOff)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
