// Tests of the decompression engine: raw blocks, the adaptive block and stream forms with
// data made by the real zlib and liblzo2 and by the LZW coder, fixed algorithm bytes, the
// consistency checks of the adaptive stream form, and coder reuse.
#include "compress/decompression_engine.h"

#include <gtest/gtest.h>

#include "compress/compress_test_support.h"
#include "compress/engine_factory.h"

namespace compression::test {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes byte(int b) {
    return Bytes{static_cast<char>(b)};
}

// Stored blocks for every coder byte, in the engine form, made by the libraries themselves.
struct Made {
    Algorithm algorithm;
    // Each test adds what its form needs: nothing for a fixed byte, the coder byte for an adaptive
    // block, the coder byte and pad count for an adaptive stream chunk.
    Bytes payload;  // coder data without header or padding
};

std::vector<Made> made_by_the_libraries(const Bytes& plain) {
    std::vector<Made> made;
    for (int a = 0x20; a <= 0x2F; ++a) {
        // The low two bits of the byte pick the window, as in InflateDecompressor, and the level
        // varies with the byte so that the sixteen cover levels 1 to 9. For 0x29 (41) that is
        // level 1 + 41 % 9 = 6, window 13 and memLevel 6.
        made.push_back(
            {static_cast<Algorithm>(a), zlib_deflate(plain, 1 + a % 9, 12 + (a & 3), 5 + (a & 3))});
    }
    made.push_back({0x41, lzo_compress(plain)});
    VLZW15Compressor lzw12(12), lzw15(15);
    made.push_back({0x1C, lzw_compress(lzw12, plain)});
    made.push_back({0x1F, lzw_compress(lzw15, plain)});
    return made;
}

TEST(DecompressionEngine, EqualLengthsMeanRawWhateverTheFirstByte) {
    for (Algorithm engineByte :
         {Algorithm{0xFE}, Algorithm{0x1C}, Algorithm{0x26}, Algorithm{0x41}}) {
        auto engine = EngineFactory::getDecompressionEngine(engineByte);
        // Bytes that would name a coder or the adaptive form if they were read as a header; in raw
        // data they must come through as plain content.
        for (int first : {0x00, 0x41, 0xFE, 0xFF, 0x1C}) {
            // One byte and 99 more make 100 stored bytes for a plain length of 100, the equality
            // that marks raw data.
            const Bytes stored = concat({byte(first), sample(Kind::Random, 99)});
            EXPECT_EQ(read_block(*engine, stored, 100), stored);
            EXPECT_EQ(read_chunk(*engine, stored, 100), stored);
        }
        // Zero equals zero, so an empty block counts as raw and returns before the adaptive path's
        // check for missing input.
        EXPECT_EQ(read_block(*engine, {}, 0), Bytes());
    }
}

TEST(DecompressionEngine, AdaptiveBlocksNameTheirCoder) {
    const Bytes plain = mixed_corpus(30000);
    // One engine reads blocks of all coders in turn, which works because decompressBlock() gives
    // its coder back after each block.
    auto engine = EngineFactory::getDecompressionEngine(0xFE);
    for (const Made& m : made_by_the_libraries(plain)) {
        // The block form has no pad count: the engine hands the zeros to the coder along with its
        // data, and the coder has to stop at its own end of data.
        for (int pad : {0, 1, 7}) {
            Bytes stored = concat({byte(m.algorithm), m.payload});
            stored.insert(stored.end(), pad, 0);
            EXPECT_EQ(read_block(*engine, stored, plain.size()), plain)
                << std::hex << int{m.algorithm} << std::dec << " pad " << pad;
        }
    }
    // The null coder: the block's bytes after byte 0.
    EXPECT_EQ(read_block(*engine, concat({byte(0), plain}), plain.size()), plain);
}

TEST(DecompressionEngine, FixedBytesDecodeTheirCodersData) {
    const Bytes plain = mixed_corpus(30000, 3);
    for (const Made& m : made_by_the_libraries(plain)) {
        auto engine = EngineFactory::getDecompressionEngine(m.algorithm);
        Bytes padded = m.payload;
        // Adds one to eight zeros: a payload of 13 bytes gets three, one of 16 gets eight. The
        // padded copy thus differs from the payload even when that is already aligned.
        padded.insert(padded.end(), 8 - padded.size() % 8, 0);  // an aligned writer's padding
        EXPECT_EQ(read_block(*engine, m.payload, plain.size()), plain)
            << std::hex << int{m.algorithm};
        EXPECT_EQ(read_block(*engine, padded, plain.size()), plain) << std::hex << int{m.algorithm};
    }
}

// Stream chunks made by zlib (sync-flushed pieces of one stream), the LZW coder (calls on
// one dictionary) and liblzo2 (independent blocks), in the fixed and the adaptive forms,
// with a raw chunk in the middle that restarts the coder state on both sides.
TEST(DecompressionEngine, StreamsOfEveryFamily) {
    // Six parts of 16384 bytes; the raw one at index 3 leaves three compressed chunks before it
    // and two after.
    const Bytes plain = mixed_corpus(6 * 16384, 11);
    const auto parts = cut(plain, {16384});
    const std::size_t rawAt = 3;

    struct Family {
        Algorithm algorithm;
        std::vector<Bytes> pieces;
    };
    std::vector<Family> families;
    for (Algorithm a : {Algorithm{0x22}, Algorithm{0x2F}}) {
        // Has to agree with the window InflateDecompressor derives from the same byte: 14 for
        // 0x22, 15 for 0x2F.
        const int window = 12 + (a & 3);
        // The writer restarts after the raw chunk: two streams.
        auto before = zlib_sync_pieces(concat({parts[0], parts[1], parts[2]}), 16384, 9, window, 8);
        auto after = zlib_sync_pieces(concat({parts[4], parts[5]}), 16384, 9, window, 8);
        before.push_back(parts[rawAt]);
        before.insert(before.end(), after.begin(), after.end());
        families.push_back({a, before});
    }
    for (unsigned width : {12u, 15u}) {
        // One codec for all pieces of a width, so later pieces can rely on the dictionary built by
        // earlier ones, and the reader must keep its coder between chunks.
        VLZW15Compressor codec(width);
        std::vector<Bytes> pieces;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i == rawAt) {
                pieces.push_back(parts[i]);
                // Matches the engine's reset() on a raw chunk. Without it the later pieces would
                // build on a dictionary the reader has given up.
                codec.Reset();
            } else {
                pieces.push_back(lzw_compress(codec, parts[i]));
            }
        }
        families.push_back({width == 12 ? Algorithm{0x1C} : Algorithm{0x1F}, pieces});
    }
    {
        std::vector<Bytes> pieces;
        for (std::size_t i = 0; i < parts.size(); ++i)
            pieces.push_back(i == rawAt ? parts[i] : lzo_compress(parts[i]));
        families.push_back({0x41, pieces});
    }

    for (const Family& f : families) {
        SCOPED_TRACE(testing::Message() << std::hex << int{f.algorithm});
        // Both engines live through the whole family, since each carries the stream state from
        // chunk to chunk; the parts have to be read in order.
        auto fixed = EngineFactory::getDecompressionEngine(f.algorithm);
        auto adaptive = EngineFactory::getDecompressionEngine(0xFE);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(read_chunk(*fixed, f.pieces[i], parts[i].size()), parts[i]) << i;
            Bytes stored = f.pieces[i];
            // The raw part goes in without header or pad: two more bytes would make the lengths
            // unequal, and it would be taken for coder data.
            if (i != rawAt) {
                // Pads of 0, 1, 2, 4 and 5 for the compressed parts. The count in byte 1 must
                // equal the zeros appended, because the engine strips exactly that many.
                const int pad = static_cast<int>(i % 8);
                stored = concat({byte(f.algorithm), byte(pad), f.pieces[i], Bytes(pad, 0)});
            }
            EXPECT_EQ(read_chunk(*adaptive, stored, parts[i].size()), parts[i]) << i;
        }
    }
}

