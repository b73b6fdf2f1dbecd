// The coder pools of an engine: idle coders kept by algorithm byte and reused, so a coder
// (with its dictionary, zlib stream or LZO work memory) is built only when no idle one of
// that byte is left. A pool belongs to one engine and is never shared; it holds at most as
// many coders as its engine has used at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/internal_error.h"
#include "compress/algorithm.h"
#include "compress/coder.h"

namespace compression {

// The ordered list of idle coders shared by both pools.
template <typename Coder>
class CoderPool {
  public:
    using Factory = std::unique_ptr<Coder> (*)(Algorithm);

    // The first idle coder of the byte, taken off the list (the others keep their order);
    // otherwise a new one from the factory. A byte whose coder would answer another byte is
    // refused with the internal error. The caller resets the coder before use.
    std::unique_ptr<Coder> allocate(Algorithm algorithm, Factory createNew) {
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if ((*it)->getId() == algorithm) {
                std::unique_ptr<Coder> coder = std::move(*it);
                m_idle.erase(it);
                return coder;
            }
        }
        std::unique_ptr<Coder> coder = createNew(algorithm);
        if (coder->getId() != algorithm) throw_internal_error();
        return coder;
    }

    // Appends the coder to the idle list.
    void release(std::unique_ptr<Coder> coder) {
        if (coder) m_idle.push_back(std::move(coder));
    }

    std::size_t size() const { return m_idle.size(); }
    const Coder& at(std::size_t index) const { return *m_idle.at(index); }

  private:
    std::vector<std::unique_ptr<Coder>> m_idle;
};

class CompressorPool {
  public:
    std::unique_ptr<Compressor> allocateCompressor(Algorithm algorithm);
    void releaseCompressor(std::unique_ptr<Compressor> compressor);
    // A compressor of the byte's family: null, LZW of the low nibble's width, deflate with
    // the byte's level and window, or LZO; any other family is the internal error.
    static std::unique_ptr<Compressor> createNew(Algorithm algorithm);

    // The idle compressors, in list order.
    std::size_t size() const { return m_idle.size(); }
    const Compressor& idle(std::size_t index) const { return m_idle.at(index); }

  private:
    CoderPool<Compressor> m_idle;
};

class DecompressorPool {
  public:
    std::unique_ptr<Decompressor> allocateDecompressor(Algorithm algorithm);
    void releaseDecompressor(std::unique_ptr<Decompressor> decompressor);
    // A decompressor of the byte's family; inflate decoders take every deflate byte.
    static std::unique_ptr<Decompressor> createNew(Algorithm algorithm);

    std::size_t size() const { return m_idle.size(); }
    const Decompressor& idle(std::size_t index) const { return m_idle.at(index); }

  private:
    CoderPool<Decompressor> m_idle;
};

}  // namespace compression
