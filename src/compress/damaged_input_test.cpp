// Damaged stored data for every decoder, through the decompression engine in both forms:
// truncated, bit-flipped, too long for the plain length, or plain noise. The result is
// always the exact plain length or the error the coder reports, never a crash or a write
// outside the buffers (each output buffer is exactly the plain length, under the address
// checker).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compress/compress_test_support.h"
#include "compress/deflate_coder.h"
#include "compress/engine_factory.h"

namespace compression::test {
namespace {

enum class Outcome { Decoded, CodersError, OtherError };

// One valid stored block or chunk, the first of its stream.
struct Base {
    std::string name;
    Algorithm engineByte;
    bool stream;
    Bytes stored;
    std::size_t plainLength;
    bool inflateBlock;  // may reach inflate's block failure (message 8276 of module 12)
};

// The coder data for a byte: a block, or the first piece of a stream.
Bytes payload(Algorithm a, bool stream, const Bytes& plain) {
    switch (family_of(a)) {
        case kFamilyLZW: {
            VLZW15Compressor codec(a == 0x1C ? 12 : 15);
            return lzw_compress(codec, plain);
        }
        case kFamilyDeflate: {
            const int level = 1 + a % 9, window = 12 + (a & 3), memLevel = 5 + (a & 3);
            return stream ? zlib_sync_pieces(plain, plain.size(), level, window, memLevel)[0]
                          : zlib_deflate(plain, level, window, memLevel);
        }
        case kFamilyLZO:
            return lzo_compress(plain);
        default:  // the null coder: its one case of more stored than plain bytes
            return Bytes(plain.begin(), plain.end());
    }
}

std::vector<Base> bases() {
    std::vector<Algorithm> coders = {0x00, 0x1C, 0x1F, 0x41};
    for (int a = 0x20; a <= 0x2F; ++a) coders.push_back(static_cast<Algorithm>(a));
    const Bytes text = sample(Kind::Text, 3000, 17);
    std::vector<Base> all;
    for (Algorithm a : coders) {
        for (bool stream : {false, true}) {
            const Bytes plain = a == 0x00 ? Bytes(text.begin(), text.begin() + 7) : text;
            Bytes data = payload(a, stream, plain);
            if (a == 0x00) data.push_back(0);  // eight stored bytes for seven
            const bool inflate = !stream && family_of(a) == kFamilyDeflate;
            char name[32];
            std::snprintf(name, sizeof name, "%02x %s", a, stream ? "stream" : "block");
            all.push_back({name, a, stream, data, plain.size(), inflate});

            Bytes adaptive = {static_cast<char>(a)};
            if (stream) adaptive.push_back(0);  // no pad
            adaptive.insert(adaptive.end(), data.begin(), data.end());
            if (a == 0x00) adaptive.pop_back();  // the null coder's bytes, after the header
            // Byte 0 of a damaged adaptive block may name an inflate decoder.
            all.push_back(
                {std::string("fe/") + name, 0xFE, stream, adaptive, plain.size(), !stream});
        }
    }
    return all;
}

Outcome decode(const Base& base, const Bytes& stored, std::size_t plainLength) {
    auto engine = EngineFactory::getDecompressionEngine(base.engineByte);
    Bytes out(plainLength);
    try {
        const unsigned n =
            base.stream
                ? engine->processStreamChunk(stored.data(), static_cast<unsigned>(stored.size()),
                                             out.data(), static_cast<unsigned>(plainLength))
                : engine->decompressBlock(stored.data(), static_cast<unsigned>(stored.size()),
                                          out.data(), static_cast<unsigned>(plainLength));
        return n == plainLength ? Outcome::Decoded : Outcome::OtherError;
    } catch (VI18NError* raw) {
        std::unique_ptr<VI18NError> error(raw);
        if (is_internal_error(error.get())) return Outcome::CodersError;
        const bool zlibs =
            error->Module() == kInflateErrorModule && error->MessageId() == kInflateErrorMessage;
        return base.inflateBlock && zlibs ? Outcome::CodersError : Outcome::OtherError;
    } catch (...) {
        return Outcome::OtherError;
    }
}

TEST(DamagedInput, ValidBasesDecode) {
    for (const Base& base : bases()) {
        EXPECT_EQ(decode(base, base.stored, base.plainLength), Outcome::Decoded) << base.name;
    }
}

// Every cut loses coder data (no base ends with padding), so it is always an error.
TEST(DamagedInput, TruncatedDataIsAnError) {
    for (const Base& base : bases()) {
        const std::size_t n = base.stored.size();
        for (std::size_t keep :
             {n - 1, n - 2, n - 4, n / 2, std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
            if (keep >= n || keep == base.plainLength) continue;  // equal lengths mean raw
            const Bytes cut(base.stored.begin(), base.stored.begin() + keep);
            EXPECT_EQ(decode(base, cut, base.plainLength), Outcome::CodersError)
                << base.name << " kept " << keep;
        }
    }
}

// Data for more than the plain length is an error, never a silently shortened result.
TEST(DamagedInput, DataLongerThanThePlainLengthIsAnError) {
    for (const Base& base : bases()) {
        for (std::size_t plain : {base.plainLength - 1, base.plainLength / 2, std::size_t{1}}) {
            if (plain == base.stored.size()) continue;  // equal lengths mean raw
            EXPECT_EQ(decode(base, base.stored, plain), Outcome::CodersError)
                << base.name << " plain " << plain;
        }
    }
}

// A flipped bit may still decode (no checksum covers the data) but only to the exact plain
// length; otherwise it is the coder's error.
TEST(DamagedInput, FlippedBitsDecodeExactlyOrFail) {
    for (const Base& base : bases()) {
        const std::size_t bits = base.stored.size() * 8;
        for (std::size_t i = 0; i < 96; ++i) {
            const std::size_t bit = i < 32 ? i : (i * 7919) % bits;
            Bytes flipped = base.stored;
            flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
            EXPECT_NE(decode(base, flipped, base.plainLength), Outcome::OtherError)
                << base.name << " bit " << bit;
        }
    }
}

TEST(DamagedInput, NoiseDecodesExactlyOrFails) {
    std::mt19937 rng(23);
    for (const Base& base : bases()) {
        for (int i = 0; i < 40; ++i) {
            Bytes noise(1 + rng() % 300);
            for (char& c : noise) c = static_cast<char>(rng());
            if (i % 2) noise[0] = base.stored[0];  // keep the adaptive header's coder byte
            if (i % 4 == 1 && base.stream && noise.size() > 1) noise[1] = 0;
            const std::size_t plain = 1 + rng() % 400;
            if (plain == noise.size()) continue;
            EXPECT_NE(decode(base, noise, plain), Outcome::OtherError) << base.name << " " << i;
        }
    }
}

}  // namespace
}  // namespace compression::test
