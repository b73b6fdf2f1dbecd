// Every decoder: stored blocks and stream chunks of each compression byte (none, LZW 12 and
// 15, each deflate byte, LZO, adaptive) through the decompression engine, which gives exactly
// the plain length or its error; and the round trip of any data through the compression
// engine and back, in both forms.
//
// A deflate block (of a deflate byte, or of the adaptive byte naming one) is also decoded by
// zlib's raw inflate, the reference: where zlib reads it, ours gives the same bytes; where
// zlib refuses it, ours raises message 8276 with zlib's code, or departs only in the stated
// way (deflate_coder.h): zlib's Z_DATA_ERROR for one of the named reasons, and bytes that
// fill the plain length and begin with what zlib gave before it stopped.
//
// Input: a byte choosing the algorithm and the form, two bytes of plain length, then the
// stored data (also used as plain data for the round trip).
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compress/algorithm.h"
#include "compress/deflate_coder.h"
#include "compress/engine.h"
#include "compress/engine_factory.h"
#include "core/internal_error.h"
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

// The engine's error: module, message and its first parameter's text.
struct Refusal {
    long module = 0;
    int message = 0;
    std::string parameter;
};

// Decodes, or false on the engine's error (described in `refusal` when given).
bool decode(DecompressionEngine& engine, bool stream, std::string_view stored,
            std::vector<char>& out, Refusal* refusal = nullptr) {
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
        if (refusal != nullptr) {
            refusal->module = error->Module();
            refusal->message = error->MessageId();
            const auto& parameters = error->GetMessage()->m_parameters;
            if (!parameters.empty()) refusal->parameter = parameters[0].m_value;
        }
        delete error;
        return false;
    }
}

// zlib's raw inflate of one whole stream into the plain length's room.
struct ZlibAnswer {
    int code = Z_OK;
    std::string message;
    std::vector<char> out;
};

ZlibAnswer zlib_inflate(std::string_view stored, unsigned plainLength) {
    ZlibAnswer answer;
    z_stream s{};
    check(inflateInit2(&s, -15) == Z_OK, "zlib's inflate could not be set up");
    // Never a null output, which zlib refuses as a call error even for a room of 0 bytes.
    answer.out.resize(plainLength + 1);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    s.avail_in = static_cast<uInt>(stored.size());
    s.next_out = reinterpret_cast<Bytef*>(answer.out.data());
    s.avail_out = plainLength;
    answer.code = inflate(&s, Z_FINISH);
    if (s.msg != nullptr) answer.message = s.msg;
    answer.out.resize(s.total_out);
    inflateEnd(&s);
    return answer;
}

// The reasons zlib gives for the streams the whole-block decoder may read all the same.
bool stated_departure(const ZlibAnswer& zlib) {
    static const char* const kReasons[] = {
        "too many length or distance symbols", "invalid bit length repeat",
        "invalid literal/length code", "invalid distance code"};
    return zlib.code == Z_DATA_ERROR &&
           std::any_of(std::begin(kReasons), std::end(kReasons),
                       [&](const char* reason) { return zlib.message == reason; });
}

// The block form of a deflate byte, or of the adaptive byte naming one, against zlib.
void compare_with_zlib(Algorithm decoder, std::string_view stored, unsigned plainLength) {
    if (stored.size() == plainLength) return;  // stored raw: copied, not decoded
    std::string_view data = stored;
    Algorithm coder = decoder;
    if (decoder == kAlgorithmAdaptive) {
        if (stored.empty()) return;
        coder = static_cast<Algorithm>(static_cast<unsigned char>(stored[0]));
        data.remove_prefix(1);
    }
    if (family_of(coder) != kFamilyDeflate) return;
    auto engine = EngineFactory::getDecompressionEngine(decoder);
    std::vector<char> ours(plainLength);
    Refusal refusal;
    const bool read = decode(*engine, false, stored, ours, &refusal);
    const ZlibAnswer zlib = zlib_inflate(data, plainLength);
    const std::string_view theirs(zlib.out.data(), zlib.out.size());
    if (zlib.code == Z_STREAM_END && zlib.out.size() == plainLength) {
        check(read, "a block zlib reads was refused");
        check(std::string_view(ours.data(), ours.size()) == theirs,
              "a block zlib reads gave other bytes", stored);
        return;
    }
    if (read) {
        check(stated_departure(zlib), "a block zlib refuses was read (not a stated departure)",
              stored);
        check(std::string_view(ours.data(), theirs.size()) == theirs,
              "a departing block's bytes differ before zlib stopped", stored);
        return;
    }
    if (zlib.code == Z_STREAM_END) {
        // zlib finished short of the plain length: the engine's length check refuses it.
        check(refusal.module == kInternalErrorModule && refusal.message == kInternalErrorMessage,
              "a block short of its plain length gave another message");
        return;
    }
    // A room of 0 bytes reaches zlib as a null output, which it refuses as a call error.
    check(refusal.module == kInflateErrorModule && refusal.message == kInflateErrorMessage &&
              (refusal.parameter == std::to_string(zlib.code) || plainLength == 0),
          "a refused block's message is not 8276 with zlib's code", stored);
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
    if (!stream) compare_with_zlib(decoder, stored, plainLength);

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
