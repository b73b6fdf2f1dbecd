// Shared pieces of the compression tests: sample data of several kinds, the real zlib and
// liblzo2 calls used as the reference, and catching the errors the coders throw by pointer.
#pragma once

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/internal_error.h"
#include "compress/engine.h"
#include "compress/lzw_codec.h"
#include "diag/i18n_error.h"

// Counters show as their 64-bit value in test failures.
inline void PrintTo(const VBigInt& value, std::ostream* out) {
    *out << ((std::uint64_t{value.GetHigh()} << 32) | value.GetLow());
}

namespace compression::test {

using Bytes = std::vector<char>;

// Sample data: how well each kind compresses differs, which is what the engines react to.
enum class Kind { Text, Random, Zeros, Runs, Records };

inline const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "text";
        case Kind::Random:
            return "random";
        case Kind::Zeros:
            return "zeros";
        case Kind::Runs:
            return "runs";
        case Kind::Records:
            return "records";
    }
    return "?";
}

inline Bytes sample(Kind kind, std::size_t size, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes data;
    data.reserve(size);
    static const char* const words[] = {"backup ", "restore ", "the ",   "vault ", "safeset ",
                                        "block ",  "stream ",  "of ",    "data ",  "file ",
                                        "\n",      "catalog ", "delta ", "job ",   "agent "};
    switch (kind) {
        case Kind::Text:
            while (data.size() < size) {
                for (const char* c = words[rng() % std::size(words)]; *c && data.size() < size; ++c)
                    data.push_back(*c);
            }
            break;
        case Kind::Random:
            for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(rng()));
            break;
        case Kind::Zeros:
            data.assign(size, 0);
            break;
        case Kind::Runs:
            while (data.size() < size) {
                const std::size_t run = 1 + rng() % 40;
                const char c = static_cast<char>(rng() % 6);
                for (std::size_t i = 0; i < run && data.size() < size; ++i) data.push_back(c);
            }
            break;
        case Kind::Records:  // fixed-width records with counters and a little noise
            for (std::uint32_t n = 0; data.size() < size; ++n) {
                const std::uint32_t fields[] = {n, n * 7, 0x10000u + n % 97,
                                                static_cast<std::uint32_t>(rng() % 16)};
                for (std::uint32_t f : fields) {
                    for (int b = 0; b < 4 && data.size() < size; ++b)
                        data.push_back(static_cast<char>(f >> (8 * b)));
                }
            }
            break;
    }
    return data;
}

// A corpus that mixes every kind, so blocks of it differ in how well they compress.
inline Bytes mixed_corpus(std::size_t size, unsigned seed = 7) {
    static const Kind kinds[] = {Kind::Text, Kind::Records, Kind::Random,
                                 Kind::Runs, Kind::Text,    Kind::Zeros};
    Bytes data;
    for (unsigned i = 0; data.size() < size; ++i) {
        Bytes part = sample(kinds[i % std::size(kinds)], 12000 + 997 * (i % 11), seed + i);
        data.insert(data.end(), part.begin(), part.end());
    }
    data.resize(size);
    return data;
}

inline const unsigned char* u8(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}

// Data in which no two neighbouring pairs of bytes are the same: every byte after the first
// defines a new LZW string and every LZW code written is a byte, the codec's worst case.
inline Bytes distinct_pairs() {
    Bytes s;
    for (unsigned a = 0; a < 256; ++a) {
        s.push_back(static_cast<char>(a));
        for (unsigned b = a + 1; b < 256; ++b) {
            s.push_back(static_cast<char>(a));
            s.push_back(static_cast<char>(b));
        }
    }
    return s;
}

// One Compress call of the LZW codec, continuing its dictionary.
inline Bytes lzw_compress(VLZW15Compressor& codec, const Bytes& in) {
    std::vector<unsigned char> out(in.size() * 2 + 16);
    unsigned length = static_cast<unsigned>(out.size());
    EXPECT_TRUE(
        codec.Compress(u8(in.data()), static_cast<unsigned>(in.size()), out.data(), length));
    return Bytes(out.begin(), out.begin() + length);
}

