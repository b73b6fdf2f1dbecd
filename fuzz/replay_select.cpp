// The test build replays every fuzz target with one program, fuzz_replay: each target's
// source is compiled into it with its entry point renamed after its surface (qk_fuzz_<surface>,
// see CMakeLists.txt), and the first argument names the surface whose entry point the plain
// driver (replay_main.cpp) feeds the inputs named after it.
//
//   fuzz_replay <surface> <file or folder>...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "startup/register_seams.h"

// fuzz_replay_surfaces.inc, written by the build: QK_FUZZ_SURFACE(<surface>) for each target.
#define QK_FUZZ_SURFACE(surface) extern "C" int qk_fuzz_##surface(const std::uint8_t*, std::size_t);
#include "fuzz_replay_surfaces.inc"
#undef QK_FUZZ_SURFACE

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Surface {
    const char* name;
    Entry entry;
};

constexpr Surface kSurfaces[] = {
#define QK_FUZZ_SURFACE(surface) {#surface, qk_fuzz_##surface},
#include "fuzz_replay_surfaces.inc"
#undef QK_FUZZ_SURFACE
};

Entry chosen = nullptr;

}  // namespace

// The driver calls this first: it takes the surface's name off the arguments, so that the
// driver sees only the inputs, and starts the library as every target does.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* name = *argc > 1 ? (*argv)[1] : "";
    for (const Surface& surface : kSurfaces)
        if (std::strcmp(surface.name, name) == 0) chosen = surface.entry;
    if (chosen == nullptr) {
        std::fprintf(stderr, "usage: %s <surface> <file or folder>...: no fuzz target named '%s'\n",
                     (*argv)[0], name);
        std::exit(2);
    }
    (*argv)[1] = (*argv)[0];
    ++*argv;
    --*argc;
    startup_register_seams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return chosen(data, size);
}
