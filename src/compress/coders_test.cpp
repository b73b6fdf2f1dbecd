// Tests of the null, deflate and LZO coders against the real zlib and liblzo2: identifiers,
// byte-identical output with the libraries' own calls at the same parameters, decoding of
// the libraries' data (pad bytes after it included), the stream form as one sync-flushed
// deflate stream, and the bounds on both sides.
#include <gtest/gtest.h>

#include <string>

#include "compress/compress_test_support.h"
#include "compress/damaged_deflate_blocks.h"
#include "compress/deflate_coder.h"
#include "compress/lzo_coder.h"
#include "compress/null_coder.h"

namespace compression::test {
namespace {

const Kind kAllKinds[] = {Kind::Text, Kind::Random, Kind::Zeros, Kind::Runs, Kind::Records};

// Codes into a buffer of exactly `room` bytes; empty when it does not fit.
template <typename Coder>
Bytes code_block(Coder& coder, const Bytes& in, std::size_t room, bool* fits = nullptr) {
    Bytes out(room);
    const unsigned n = coder.compressBlock(in.data(), static_cast<unsigned>(in.size()), out.data(),
                                           static_cast<unsigned>(room));
    if (fits) *fits = n != kDoesNotFit;
    if (n == kDoesNotFit) return {};
    EXPECT_LE(n, room);
    out.resize(n);
    return out;
}

Bytes decode_block(Decompressor& coder, const Bytes& in, std::size_t plainLength) {
    Bytes out(plainLength);
    const unsigned n = coder.decompressBlock(in.data(), static_cast<unsigned>(in.size()),
                                             out.data(), static_cast<unsigned>(plainLength));
    out.resize(n);
    return out;
}

int window_bits(Algorithm a) {
    return 12 + (a & 3);
}

TEST(DeflateCoder, IdentifierFollowsLevelAndWindow) {
    struct {
        int level, window;
        Algorithm id;
    } cases[] = {{1, 12, 0x20}, {9, 15, 0x2B}, {6, 14, 0x26}, {3, 13, 0x21}, {4, 12, 0x24},
                 {5, 15, 0x27}, {7, 13, 0x29}, {0, 14, 0x22}, {2, 9, 0x20}};
    for (const auto& c : cases) {
        EXPECT_EQ(DeflateCompressor(c.level, c.window).getId(), c.id) << c.level << "/" << c.window;
    }
}

TEST(DeflateCoder, LevelCodeOfTheByte) {
    const int levels[] = {1, 6, 9, 1};  // level code 3 is level 1, not 3
    for (int a = 0x20; a <= 0x2F; ++a) {
        EXPECT_EQ(GetDeflatePeformanceLevel(static_cast<Algorithm>(a)), levels[(a >> 2) & 3]) << a;
    }
}

// Our blocks are zlib's raw deflate at the byte's level, window and memLevel, to the byte;
// zlib's own raw inflate reads them back.
TEST(DeflateCoder, BlocksAreZlibRawDeflateWithTheBytesParameters) {
    for (int a = 0x20; a <= 0x2B; ++a) {
        const Algorithm algorithm = static_cast<Algorithm>(a);
        const int level = GetDeflatePeformanceLevel(algorithm);
        const int window = window_bits(algorithm);
        DeflateCompressor coder(level, window);
        ASSERT_EQ(coder.getId(), algorithm);
        for (Kind kind : kAllKinds) {
            SCOPED_TRACE(testing::Message() << std::hex << a << " " << kind_name(kind));
            const Bytes plain = sample(kind, 40000, a);
            const Bytes ours = code_block(coder, plain, plain.size() * 2);
            EXPECT_EQ(ours, zlib_deflate(plain, level, window, 5 + (a & 3)));
            bool ok = false;
            EXPECT_EQ(zlib_inflate(ours, window, plain.size(), true, &ok), plain);
            EXPECT_TRUE(ok);
        }
    }
}

// Every deflate byte decodes its window at any level, pad bytes after the data ignored.
TEST(DeflateCoder, InflatesZlibDataOfTheByteWindowAtAnyLevel) {
    const Bytes plain = mixed_corpus(60000);
    for (int a = 0x20; a <= 0x2F; ++a) {
        InflateDecompressor coder(static_cast<Algorithm>(a));
        EXPECT_EQ(coder.getId(), a);
        for (int level : {1, 3, 6, 9}) {
            for (int pad : {0, 3, 7}) {
                Bytes stored =
                    zlib_deflate(plain, level, window_bits(static_cast<Algorithm>(a)), 8);
                stored.insert(stored.end(), pad, 0);
                EXPECT_EQ(decode_block(coder, stored, plain.size()), plain)
                    << std::hex << a << std::dec << " level " << level << " pad " << pad;
            }
        }
    }
}

// A block the fast decoder refuses is decoded again by zlib, whose code is the answer, at any
// size and whether the stream stops short of its end or runs past the room.
TEST(DeflateCoder, BlockThatDoesNotFinishGivesZlibsCode) {
    for (std::size_t size : {1000u, 5000u, 40000u}) {
        const Bytes plain = sample(Kind::Text, size);
        const Bytes stored = zlib_deflate(plain, 6, 14, 7);
        InflateDecompressor coder(0x26);
        struct {
            const char* name;
            Bytes data;
            std::size_t plainLength;
            int zlibCode;
        } cases[] = {
            {"truncated", Bytes(stored.begin(), stored.begin() + stored.size() / 2), plain.size(),
             Z_BUF_ERROR},
            {"one byte more than the plain length", stored, plain.size() - 1, Z_BUF_ERROR},
            {"a longest match more than the plain length", stored, plain.size() - 258,
             Z_BUF_ERROR},
            {"far more than the plain length", stored, plain.size() - 300, Z_BUF_ERROR},
            {"not deflate data", Bytes(100, '\xFF'), plain.size(), Z_DATA_ERROR},
            {"nothing stored", Bytes(), plain.size(), Z_BUF_ERROR},
        };
        for (const auto& c : cases) {
            auto error = thrown_by([&] { decode_block(coder, c.data, c.plainLength); });
            ASSERT_TRUE(error) << c.name << " " << size;
            EXPECT_EQ(error->Module(), kInflateErrorModule) << c.name;
            EXPECT_EQ(error->MessageId(), kInflateErrorMessage) << c.name;
            const auto& parameters = error->GetMessage()->m_parameters;
            ASSERT_EQ(parameters.size(), 1u) << c.name;
            EXPECT_EQ(parameters[0].m_type, I18NMessage::ParamInteger) << c.name;
            EXPECT_EQ(parameters[0].m_value, std::to_string(c.zlibCode)) << c.name << " " << size;
        }
        // The same coder still decodes a whole block afterwards, into exactly its room.
        EXPECT_EQ(decode_block(coder, stored, plain.size()), plain) << size;
    }
}

// The whole-block decoder's stated departure: damaged streams zlib refuses for one of the
// named reasons are read by libdeflate when they fill exactly the plain length; up to where
// zlib stopped they hold zlib's bytes. (Should libdeflate refuse one some day, the decoder
// answers as zlib does and the departure's description wants updating.)
TEST(DeflateCoder, DamagedStreamsDepartFromZlibOnlyInTheStatedWays) {
    InflateDecompressor coder(0x2F);
    for (const DamagedDeflateBlock& block : damaged_deflate_blocks()) {
        SCOPED_TRACE(block.what);
        const Bytes stored(block.stored.begin(), block.stored.end());
        z_stream s{};
        ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
        Bytes theirs(block.plainLength);
        s.next_in = const_cast<Bytef*>(u8(stored.data()));
        s.avail_in = static_cast<uInt>(stored.size());
        s.next_out = reinterpret_cast<Bytef*>(theirs.data());
        s.avail_out = static_cast<uInt>(theirs.size());
        EXPECT_EQ(inflate(&s, Z_FINISH), Z_DATA_ERROR);
        EXPECT_STREQ(s.msg, block.zlibMessage);
        theirs.resize(s.total_out);
        inflateEnd(&s);

        Bytes ours;
        auto error = thrown_by([&] { ours = decode_block(coder, stored, block.plainLength); });
        ASSERT_FALSE(error) << "message " << error->MessageId();
        ASSERT_EQ(ours.size(), block.plainLength);
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));

