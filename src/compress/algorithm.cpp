// The compression code's deflate rules.
#include "compress/algorithm.h"

namespace compression {

// Translates between zlib settings and the deflate byte: level 9 with 15 window bits gives window
// code 3 and byte 0x2B, whose level code 2 reads back as level 9.
int GetDeflatePeformanceLevel(Algorithm a) {
    switch ((a >> 2) & 3) {
        case 1:
            return 6;
        case 2:
            return 9;
        default:  // level code 3 means level 1, not 3
            return 1;
    }
}

int deflate_window_code(int windowBits) {
    if (windowBits <= 12) return 0;
    if (windowBits >= 15) return 3;
    return windowBits - 12;
}

// The window code is added unmasked, so it must stay within 0 to 3.
Algorithm deflate_algorithm(int level, int windowCode) {
    int levelCode = 0;
    if (level > 6) {
        levelCode = 8;
    } else if (level >= 4) {
        levelCode = 4;
    }
    return static_cast<Algorithm>(kAlgorithmDeflate + levelCode + windowCode);
}

}  // namespace compression
