// The coder pools and the coder families they build.
#include "compress/coder_pool.h"

#include "compress/deflate_coder.h"
#include "compress/lzo_coder.h"
#include "compress/lzw_coder.h"
#include "compress/null_coder.h"

namespace compression {

// Lends coders by algorithm byte: a request takes an idle coder of exactly that byte or builds one
// through createNew, and a release puts it back on the idle list. The families are chosen by the
// high nibble alone, so a byte with an odd low nibble is caught only when allocate compares the
// new coder's getId with it.
std::unique_ptr<Compressor> CompressorPool::allocateCompressor(Algorithm algorithm) {
    return m_idle.allocate(algorithm, &CompressorPool::createNew);
}

void CompressorPool::releaseCompressor(std::unique_ptr<Compressor> compressor) {
    // Ownership returns to the list with the stream state untouched; a null pointer is dropped.
    m_idle.release(std::move(compressor));
}

std::unique_ptr<Compressor> CompressorPool::createNew(Algorithm algorithm) {
    switch (family_of(algorithm)) {
        case kFamilyNone:
            return std::make_unique<NullCompressor>();
        case kFamilyLZW:
            return std::make_unique<LZWCompressor>(algorithm & 0x0F);
        case kFamilyDeflate:
            // 0x26 gives level 6 and 14 window bits; 0x2F gives level 1 and 15 bits, the same
            // settings as 0x23.
            return std::make_unique<DeflateCompressor>(GetDeflatePeformanceLevel(algorithm),
                                                       12 + (algorithm & 3));
        case kFamilyLZO:
            return std::make_unique<LZOCompressor>();
        default:
            throw_internal_error();
    }
}

std::unique_ptr<Decompressor> DecompressorPool::allocateDecompressor(Algorithm algorithm) {
    return m_idle.allocate(algorithm, &DecompressorPool::createNew);
}

void DecompressorPool::releaseDecompressor(std::unique_ptr<Decompressor> decompressor) {
    m_idle.release(std::move(decompressor));
}

std::unique_ptr<Decompressor> DecompressorPool::createNew(Algorithm algorithm) {
    switch (family_of(algorithm)) {
        case kFamilyNone:
            return std::make_unique<NullDecompressor>();
        case kFamilyLZW:
            return std::make_unique<LZWDecompressor>(algorithm & 0x0F);
        case kFamilyDeflate:
            // Takes the whole byte, because allocate accepts the decoder only if getId answers
            // that same byte.
            return std::make_unique<InflateDecompressor>(algorithm);
        case kFamilyLZO:
            return std::make_unique<LZODecompressor>();
        default:
            throw_internal_error();
    }
}

}  // namespace compression