TEST(DecompressionEngine, AdaptiveStreamConsistencyChecks) {
    const Bytes plain = sample(Kind::Text, 4000);
    const Bytes lzo = lzo_compress(plain);
    const Bytes first = concat({byte(0x41), byte(0), lzo});
    // Returns an engine that has read one good chunk and still holds the 0x41 coder. Each case
    // gets a new one, so a refused chunk can't affect the next case.
    auto started = [&] {
        auto engine = EngineFactory::getDecompressionEngine(0xFE);
        read_chunk(*engine, first, plain.size());
        return engine;
    };
    // Each case trips a different check. Pad 8 is over the limit of 7 although the eight zeros are
    // there; pad 7 is within it, but only three of the chunk's five bytes follow the header. The
    // 0x20 chunk meets the held 0x41 coder, whose id differs.
    struct Case {
        const char* name;
        Bytes stored;
    } cases[] = {
        {"another coder without a raw chunk between",
         concat({byte(0x20), byte(0), zlib_deflate(plain, 1, 12, 5)})},
        {"pad count 8", concat({byte(0x41), byte(8), lzo, Bytes(8, 0)})},
        {"pad count beyond the chunk", concat({byte(0x41), byte(7), Bytes(3, 0)})},
        {"header cut short", byte(0x41)},
        {"nothing stored", Bytes()},
    };
    for (const Case& c : cases) {
        auto engine = started();
        Bytes out(plain.size());
        EXPECT_TRUE(throws_internal_error([&] {
            engine->processStreamChunk(c.stored.data(), static_cast<unsigned>(c.stored.size()),
                                       out.data(), static_cast<unsigned>(out.size()));
        })) << c.name;
    }
    // After a raw chunk another coder may start.
    auto engine = started();
    // Stored and plain lengths are equal, so the engine returns the 0x41 coder to the pool and the
    // 0x20 chunk below is free to start its own.
    read_chunk(*engine, plain, plain.size());
    EXPECT_EQ(read_chunk(*engine,
                         concat({byte(0x20), byte(0), zlib_sync_pieces(plain, 4000, 1, 12, 5)[0]}),
                         plain.size()),
              plain);
}

