// TessalyDecompressionEngine: the reader of stored blocks and stream chunks, for a fixed
// algorithm byte or the adaptive byte 0xFE. The caller knows every block's stored and plain
// length (from the stream's block map); equal lengths mean raw. Every result is exactly the
// plain length, or the internal error.
#pragma once

#include <memory>

#include "compress/coder_pool.h"
#include "compress/engine.h"

namespace compression {

class TessalyDecompressionEngine : public DecompressionEngine {
  public:
    explicit TessalyDecompressionEngine(Algorithm algorithm);
    ~TessalyDecompressionEngine() override;

    unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                             unsigned plainLength) override;
    // Gives the held coder back to the pool: the next compressed chunk starts afresh.
    void reset() override;
    // The held coder carries the stream's state from chunk to chunk; a raw chunk ends it.
    unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                unsigned plainLength) override;
    void restart(Algorithm algorithm) override;

    Algorithm algorithm() const { return m_algorithm; }
    const DecompressorPool& pool() const { return m_pool; }

  private:
    // The held coder of the byte, taken from the pool (and reset) when none is held.
    Decompressor& hold(Algorithm algorithm);

    Algorithm m_algorithm;
    DecompressorPool m_pool;
    std::unique_ptr<Decompressor> m_held;
};

}  // namespace compression
