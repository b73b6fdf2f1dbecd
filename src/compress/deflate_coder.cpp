// The deflate coders.
#include "compress/deflate_coder.h"

#include "core/internal_error.h"
#include "diag/i18n_error.h"

namespace compression {

namespace {

// Points the stream at the call's buffers (zlib takes its input through a non-const pointer
// but only reads it).
void set_buffers(z_stream& stream, const char* in, unsigned inLength, char* out,
                 unsigned outLength) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = inLength;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = outLength;
}

// inflate's data_type when it stopped right after a block, byte-aligned, in a stream that
// goes on: no unused bits, not in the last block, +128 for the block boundary.
constexpr int kAtBlockBoundary = 128;

}  // namespace

DeflateCompressor::DeflateCompressor(int level, int windowBits) {
    const int windowCode = deflate_window_code(windowBits);
    m_id = deflate_algorithm(level, windowCode);
    const int memLevel = 5 + windowCode;
    if (deflateInit2(&m_stream, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw_internal_error();
    }
}

// deflateEnd answers Z_DATA_ERROR for a stream left unfinished, which the stream form always
// is; it frees the stream in every case, and a destructor has no one to report to.
DeflateCompressor::~DeflateCompressor() {
    deflateEnd(&m_stream);
}

Algorithm DeflateCompressor::getId() const {
    return m_id;
}

unsigned DeflateCompressor::compressBlock(const char* in, unsigned inLength, char* out,
                                          unsigned outCapacity) {
    reset();
    set_buffers(m_stream, in, inLength, out, outCapacity);
    const int rc = deflate(&m_stream, Z_FINISH);
    if (rc == Z_STREAM_END) {
        m_finished = true;
        return static_cast<unsigned>(m_stream.total_out);
    }
    // Without room zlib stops short of the stream's end.
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && m_stream.avail_out == 0) return kDoesNotFit;
    throw_internal_error();
}

void DeflateCompressor::reset() {
    m_finished = false;
    if (deflateReset(&m_stream) != Z_OK) throw_internal_error();
}

unsigned DeflateCompressor::processStreamChunk(const char* in, unsigned inLength, char* out,
                                               unsigned outCapacity) {
    set_buffers(m_stream, in, inLength, out, outCapacity);
    const int rc = deflate(&m_stream, Z_SYNC_FLUSH);
    // A full output may hold back flushed bytes: zlib asks to be called again.
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && m_stream.avail_out == 0) return kDoesNotFit;
    if (rc != Z_OK) throw_internal_error();
    return outCapacity - m_stream.avail_out;
}

InflateDecompressor::InflateDecompressor(Algorithm algorithm)
    : m_id(algorithm), m_wholeBlock(libdeflate_alloc_decompressor()) {
    if (!m_wholeBlock) throw_internal_error();
    if (inflateInit2(&m_stream, -(12 + (algorithm & 3))) != Z_OK) throw_internal_error();
}

InflateDecompressor::~InflateDecompressor() {
    inflateEnd(&m_stream);
}

Algorithm InflateDecompressor::getId() const {
    return m_id;
}

unsigned InflateDecompressor::decompressBlock(const char* in, unsigned storedLength, char* out,
                                              unsigned plainLength) {
    // The window size of the byte limits how far back a match may reach only beyond the
    // block's own output, which a block decoded on its own never has: both decoders read
    // every valid block alike. A stream that ends short of the plain length is an error
    // whatever it holds, so zlib gives its answer; libdeflate's whole answer is taken as it is,
    // for the damaged streams it reads and zlib refuses too (see the declaration).
    std::size_t used = 0;
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress_ex(m_wholeBlock.get(), in, storedLength, out, plainLength,
                                         &used, &produced) == LIBDEFLATE_SUCCESS &&
        produced == plainLength) {
        return plainLength;
    }
    reset();
    set_buffers(m_stream, in, storedLength, out, plainLength);
    const int rc = inflate(&m_stream, Z_FINISH);
    if (rc != Z_STREAM_END) {
        throw new VI18NError(kInflateErrorModule, kInflateErrorMessage, I18NMessage::Parameter(rc));
    }
    return static_cast<unsigned>(m_stream.total_out);
}

void InflateDecompressor::reset() {
    if (inflateReset(&m_stream) != Z_OK) throw_internal_error();
}

unsigned InflateDecompressor::processStreamChunk(const char* in, unsigned storedLength, char* out,
                                                 unsigned plainLength) {
    set_buffers(m_stream, in, storedLength, out, plainLength);
    if (inflate(&m_stream, Z_SYNC_FLUSH) != Z_OK) throw_internal_error();
    // The writer cuts its stream at sync-flush points, so a whole chunk leaves the decoder
    // at a block boundary with no input and no bits left over. Anything else is damage (more
    // data than the plain length, bytes after the data, a cut chunk), not a tail to drop.
    if (m_stream.avail_in != 0 || m_stream.data_type != kAtBlockBoundary) throw_internal_error();
    return plainLength - m_stream.avail_out;
}

}  // namespace compression
