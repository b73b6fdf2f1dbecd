// EngineFactory: the only way to make compression and decompression engines. The caller
// owns the engine; each engine owns its coder pool.
#pragma once

#include <memory>

#include "compress/engine.h"

namespace compression {

class EngineFactory {
  public:
    // An adaptive engine of the first four arguments; the last argument is not used.
    static std::unique_ptr<CompressionEngine> getCompressionEngine(Algorithm algorithm, Bias bias,
                                                                   float loadFactor,
                                                                   unsigned alignment, bool);
    // A decompression engine for 0xFE or a fixed algorithm byte.
    static std::unique_ptr<DecompressionEngine> getDecompressionEngine(Algorithm algorithm);
};

}  // namespace compression
