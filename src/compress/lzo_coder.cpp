// The LZO coders.
#include "compress/lzo_coder.h"

#include <lzo/lzo1x.h>

#include <cstring>

#include "core/internal_error.h"

namespace compression {

namespace {

// LZO1X-1's documented worst case for n input bytes.
std::size_t worst_case(unsigned n) {
    // The length is widened before the additions, so a value near the top of unsigned does not
    // wrap where size_t is wider. The division rounds down: 4096 bytes give 4096 + 256 + 67 =
    // 4419.
    return std::size_t{n} + n / 16 + 64 + 3;
}

// Both constructors call this, because lzo_init has to succeed before the library's other
// functions are used.
void check_library() {
    if (lzo_init() != LZO_E_OK) throw_internal_error();
}

// The library takes its input through a non-const pointer but only reads it.
lzo_bytep lzo_bytes_in(const char* p) {
    return reinterpret_cast<lzo_bytep>(const_cast<char*>(p));
}

}  // namespace

LZOCompressor::LZOCompressor()
    // Value-initialised: the work memory starts zero-filled.
    : m_workMemory(std::make_unique<unsigned char[]>(LZO1X_1_MEM_COMPRESS)) {
    check_library();
}

LZOCompressor::~LZOCompressor() = default;

Algorithm LZOCompressor::getId() const {
    return kAlgorithmLZO;
}

unsigned LZOCompressor::compressBlock(const char* in, unsigned inLength, char* out,
                                      unsigned outCapacity) {
    // For 4096 input bytes, a room of 4419 or more is coded in place; a room of 4096 goes through
    // the scratch buffer, even if the result turns out short.
    const bool direct = outCapacity >= worst_case(inLength);
    unsigned char* target = reinterpret_cast<unsigned char*>(out);
    if (!direct) {
        // The resize comes before data() because it may move the buffer. The vector keeps its
        // capacity, so later blocks of the same size allocate nothing.
        m_scratch.resize(worst_case(inLength));
        target = m_scratch.data();
    }
    lzo_uint outLength = 0;
    if (lzo1x_1_compress(lzo_bytes_in(in), inLength, target, &outLength, m_workMemory.get()) !=
        LZO_E_OK) {
        throw_internal_error();
    }
    if (!direct) {
        // Only the scratch path needs this test, since the direct path has room for the worst
        // case. On kDoesNotFit nothing has been written to out.
        if (outLength > outCapacity) return kDoesNotFit;
        std::memcpy(out, target, outLength);
    }
    return static_cast<unsigned>(outLength);
}

void LZOCompressor::reset() {}

unsigned LZOCompressor::processStreamChunk(const char* in, unsigned inLength, char* out,
                                           unsigned outCapacity) {
    return compressBlock(in, inLength, out, outCapacity);
}

LZODecompressor::LZODecompressor() {
    check_library();
}

Algorithm LZODecompressor::getId() const {
    return kAlgorithmLZO;
}

unsigned LZODecompressor::decompressBlock(const char* in, unsigned storedLength, char* out,
                                          unsigned plainLength) {
    if (plainLength < storedLength) throw_internal_error();
    // The checking decoder: damaged data cannot make it read or write outside the buffers.
    lzo_uint outLength = plainLength;
    // outLength goes in as the room at out and comes back as the number of bytes decoded.
    const int rc = lzo1x_decompress_safe(lzo_bytes_in(in), storedLength,
                                         reinterpret_cast<lzo_bytep>(out), &outLength, nullptr);
    // LZO reports unconsumed input when its end marker comes before storedLength runs out, as when
    // 61 coded bytes are padded to 64. The count returned can be below plainLength, so the caller
    // has to compare it.
    if (rc == LZO_E_OK || (rc == LZO_E_INPUT_NOT_CONSUMED && outLength > 0)) {
        return static_cast<unsigned>(outLength);
    }
    throw_internal_error();
}

void LZODecompressor::reset() {}

unsigned LZODecompressor::processStreamChunk(const char* in, unsigned storedLength, char* out,
                                             unsigned plainLength) {
    return decompressBlock(in, storedLength, out, plainLength);
}

}  // namespace compression
