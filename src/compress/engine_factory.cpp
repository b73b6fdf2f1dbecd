// The engine factory.
#include "compress/engine_factory.h"

#include "compress/compression_engine.h"
#include "compress/decompression_engine.h"

namespace compression {

// Each call builds a fresh concrete engine and returns it through its abstract interface, so
// callers need only engine.h and share no engine state; all the settings go straight to the
// constructor, which alone handles them.
std::unique_ptr<CompressionEngine> EngineFactory::getCompressionEngine(Algorithm algorithm,
                                                                       Bias bias, float loadFactor,
                                                                       unsigned alignment, bool) {
    return std::make_unique<TessalyCompressionEngine56>(algorithm, bias, loadFactor, alignment);
}

std::unique_ptr<DecompressionEngine> EngineFactory::getDecompressionEngine(Algorithm algorithm) {
    return std::make_unique<TessalyDecompressionEngine>(algorithm);
}

}  // namespace compression
