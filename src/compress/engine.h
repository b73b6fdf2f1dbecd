// The engine interfaces that the readers and writers of backup streams use. An engine takes
// its coders from its own pools and writes or reads the stored forms:
//
// Block form, engine byte A (a stored length equal to the plain length always means raw):
//   fixed A  coder output, then zero bytes up to a multiple of the alignment
//   0xFE     byte 0 the coder's byte, then its output, then zero bytes so that the whole
//            block (byte 0 included) is a multiple of the alignment
// Stream form:
//   fixed A  coder output continuing the stream's state, then zero bytes up to a multiple of
//            the alignment
//   0xFE     byte 0 the stream coder's byte (the same until the state restarts), byte 1 the
//            number of zero pad bytes at the end (0-7), then the coder output and the pad
//
// A raw chunk ends the stream's coder state on both sides; the next chunk starts afresh.
// The alignment (1, 4 or 8) is the writer's; readers do not need it, because the coders stop
// at the end of their own data and the adaptive stream form states its padding.
#pragma once

#include "compress/algorithm.h"
#include "compress/coder.h"

namespace compression {

class CompressionEngine {
  public:
    CompressionEngine() = default;
    CompressionEngine(const CompressionEngine&) = delete;
    CompressionEngine& operator=(const CompressionEngine&) = delete;
    virtual ~CompressionEngine();

    // Every engine answers the adaptive byte 0xFE.
    virtual Algorithm getId() const;
    // Stores one block; returns the stored length (the input length means raw).
    virtual unsigned compressBlock(const char* in, unsigned inLength, char* out,
                                   unsigned outCapacity) = 0;
    // Gives the held coder back to the pool.
    virtual void reset() = 0;
    // Stores one chunk of a stream; returns the stored length (the input length means raw).
    virtual unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                        unsigned outCapacity) = 0;
    // Prepares the engine for a new stream or new settings.
    virtual void restart(Algorithm algorithm, Bias bias, float loadFactor, unsigned alignment) = 0;
    virtual void setLoadFactor(float loadFactor) = 0;
    // Resets, then returns the number of idle coders in the pool plus one (the engine's own
    // raw statistics).
    virtual unsigned DIAG_resetAndGetAlgorithmCount() = 0;
    // The byte and counters of the index-th idle coder, or for any other index 0xFE and the
    // engine's own counters.
    virtual void DIAG_getStats(unsigned index, Algorithm* algorithm, VBigInt* bytesIn,
                               VBigInt* bytesStored, VBigInt* blocks, VBigInt* chunks) = 0;

  protected:
    // What the engine stored raw while it held no coder.
    CoderCounters m_counters;
};

class DecompressionEngine {
  public:
    DecompressionEngine() = default;
    DecompressionEngine(const DecompressionEngine&) = delete;
    DecompressionEngine& operator=(const DecompressionEngine&) = delete;
    virtual ~DecompressionEngine();

    virtual Algorithm getId() const;
    // Decodes one stored block to exactly plainLength bytes, or throws.
    virtual unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                                     unsigned plainLength) = 0;
    virtual void reset() = 0;
    // Decodes one stored chunk of a stream to exactly plainLength bytes, or throws.
    virtual unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                        unsigned plainLength) = 0;
    // Ends any coder state and sets the engine's byte for the next stream.
    virtual void restart(Algorithm algorithm) = 0;
};

}  // namespace compression
