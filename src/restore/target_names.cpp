// Target names of a restore away from the original location.
#include "restore/target_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <algorithm>

#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "names/restore_names.h"
#include "selection/selection_list.h"

namespace {

using qk::names::element_text;

// A parsed local name; the descriptor is large, so it lives on the heap.
struct TgtParsed {
    std::string text;
    std::unique_ptr<namblk> dsc = std::make_unique<namblk>();

    bool parse(const std::string& name) {
        // The descriptor is read together with this text, so both must come from the same parse()
        // and the text must not change afterwards.
        text = name;
        return nam_fmt2dsc(dsc.get(), text.c_str(), -1, 0) == 1;
    }
    const prtblk& part(int which) const { return dsc->parts[which]; }
    std::string_view element(int which, int index) const {
        return element_text(part(which), index, text.c_str());
    }
    // The destination's device element when it fixes one: present and not a wildcard.
    bool fixed_device() const {
        // The count is tested first, so element 0 is read only when the name has a device element.
        return part(NAM_DEVICE).count > 0 && !element(NAM_DEVICE, 0).starts_with('*');
    }
    // Folder levels before the first "." level.
    int root_levels() const {
        // A name without a "." level counts with all its levels.
        int n = 0;
        while (n < part(NAM_PATH).count && element(NAM_PATH, n) != ".") ++n;
        return n;
    }
};

// 0 when `path` is a folder (links followed, as a path walk follows them), else the errno
// that says why not.
int tgt_folder_error(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

std::string rst_destination_root(const std::string& destination) {
    TgtParsed dest;
    if (!dest.parse(destination)) return {};
    auto root = std::make_unique<namblk>(*dest.dsc);
    if (!dest.fixed_device()) root->parts[NAM_DEVICE].count = 0;
    root->parts[NAM_PATH].count = dest.root_levels();
    root->parts[NAM_FILE].count = 0;
    std::string out;
    if (nam_dsc2fmt(out, -1, root.get(), dest.text.c_str(), true) < 0) return {};
    return out;
}

int rst_root_walk_error(const std::string& root, std::string& where) {
    // Grows level by level into the path walked so far; it starts empty for a relative root, so
    // that the checks run relative to the current directory.
    std::string walked = !root.empty() && root[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < root.size()) {
        std::size_t slash = root.find('/', start);
        if (slash == std::string::npos) slash = root.size();
        const std::string_view level(root.data() + start, slash - start);
        start = slash + 1;
        if (level.empty()) continue;
        // Only a ".." asks for a check, since a missing folder that is merely passed through can
        // still be made later. At "/" and at the start of a relative root there is no walked
        // folder to test. For "/a/b/../c/" with "/a" missing, the test fails at ".." on "/a/b/",
        // and the loop below reports "/a" with ENOENT.
        if (level == ".." && !walked.empty() && walked != "/" && tgt_folder_error(walked) != 0) {
            // The folder named is the first on the way that is missing or no folder, not the
            // deepest: below a missing folder every name is missing too.
            std::size_t end = walked.find('/', walked[0] == '/' ? 1 : 0);
            // The search starts behind a leading slash, so the empty prefix is never tested. As
            // `walked` ends in a slash, the last prefix is the whole walked folder.
            for (; end != std::string::npos; end = walked.find('/', end + 1)) {
                const std::string prefix = walked.substr(0, end);
                if (const int error = tgt_folder_error(prefix); error != 0) {
                    where = prefix;
                    return error;
                }
            }
        }
        // A ".." is appended as text and not folded away: behind a symbolic link it leads to the
        // parent of the link's target, which only stat on the full path finds.
        walked += level;
        walked += '/';
    }
    return 0;
}

RstTargetPlace rst_target_place(const std::string& target, const std::string& destination) {
    TgtParsed dest;
    TgtParsed name;
    // The destination is judged first, so an unparsable destination gives Outside even when the
    // target cannot be parsed either.
    if (!dest.parse(destination)) return RstTargetPlace::Outside;
    if (!name.parse(target)) return RstTargetPlace::Unreadable;
    if (dest.fixed_device()) {
        if (name.part(NAM_DEVICE).count != 1 || name.element(NAM_DEVICE, 0) != dest.element(NAM_DEVICE, 0))
            return RstTargetPlace::Outside;
    } else if (name.part(NAM_DEVICE).count != 0) {
        return RstTargetPlace::Outside;
    }
    const int levels = dest.root_levels();
    // This also keeps the indexes of the next loop within the target's levels.
    if (name.part(NAM_PATH).count < levels) return RstTargetPlace::Outside;
    for (int i = 0; i < levels; ++i)
        if (name.element(NAM_PATH, i) != dest.element(NAM_PATH, i)) return RstTargetPlace::Outside;
    // Below the destination's own levels (which the operator chose) nothing may step back.
    for (int i = levels; i < name.part(NAM_PATH).count; ++i)
        if (rst_has_dot_level(name.element(NAM_PATH, i))) return RstTargetPlace::Outside;
    // The file part by its text: it splits into name and extension elements, in which ".."
    // does not show as such.
    const std::size_t slash = target.rfind('/');
    // Without a slash the whole target is the file part. "/restore/.." is Outside through this
    // test.
    return rst_has_dot_level(slash == std::string::npos ? target : target.substr(slash + 1))
               ? RstTargetPlace::Outside
               : RstTargetPlace::Inside;
}

bool rst_target_in_destination(const std::string& target, const std::string& destination) {
    return rst_target_place(target, destination) == RstTargetPlace::Inside;
}

std::string rst_unbounded_target(const std::string& selection, const std::string& destination,
                                 const std::string& source) {
    TgtParsed sel;
    TgtParsed dest;
    // An empty selection is allowed and skips the parse; its depth is then 0, so all the source's
    // levels are kept.
    if (!dest.parse(destination) || (!selection.empty() && !sel.parse(selection))) return {};
    const int depth = selection.empty() ? 0 : nam_selection_depth(sel.part(NAM_PATH), sel.text.c_str());
    // The source's levels by their text: the source itself parses, but what it is merged
    // into need not.
    std::vector<std::string_view> levels;
    // The levels are views into `source`, which outlives them here.
    const std::string_view text(source);
    const std::size_t last = text.rfind('/');
    // Each pass starts at or before the last slash, so find() always has a hit. Empty levels are
    // dropped: "/a//b/f" gives "a" and "b", and "f" is left for the end.
    for (std::size_t start = 0; last != std::string_view::npos && start <= last;) {
        const std::size_t slash = text.find('/', start);
        if (slash > start) levels.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    std::string out = rst_destination_root(destination);
    if (out.empty()) return {};
    for (int i = dest.root_levels(); i < dest.part(NAM_PATH).count; ++i) {
        if (dest.element(NAM_PATH, i) != ".") {
            out += dest.element(NAM_PATH, i);
            out += '/';
            continue;
        }
        // When the depth reaches or passes the number of source levels, the "." adds nothing.
        for (std::size_t j = static_cast<std::size_t>(depth); j < levels.size(); ++j) {
            out += levels[j];
            out += '/';
        }
    }
    out += text.substr(last == std::string_view::npos ? 0 : last + 1);
    return out;
}

bool rst_has_dot_level(std::string_view name) { return !rst_dot_level(name).empty(); }

std::string_view rst_dot_level(std::string_view name) {
    // A "." is only held, because a later ".." takes precedence: "a/./b/.." gives "..". The views
    // returned are of string literals, so they stay valid after `name` is gone.
    std::string_view held;
    while (true) {
        const std::size_t slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        if (component == "..") return "..";
        if (component == ".") held = ".";
        if (slash == std::string_view::npos) return held;
        name.remove_prefix(slash + 1);
    }
}

bool rst_selects_tree_of(const VSelectionList& selections, const std::string& folder) {
    // The folder may stand in a selection as plain text or with its wildcard characters escaped,
    // so both spellings are tried.
    const std::string literal = qk::names::literal_pattern(folder);
    return std::any_of(selections.GetItems().begin(), selections.GetItems().end(), [&](const VSelectionItem& item) {
        const std::string text = ToStdString(item.GetSelName().GetName());
        if (item.GetSelType() != VSelectionItem::SelInclude) return false;
        for (const std::string* named : {&folder, &literal})
            if (text == *named + "/./*" || text == *named + "/./*.*") return true;
        return false;
    });
}

bool rst_pattern_names(const std::string& pattern, const std::string& name) {
    return pattern == name || pattern == qk::names::literal_pattern(name);
}

std::vector<std::string> rst_selection_folders(const VSelectionList& selections) {
    std::vector<std::string> folders;
    for (const VSelectionItem& item : selections.GetItems()) {
        if (item.GetSelType() == VSelectionItem::SelExclude) continue;
        const std::string text = ToStdString(item.GetSelName().GetName());
        if (text.empty() || text[0] != '/') continue;  // a device's or an object's name
        // The include of the folder a whole tree is selected below names that folder, as the
        // tree's own include does, not the folder holding it: what stands at its name (a link
        // put there since, say) is not within what the operator chose to restore.
        if (rst_selects_tree_of(selections, text)) continue;
        std::string folder;
        std::size_t start = 1;
        for (std::size_t slash = text.find('/', start); slash != std::string::npos;
             slash = text.find('/', start)) {
            const std::string_view level(text.data() + start, slash - start);
            start = slash + 1;
            if (level.empty()) continue;
            if (level == "." || level == ".." || qk::names::has_wildcard(level) ||
                level.find('[') != std::string_view::npos)
                break;
            folder += '/';
            // The result is a folder name as it stands on disk, not a pattern, so escapes are
            // taken off.
            folder += qk::names::unescaped(level);
        }
        // Empty when the pattern lies directly in "/" or its first level already ends the walk;
        // such a pattern adds no folder.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

VSelectionList rst_selections_weighed(const VSelectionList& selections) {
    struct Tree {
        // Points into the caller's list, which stays unchanged; removals are made on the copy.
        const VSelectionItem* item;
        // The tail keeps its leading "/./", so comparing tails compares everything after the
        // folder.
        std::string folder, tail;  // "<folder>/./<tail>"
        bool matched = false;
        bool stands = false;
        struct stat st {};
    };
    const std::vector<VSelectionItem>& items = selections.GetItems();
    // Looks for a selected include of exactly this folder that the user did not add.
    const auto base_matched = [&](const std::string& folder) {
        return std::any_of(items.begin(), items.end(), [&](const VSelectionItem& item) {
            return item.GetSelType() == VSelectionItem::SelInclude && !item.GetIsUserAdded() &&
                   item.GetWasSelected() && ToStdString(item.GetSelName().GetName()) == folder;
        });
    };
    std::vector<Tree> trees;
    for (const VSelectionItem& item : items) {
        if (item.GetSelType() != VSelectionItem::SelInclude || !item.GetIsUserAdded()) continue;
        const std::string text = ToStdString(item.GetSelName().GetName());
        const std::size_t marker = text.find("/./");
        if (marker == std::string::npos || marker == 0) continue;
        Tree tree{&item, text.substr(0, marker), text.substr(marker)};
        tree.matched = item.GetWasSelected() || base_matched(tree.folder);
        // stat follows links, so two names of one folder yield the same device and inode. The
        // pattern is unescaped first to get the name on disk.
        tree.stands = ::stat(qk::names::unescaped(tree.folder).c_str(), &tree.st) == 0;
        trees.push_back(std::move(tree));
    }
    VSelectionList weighed = selections;
    for (std::size_t i = 0; i < trees.size(); ++i) {
        const Tree& tree = trees[i];
        // An include that itself selected something stays in the list; only those that did not are
        // candidates for removal.
        if (tree.item->GetWasSelected()) continue;
        bool named = tree.matched;
        for (std::size_t j = 0; j < trees.size() && !named; ++j) {
            const Tree& other = trees[j];
            // Another tree stands for this one if it matched or comes earlier in the list. If
            // neither of two names matched, the first finds no earlier one and stays, and the
            // second is removed because of the first. Both folders must exist, as otherwise `st`
            // holds no identity to compare.
            named = j != i && tree.stands && other.stands && other.st.st_dev == tree.st.st_dev &&
                    other.st.st_ino == tree.st.st_ino && other.tail == tree.tail && (other.matched || j < i);
        }
        if (named) weighed.Remove(*tree.item);
    }
    return weighed;
}
