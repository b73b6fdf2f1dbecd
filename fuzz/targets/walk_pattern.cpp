// Name patterns as the directory walk splits them into the folder it reads first and
// the mask it matches, with its recursion and its start above a wildcard folder level. The
// split must hold together: an invalid name pattern yields nothing, a mask without
// wildcards is a single candidate with no folder to read, and a folder to read ends with
// its separator.
//
// Input: one byte (bit 0: force), then the name pattern text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/disk_search_context.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const bool force = (in.byte() & 1) != 0;
    const std::string spec(in.rest());
    if (spec.find('\0') != std::string::npos) return 0;  // C texts end at a NUL

    const DiskSearchContext::Split split = DiskSearchContext::splitSpecification(spec, force);
    if (!split.valid) {
        qk::fuzz::check(split.root.empty() && split.mask.empty(),
                        "an invalid name pattern keeps a folder or a mask", spec);
        return 0;
    }
    const bool wild = split.mask.find_first_of("*?") != std::string::npos;
    if (!wild)
        qk::fuzz::check(split.root.empty(), "a single candidate keeps a folder to read", spec);
    if (!split.root.empty())
        qk::fuzz::check(split.root.back() == '/', "the folder to read lacks its separator",
                        spec);
    // The split is stable: the folder and mask split again give the same (a folder that
    // still holds a recurse marker, from a name pattern with two, is split anew).
    if (wild && !split.root.empty() && split.mask.find('/') == std::string::npos &&
        split.root.find_first_of("*?") == std::string::npos &&
        split.root.find("/./") == std::string::npos) {
        const DiskSearchContext::Split again =
            DiskSearchContext::splitSpecification(split.root + split.mask, force);
        qk::fuzz::check(again.root == split.root && again.mask == split.mask,
                        "splitting the split again differs", spec);
    }
    return 0;
}
