// Out-of-line destructors of the coder interfaces, so their vtables live here.
#include "compress/coder.h"

namespace compression {

Compressor::~Compressor() = default;
Decompressor::~Decompressor() = default;

}  // namespace compression
