// Every decoder: stored blocks and stream chunks of each compression byte (none, LZW 12 and
// 15, each deflate byte, LZO, adaptive) through the decompression engine, which gives exactly
// the plain length or its error; and the round trip of any data through the compression
// engine and back, in both forms.
//
// Input: a byte choosing the algorithm and the form, two bytes of plain length, then the
// stored data (also used as plain data for the round trip).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compress/algorithm.h"
#include "compress/engine.h"
#include "compress/engine_factory.h"
#include "diag/i18n_error.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace compression;
using qk::fuzz::check;

constexpr Algorithm kDecoderBytes[] = {0x00, 0x1C, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                       0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E,
                                       0x2F, 0x41, 0xFE};
constexpr Algorithm kEncoderBytes[] = {0x00, 0x1C, 0x1F, 0x20, 0x25, 0x2A, 0x41, 0xFE};
constexpr Bias kBiases[] = {kBiasAlwaysCompress, kBiasPreferCompression, kBiasBalanced,
                            kBiasPreferSpeed, kBiasNoCompression};

// Decodes, or false on the engine's error.
bool decode(DecompressionEngine& engine, bool stream, std::string_view stored,
            std::vector<char>& out) {
    try {
        const unsigned plain = static_cast<unsigned>(out.size());
        const unsigned n =
            stream ? engine.processStreamChunk(stored.data(), static_cast<unsigned>(stored.size()),
                                               out.data(), plain)
                   : engine.decompressBlock(stored.data(), static_cast<unsigned>(stored.size()),
                                            out.data(), plain);
        check(n == plain, "a decoded result is not the plain length");
        return true;
    } catch (VI18NError* error) {
        delete error;
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const unsigned plainLength = in.byte() | in.byte() << 8;
    const std::string_view stored = in.rest();
    const bool stream = choice & 0x80;

    // Decoding any stored data; in the stream form a second chunk follows the first.
    const Algorithm decoder = kDecoderBytes[(choice & 0x7F) % std::size(kDecoderBytes)];
    auto engine = EngineFactory::getDecompressionEngine(decoder);
    std::vector<char> out(plainLength);
    if (decode(*engine, stream, stored, out) && stream)
        decode(*engine, stream, stored.substr(stored.size() / 2), out);

    // The round trip of the data through each encoder and the matching decoder.
    const Algorithm encoder = kEncoderBytes[(choice & 0x7F) % std::size(kEncoderBytes)];
    const Bias bias = kBiases[plainLength % std::size(kBiases)];
    const unsigned alignment = (encoder == 0xFE || family_of(encoder) == kFamilyLZW)
                                   ? (plainLength & 0x100 ? 8u : 4u)
                                   : 1u;
    const float load = static_cast<float>(plainLength >> 12) / 15.0f;
    auto compressor = EngineFactory::getCompressionEngine(encoder, bias, load, alignment, false);
    auto decompressor = EngineFactory::getDecompressionEngine(encoder);
    // Two pieces of the data: one block each, or two chunks of one stream.
    const std::size_t cut = stored.size() * (choice & 0x0F) / 16;
    for (std::string_view piece : {stored.substr(0, cut), stored.substr(cut)}) {
        if (piece.empty()) continue;
        const unsigned length = static_cast<unsigned>(piece.size());
        std::vector<char> coded(length + length / 2 + 64);
        unsigned codedLength;
        try {
            codedLength = stream ? compressor->processStreamChunk(piece.data(), length,
                                                                  coded.data(), coded.size())
                                 : compressor->compressBlock(piece.data(), length, coded.data(),
                                                             coded.size());
        } catch (VI18NError* error) {
            delete error;
            check(false, "the compression engine refused data", piece);
            return 0;
        }
        check(codedLength <= coded.size(), "stored length beyond the output");
        std::vector<char> back(length);
        check(decode(*decompressor, stream,
                     std::string_view(coded.data(), codedLength), back),
              "stored data of the compression engine does not decode", piece);
        check(std::string_view(back.data(), back.size()) == piece, "compression round trip",
              piece);
    }
    return 0;
}
