// The reduction, merge and final form of raw selection lists.
#include "selection/raw_selection_build.h"

#include <algorithm>
#include <string_view>

#include "core/ascii_case.h"
#include "core/moccl/filename_helper.h"
#include "names/name_matching.h"
#include "names/vfilename.h"
#include "plugins/plugin_manager.h"
#include "plugins/special_objects.h"

namespace {

using moccl::FilenameHelper;

// Turns a list of file specifications into directory entries with masks. Each name is first cut to
// its directory, with a trailing marker byte that the list builder moves into the entry's flags;
// pairs are then merged until nothing more merges, gaps are closed and masks added. The merge test
// may widen the surviving entry itself, but hands a wildcard level back as text for the builder to
// apply. An empty name ends the list and, during merging, also stands for a dropped entry.
constexpr char kSeparator = '/';

bool has_star(std::string_view text) {
    return text.find('*') != std::string_view::npos;
}

// Cuts `name` back to just after its last-but-one separator, dropping its deepest level.
void drop_deepest_level(std::string& name) {
    const std::size_t last = name.rfind(kSeparator);
    const std::size_t before = last == std::string::npos || last == 0
                                   ? std::string::npos
                                   : name.rfind(kSeparator, last - 1);
    name.erase(before == std::string::npos ? 0 : before + 1);
}

}  // namespace

void _chopwild(std::string& spec, int /*unused*/) {
    VFileName name(spec, VFileName::kLocalNameSpace, false);
    std::string object;
    std::string rest;
    // Tested before any cut, because such a name must survive whole: "$SYSST$:/state/./f" would
    // otherwise be collapsed at its recursion marker.
    if (IsObject(name, &object, &rest) &&
        (isOnFly(name, object, rest) || IPlugins::instance()->isAsIsSelection(spec.c_str()))) {
        spec += kRawMarkerAsIs;
        return;
    }
    const std::size_t last = spec.rfind(kSeparator);
    if (last == std::string::npos) return;
    if (FilenameHelper::hasRecurseMarker(spec)) {
        // "/a/./b" becomes "/a/*": the tree below the marker's directory, as older vaults
        // have always received it.
        VFileName collapsed(FilenameHelper::removeRecurseMarker(spec), VFileName::kLocalNameSpace,
                            false);
        collapsed.SetPart(NAM_CODE_FILE, FilenameHelper::POSIX_ALL_FILES);
        spec = ToStdString(collapsed.GetName());
        return;
    }
    // Both facts are taken before the erase removes the file part. In "/home/u/report.txt" the
    // last separator is at 7 of 18 characters, so a file follows; in "/home/u/" nothing does.
    const bool fileFollows = last + 1 < spec.size();
    const bool wildDirectory = !name.getWildDir().empty();
    spec.erase(last + 1);
    if (fileFollows && !wildDirectory) spec += kRawMarkerFilesOnly;
}

bool nam_partmatches2(char* levelA, char* levelB, bool ignoreCase, std::string& out) {
    const std::string_view a(levelA);
    const std::string_view b(levelB);
    const std::size_t starA = a.find('*');
    const std::size_t starB = b.find('*');
    // The arguments are swapped because a holds the pattern: "d?cs" in a matches "docs" in b.
    if (starA == std::string_view::npos && starB == std::string_view::npos)
        return nam_partmatches(levelB, levelA, ignoreCase);
    const bool alike = starA == starB && qk::ascii_iequal(a.substr(0, starA), b.substr(0, starB)) &&
                       qk::ascii_iequal(a.substr(starA + 1), b.substr(starB + 1));
    if (!alike) out = FilenameHelper::POSIX_ALL_FILES;
    return true;
}

bool merge(filelst* a, filelst* b, std::string& out) {
    if (a->asIs || b->asIs) return false;
    VFileName nameA(a->name, VFileName::kLocalNameSpace, false);
    VFileName nameB(b->name, VFileName::kLocalNameSpace, false);
    const int n = nameA.GetNbOfLevels(nullptr, false);
    const int m = nameB.GetNbOfLevels(nullptr, false);
    // Leaving out path and file makes this a test of the device, with a's as the pattern. The
    // depth test ensures that b has every level the loop reads.
    if (!nameB.Matches(nameA, NAM_MATCH_NO_PATH | NAM_MATCH_NO_FILE) || m < n) return false;
    for (int i = 1; i <= n; ++i) {
        std::string levelA = ToStdString(nameA.GetPathPart(i, false, false, false));
        std::string levelB = ToStdString(nameB.GetPathPart(i, false, false, false));
        if (!nam_partmatches2(levelA.data(), levelB.data(), false, out)) return false;
    }
    if (m == n + 1 && has_star(ToStdString(nameB.GetPathPart(m, false, false, false)))) {
        out = FilenameHelper::POSIX_ALL_FILES;
        if (!has_star(ToStdString(nameA.GetPathPart(n, false, false, false)))) {
            a->name = b->name;
            a->whole = true;
        }
        return true;
    }
    // Decided before a's extent changes below: a files-only entry covers just an equal name.
    const bool covered = a->whole || a->name == b->name;
    // Files of one directory take b's extent, also when they do not cover b; that only
    // ever widens what a selects.
    if (!a->whole) a->whole = b->whole;
    return covered;
}

int _comp(const void* a, const void* b) {
    const int c =
        static_cast<const filelst*>(a)->name.compare(static_cast<const filelst*>(b)->name);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void nam_makesellst(filelst* dst, filelst* src, bool sort) {
    std::size_t count = 0;
    for (; !src[count].name.empty(); ++count) {
        if (dst != src) dst[count] = src[count];
        std::string& name = dst[count].name;
        _chopwild(name, 0);
        if (name.back() == kRawMarkerFilesOnly) {
            name.pop_back();
            dst[count].whole = false;
        } else if (name.back() == kRawMarkerAsIs) {
            name.pop_back();
            dst[count].asIs = true;
        }
    }
    dst[count] = filelst();
    if (count == 0) return;

    // Merge until no entry covers another; every merge empties one entry, so this ends.
    bool merged = true;
    // The scan restarts after each merge, since the widened entry may now cover ones it was
    // already compared with.
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < count && !merged; ++i) {
            if (dst[i].name.empty()) continue;
            for (std::size_t j = 0; j < count && !merged; ++j) {
                if (j == i || dst[j].name.empty()) continue;
                // Fresh for each pair, as merge may set it at one level and still fail at a later
                // one.
                std::string out;
                if (!merge(&dst[i], &dst[j], out)) continue;
                dst[j].name.clear();
                if (!out.empty()) {
                    drop_deepest_level(dst[i].name);
                    dst[i].name += out;
                    dst[i].name += kSeparator;
                }
                merged = true;
            }
        }
    }

    // Entries move only towards the front, so none is overwritten before it is read.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < count; ++r) {
        if (dst[r].name.empty()) continue;
        if (r != kept) {
            dst[kept] = std::move(dst[r]);
            dst[r] = filelst();
        }
        ++kept;
    }
    dst[kept] = filelst();
    // Masks wait until here because merging compares bare directory names.
    for (std::size_t i = 0; i < kept; ++i) {
        if (dst[i].asIs) continue;
        dst[i].name += dst[i].whole ? "./*.*" : "*.*";
    }
    if (sort) {
        std::sort(dst, dst + kept,
                  [](const filelst& x, const filelst& y) { return _comp(&x, &y) < 0; });
    }
}