TEST(DecompressionEngine, RefusedBytesAndWrongLengths) {
    const Bytes plain = sample(Kind::Text, 3000);
    const Bytes deflated = zlib_deflate(plain, 6, 12, 5);
    // Shared by all cases below, so that the good block near the end runs on an engine that has
    // already failed many times.
    auto engine = EngineFactory::getDecompressionEngine(0xFE);
    Bytes out(plain.size());
    auto decode = [&](const Bytes& stored, std::size_t plainLength) {
        // Sized to the plain length asked for, so the 3001 and 3500 cases have a buffer as long as
        // they claim.
        out.assign(plainLength, 0);
        return engine->decompressBlock(stored.data(), static_cast<unsigned>(stored.size()),
                                       out.data(), static_cast<unsigned>(plainLength));
    };
    // The last but one, 0xFE, selects the adaptive form for an engine but is refused as the coder
    // byte inside a block.
    for (int refused : {0x05, 0x1D, 0x30, 0x43, 0xFE, 0xFF}) {
        EXPECT_TRUE(throws_internal_error([&] {
            decode(concat({byte(refused), deflated}), 3000);
        })) << refused;
    }
    EXPECT_TRUE(throws_internal_error([&] { decode({}, 3000); }));
    // The data ends before the plain length: never a shorter result.
    EXPECT_TRUE(throws_internal_error([&] { decode(concat({byte(0x24), deflated}), 3001); }));
    // Only 3000 bytes follow the header, too few for 3500. The stored length, 3001, differs from
    // the plain length, so this isn't read as raw.
    EXPECT_TRUE(throws_internal_error([&] { decode(concat({byte(0x00), plain}), 3500); }));
    // The engine is usable after a failure.
    EXPECT_EQ(decode(concat({byte(0x24), deflated}), 3000), 3000u);
    EXPECT_EQ(out, plain);
}

TEST(DecompressionEngine, RestartSetsTheByteAndCodersAreReused) {
    const Bytes plain = sample(Kind::Records, 8000);
    const Bytes deflated = zlib_deflate(plain, 9, 13, 6);
    // Built directly rather than through the factory, to reach algorithm() and pool(). Its first
    // byte, 0x1C, is replaced before anything is decoded.
    TessalyDecompressionEngine engine(0x1C);
    engine.restart(0x29);
    EXPECT_EQ(engine.algorithm(), 0x29);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(read_block(engine, deflated, plain.size()), plain);
    // Each block returned its coder and the next one took it again, so fifty blocks leave a single
    // coder in the pool.
    EXPECT_EQ(engine.pool().size(), 1u);

    // The pool outlives restart(), so the 0x29 coder from the blocks is there for the adaptive
    // stream. The count falling to zero below shows that the stream took it.
    engine.restart(0xFE);
    const Bytes stream = concat({byte(0x29), byte(0), zlib_sync_pieces(plain, 8000, 9, 13, 6)[0]});
    EXPECT_EQ(read_chunk(engine, stream, plain.size()), plain);
    EXPECT_EQ(engine.pool().size(), 0u);  // held for the next chunk
    engine.reset();
    EXPECT_EQ(engine.pool().size(), 1u);
}

}  // namespace
}  // namespace compression::test
