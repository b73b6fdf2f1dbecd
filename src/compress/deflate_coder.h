// The deflate coders of bytes 0x20-0x2F over zlib raw deflate streams (no zlib header, no
// checksum). The byte fixes the window (12 + the low two bits) and, for compression, the
// level; memLevel follows the window: 5, 6, 7, 8 for windows 12, 13, 14, 15.
//
// In the stream form the chunks of one stream are one deflate stream cut at sync-flush
// points and never finished; reset starts a new one.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

#include "compress/coder.h"

namespace compression {

// The inflate block failure: message 8276 of module 12 with zlib's result code.
inline constexpr long kInflateErrorModule = 12;
inline constexpr int kInflateErrorMessage = 8276;

class DeflateCompressor : public Compressor {
  public:
    // Identifier 0x20 + window code + 4 for levels 4-6 + 8 for levels above 6. A stream zlib
    // refuses to set up is the internal error.
    DeflateCompressor(int level, int windowBits);
    ~DeflateCompressor() override;

    Algorithm getId() const override;
    // One finished deflate stream; kDoesNotFit when it cannot be finished in the room given
    // (tiny blocks can code longer than their room).
    unsigned compressBlock(const char* in, unsigned inLength, char* out,
                           unsigned outCapacity) override;
    void reset() override;
    // The chunk's data up to a sync-flush point; kDoesNotFit when that does not fit.
    unsigned processStreamChunk(const char* in, unsigned inLength, char* out,
                                unsigned outCapacity) override;

  private:
    Algorithm m_id;
    z_stream m_stream{};      // never moved: zlib checks that its state points back to it
    bool m_finished = false;  // a block was finished since the last reset
};

class InflateDecompressor : public Decompressor {
  public:
    // Decodes any level with the window of the byte, 0x2C-0x2F included.
    explicit InflateDecompressor(Algorithm algorithm);
    ~InflateDecompressor() override;

    Algorithm getId() const override;
    // Decodes one finished deflate stream; bytes after its end are ignored. A stream that
    // does not finish within the stored bytes and plainLength throws message 8276 of module
    // 12 with zlib's result code. A whole block is decoded by libdeflate, about twice as fast
    // as zlib on blocks of a few KiB; one it refuses is decoded again by zlib, whose answer
    // (and result code) stands.
    //
    // Departure from zlib, for damaged streams only: libdeflate reads some streams that zlib
    // refuses with Z_DATA_ERROR; one that fills the plain length gives its bytes instead of
    // message 8276 (one that falls short is decoded again by zlib). These are a
    // dynamic header counting more than 286 length or 30 distance codes ("too many length or
    // distance symbols"), a code length repeat running past the lengths ("invalid bit length
    // repeat"), and the codes zlib reads as no symbol: length codes 286 and 287, which any
    // fixed block can name, and an unused code of an incomplete length code ("invalid
    // literal/length code"); distance codes 30 and 31 and an unused code of an incomplete or
    // empty distance code ("invalid distance code"). The bytes up to the place zlib stops are
    // zlib's; where zlib reads a stream, both give the same bytes, and no stream zlib reads is
    // refused. Telling such a stream apart beforehand takes a walk over every code of every
    // block (a fixed block, which zlib writes for many a 1 KiB sub-block, can name those
    // codes anywhere, and a block's end is found only by decoding it), which costs what the
    // fast decoder saves; the stream CRC of the restore tells the damage instead.
    unsigned decompressBlock(const char* in, unsigned storedLength, char* out,
                             unsigned plainLength) override;
    void reset() override;
    // Decodes one sync-flushed piece of the stream. A chunk that does not end at its
    // sync-flush point within plainLength bytes (more data, bytes after the data, a cut
    // chunk) is the internal error.
    unsigned processStreamChunk(const char* in, unsigned storedLength, char* out,
                                unsigned plainLength) override;

  private:
    struct FreeWholeBlockDecoder {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };

    Algorithm m_id;
    z_stream m_stream{};
    std::unique_ptr<libdeflate_decompressor, FreeWholeBlockDecoder> m_wholeBlock;
};

}  // namespace compression
