// The LZW coders of bytes 0x1C (12-bit codes) and 0x1F (15-bit codes): VLZW15Compressor
// behind the coder interfaces. The block form resets the dictionary first; the stream form
// keeps it from chunk to chunk.
#pragma once

#include "compress/coder.h"
#include "compress/lzw_codec.h"

namespace compression {

// The byte of an LZW width: 0x1C for 12 bits, 0x1F otherwise.
Algorithm lzw_algorithm(unsigned width);

class LZWCompressor : public Compressor {
  public:
    explicit LZWCompressor(unsigned width);

    Algorithm getId() const override;
    unsigned compressBlock(const char* in, unsigned inLength, char* out,
                           unsigned outCapacity) override;
    void reset() override;
    // kDoesNotFit when the coded chunk is longer than outCapacity: LZW can reach 15/8 of
    // its input.
    unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                unsigned outCapacity) override;

  private:
    VLZW15Compressor m_codec;
};

class LZWDecompressor : public Decompressor {
  public:
    explicit LZWDecompressor(unsigned width);

    Algorithm getId() const override;
    unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                             unsigned plainLength) override;
    void reset() override;
    // Damaged data is the internal error.
    unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                unsigned plainLength) override;

  private:
    VLZW15Compressor m_codec;
};

}  // namespace compression
