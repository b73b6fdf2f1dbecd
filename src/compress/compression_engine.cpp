// The adaptive compression engine.
#include "compress/compression_engine.h"

#include <cmath>
#include <cstring>

#include "compress/adaptive_chunk.h"
#include "core/internal_error.h"

namespace compression {

namespace {

// Successive misses skip 1, 2, 4 and so on up to 256 blocks; the exponent then stays at 8.
constexpr unsigned kMaxSkipExponent = 8;  // skips grow to 2^8 = 256 blocks
constexpr unsigned kBlockHeader = 1;      // adaptive block: the coder's byte

// Alignment 1 suits every algorithm. Padding to 4 or 8 is accepted only for the adaptive format
// and the LZW family; other combinations throw.
void check_alignment(Algorithm algorithm, unsigned alignment) {
    if (alignment == 1) return;
    const bool alignable = algorithm == kAlgorithmAdaptive || family_of(algorithm) == kFamilyLZW;
    if ((alignment == 4 || alignment == 8) && alignable) return;
    throw_internal_error();
}

// The comparison is in double so that 1.5 times a large length cannot wrap. Three input bytes need
// room for 5, since 4 is below 4.5. Room 0 is refused even for empty input, which keeps the
// subtraction of the one-byte block header from underflowing.
void check_capacity(unsigned inLength, unsigned outCapacity) {
    if (outCapacity == 0 ||
        static_cast<double>(outCapacity) < 1.5 * static_cast<double>(inLength)) {
        throw_internal_error();
    }
}

void count(CoderCounters& counters, unsigned inLength, unsigned storedLength) {
    counters.bytesIn += inLength;
    counters.bytesStored += storedLength;
}

}  // namespace

// The table must exist before the load factor is set, because the factor selects one of its rows.
TessalyCompressionEngine56::TessalyCompressionEngine56(Algorithm algorithm, Bias bias,
                                                       float loadFactor, unsigned alignment)
    : m_algorithm(algorithm), m_bias(bias) {
    check_alignment(algorithm, alignment);
    setupStrategyTable();
    setLoadFactor(loadFactor);
    m_alignment = alignment;
    resetSkipValues();
}

TessalyCompressionEngine56::~TessalyCompressionEngine56() {
    reset();
}

// The coder goes back to the pool with its counters, where the statistics find them and a later
// hold() can reuse it. Does nothing when no coder is held.
void TessalyCompressionEngine56::reset() {
    if (m_held) m_pool.releaseCompressor(std::move(m_held));
}

// The alignment is checked first, so a refused one leaves the engine as it was. The pool and the
// counters carry over, so statistics continue across restarts.
void TessalyCompressionEngine56::restart(Algorithm algorithm, Bias bias, float loadFactor,
                                         unsigned alignment) {
    check_alignment(algorithm, alignment);
    reset();
    if (bias != m_bias || algorithm != m_algorithm) {
        m_algorithm = algorithm;
        m_bias = bias;
        setupStrategyTable();
    }
    setLoadFactor(loadFactor);
    m_alignment = alignment;
    resetSkipValues();
}

// Row 0 spends the most effort and later rows accept less. The last number is the highest
// stored/input ratio that counts as worthwhile; anything above it starts a skip. Level matters
// only to deflate rows. Rows of a fixed algorithm contribute just their ratio, as the coder then
// comes from m_algorithm.
void TessalyCompressionEngine56::setupStrategyTable() {
    m_table.clear();
    const bool adaptive = m_algorithm == kAlgorithmAdaptive;
    switch (m_bias) {
        case kBiasAlwaysCompress:
            if (adaptive) {
                // No real block reaches a ratio of 99999, so this bias never starts skipping.
                m_table = {{kStrategyDeflate, 6, 99999.0f}, {kStrategyDeflate, 1, 99999.0f}};
            } else {
                m_table = {{kStrategyFixed, 1, 99999.0f}};
            }
            break;
        case kBiasPreferCompression:
            if (adaptive) {
                m_table = {{kStrategyDeflate, 1, 0.99f}, {kStrategyDeflate, 1, 0.95f}};
            } else {
                m_table = {{kStrategyFixed, 1, 0.99f}};
            }
            break;
        case kBiasBalanced:
            if (adaptive) {
                m_table = {{kStrategyDeflate, 1, 0.99f},
                           {kStrategyDeflate, 1, 0.85f},
                           {kStrategyLZW, 1, 0.95f},
                           {kStrategyLZW, 1, 0.85f}};
            } else {
                m_table = {{kStrategyFixed, 1, 0.99f},
                           {kStrategyFixed, 1, 0.95f},
                           {kStrategyFixed, 1, 0.85f}};
            }
            break;
        case kBiasPreferSpeed:
            if (adaptive) {
                m_table = {{kStrategyDeflate, 1, 0.85f},
                           {kStrategyLZW, 1, 0.95f},
                           {kStrategyLZW, 1, 0.75f},
                           {kStrategyLZW, 1, 0.5f}};
            } else {
                m_table = {{kStrategyFixed, 1, 0.95f},
                           {kStrategyFixed, 1, 0.75f},
                           {kStrategyFixed, 1, 0.5f}};
            }
            break;
        case kBiasNoCompression:
            // Any non-empty block exceeds ratio 0, so the skips climb to 256 blocks between
            // attempts.
            m_table = {{kStrategyNone, 1, 0.0f}};
            break;
        default:
            break;
    }
    // A bias outside the known values leaves the table empty and ends here.
    if (m_table.empty()) throw_internal_error();
}

void TessalyCompressionEngine56::setLoadFactor(float loadFactor) {
    const int rows = static_cast<int>(m_table.size());
    if (rows == 0) throw_internal_error();
    // Single precision on purpose: 0.6 must pick row 1 of four ((1 - 0.6f) x 4 = 1.5999999).
    const float position = (1.0f - loadFactor) * static_cast<float>(rows);
    int row = rows - 1;
    // NaN and out-of-range positions are handled before the cast, since converting them to int is
    // undefined. Factors above 1 give a negative position and row 0.
    if (std::isnan(position) || position >= static_cast<float>(rows)) {
        row = rows - 1;
    } else if (position < 0.0f) {
        row = 0;
    } else {
        row = static_cast<int>(position);
    }
    // Moving to an earlier row cancels the pending skips, so the stronger setting applies from the
    // next block. The exponent is kept, and a move the other way lets the skips run out.
    if (row < m_row) m_skipCount = 0;
    m_row = row;
}

void TessalyCompressionEngine56::resetSkipValues() {
    m_skipExponent = 0;
    m_skipCount = 0;
}

// Runs only after a block that was really tried, so a skip still pending here is a broken
// invariant.
void TessalyCompressionEngine56::recalculateSkipValues(unsigned inLength, unsigned storedLength) {
    if (m_skipCount != 0) throw_internal_error();
    // An empty input has no ratio (0/0) and never counts as a miss.
    const bool missed =
        inLength != 0 && static_cast<float>(storedLength) / static_cast<float>(inLength) >
                             m_table[static_cast<std::size_t>(m_row)].ratio;
    // With a limit of 0.95, 960 bytes stored for 1000 is a miss: one block is skipped, then two
    // after the next miss. One block within the limit takes the exponent back to 0.
    if (missed) {
        m_skipCount = 1u << m_skipExponent;
        if (m_skipExponent < kMaxSkipExponent) ++m_skipExponent;
    } else {
        m_skipExponent = 0;
    }
}

Algorithm TessalyCompressionEngine56::getAlgorithmFromCurrentStrategy(unsigned length) {
    const StrategyTableEntry& row = m_table[static_cast<std::size_t>(m_row)];
    switch (row.family) {
        case kStrategyNone:
            return kAlgorithmNone;
        case kStrategyLZW:
            return kAlgorithmLZW12;
        case kStrategyDeflate: {
            // The window grows with the block: 2^(12 + code) bytes.
            int windowCode = 0;
            // A 20000-byte block gets code 2, a 16384-byte window; below 8192 bytes the window is
            // 4096.
            if (length >= 32768) {
                windowCode = 3;
            } else if (length >= 16384) {
                windowCode = 2;
            } else if (length >= 8192) {
                windowCode = 1;
            }
            return deflate_algorithm(row.level, windowCode);
        }
        case kStrategyLZO:
            return kAlgorithmLZO;
        // Rows of the fixed family would land here, but both callers ask only when the engine is
        // adaptive.
        default:
            throw_internal_error();
    }
}

// The argument counts only when nothing is held; otherwise the current coder is returned whatever
// its byte. Callers that want another coder must call reset() first.
Compressor& TessalyCompressionEngine56::hold(Algorithm algorithm) {
    if (!m_held) m_held = m_pool.allocateCompressor(algorithm);
    return *m_held;
}

// A result equal to inLength means raw, and a coded result is always shorter; processStreamChunk
// relies on this. The raw fallback reads the input again after the coder has written to out, so
// the two buffers must not overlap.
unsigned TessalyCompressionEngine56::finishStored(const char* in, unsigned inLength, char* out,
                                                  unsigned coded) const {
    const unsigned e = m_alignment;
    // The first test also keeps inLength - e from wrapping. With alignment 8 and 100 input bytes,
    // 92 coded bytes are kept and padded to 96, while 93 are given up for a raw copy.
    if (inLength < e || coded == kDoesNotFit || coded < e || coded > inLength - e) {
        return copy_raw(in, out, inLength);
    }
    // coded <= inLength - e, so the padding stays within the input length.
    const unsigned padded = (coded + e - 1) / e * e;
    std::memset(out + coded, 0, padded - coded);
    return padded;
}

unsigned TessalyCompressionEngine56::compressBlock(const char* in, unsigned inLength, char* out,
                                                   unsigned outCapacity) {
    check_capacity(inLength, outCapacity);
    if (m_skipCount > 0) {
        count(m_counters, inLength, copy_raw(in, out, inLength));
        ++m_counters.blocks;
        --m_skipCount;
        reset();
        return inLength;
    }

    // A coder still held from a stream would make hold() ignore the choice for this block's
    // length.
    reset();
    const bool adaptive = m_algorithm == kAlgorithmAdaptive;
    // The coder's block form starts from a fresh state by itself.
    Compressor& coder = hold(adaptive ? getAlgorithmFromCurrentStrategy(inLength) : m_algorithm);
    unsigned coded = kDoesNotFit;
    if (inLength >= m_alignment) {
        if (adaptive) {
            out[0] = static_cast<char>(coder.getId());
            coded =
                coder.compressBlock(in, inLength, out + kBlockHeader, outCapacity - kBlockHeader);
            if (coded != kDoesNotFit) coded += kBlockHeader;
        } else {
            coded = coder.compressBlock(in, inLength, out, outCapacity);
        }
    }
    const unsigned stored = finishStored(in, inLength, out, coded);
    // Must come before the reset() below, while the coder is still held. Its counters take the
    // block even if it ended up raw; only skipped blocks go to the engine's own.
    count(coder.counters(), inLength, stored);
    ++coder.counters().blocks;
    recalculateSkipValues(inLength, stored);
    reset();
    return stored;
}

unsigned TessalyCompressionEngine56::processStreamChunk(const char* in, unsigned inLength,
                                                        char* out, unsigned outCapacity) {
    check_capacity(inLength, outCapacity);
    unsigned stored = 0;
    if (m_skipCount > 0) {
        stored = copy_raw(in, out, inLength);
        --m_skipCount;
        reset();  // the next compressed chunk starts a fresh state, as the reader's does
    } else {
        const bool adaptive = m_algorithm == kAlgorithmAdaptive;
        // The choice is made from the first chunk's length and stays until a raw chunk drops the
        // coder. The explicit reset() clears what a pooled coder may keep from earlier work.
        if (!m_held) {
            hold(adaptive ? getAlgorithmFromCurrentStrategy(inLength) : m_algorithm).reset();
        }
        Compressor& coder = *m_held;
        const unsigned header = adaptive ? kStreamHeader : 0;
        unsigned coded = kDoesNotFit;
        // A chunk below the alignment is stored raw anyway: it need not pass the coder.
        if (inLength >= m_alignment && outCapacity > header) {
            if (adaptive) {
                out[0] = static_cast<char>(coder.getId());
                // Placeholder until the padding is known.
                out[1] = 0;
            }
            coded = coder.processStreamChunk(in, inLength, out + header, outCapacity - header);
            if (coded != kDoesNotFit) coded += header;
        }
        stored = finishStored(in, inLength, out, coded);
        if (stored == inLength) {  // raw: the reader starts afresh after it, and so do we
            reset();
        } else if (adaptive) {
            // The number of pad bytes: 90 coded bytes, header included, stored as 96 give 6. With
            // alignment at most 8 it never exceeds 7.
            out[1] = static_cast<char>(stored - coded);
        }
        recalculateSkipValues(inLength, stored);
    }
    // Skipped and raw chunks have dropped the coder by now, so they count for the engine itself,
    // unlike a tried block that ends up raw.
    CoderCounters& counters = m_held ? m_held->counters() : m_counters;
    count(counters, inLength, stored);
    ++counters.chunks;
    return stored;
}

// Returning the held coder first makes it part of the count. The extra one stands for the engine's
// own counters.
unsigned TessalyCompressionEngine56::DIAG_resetAndGetAlgorithmCount() {
    reset();
    return static_cast<unsigned>(m_pool.size()) + 1;
}

// Indexes below the pool size name idle coders in list order; any other index gives the engine's
// own counters under its own identifier. A coder still held is not listed, so call the count
// method first. Null outputs are skipped.
void TessalyCompressionEngine56::DIAG_getStats(unsigned index, Algorithm* algorithm,
                                               VBigInt* bytesIn, VBigInt* bytesStored,
                                               VBigInt* blocks, VBigInt* chunks) {
    Algorithm id = getId();
    const CoderCounters* counters = &m_counters;
    if (index < m_pool.size()) {
        id = m_pool.idle(index).getId();
        counters = &m_pool.idle(index).counters();
    }
    if (algorithm) *algorithm = id;
    if (bytesIn) *bytesIn = counters->bytesIn;
    if (bytesStored) *bytesStored = counters->bytesStored;
    if (blocks) *blocks = counters->blocks;
    if (chunks) *chunks = counters->chunks;
}

}  // namespace compression
