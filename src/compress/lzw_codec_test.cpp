// Tests of the variable-width LZW coder: the exact bit layout (worked bytes, widening and
// dictionary restarts read back bit by bit), round trips, the dictionary carried across
// calls, the bounded encoder and the decoder's refusal of damaged code streams.
#include "compress/lzw_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compress/compress_test_support.h"

namespace compression::test {
namespace {

using U8 = std::vector<unsigned char>;

U8 to_u8(const Bytes& b) {
    return U8(b.begin(), b.end());
}

U8 compress(VLZW15Compressor& codec, const U8& in, unsigned room = 0) {
    U8 out(room ? room : in.size() * 2 + 16);
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_TRUE(codec.Compress(in.data(), static_cast<unsigned>(in.size()), out.data(), length));
    out.resize(length);
    return out;
}

// Decodes into a buffer of exactly `room` bytes; false and an empty result on refusal.
bool decompress(VLZW15Compressor& codec, const U8& in, unsigned room, U8* out) {
    out->assign(room, 0);
    unsigned length = room;
    const bool ok =
        codec.Decompress(in.data(), static_cast<unsigned>(in.size()), out->data(), length);
    EXPECT_LE(length, room);
    out->resize(ok ? length : 0);
    return ok;
}

// Packs (code, width) pairs most significant bit first, zero-filling the last byte.
U8 pack(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    U8 out;
    unsigned used = 8;
    for (auto [code, width] : codes) {
        for (int bit = static_cast<int>(width) - 1; bit >= 0; --bit) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if ((code >> bit) & 1) out.back() |= static_cast<unsigned char>(0x80 >> used);
            ++used;
        }
    }
    return out;
}

TEST(LZWCodec, WorkedBytesOfASingleByte) {
    for (unsigned width : {12u, 15u}) {
        VLZW15Compressor codec(width);
        EXPECT_EQ(compress(codec, {0x41}), (U8{0x20, 0xC0, 0x00})) << width;
    }
}

TEST(LZWCodec, EmptyInputAndAnEndCodeAlone) {
    VLZW15Compressor codec(12);
    EXPECT_TRUE(compress(codec, {}).empty());

    VLZW15Compressor decoder(12);
    U8 out;
    EXPECT_TRUE(decompress(decoder, pack({{256, 9}}), 10, &out));
    EXPECT_TRUE(out.empty());
}

TEST(LZWCodec, RoundTripsEveryKindOfData) {
    for (unsigned width : {12u, 15u}) {
        for (Kind kind : {Kind::Text, Kind::Random, Kind::Zeros, Kind::Runs, Kind::Records}) {
            for (std::size_t size : {1u, 2u, 3u, 100u, 5000u, 70000u, 200000u}) {
                SCOPED_TRACE(testing::Message() << width << " " << kind_name(kind) << " " << size);
                const U8 plain = to_u8(sample(kind, size));
                VLZW15Compressor encoder(width), decoder(width);
                U8 out;
                ASSERT_TRUE(decompress(decoder, compress(encoder, plain), size, &out));
                EXPECT_EQ(out, plain);
            }
        }
    }
}

// Widening and restarts read back from the bits: BUMP is written in the old width right
// after code 511 (then 1023, 2047) is defined, FLUSH in 12 bits after 4096 - 259
// definitions, and the codes after FLUSH are 9 bits wide again.
TEST(LZWCodec, WidensAndRestartsAtTheDefinitionCounts) {
    const U8 plain = to_u8(distinct_pairs());
    VLZW15Compressor encoder(12);
    const U8 coded = compress(encoder, plain);

    std::size_t bit = 0;
    auto read = [&](unsigned width) {
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) {
            EXPECT_LT(bit / 8, coded.size());
            code = (code << 1) | ((coded[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return code;
    };
    std::vector<std::pair<std::size_t, unsigned>> controls;  // (bytes so far, code at width)
    std::size_t bytes = 0;
    unsigned width = 9;
    for (;;) {
        const unsigned code = read(width);
        if (code == 256) break;
        if (code == 257 || code == 258) {
            controls.emplace_back(bytes, code * 100 + width);
            width = code == 257 ? width + 1 : 9;
            continue;
        }
        ASSERT_LT(code, 256u) << "only bytes are expected at " << bytes;
        ASSERT_EQ(code, plain[bytes]) << bytes;
        ++bytes;
    }
    EXPECT_EQ(bytes, plain.size());
    EXPECT_LT(coded.size() * 8 - bit, 8u);  // only the last byte's fill follows END

    // Every restart cycle: widen after 253, 765 and 1789 bytes, restart after 3837.
    ASSERT_GE(controls.size(), 8u);
    const std::vector<std::pair<std::size_t, unsigned>> first_cycles = {
        {253, 25709},  {765, 25710},  {1789, 25711}, {3837, 25812},
        {4090, 25709}, {4602, 25710}, {5626, 25711}, {7674, 25812}};
    EXPECT_EQ(std::vector(controls.begin(), controls.begin() + 8), first_cycles);

    VLZW15Compressor decoder(12);
    U8 out;
    ASSERT_TRUE(decompress(decoder, coded, static_cast<unsigned>(plain.size()), &out));
    EXPECT_EQ(out, plain);
}

// The stream form: two calls on one dictionary decode with two calls on a fresh decoder,
// and the second call profits from the strings the first defined.
TEST(LZWCodec, DictionaryCarriesAcrossCalls) {
    for (unsigned width : {12u, 15u}) {
        const U8 first = to_u8(sample(Kind::Text, 3000, 1));
        const U8 second = to_u8(sample(Kind::Text, 3000, 2));
        VLZW15Compressor encoder(width), decoder(width), fresh(width);
        const U8 a = compress(encoder, first);
        const U8 b = compress(encoder, second);
        EXPECT_LT(b.size(), compress(fresh, second).size());

        U8 out;
        ASSERT_TRUE(decompress(decoder, a, 3000, &out));
        EXPECT_EQ(out, first);
        ASSERT_TRUE(decompress(decoder, b, 3000, &out));
        EXPECT_EQ(out, second);
    }
}

TEST(LZWCodec, EncoderStaysWithinTheRoomItIsGiven) {
    // Data without a repeated pair of bytes: one code per byte, most of them 13-15 bits wide.
    const U8 plain = to_u8(distinct_pairs());
    VLZW15Compressor encoder(15);
    const U8 coded = compress(encoder, plain);
    EXPECT_GT(coded.size(), plain.size() * 3 / 2);

    for (std::size_t room :
         {coded.size(), coded.size() - 1, plain.size() * 3 / 2, std::size_t{1}}) {
        encoder.Reset();
        U8 out(room);  // exactly the room: a write past it is caught by the address checker
        unsigned length = static_cast<unsigned>(room);
        const bool fits =
            encoder.Compress(plain.data(), static_cast<unsigned>(plain.size()), out.data(), length);
        EXPECT_EQ(fits, room == coded.size()) << room;
        if (fits) {
            EXPECT_EQ(out, coded);
        }
    }
}

TEST(LZWCodec, DecoderRefusesDamagedCodeStreams) {
    const U8 plain = to_u8(sample(Kind::Text, 2000));
    VLZW15Compressor encoder(12);
    const U8 good = compress(encoder, plain);
    U8 truncated(good.begin(), good.end() - 1);

    struct Case {
        const char* name;
        U8 data;
        unsigned room;
    } cases[] = {
        {"no data", {}, 100},
        {"no end code", truncated, 2000},
        {"output beyond the room", good, 1999},
        {"code beyond the next one", pack({{'a', 9}, {300, 9}, {256, 9}}), 100},
        {"first code names the string it defines", pack({{259, 9}, {256, 9}}), 100},
        {"widening past 12 bits", pack({{257, 9}, {257, 10}, {257, 11}, {257, 12}, {256, 13}}),
         100},
        {"flush then a string code", pack({{'a', 9}, {258, 9}, {259, 9}, {256, 9}}), 100},
    };
    for (const Case& c : cases) {
        VLZW15Compressor decoder(12);
        U8 out;
        EXPECT_FALSE(decompress(decoder, c.data, c.room, &out)) << c.name;
    }
}

// A call on a used dictionary starts without a previous string: its first code cannot be
// the one about to be defined.
TEST(LZWCodec, DecoderRefusesAnUndefinedFirstCodeOnAUsedDictionary) {
    VLZW15Compressor decoder(12);
    U8 out;
    ASSERT_TRUE(decompress(decoder, pack({{'a', 9}, {'b', 9}, {256, 9}}), 10, &out));
    EXPECT_EQ(out, (U8{'a', 'b'}));
    // 259 = "ab" is defined; 260 is the next code.
    ASSERT_TRUE(decompress(decoder, pack({{259, 9}, {256, 9}}), 10, &out));
    EXPECT_EQ(out, (U8{'a', 'b'}));
    EXPECT_FALSE(decompress(decoder, pack({{260, 9}, {256, 9}}), 10, &out));
}

TEST(LZWCodec, DecoderSurvivesArbitraryInput) {
    std::mt19937 rng(5);
    VLZW15Compressor decoders[] = {VLZW15Compressor(12), VLZW15Compressor(15)};
    for (int i = 0; i < 2000; ++i) {
        U8 data(rng() % 64);
        for (auto& b : data) b = static_cast<unsigned char>(rng());
        VLZW15Compressor& decoder = decoders[i % 2];
        if (i % 8 < 2) decoder.Reset();  // mostly on a used dictionary, sometimes fresh
        U8 out;
        decompress(decoder, data, rng() % 200, &out);
    }
}

TEST(LZWCodec, WidthsOtherThan12And15AreRefused) {
    for (unsigned width : {0u, 9u, 13u, 14u, 16u}) {
        EXPECT_TRUE(throws_internal_error([&] { VLZW15Compressor codec(width); })) << width;
    }
}

}  // namespace
}  // namespace compression::test
