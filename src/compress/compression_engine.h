// TessalyCompressionEngine56: the writer of the stored block and stream forms (engine.h),
// for a fixed algorithm byte or the adaptive byte 0xFE. Around the coders it keeps three
// policies:
// - a strategy table chosen by the bias: rows of (family, level, ratio), where the ratio is
//   the largest stored-to-plain ratio that still counts as worth compressing;
// - a load factor that picks the row: row 0 at 1.0, the last row at 0.0;
// - a skip back-off: after an attempt that misses the row's ratio the engine stores 1 block
//   raw without trying, then 2, 4, ... up to 256 after each further miss; a good attempt
//   ends it.
// With 0xFE every block or stream names its coder in its first byte, chosen from the row
// (and, for deflate, a window that grows with the block).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compress/coder_pool.h"
#include "compress/engine.h"

namespace compression {

// Families of a strategy row.
inline constexpr std::int32_t kStrategyNone = 0;
inline constexpr std::int32_t kStrategyLZW = 16;
inline constexpr std::int32_t kStrategyDeflate = 32;
inline constexpr std::int32_t kStrategyLZO = 64;
inline constexpr std::int32_t kStrategyFixed = 255;  // the engine's own fixed algorithm

struct StrategyTableEntry {
    std::int32_t family;
    std::int32_t level;  // the deflate level class
    float ratio;

    bool operator==(const StrategyTableEntry&) const = default;
};

class TessalyCompressionEngine56 : public CompressionEngine {
  public:
    // Alignment 1, or 4 and 8 for the adaptive byte and the LZW family; any other is the
    // internal error, as is a bias without a table.
    TessalyCompressionEngine56(Algorithm algorithm, Bias bias, float loadFactor,
                               unsigned alignment);
    ~TessalyCompressionEngine56() override;

    // outCapacity must be at least 1.5 times inLength (and not 0): the internal error
    // otherwise. Returns the stored length; the input length means stored raw.
    unsigned compressBlock(const char* in, unsigned inLength, char* out,
                           unsigned outCapacity) override;
    void reset() override;
    unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                unsigned outCapacity) override;
    // New settings for a new stream: releases the coder, rebuilds the table when the byte or
    // the bias changes, picks the row and ends any back-off. Counters and pool stay.
    void restart(Algorithm algorithm, Bias bias, float loadFactor, unsigned alignment) override;
    // Row (1 - f) x rows, truncated, within the table (NaN: the last row). A lower row ends
    // a pending skip at once; a higher one keeps it.
    void setLoadFactor(float loadFactor) override;
    unsigned DIAG_resetAndGetAlgorithmCount() override;
    void DIAG_getStats(unsigned index, Algorithm* algorithm, VBigInt* bytesIn, VBigInt* bytesStored,
                       VBigInt* blocks, VBigInt* chunks) override;

    virtual void setupStrategyTable();
    // After an attempt: a ratio above the row's starts the next skip of 2^k blocks (k up to
    // 8); otherwise k returns to 0. Called with a skip still pending is the internal error.
    virtual void recalculateSkipValues(unsigned inLength, unsigned storedLength);
    virtual void resetSkipValues();
    // The coder byte of the current row for a block of the length (adaptive engines only).
    virtual Algorithm getAlgorithmFromCurrentStrategy(unsigned length);

    // What the engine is set to, for diagnostics.
    Algorithm algorithm() const { return m_algorithm; }
    Bias bias() const { return m_bias; }
    unsigned alignment() const { return m_alignment; }
    const std::vector<StrategyTableEntry>& strategyTable() const { return m_table; }
    int currentRow() const { return m_row; }
    unsigned skipExponent() const { return m_skipExponent; }
    unsigned skipCount() const { return m_skipCount; }
    bool holdsCompressor() const { return m_held != nullptr; }

  private:
    // The held compressor of the byte, taken from the pool when none is held.
    Compressor& hold(Algorithm algorithm);
    // The last step of both forms: the coded length (header included, or kDoesNotFit) either
    // padded with zeros to a multiple of the alignment or, when coding did not pay, replaced
    // by the raw input. Returns the stored length, which equals inLength only when raw.
    unsigned finishStored(const char* in, unsigned inLength, char* out, unsigned coded) const;

    std::vector<StrategyTableEntry> m_table;
    int m_row = 0;
    Algorithm m_algorithm;
    Bias m_bias;
    unsigned m_alignment = 1;
    unsigned m_skipExponent = 0;  // k: the next skip is 2^k blocks
    unsigned m_skipCount = 0;     // blocks or chunks still to store raw without trying
    CompressorPool m_pool;
    std::unique_ptr<Compressor> m_held;
};

}  // namespace compression
