// VSelectionList: whether the file-system search must descend into a directory, and the
// parent directories of the include patterns.
#include <set>
#include <string>
#include <string_view>

#include "core/moccl/filename_helper.h"
#include "names/name_matching.h"
#include "selection/drive_mapping.h"
#include "selection/selection_list.h"
#include "selection/selection_trace.h"
#include "plugins/special_objects.h"

namespace {

using moccl::FilenameHelper;
using qk::select::trace;
using qk::select::traced;
using qk::select::TraceKind;

// The separator of names in the local name space.
char local_separator() {
    return VFileName().GetPathSeparator();
}

// Whether a pattern with a wildcard in a folder level ("/w/*/b/*") may select names in or
// below `dir` ("/w/p", "/w/p/b"): its folder levels go at least as deep as dir's, and each of
// dir's levels matches the pattern's level at the same depth. The pattern's text, taken as a
// name below dir as the probe takes it, cannot show this: its "*" is no folder dir holds.
bool wildcard_levels_reach(VFileName& pattern, const std::string& dir) {
    if (ToStdString(pattern.GetPart(NAM_CODE_PATH)).find_first_of(FilenameHelper::WILDCARDS) ==
        std::string::npos)
        return false;
    const std::string_view patternText = ToStringView(pattern.GetName());
    if (dir.empty() || (patternText.front() == '/') != (dir.front() == '/')) return false;
    VFileName folder(dir + local_separator(), VFileName::kLocalNameSpace, false);
    const int below = pattern.GetNbOfLevels(nullptr, false);
    const int depth = folder.GetNbOfLevels(nullptr, false);
    if (depth == 0 || depth > below) return false;
    const bool ignoreCase =
        qk::names::folds_case(VFileName::kLocalNameSpace, VFileName::kLocalNameSpace);
    for (int i = 1; i <= depth; ++i) {
        if (!qk::names::partmatches(ToStdString(folder.GetPathPart(i, false, false, false)),
                                    ToStdString(pattern.GetPathPart(i, false, false, false)),
                                    ignoreCase))
            return false;
    }
    return true;
}

}  // namespace

bool VSelectionList::hasSelection(const std::string& dir) {
    trace(TraceKind::Enter, "hasSelection",
          [&](std::ostream& out) { out << ' ' << traced("dir", dir); });
    const char sep = local_separator();
    // Every file at any depth below the directory.
    VFileName probe(dir + sep + FilenameHelper::DOT + sep + FilenameHelper::WIN32_ALL_FILES,
                    VFileName::kLocalNameSpace, false);
    bool found = false;
    for (const VSelectionItem& item : m_items) {
        if (item.GetSelType() == VSelectionItem::SelExclude) continue;
        std::string s = ToStdString(item.GetSelName().GetName());
        if (FilenameHelper::hasRecurseMarker(s)) {
            // A recursion is probed by the directory where it starts.
            VFileName root(FilenameHelper::removeRecurseMarker(s), VFileName::kLocalNameSpace,
                           false);
            root.SetPart(NAM_CODE_FILE, "");
            s = ToStdString(root.GetName());
        }
        VFileName pattern(s, VFileName::kLocalNameSpace, false);
        if (pattern.Matches(probe, 0) || wildcard_levels_reach(pattern, dir)) {
            found = true;
            break;
        }
    }
    trace(TraceKind::Exit, "hasSelection",
          [found](std::ostream& out) { out << (found ? " returned true" : " returned false"); });
    return found;
}

bool VSelectionList::directoryTraverseNeeded(const std::string& dir) {
    trace(TraceKind::Enter, "directoryTraverseNeeded",
          [&](std::ostream& out) { out << ' ' << traced("dir", dir); });
    // The search walks mapped names; the selections are written in the names they stand for.
    std::string t;
    std::string noHint;
    kp_transdrivemapping(t, dir, true, noHint);
    const bool needed =
        hasSelection(t) ||
        IsSelected(VFileName(t + local_separator(), VFileName::kLocalNameSpace, false), nullptr,
                   false, ADV_SEL_OPT_DIRECTORY_TRAVERSE, false, false);
    trace(TraceKind::Exit, "directoryTraverseNeeded",
          [needed](std::ostream& out) { out << (needed ? " return true" : " return false"); });
    return needed;
}

void VSelectionList::AddParentDirectories() {
    trace(TraceKind::Enter, "AddParentDirectories", [](std::ostream&) {});
    std::set<std::string> directories;  // unique, in ascending byte order
    for (VSelectionItem& item : m_items) {
        if (item.GetSelType() != VSelectionItem::SelInclude) continue;
        VFileName& pattern = item.GetSelName();
        if (IsObject(pattern, nullptr, nullptr)) continue;
        if (ToStdString(pattern.GetPart(NAM_CODE_PATH)) == FilenameHelper::DOT) continue;
        VFileName work = pattern;
        work.SetPart(NAM_CODE_FILE, "");
        const std::string sep(1, work.GetPathSeparator());
        const int levels = work.GetNbOfLevels(nullptr, false);
        for (int i = 1; i <= levels; ++i) {
            VFileName parent = work;
            parent.SetPart(NAM_CODE_PATH, ToStdString(work.GetPathPart(i, true, false, false)) + sep);
            std::string t = ToStdString(parent.GetName());
            if (t.ends_with(sep)) t.pop_back();
            trace(TraceKind::Detail, "AddParentDirectories",
                  [&](std::ostream& out) { out << traced("Added Directory:", t); });
            directories.insert(std::move(t));
        }
    }
    for (const std::string& t : directories) {
        Add(VSelectionItem(VSelectionItem::SelInclude,
                           VFileName(t, VFileName::kLocalNameSpace, false), 0, false),
            VSORT_ASCENDING, false);
    }
    trace(TraceKind::Exit, "AddParentDirectories", [](std::ostream&) {});
}
