// The null coders of byte 0x00: the stored data is the plain data.
#pragma once

#include "compress/coder.h"

namespace compression {

class NullCompressor : public Compressor {
  public:
    Algorithm getId() const override;
    unsigned compressBlock(const char* in, unsigned inLength, char* out,
                           unsigned outCapacity) override;
    void reset() override;
    // Copies the input; kDoesNotFit when the room is smaller than the input.
    unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                unsigned outCapacity) override;
};

class NullDecompressor : public Decompressor {
  public:
    Algorithm getId() const override;
    unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                             unsigned plainLength) override;
    void reset() override;
    // Copies the stored bytes and returns their count. Eight stored bytes for a plain length
    // of seven copy seven: a block padded to a multiple of eight by the writer. Any other
    // stored length above the plain length is the internal error.
    unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                unsigned plainLength) override;
};

}  // namespace compression
