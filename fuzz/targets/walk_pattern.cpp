// Name patterns as the directory walk splits them into the folder it reads first and
// the mask it matches, with its recursion and its start above a wildcard folder level. The
// split must hold together:
// - an invalid name pattern yields nothing, with or without force;
// - a folder to read ends with its separator;
// - force changes one thing only, the start above a wildcard folder level: without it the
//   split is the forced one, unless the walk starts above;
// - a walk that starts above a wildcard folder level reads a folder that the name pattern
//   names (a prefix of its folder part) with no wildcard in it, the level just below it
//   holding one, recurses, and matches the name pattern's last level as its mask;
// - otherwise (without force) the folder part holds no wildcard, unless it is relative and
//   its first level holds one (no folder above that level is named); a mask without
//   wildcards is then a single candidate with no folder to read;
// - a wildcard is a "*" or "?" not escaped: a "\" before "*", "?" or "\" makes it a
//   character of the name;
// - the walk object takes the split as its start: the folder it reads and a single candidate
//   as the names their escapes stand for, a mask as it is.
//
// Input: one byte (bit 0: force), then the name pattern text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/moccl/encoding.h"
#include "device/disk_search_context.h"
#include "fuzz/fuzz_support.h"
#include "names/name_matching.h"

namespace {

bool wild(const std::string& text) {
    return qk::names::has_wildcard(text);
}

// The first level of `text` from `from` on (up to its "/" or the end).
std::string level_at(const std::string& text, std::size_t from) {
    const std::size_t end = text.find('/', from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const bool force = (in.byte() & 1) != 0;
    const std::string spec(in.rest());
    if (spec.find('\0') != std::string::npos) return 0;  // C texts end at a NUL

    const DiskSearchContext::Split split = DiskSearchContext::splitSpecification(spec, force);
    const DiskSearchContext::Split forced = DiskSearchContext::splitSpecification(spec, true);
    qk::fuzz::check(split.valid == forced.valid, "force changes whether a pattern is walked",
                    spec);
    {
        DiskSearchContext walk(spec.c_str(), moccl::Encoding::CodePageDefault, false, force);
        const bool single = split.root.empty() && !wild(level_at(split.mask, split.mask.rfind('/') + 1));
        qk::fuzz::check(walk.walkable() == split.valid &&
                            walk.startFolder() == qk::names::unescaped(split.root) &&
                            walk.candidate() == (single ? qk::names::unescaped(split.mask) : split.mask),
                        "the walk starts elsewhere than its split", spec);
    }
    if (!split.valid) {
        qk::fuzz::check(split.root.empty() && split.mask.empty() && forced.root.empty() &&
                            forced.mask.empty(),
                        "an invalid name pattern keeps a folder or a mask", spec);
        return 0;
    }
    if (!split.root.empty())
        qk::fuzz::check(split.root.back() == '/', "the folder to read lacks its separator",
                        spec);
    qk::fuzz::check(!forced.aboveWildcards, "a forced walk starts above a wildcard level",
                    spec);

    // The name pattern's folder part and last level, as the forced split (which never
    // starts above) keeps them: its folder to read, or a single candidate's folder.
    const std::string whole = forced.root + forced.mask;
    const std::size_t cut = forced.root.empty() ? forced.mask.rfind('/') + 1  // npos + 1 == 0
                                                : forced.root.size();
    const std::string folder = whole.substr(0, cut);
    const std::string last = whole.substr(cut);

    if (split.aboveWildcards) {
        qk::fuzz::check(!force, "a forced walk starts above a wildcard level", spec);
        qk::fuzz::check(!split.root.empty() && split.recurse,
                        "a walk above a wildcard level reads no folder or does not recurse",
                        spec);
        qk::fuzz::check(!wild(split.root), "a walk above a wildcard level starts in one", spec);
        qk::fuzz::check(folder.size() > split.root.size() && folder.starts_with(split.root),
                        "a walk above a wildcard level starts outside the pattern's folder",
                        spec);
        qk::fuzz::check(wild(level_at(folder, split.root.size())),
                        "a walk above a wildcard level starts above a fixed level", spec);
        qk::fuzz::check(split.mask == last,
                        "a walk above a wildcard level matches other than the last level", spec);
        return 0;
    }

    qk::fuzz::check(split.root == forced.root && split.mask == forced.mask &&
                        split.recurse == forced.recurse,
                    "force changes a split that starts at the pattern's folder", spec);
    if (!force && wild(folder))
        qk::fuzz::check(folder.front() != '/' && wild(level_at(folder, 0)),
                        "a walk starts below a wildcard level a folder above it could name",
                        spec);
    if (!wild(split.mask))
        qk::fuzz::check(split.root.empty(), "a single candidate keeps a folder to read", spec);
    // The split is stable: the folder and mask split again give the same (a folder that
    // still holds a recurse marker, from a name pattern with two, is split anew).
    if (wild(split.mask) && !split.root.empty() && split.mask.find('/') == std::string::npos &&
        !wild(split.root) && split.root.find("/./") == std::string::npos) {
        const DiskSearchContext::Split again =
            DiskSearchContext::splitSpecification(split.root + split.mask, force);
        qk::fuzz::check(again.root == split.root && again.mask == split.mask,
                        "splitting the split again differs", spec);
    }
    return 0;
}
