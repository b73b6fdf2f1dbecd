// The LZO coders of byte 0x41: LZO1X-1 blocks. Every chunk is independent, so the stream
// form is the block form and reset does nothing.
#pragma once

#include <memory>
#include <vector>

#include "compress/coder.h"

namespace compression {

class LZOCompressor : public Compressor {
  public:
    LZOCompressor();
    ~LZOCompressor() override;

    Algorithm getId() const override;
    // kDoesNotFit when the coded block is longer than outCapacity. LZO writes up to its
    // worst case (n + n/16 + 67 bytes) without a bound, so a smaller room is coded into a
    // scratch buffer first.
    unsigned compressBlock(const char* in, unsigned inLength, char* out,
                           unsigned outCapacity) override;
    void reset() override;
    unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                unsigned outCapacity) override;

  private:
    std::unique_ptr<unsigned char[]> m_workMemory;  // the library's dictionary
    std::vector<unsigned char> m_scratch;           // for rooms below the worst case
};

class LZODecompressor : public Decompressor {
  public:
    LZODecompressor();

    Algorithm getId() const override;
    // Decodes into at most plainLength bytes; zero pad bytes after the LZO data are allowed.
    // A stored length above plainLength, and any damage, is the internal error.
    unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                             unsigned plainLength) override;
    void reset() override;
    unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                unsigned plainLength) override;
};

}  // namespace compression
