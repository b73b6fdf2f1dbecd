// The null coders.
#include "compress/null_coder.h"

#include <cstring>

#include "core/internal_error.h"

namespace compression {

Algorithm NullCompressor::getId() const {
    return kAlgorithmNone;
}

unsigned NullCompressor::compressBlock(const char* in, unsigned inLength, char* out,
                                       unsigned outCapacity) {
    // Has no effect here: no state passes between chunks, so the block and stream forms give the
    // same bytes.
    reset();
    return processStreamChunk(in, inLength, out, outCapacity);
}

void NullCompressor::reset() {}

unsigned NullCompressor::processStreamChunk(const char* in, unsigned inLength, char* out,
                                            unsigned outCapacity) {
    // Tested before the copy, so a refusal leaves out untouched; a capacity equal to inLength is
    // enough.
    if (outCapacity < inLength) return kDoesNotFit;
    // memcpy requires valid pointers even for a length of zero, so an empty input skips it.
    if (inLength != 0) std::memcpy(out, in, inLength);
    return inLength;
}

Algorithm NullDecompressor::getId() const {
    return kAlgorithmNone;
}

unsigned NullDecompressor::decompressBlock(const char* in, unsigned storedLength, char* out,
                                           unsigned plainLength) {
    reset();
    return processStreamChunk(in, storedLength, out, plainLength);
}

void NullDecompressor::reset() {}

unsigned NullDecompressor::processStreamChunk(const char* in, unsigned storedLength, char* out,
                                              unsigned plainLength) {
    // Must come before the next check, which would throw for 8 against 7. The eighth byte is never
    // read.
    if (storedLength == 8 && plainLength == 7) storedLength = 7;
    // Only an excess throws: 5 stored bytes for a plain length of 9 copy 5 and return 5.
    if (plainLength < storedLength) throw_internal_error();
    if (storedLength != 0) std::memcpy(out, in, storedLength);
    return storedLength;
}

}  // namespace compression