// zlib raw deflate with the given parameters, as one finished stream.
inline Bytes zlib_deflate(const Bytes& in, int level, int windowBits, int memLevel) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, in.size()) + 16);
    s.next_in = const_cast<Bytef*>(u8(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// zlib raw inflate of one stream, or of sync-flushed stream pieces when `finished` is false.
// Returns what it produced; `ok` tells whether zlib accepted the data.
inline Bytes zlib_inflate(const Bytes& in, int windowBits, std::size_t plainLength, bool finished,
                          bool* ok) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -windowBits), Z_OK);
    Bytes out(plainLength + 1);
    s.next_in = const_cast<Bytef*>(u8(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&s, finished ? Z_FINISH : Z_SYNC_FLUSH);
    *ok = finished ? rc == Z_STREAM_END : (rc == Z_OK && s.avail_in == 0);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

inline Bytes lzo_compress(const Bytes& in) {
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    Bytes out(in.size() + in.size() / 16 + 64 + 3);
    lzo_uint length = 0;
    EXPECT_EQ(lzo1x_1_compress(u8(in.data()), in.size(),
                               reinterpret_cast<unsigned char*>(out.data()), &length, work.data()),
              LZO_E_OK);
    out.resize(length);
    return out;
}

// liblzo2's checking decoder; `ok` for a clean end of the LZO data.
inline Bytes lzo_decompress(const Bytes& in, std::size_t plainLength, bool* ok) {
    Bytes out(plainLength);
    lzo_uint length = plainLength;
    const int rc = lzo1x_decompress_safe(
        u8(in.data()), in.size(), reinterpret_cast<unsigned char*>(out.data()), &length, nullptr);
    *ok = rc == LZO_E_OK;
    out.resize(length);
    return out;
}

// zlib raw deflate of consecutive pieces of `in`, each cut at a sync-flush point: the pieces
// of one unfinished stream.
inline std::vector<Bytes> zlib_sync_pieces(const Bytes& in, std::size_t piece, int level,
                                           int windowBits, int memLevel) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<Bytes> pieces;
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t n = std::min(piece, in.size() - at);
        Bytes out(deflateBound(&s, n) + 16);
        s.next_in = const_cast<Bytef*>(u8(in.data() + at));
        s.avail_in = static_cast<uInt>(n);
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&s, Z_SYNC_FLUSH), Z_OK);
        out.erase(out.end() - s.avail_out, out.end());
        pieces.push_back(std::move(out));
    }
    deflateEnd(&s);
    return pieces;
}

// The smallest output room an engine accepts for n bytes: 1.5 n, and never 0.
inline unsigned min_capacity(std::size_t n) {
    return std::max(1u, static_cast<unsigned>((3 * n + 1) / 2));
}

// Cuts `data` into blocks whose lengths cycle through `lengths`.
inline std::vector<Bytes> cut(const Bytes& data, const std::vector<std::size_t>& lengths) {
    std::vector<Bytes> blocks;
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n = std::min(lengths[i % lengths.size()], data.size() - at);
        blocks.emplace_back(data.begin() + at, data.begin() + at + n);
        at += n;
    }
    return blocks;
}

// Decodes one stored block or chunk through one of the engine's two forms into exactly
// plainLength bytes, which the engine must report.
using DecodeForm = unsigned (DecompressionEngine::*)(const char*, unsigned, char*, unsigned);

inline Bytes engine_decode(DecompressionEngine& engine, DecodeForm form, const Bytes& stored,
                           std::size_t plainLength) {
    Bytes out(plainLength);
    EXPECT_EQ((engine.*form)(stored.data(), static_cast<unsigned>(stored.size()), out.data(),
                             static_cast<unsigned>(plainLength)),
              plainLength);
    return out;
}

inline Bytes read_block(DecompressionEngine& engine, const Bytes& stored, std::size_t plainLength) {
    return engine_decode(engine, &DecompressionEngine::decompressBlock, stored, plainLength);
}

inline Bytes read_chunk(DecompressionEngine& engine, const Bytes& stored, std::size_t plainLength) {
    return engine_decode(engine, &DecompressionEngine::processStreamChunk, stored, plainLength);
}

// The error thrown by `action`, owned here; null when it threw none.
inline std::unique_ptr<VI18NError> thrown_by(const std::function<void()>& action) {
    try {
        action();
    } catch (VI18NError* error) {
        return std::unique_ptr<VI18NError>(error);
    }
    return nullptr;
}

// Module 0, message 4457, and one text parameter "*** <file>, line <n> ***".
inline bool is_internal_error(const VI18NError* error) {
    if (!error || error->Module() != kInternalErrorModule ||
        error->MessageId() != kInternalErrorMessage ||
        error->GetMessage()->m_parameters.size() != 1)
        return false;
    const I18NMessage::Parameter& place = error->GetMessage()->m_parameters[0];
    const std::string& text = place.m_value;
    return place.m_type == I18NMessage::ParamText && text.rfind("*** ", 0) == 0 &&
           text.find(", line ") != std::string::npos && text.size() > 8 &&
           text.compare(text.size() - 4, 4, " ***") == 0;
}

// True when `action` throws the internal error.
inline bool throws_internal_error(const std::function<void()>& action) {
    return is_internal_error(thrown_by(action).get());
}

}  // namespace compression::test
