// The decompression engine.
#include "compress/decompression_engine.h"

#include <cstring>

#include "compress/adaptive_chunk.h"
#include "core/internal_error.h"

namespace compression {

namespace {

// Byte 1 of an adaptive stream chunk: the zero pad bytes at its end.
constexpr unsigned kMaxStreamPad = 7;

// Reads in[0] without a length check, so callers turn away an empty input first.
Algorithm first_byte(const char* in) {
    return static_cast<Algorithm>(static_cast<unsigned char>(in[0]));
}

}  // namespace

TessalyDecompressionEngine::TessalyDecompressionEngine(Algorithm algorithm)
    : m_algorithm(algorithm) {}

TessalyDecompressionEngine::~TessalyDecompressionEngine() {
    reset();
}

void TessalyDecompressionEngine::reset() {
    // Moving the coder out leaves m_held null, which hold() reads as "start a new one". Also runs
    // with nothing held, as in the first decompressBlock() of a new engine.
    m_pool.releaseDecompressor(std::move(m_held));
}

void TessalyDecompressionEngine::restart(Algorithm algorithm) {
    reset();
    m_algorithm = algorithm;
}

// The byte counts only when no coder is held; otherwise the held coder comes back whatever was
// asked for. The adaptive stream path therefore compares getId() with the chunk's byte afterwards.
Decompressor& TessalyDecompressionEngine::hold(Algorithm algorithm) {
    if (!m_held) {
        m_held = m_pool.allocateDecompressor(algorithm);
        m_held->reset();
    }
    return *m_held;
}

unsigned TessalyDecompressionEngine::decompressBlock(const char* in, unsigned storedLength,
                                                     char* out, unsigned plainLength) {
    // A block stands alone: it ends a stream in progress and returns that stream's coder before
    // m_held is overwritten below.
    reset();
    if (storedLength == plainLength) return copy_raw(in, out, plainLength);

    Algorithm algorithm = m_algorithm;
    if (m_algorithm == kAlgorithmAdaptive) {
        if (storedLength == 0) throw_internal_error();
        algorithm = first_byte(in);
        ++in;
        --storedLength;
    }
    // Kept in the member, not a local, so that if the decoder throws, the next block, reset() or
    // the destructor still returns it to the pool.
    m_held = m_pool.allocateDecompressor(algorithm);
    const unsigned produced = m_held->decompressBlock(in, storedLength, out, plainLength);
    reset();
    if (produced != plainLength) throw_internal_error();
    return produced;
}

unsigned TessalyDecompressionEngine::processStreamChunk(const char* in, unsigned storedLength,
                                                        char* out, unsigned plainLength) {
    if (storedLength == plainLength) {
        // The next compressed chunk then starts with fresh state and may name another coder.
        reset();
        return copy_raw(in, out, plainLength);
    }

    unsigned produced = 0;
    if (m_algorithm == kAlgorithmAdaptive) {
        if (storedLength == 0) throw_internal_error();
        Decompressor& coder = hold(first_byte(in));
        const unsigned pad = storedLength >= kStreamHeader ? static_cast<unsigned char>(in[1]) : 0;
        // The length test comes first because storedLength - kStreamHeader is unsigned and would
        // wrap on a shorter chunk.
        if (storedLength < kStreamHeader || first_byte(in) != coder.getId() ||
            pad > kMaxStreamPad || pad > storedLength - kStreamHeader) {
            throw_internal_error();
        }
        // The pad is cut off here because inflate's stream form refuses input left over after the
        // data.
        produced = coder.processStreamChunk(in + kStreamHeader, storedLength - kStreamHeader - pad,
                                            out, plainLength);
    } else {
        produced = hold(m_algorithm).processStreamChunk(in, storedLength, out, plainLength);
    }
    if (produced != plainLength) throw_internal_error();
    return produced;
}

}  // namespace compression
