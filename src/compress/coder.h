// The coder interfaces: a Compressor and a Decompressor per algorithm byte, made only by the
// coder pools and driven by the engines.
//
// Both offer two forms. The block form codes one block from a fresh state, so every block
// can be decoded alone. The stream form continues the state of earlier chunks until reset,
// so the chunks of one stream are decoded in order by one decompressor.
#pragma once

#include "core/big_int.h"
#include "compress/algorithm.h"

namespace compression {

// What a coder (or an engine, for what it stores raw) has handled, each a 64-bit count that
// starts at 0: the engine counts blocks in the block form and chunks in the stream form.
struct CoderCounters {
    VBigInt bytesIn;
    VBigInt bytesStored;
    VBigInt blocks;
    VBigInt chunks;
};

// Returned by a compressor's coding operations when the coded data would not fit in the
// room the caller gave. Nothing past that room has been written; the coder's stream state
// is undefined until the next reset, and the caller stores the data raw instead.
inline constexpr unsigned kDoesNotFit = ~0u;

class Compressor {
  public:
    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    virtual ~Compressor();

    // The algorithm byte whose data this coder writes.
    virtual Algorithm getId() const = 0;
    // Codes one block from a fresh state into at most outCapacity bytes; returns the coded
    // length or kDoesNotFit.
    virtual unsigned compressBlock(const char* in, unsigned inLength, char* out,
                                   unsigned outCapacity) = 0;
    // Returns the coder to its fresh state.
    virtual void reset() = 0;
    // Codes one chunk of a stream, continuing the state of the earlier chunks; returns the
    // coded length or kDoesNotFit.
    virtual unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                        unsigned outCapacity) = 0;

    // Updated by the engine that uses the coder.
    CoderCounters& counters() { return m_counters; }
    const CoderCounters& counters() const { return m_counters; }

  private:
    CoderCounters m_counters;
};

// Decoders never write past plainLength and never read past storedLength: damaged data gives
// an error, not a longer or shorter result than the data holds.
class Decompressor {
  public:
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    virtual ~Decompressor();

    // The algorithm byte this decoder reads.
    virtual Algorithm getId() const = 0;
    // Decodes one block from a fresh state into at most plainLength bytes; returns the
    // number of bytes produced.
    virtual unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                                     unsigned plainLength) = 0;
    virtual void reset() = 0;
    // Decodes one chunk of a stream, continuing the state of the earlier chunks.
    virtual unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                        unsigned plainLength) = 0;
};

}  // namespace compression
