// The engine interfaces' common bodies.
#include "compress/engine.h"

namespace compression {

CompressionEngine::~CompressionEngine() = default;

Algorithm CompressionEngine::getId() const {
    return kAlgorithmAdaptive;
}

DecompressionEngine::~DecompressionEngine() = default;

Algorithm DecompressionEngine::getId() const {
    return kAlgorithmAdaptive;
}

}  // namespace compression
