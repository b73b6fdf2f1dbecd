// The compression engines beside the raw libraries on the same 32 KiB blocks of a mixed
// corpus (text, records, runs, zeros and noise), paired (bench/paired.h), outputs checked:
// - the decompression engine beside zlib's raw inflate and liblzo2's checking decoder;
// - the adaptive compression engine beside raw deflate at the same level and window;
// - noise through the adaptive engine while its skip back-off skips every block, beside
//   memcpy: the figure of the incompressible back-off.
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "compress/compression_engine.h"
#include "compress/engine_factory.h"
#include "paired.h"

namespace {

using namespace compression;
using Bytes = std::vector<char>;

constexpr std::size_t kBlock = 32768;
constexpr std::size_t kCorpus = qkbench::sized<std::size_t>(8u << 20, 256u << 10);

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

// The decompression engine beside a reference decoder, over the corpus stored by a writer
// of the byte; raw blocks are copied on both sides. Each side decodes into its own copy of
// the corpus, which must equal the corpus.
template <typename Decode>
void DecompressBeside(benchmark::State& state, const char* reference, Algorithm algorithm,
                      Decode decode) {
    const Bytes corpus = mixed_corpus();
    TessalyCompressionEngine56 writer(algorithm, kBiasAlwaysCompress, 1.0f, 1);
    const auto blocks = store(corpus, writer);
    auto reader = EngineFactory::getDecompressionEngine(algorithm);
    Bytes ours(corpus.size()), theirs(corpus.size());
    bool decoded = true;
    qkbench::Paired(
        state, reference,
        [&] {
            char* out = ours.data();
            for (const Stored& b : blocks) {
                reader->decompressBlock(b.data.data(), static_cast<unsigned>(b.data.size()), out,
                                        kBlock);
                out += kBlock;
            }
        },
        [&] {
            char* out = theirs.data();
            for (const Stored& b : blocks) {
                if (b.data.size() == kBlock)
                    std::memcpy(out, b.data.data(), kBlock);
                else
                    decoded = decode(b.data, out) && decoded;
                out += kBlock;
            }
        },
        [&] { return decoded && ours == corpus && theirs == corpus; });
}

// Adaptive deflate blocks beside zlib's raw inflate of the same data (after byte 0).
void BM_DecompressDeflate(benchmark::State& state) {
    z_stream z{};
    inflateInit2(&z, -15);
    DecompressBeside(state, "zlib raw inflate of the same blocks", kAlgorithmAdaptive,
                     [&](const Bytes& stored, char* out) {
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
    DecompressBeside(state, "liblzo2 lzo1x_decompress_safe of the same blocks", kAlgorithmLZO,
                     [](const Bytes& stored, char* out) {
                         lzo_uint n = kBlock;
                         return lzo1x_decompress_safe(
                                    reinterpret_cast<const unsigned char*>(stored.data()),
                                    stored.size(), reinterpret_cast<unsigned char*>(out), &n,
                                    nullptr) == LZO_E_OK &&
                                n == kBlock;
                     });
}

// The adaptive engine (a bias that tries every block) beside raw deflate at the level and
// window it picks for 32 KiB blocks: level 6, window 15 (memLevel 8). Every block the engine
// compresses must hold, after its coder byte, exactly the raw deflate stream of the block.
void BM_CompressAdaptive(benchmark::State& state) {
    const Bytes corpus = mixed_corpus();
    const std::size_t blocks = corpus.size() / kBlock;
    TessalyCompressionEngine56 engine(kAlgorithmAdaptive, kBiasAlwaysCompress, 1.0f, 1);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    constexpr std::size_t kRoom = kBlock * 3 / 2;
    Bytes ours(blocks * kRoom), theirs(blocks * kRoom);
    std::vector<std::size_t> ours_n(blocks), theirs_n(blocks);
    qkbench::Paired(
        state, "zlib raw deflate, level 6, window 15",
        [&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                ours_n[i] = engine.compressBlock(corpus.data() + i * kBlock, kBlock,
                                                 ours.data() + i * kRoom,
                                                 static_cast<unsigned>(kRoom));
            }
        },
        [&] {
            for (std::size_t i = 0; i < blocks; ++i) {
                deflateReset(&z);
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(corpus.data() + i * kBlock));
                z.avail_in = kBlock;
                z.next_out = reinterpret_cast<Bytef*>(theirs.data() + i * kRoom);
                z.avail_out = static_cast<uInt>(kRoom);
                deflate(&z, Z_FINISH);
                theirs_n[i] = z.total_out;
            }
        },
        [&] {
            std::size_t compressed = 0;
            for (std::size_t i = 0; i < blocks; ++i) {
                if (ours_n[i] == kBlock) continue;  // stored raw: deflate did not pay
                ++compressed;
                if (ours_n[i] != theirs_n[i] + 1 ||
                    std::memcmp(ours.data() + i * kRoom + 1, theirs.data() + i * kRoom,
                                theirs_n[i]) != 0)
                    return false;
            }
            return compressed != 0;
        });
    deflateEnd(&z);
    std::size_t ours_stored = 0, ref_stored = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        ours_stored += ours_n[i];
        ref_stored += std::min<std::size_t>(theirs_n[i], kBlock);
    }
    state.counters["ours_size_ratio"] =
        static_cast<double>(ours_stored) / static_cast<double>(corpus.size());
    state.counters["ref_size_ratio"] =
        static_cast<double>(ref_stored) / static_cast<double>(corpus.size());
}

// Noise through the adaptive engine while its back-off skips every block (the longest skips:
// one attempt every 257 blocks), beside memcpy of the same blocks: the ratio is what a skipped
// block costs over copying it. The attempts are made between the timed pairs: after each
// pair, the copies are checked and the engine is brought to a run of skips that covers a
// whole pass again.
void BM_IncompressibleSkips(benchmark::State& state) {
    const Bytes corpus = noise_corpus();
    const unsigned blocks = static_cast<unsigned>(corpus.size() / kBlock);
    TessalyCompressionEngine56 engine(kAlgorithmAdaptive, kBiasBalanced, 1.0f, 1);
    // The engine asks for the room of a worst-case block after each block it stores.
    Bytes ours(corpus.size() + kBlock), theirs(corpus.size()), spare(kBlock * 3 / 2);
    auto rearm = [&] {
        while (engine.skipExponent() < 8 || engine.skipCount() < blocks) {
            engine.compressBlock(corpus.data(), kBlock, spare.data(),
                                 static_cast<unsigned>(spare.size()));
        }
    };
    rearm();
    qkbench::Paired(
        state, "memcpy of the same blocks",
        [&] {
            for (std::size_t at = 0; at < corpus.size(); at += kBlock) {
                engine.compressBlock(corpus.data() + at, kBlock, ours.data() + at,
                                     static_cast<unsigned>(spare.size()));
            }
        },
        [&] {
            for (std::size_t at = 0; at < corpus.size(); at += kBlock)
                std::memcpy(theirs.data() + at, corpus.data() + at, kBlock);
        },
        [&] {
            const bool same = std::equal(corpus.begin(), corpus.end(), ours.begin()) &&
                              theirs == corpus;
            rearm();
            return same;
        });
}

BENCHMARK(BM_DecompressDeflate)->Apply(qkbench::Pairs);
BENCHMARK(BM_DecompressLZO)->Apply(qkbench::Pairs);
BENCHMARK(BM_CompressAdaptive)->Apply(qkbench::Pairs);
BENCHMARK(BM_IncompressibleSkips)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(101));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
