// Tests of the adaptive compression engine: strategy tables, row choice by load factor,
// coder choice by block length, capacity and alignment rules, padding, the skip back-off,
// the stream form's headers and held coder, statistics, round trips through the
// decompression engine and interoperability of its deflate and LZO data with the libraries.
#include "compress/compression_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compress/compress_test_support.h"
#include "compress/engine_factory.h"

namespace compression::test {
namespace {

using Engine = TessalyCompressionEngine56;

// One stored block or chunk; `raw` when the stored length equals the input length.
struct Stored {
    Bytes data;
    bool raw = false;
};

// Stores `in` through one of the engine's two forms into exactly the room given (the least
// allowed by default): a write past it is caught by the address checker.
using StoreForm = unsigned (CompressionEngine::*)(const char*, unsigned, char*, unsigned);

Stored store(CompressionEngine& engine, StoreForm form, const Bytes& in, unsigned capacity) {
    if (capacity == 0) capacity = min_capacity(in.size());
    Bytes out(capacity);
    const unsigned n =
        (engine.*form)(in.data(), static_cast<unsigned>(in.size()), out.data(), capacity);
    EXPECT_LE(n, in.size());
    out.resize(n);
    return {out, n == in.size()};
}

Stored store_block(CompressionEngine& engine, const Bytes& in, unsigned capacity = 0) {
    return store(engine, &CompressionEngine::compressBlock, in, capacity);
}

Stored store_chunk(CompressionEngine& engine, const Bytes& in, unsigned capacity = 0) {
    return store(engine, &CompressionEngine::processStreamChunk, in, capacity);
}

Algorithm first(const Stored& s) {
    return static_cast<Algorithm>(static_cast<unsigned char>(s.data.at(0)));
}

TEST(CompressionEngine, StrategyTablesByBias) {
    using Rows = std::vector<StrategyTableEntry>;
    struct {
        Bias bias;
        Rows adaptive, fixed;
    } cases[] = {
        {-9, {{32, 6, 99999.0f}, {32, 1, 99999.0f}}, {{255, 1, 99999.0f}}},
        {-1, {{32, 1, 0.99f}, {32, 1, 0.95f}}, {{255, 1, 0.99f}}},
        {0,
         {{32, 1, 0.99f}, {32, 1, 0.85f}, {16, 1, 0.95f}, {16, 1, 0.85f}},
         {{255, 1, 0.99f}, {255, 1, 0.95f}, {255, 1, 0.85f}}},
        {9,
         {{32, 1, 0.85f}, {16, 1, 0.95f}, {16, 1, 0.75f}, {16, 1, 0.5f}},
         {{255, 1, 0.95f}, {255, 1, 0.75f}, {255, 1, 0.5f}}},
        {10, {{0, 1, 0.0f}}, {{0, 1, 0.0f}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine(0xFE, c.bias, 1.0f, 1).strategyTable(), c.adaptive) << c.bias;
        EXPECT_EQ(Engine(0x1C, c.bias, 1.0f, 1).strategyTable(), c.fixed) << c.bias;
    }
    for (Bias unlisted : {-10, -2, 1, 8, 11}) {
        EXPECT_TRUE(throws_internal_error([&] { Engine(0xFE, unlisted, 1.0f, 1); })) << unlisted;
    }
    Engine engine(0xFE, 0, 1.0f, 1);
    EXPECT_TRUE(throws_internal_error([&] { engine.restart(0xFE, 3, 1.0f, 1); }));
}

TEST(CompressionEngine, LoadFactorPicksTheRow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        float load;
        int row;
    } cases[] = {{1.0f, 0},  {0.0f, 3},  {0.6f, 1}, {0.75f, 1}, {0.5f, 2},
                 {0.26f, 2}, {0.25f, 3}, {2.0f, 0}, {-1.0f, 3}, {nan, 3}};
    for (const auto& c : cases) {
        Engine engine(0xFE, 0, c.load, 1);
        EXPECT_EQ(engine.currentRow(), c.row) << c.load;
        engine.setLoadFactor(1.0f);
        engine.setLoadFactor(c.load);
        EXPECT_EQ(engine.currentRow(), c.row) << c.load;
    }
}

// A lower row retries compression at once; a higher row keeps the pending skip.
TEST(CompressionEngine, LoweringTheRowEndsAPendingSkip) {
    const Bytes noise = sample(Kind::Random, 4000);
    Engine engine(0xFE, 0, 0.6f, 1);  // row 1
    ASSERT_TRUE(store_block(engine, noise).raw);
    ASSERT_EQ(engine.skipCount(), 1u);
    engine.setLoadFactor(0.0f);  // row 3
    EXPECT_EQ(engine.skipCount(), 1u);
    engine.setLoadFactor(1.0f);  // row 0
    EXPECT_EQ(engine.skipCount(), 0u);
    EXPECT_EQ(engine.skipExponent(), 1u);
}

TEST(CompressionEngine, CoderChosenByRowAndBlockLength) {
    struct {
        Bias bias;
        float load;
        std::size_t length;
        Algorithm expected;
    } cases[] = {
        {-9, 1.0f, 20000, 0x26}, {-9, 1.0f, 100, 0x24},   {-9, 1.0f, 8191, 0x24},
        {-9, 1.0f, 8192, 0x25},  {-9, 1.0f, 16384, 0x26}, {-9, 1.0f, 32768, 0x27},
        {-9, 1.0f, 65535, 0x27}, {-9, 0.0f, 20000, 0x22}, {0, 1.0f, 5000, 0x20},
        {0, 1.0f, 40000, 0x23},  {0, 0.0f, 5000, 0x1C},   {9, 0.5f, 5000, 0x1C},
    };
    for (const auto& c : cases) {
        Engine engine(0xFE, c.bias, c.load, 1);
        const Stored s = store_block(engine, sample(Kind::Text, c.length));
        ASSERT_FALSE(s.raw);
        EXPECT_EQ(first(s), c.expected) << c.bias << " " << c.load << " " << c.length;
    }
}

TEST(CompressionEngine, OutputRoomMustBeOneAndAHalfTimesTheInput) {
    const Bytes in = sample(Kind::Text, 100);
    for (bool stream : {false, true}) {
        Engine engine(0xFE, 0, 1.0f, 1);
        auto store = [&](unsigned capacity) {
            Bytes out(std::max(capacity, 1u));
            return stream ? engine.processStreamChunk(in.data(), 100, out.data(), capacity)
                          : engine.compressBlock(in.data(), 100, out.data(), capacity);
        };
        EXPECT_TRUE(throws_internal_error([&] { store(149); }));
        EXPECT_TRUE(throws_internal_error([&] { store(0); }));
        EXPECT_NO_THROW(store(150));
        Bytes out(1);
        EXPECT_TRUE(
            throws_internal_error([&] { engine.compressBlock(in.data(), 0, out.data(), 0); }));
        EXPECT_EQ(engine.compressBlock(in.data(), 0, out.data(), 1), 0u);
    }
}

TEST(CompressionEngine, AlignmentRules) {
    struct {
        Algorithm algorithm;
        unsigned alignment;
        bool accepted;
    } cases[] = {
        {0x23, 8, false}, {0x1C, 8, true},  {0xFE, 8, true},  {0x1F, 4, true},   {0x41, 4, false},
        {0x00, 4, false}, {0xFE, 2, false}, {0xFE, 0, false}, {0xFE, 16, false}, {0x1C, 1, true},
        {0x41, 1, true},  {0x2B, 1, true},  {0x00, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!throws_internal_error([&] { Engine(c.algorithm, 0, 1.0f, c.alignment); }),
                  c.accepted)
            << std::hex << int{c.algorithm} << std::dec << " " << c.alignment;
        Engine engine(0xFE, 0, 1.0f, 1);
        EXPECT_EQ(
            !throws_internal_error([&] { engine.restart(c.algorithm, 0, 1.0f, c.alignment); }),
            c.accepted);
    }
}

// Alignment 4 with a 9-byte coder output: 1 + 9 = 10 bytes, padded to 12 with zeros.
TEST(CompressionEngine, AdaptiveBlockIsPaddedWithTheHeaderCounted) {
    Bytes plain, coded;
    for (unsigned seed = 1; seed < 2000 && coded.size() != 9; ++seed) {
        plain = sample(Kind::Runs, 14 + seed % 50, seed);
        coded = zlib_deflate(plain, 6, 12, 5);  // the row of bias -9 for a short block
    }
    ASSERT_EQ(coded.size(), 9u);

    Engine engine(0xFE, -9, 1.0f, 4);
    const Stored s = store_block(engine, plain);
    Bytes expected = {0x24};
    expected.insert(expected.end(), coded.begin(), coded.end());
    expected.insert(expected.end(), 2, 0);
    EXPECT_EQ(s.data, expected);
    auto reader = EngineFactory::getDecompressionEngine(0xFE);
    EXPECT_EQ(read_block(*reader, s.data, plain.size()), plain);
}

// Bias 10 stores with the null coder: the first block is tried and stored raw, the next is
// stored raw without a coder.
TEST(CompressionEngine, NoCompressionBiasStoresRawAndSkips) {
    Engine engine(0xFE, 10, 1.0f, 1);
    const Bytes in = sample(Kind::Zeros, 5000);
    EXPECT_TRUE(store_block(engine, in).raw);
    EXPECT_EQ(engine.skipCount(), 1u);
    EXPECT_TRUE(store_block(engine, in).raw);
    EXPECT_EQ(engine.skipCount(), 0u);

    ASSERT_EQ(engine.DIAG_resetAndGetAlgorithmCount(), 2u);
    Algorithm id = 0xFF;
    VBigInt bytesIn, bytesStored, blocks, chunks;
    engine.DIAG_getStats(0, &id, &bytesIn, &bytesStored, &blocks, &chunks);
    EXPECT_EQ(id, 0x00);
    EXPECT_EQ(blocks, VBigInt(1u));  // the attempt
    engine.DIAG_getStats(1, &id, &bytesIn, &bytesStored, &blocks, &chunks);
    EXPECT_EQ(id, 0xFE);
    EXPECT_EQ(blocks, VBigInt(1u));  // the skipped block
    EXPECT_EQ(bytesIn, VBigInt(5000u));
    EXPECT_EQ(bytesStored, VBigInt(5000u));
}

// Every failed attempt doubles the raw run that follows it, up to 256; a good attempt ends
// the back-off.
TEST(CompressionEngine, SkipBackOffDoublesUpTo256) {
    const Bytes noise = sample(Kind::Random, 600);
    const Bytes text = sample(Kind::Text, 600);
    for (bool stream : {false, true}) {
        Engine engine(0x20, 0, 1.0f, 1);
        std::vector<unsigned> runs;
        unsigned run = 0;
        for (int i = 0; i < 1300; ++i) {
            const unsigned before = engine.skipCount();
            const Stored s = stream ? store_chunk(engine, noise) : store_block(engine, noise);
            ASSERT_TRUE(s.raw);
            if (before == 0) {  // an attempt
                if (i > 0) runs.push_back(run);
                run = 0;
            } else {
                ++run;
            }
        }
        const std::vector<unsigned> expected = {1, 2, 4, 8, 16, 32, 64, 128, 256, 256};
        ASSERT_GE(runs.size(), expected.size());
        EXPECT_EQ(std::vector(runs.begin(), runs.begin() + 10), expected) << stream;

        while (engine.skipCount() > 0)
            stream ? store_chunk(engine, text) : store_block(engine, text);
        EXPECT_FALSE((stream ? store_chunk(engine, text) : store_block(engine, text)).raw);
        EXPECT_EQ(engine.skipExponent(), 0u);
        EXPECT_EQ(engine.skipCount(), 0u);
        stream ? store_chunk(engine, noise) : store_block(engine, noise);
        EXPECT_EQ(engine.skipCount(), 1u);
    }
}

// The adaptive stream form: each chunk starts with the coder's byte and its pad count; the
// coder chosen for the first chunk stays held, whatever the later chunks' lengths; a raw
// chunk lets it go.
TEST(CompressionEngine, AdaptiveStreamChunks) {
    struct Step {
        Bytes chunk;
        bool raw;
        Algorithm coder;  // for chunks not raw
    } steps[] = {
        {sample(Kind::Text, 20000, 1), false, 0x26},  // chosen by the first chunk's length
        {sample(Kind::Text, 100, 2), false, 0x26},    // held: the length no longer matters
        {sample(Kind::Text, 3000, 3), false, 0x26},
        {sample(Kind::Random, 9999, 4), true, 0},    // lets the coder go
        {sample(Kind::Text, 9999, 5), false, 0x25},  // a new one for this length
        {sample(Kind::Text, 7, 6), true, 0},         // below the alignment: raw
        {sample(Kind::Text, 40000, 7), false, 0x27},
        {sample(Kind::Records, 5000, 8), false, 0x27},
    };
    Engine engine(0xFE, -9, 1.0f, 8);
    auto reader = EngineFactory::getDecompressionEngine(0xFE);
    for (const Step& step : steps) {
        const Stored s = store_chunk(engine, step.chunk);
        ASSERT_EQ(s.raw, step.raw) << step.chunk.size();
        EXPECT_EQ(engine.holdsCompressor(), !step.raw);
        if (!step.raw) {
            EXPECT_EQ(first(s), step.coder) << step.chunk.size();
            const unsigned pad = static_cast<unsigned char>(s.data[1]);
            EXPECT_LE(pad, 7u);
            EXPECT_EQ(s.data.size() % 8, 0u);
            EXPECT_EQ(Bytes(s.data.end() - pad, s.data.end()), Bytes(pad, 0));
        }
        EXPECT_EQ(read_chunk(*reader, s.data, step.chunk.size()), step.chunk);
    }
}

TEST(CompressionEngine, RestartKeepsCountersAndPool) {
    Engine engine(0xFE, 0, 1.0f, 1);
    const Bytes text = sample(Kind::Text, 10000);
    store_block(engine, text);
    store_chunk(engine, text);
    EXPECT_TRUE(engine.holdsCompressor());
    engine.restart(0x1F, 9, 0.0f, 4);
    EXPECT_FALSE(engine.holdsCompressor());
    EXPECT_EQ(engine.algorithm(), 0x1F);
    EXPECT_EQ(engine.strategyTable().size(), 3u);
    EXPECT_EQ(engine.currentRow(), 2);
    EXPECT_EQ(engine.DIAG_resetAndGetAlgorithmCount(), 2u);  // the deflate coder, idle
    VBigInt blocks, chunks;
    engine.DIAG_getStats(0, nullptr, nullptr, nullptr, &blocks, &chunks);
    EXPECT_EQ(blocks, VBigInt(1u));
    EXPECT_EQ(chunks, VBigInt(1u));
}

// Every combination of byte, bias, load factor, alignment and form round-trips through the
// decompression engine, for blocks from 1 byte to 32 KiB given the least room allowed.
TEST(CompressionEngine, RoundTripsThroughTheDecompressionEngine) {
    const Bytes plain = mixed_corpus(100000, 9);
    const auto blocks = cut(plain, {32768, 1, 4096, 2, 13, 3, 20000, 4, 9000, 7});
    std::vector<Algorithm> algorithms = {0x00, 0x1C, 0x1F, 0x41, 0xFE};
    for (int a = 0x20; a <= 0x2B; ++a) algorithms.push_back(static_cast<Algorithm>(a));

    for (Algorithm algorithm : algorithms) {
        const bool alignable = algorithm == 0xFE || family_of(algorithm) == kFamilyLZW;
        for (unsigned alignment : {1u, 4u, 8u}) {
            if (alignment > 1 && !alignable) continue;
            for (Bias bias : {-9, -1, 0, 9, 10}) {
                for (float load : {1.0f, 0.4f, 0.0f}) {
                    if (algorithm != 0xFE && (load != 1.0f || bias == -1)) continue;
                    for (bool stream : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << std::hex << int{algorithm} << std::dec << " align "
                                     << alignment << " bias " << bias << " load " << load
                                     << (stream ? " stream" : " block"));
                        Engine engine(algorithm, bias, load, alignment);
                        auto reader = EngineFactory::getDecompressionEngine(algorithm);
                        for (const Bytes& b : blocks) {
                            const Stored s =
                                stream ? store_chunk(engine, b) : store_block(engine, b);
                            if (!s.raw) {
                                ASSERT_EQ(s.data.size() % alignment, 0u);
                            }
                            ASSERT_EQ(stream ? read_chunk(*reader, s.data, b.size())
                                             : read_block(*reader, s.data, b.size()),
                                      b);
                        }
                    }
                }
            }
        }
    }
}

// Tiny blocks and incompressible data given the least room: coders whose output would not
// fit (deflate on 1-4 bytes, LZO's n + n/16 + 67, LZW's 15/8) leave the block raw.
TEST(CompressionEngine, OutputThatWouldNotFitIsStoredRaw) {
    std::vector<Algorithm> algorithms = {0x00, 0x1C, 0x1F, 0x41, 0xFE};
    for (int a = 0x20; a <= 0x2B; ++a) algorithms.push_back(static_cast<Algorithm>(a));
    for (Algorithm algorithm : algorithms) {
        for (bool stream : {false, true}) {
            Engine engine(algorithm, -9, 1.0f, 1);  // never skips: every block is tried
            for (std::size_t n = 1; n <= 16; ++n) {
                const Bytes in = sample(Kind::Random, n, static_cast<unsigned>(n));
                const Stored s = stream ? store_chunk(engine, in) : store_block(engine, in);
                EXPECT_TRUE(s.raw) << std::hex << int{algorithm} << std::dec << " " << n;
                EXPECT_EQ(s.data, in);
            }
        }
    }
    // Data without a repeated pair of bytes: 15-bit LZW codes take more than 1.5 times it.
    const Bytes pairs = distinct_pairs();
    Engine lzw(0x1F, -9, 1.0f, 1);
    EXPECT_TRUE(store_block(lzw, pairs).raw);
    EXPECT_TRUE(store_chunk(lzw, pairs).raw);
}

// Every deflate block the engine stores is zlib raw deflate of the byte's window, and every
// LZO block liblzo2's own: the libraries decode them without our code.
TEST(CompressionEngine, StoredBlocksDecodeWithTheLibraries) {
    const Bytes plain = mixed_corpus(300000, 21);
    const auto blocks = cut(plain, {32768, 20000, 9000, 4096, 32768, 600});
    std::vector<std::tuple<Algorithm, Bias, float>> settings = {{0xFE, -9, 1.0f}, {0xFE, -9, 0.0f},
                                                                {0xFE, -1, 1.0f}, {0xFE, 0, 1.0f},
                                                                {0xFE, 9, 1.0f},  {0x41, 0, 1.0f}};
    for (int a = 0x20; a <= 0x2B; ++a) settings.emplace_back(static_cast<Algorithm>(a), -9, 1.0f);

    int checked = 0;
    for (auto [algorithm, bias, load] : settings) {
        Engine engine(algorithm, bias, load, algorithm == 0xFE ? 8 : 1);
        for (const Bytes& b : blocks) {
            const Stored s = store_block(engine, b);
            if (s.raw) continue;
            const Algorithm coder = algorithm == 0xFE ? first(s) : algorithm;
            const Bytes payload(s.data.begin() + (algorithm == 0xFE ? 1 : 0), s.data.end());
            bool ok = false;
            if (family_of(coder) == kFamilyDeflate) {
                EXPECT_EQ(zlib_inflate(payload, 12 + (coder & 3), b.size(), true, &ok), b);
            } else {
                ASSERT_EQ(coder, 0x41);
                EXPECT_EQ(lzo_decompress(payload, b.size(), &ok), b);
            }
            EXPECT_TRUE(ok) << std::hex << int{coder};
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

// The chunks of an adaptive deflate stream, stripped of their headers and pads, are one
// sync-flushed zlib stream.
TEST(CompressionEngine, StreamChunksDecodeWithZlib) {
    const Bytes plain = sample(Kind::Text, 200000);
    Engine engine(0xFE, -9, 1.0f, 8);
    Bytes joined;
    Algorithm coder = 0;
    for (const Bytes& c : cut(plain, {32768})) {
        const Stored s = store_chunk(engine, c);
        ASSERT_FALSE(s.raw);
        coder = first(s);
        const unsigned pad = static_cast<unsigned char>(s.data[1]);
        joined.insert(joined.end(), s.data.begin() + 2, s.data.end() - pad);
    }
    ASSERT_EQ(coder, 0x27);
    bool ok = false;
    EXPECT_EQ(zlib_inflate(joined, 15, plain.size(), false, &ok), plain);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace compression::test
