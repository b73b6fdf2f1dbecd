// Every fuzz target starts the library as a program does, through its one start-up, so the
// surfaces run with every seam registered. libFuzzer and the plain replay driver both call
// LLVMFuzzerInitialize once before the first input.
#include <cstdint>

#include "startup/register_seams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startup_register_seams();
    return 0;
}
