// The LZW coders.
#include "compress/lzw_coder.h"

#include "core/internal_error.h"

namespace compression {

namespace {

// The coder interfaces pass char and the codec takes unsigned char; only the pointer type changes,
// so no byte is copied or sign-extended.
const unsigned char* bytes_in(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}

unsigned char* bytes_out(char* p) {
    return reinterpret_cast<unsigned char*>(p);
}

}  // namespace

Algorithm lzw_algorithm(unsigned width) {
    return width == 12 ? kAlgorithmLZW12 : kAlgorithmLZW15;
}

LZWCompressor::LZWCompressor(unsigned width) : m_codec(width) {}

Algorithm LZWCompressor::getId() const {
    return lzw_algorithm(m_codec.Width());
}

unsigned LZWCompressor::compressBlock(const char* in, unsigned inLength, char* out,
                                      unsigned outCapacity) {
    // Without this, codes could refer to dictionary entries from an earlier block, and
    // decompressBlock, which also starts from a reset, could not follow them.
    reset();
    return processStreamChunk(in, inLength, out, outCapacity);
}

void LZWCompressor::reset() {
    // reset returns nothing, so a refusal by the codec can only be reported by throwing.
    if (!m_codec.Reset()) throw_internal_error();
}

unsigned LZWCompressor::processStreamChunk(const char* in, unsigned inLength, char* out,
                                           unsigned outCapacity) {
    // Holds the room on entry to the codec and the coded length afterwards.
    unsigned outLength = outCapacity;
    // Too little room is a return value here, not an exception, so callers must test for
    // kDoesNotFit before using the result as a length.
    if (!m_codec.Compress(bytes_in(in), inLength, bytes_out(out), outLength)) return kDoesNotFit;
    return outLength;
}

LZWDecompressor::LZWDecompressor(unsigned width) : m_codec(width) {}

Algorithm LZWDecompressor::getId() const {
    return lzw_algorithm(m_codec.Width());
}

unsigned LZWDecompressor::decompressBlock(const char* in, unsigned storedLength, char* out,
                                          unsigned plainLength) {
    reset();
    return processStreamChunk(in, storedLength, out, plainLength);
}

void LZWDecompressor::reset() {
    if (!m_codec.Reset()) throw_internal_error();
}

unsigned LZWDecompressor::processStreamChunk(const char* in, unsigned storedLength, char* out,
                                             unsigned plainLength) {
    // Room on entry, decoded length afterwards. A result shorter than plainLength is returned as
    // it is, so a caller that needs the full length has to compare.
    unsigned outLength = plainLength;
    if (!m_codec.Decompress(bytes_in(in), storedLength, bytes_out(out), outLength)) {
        throw_internal_error();
    }
    return outLength;
}

}  // namespace compression