        // Read short of a longer plain length, the stream is zlib's to answer: 8276 with its
        // code, as for any stream that does not fill its room.
        error = thrown_by([&] { decode_block(coder, stored, block.plainLength + 1); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->MessageId(), kInflateErrorMessage);
        ASSERT_EQ(error->GetMessage()->m_parameters.size(), 1u);
        EXPECT_EQ(error->GetMessage()->m_parameters[0].m_value, std::to_string(Z_DATA_ERROR));
    }
}

// The chunks of a stream are one deflate stream cut at sync-flush points: zlib reads their
// concatenation in one go, and our decoder reads them chunk by chunk.
TEST(DeflateCoder, StreamChunksFormOneSyncFlushedStream) {
    const Bytes plain = mixed_corpus(200000);
    const std::size_t chunk = 32768;
    for (Algorithm a : {Algorithm{0x20}, Algorithm{0x27}, Algorithm{0x2B}}) {
        DeflateCompressor encoder(GetDeflatePeformanceLevel(a), window_bits(a));
        InflateDecompressor decoder(a);
        encoder.reset();
        decoder.reset();
        Bytes joined;
        for (std::size_t at = 0; at < plain.size(); at += chunk) {
            const unsigned n = static_cast<unsigned>(std::min(chunk, plain.size() - at));
            Bytes out(n * 2);
            const unsigned stored = encoder.processStreamChunk(plain.data() + at, n, out.data(),
                                                               static_cast<unsigned>(out.size()));
            ASSERT_NE(stored, kDoesNotFit);
            out.resize(stored);
            joined.insert(joined.end(), out.begin(), out.end());

            Bytes back(n);
            ASSERT_EQ(decoder.processStreamChunk(out.data(), stored, back.data(), n), n);
            EXPECT_EQ(back, Bytes(plain.begin() + at, plain.begin() + at + n));
        }
        bool ok = false;
        EXPECT_EQ(zlib_inflate(joined, window_bits(a), plain.size(), false, &ok), plain);
        EXPECT_TRUE(ok);
    }
}

// A chunk that holds more than its plain length, or more bytes than its data, is damage:
// the excess is not dropped silently.
TEST(DeflateCoder, StreamChunkThatDoesNotEndAtItsFlushPointIsRefused) {
    const Bytes plain = sample(Kind::Text, 1000);
    DeflateCompressor encoder(1, 12);
    Bytes out(2000);
    const unsigned stored = encoder.processStreamChunk(plain.data(), 1000, out.data(), 2000);
    for (unsigned plainLength : {999u, 500u, 1u}) {
        InflateDecompressor decoder(0x20);
        Bytes back(plainLength);
        EXPECT_TRUE(throws_internal_error([&] {
            decoder.processStreamChunk(out.data(), stored, back.data(), plainLength);
        })) << plainLength;
    }
    // Bytes after the chunk's sync-flush point, and a chunk cut before it.
    for (unsigned char tail : {0x00, 0x55, 0xFF}) {
        InflateDecompressor decoder(0x20);
        Bytes extra(out.begin(), out.begin() + stored);
        extra.push_back(static_cast<char>(tail));
        Bytes back(1000);
        EXPECT_TRUE(throws_internal_error([&] {
            decoder.processStreamChunk(extra.data(), stored + 1, back.data(), 1000);
        })) << int{tail};
    }
    for (unsigned cut : {1u, 4u, 5u}) {
        InflateDecompressor decoder(0x20);
        Bytes back(1000);
        EXPECT_TRUE(throws_internal_error([&] {
            decoder.processStreamChunk(out.data(), stored - cut, back.data(), 1000);
        })) << cut;
    }
}

// Deflate cannot always finish a tiny block within the room an engine gives it; that is
// reported as not fitting, and nothing is written past the room.
TEST(DeflateCoder, OutputThatDoesNotFitIsReported) {
    for (int a : {0x20, 0x2B}) {
        DeflateCompressor coder(GetDeflatePeformanceLevel(static_cast<Algorithm>(a)),
                                window_bits(static_cast<Algorithm>(a)));
        for (unsigned n = 1; n <= 4; ++n) {
            bool fits = true;
            code_block(coder, sample(Kind::Random, n), n, &fits);
            EXPECT_FALSE(fits) << n;
        }
        const Bytes plain = sample(Kind::Random, 3000);
        bool fits = true;
        code_block(coder, plain, plain.size(), &fits);
        EXPECT_FALSE(fits);
        Bytes out(plain.size());
        coder.reset();
        EXPECT_EQ(coder.processStreamChunk(plain.data(), 3000, out.data(), 3000), kDoesNotFit);
        // After a reset the coder works as new.
        EXPECT_EQ(code_block(coder, plain, 6000),
                  zlib_deflate(plain, GetDeflatePeformanceLevel(static_cast<Algorithm>(a)),
                               window_bits(static_cast<Algorithm>(a)), 5 + (a & 3)));
    }
}

TEST(LZOCoder, BlocksAreLiblzo2Blocks) {
    LZOCompressor coder;
    LZODecompressor decoder;
    EXPECT_EQ(coder.getId(), 0x41);
    EXPECT_EQ(decoder.getId(), 0x41);
    for (Kind kind : kAllKinds) {
        for (std::size_t size : {1u, 7u, 100u, 32768u, 100000u}) {
            SCOPED_TRACE(testing::Message() << kind_name(kind) << " " << size);
            const Bytes plain = sample(kind, size);
            const Bytes ours = code_block(coder, plain, size + size / 16 + 67);
            const Bytes theirs = lzo_compress(plain);
            EXPECT_EQ(ours, theirs);
            bool ok = false;
            EXPECT_EQ(lzo_decompress(ours, size, &ok), plain);
            EXPECT_TRUE(ok);
            // The other way round, with the zero pad bytes an aligned writer adds.
            for (int pad = 0; pad <= 7; ++pad) {
                Bytes stored = theirs;
                stored.insert(stored.end(), pad, 0);
                if (stored.size() > size) continue;  // never stored: raw is shorter
                EXPECT_EQ(decode_block(decoder, stored, size), plain) << pad;
            }
        }
    }
}

// LZO writes up to n + n/16 + 67 bytes with no bound of its own; a smaller room is coded
// aside and reported when the result does not fit.
TEST(LZOCoder, OutputStaysWithinTheRoom) {
    LZOCompressor coder;
    for (std::size_t size : {1u, 10u, 200u, 5000u}) {
        const Bytes plain = sample(Kind::Random, size);
        const Bytes theirs = lzo_compress(plain);
        bool fits = false;
        EXPECT_EQ(code_block(coder, plain, theirs.size(), &fits), theirs) << size;
        EXPECT_TRUE(fits);
        code_block(coder, plain, theirs.size() - 1, &fits);
        EXPECT_FALSE(fits) << size;
        code_block(coder, plain, size * 3 / 2, &fits);
        EXPECT_EQ(fits, theirs.size() <= size * 3 / 2) << size;
    }
}

TEST(LZOCoder, DecoderRefusesWhatDoesNotFitThePlainLength) {
    const Bytes plain = sample(Kind::Text, 3000);
    const Bytes stored = lzo_compress(plain);
    LZODecompressor decoder;
    EXPECT_TRUE(throws_internal_error([&] { decode_block(decoder, stored, 2999); }));
    EXPECT_TRUE(throws_internal_error([&] { decode_block(decoder, Bytes(20, 0), 19); }));
    EXPECT_TRUE(throws_internal_error(
        [&] { decode_block(decoder, Bytes(stored.begin(), stored.end() - 3), 3000); }));
}

TEST(NullCoder, CopiesWithinTheRoom) {
    NullCompressor coder;
    EXPECT_EQ(coder.getId(), 0x00);
    const Bytes plain = sample(Kind::Text, 100);
    EXPECT_EQ(code_block(coder, plain, 100), plain);
    bool fits = true;
    code_block(coder, plain, 99, &fits);
    EXPECT_FALSE(fits);
}

TEST(NullCoder, DecoderTakesEightStoredBytesForSevenAndRefusesOtherExcess) {
    NullDecompressor decoder;
    EXPECT_EQ(decoder.getId(), 0x00);
    const Bytes stored = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    EXPECT_EQ(decode_block(decoder, stored, 7), Bytes(stored.begin(), stored.begin() + 7));
    EXPECT_EQ(decode_block(decoder, stored, 20), stored);
    EXPECT_TRUE(throws_internal_error([&] { decode_block(decoder, Bytes(9, 'x'), 8); }));
    EXPECT_TRUE(throws_internal_error([&] { decode_block(decoder, Bytes(7, 'x'), 6); }));
}

}  // namespace
}  // namespace compression::test
