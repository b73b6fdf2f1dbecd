// The hard-link table and its pre-scan.
#include "device/hard_link_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "core/moccl/filename_helper.h"
#include "device/disk_search_context.h"
#include "names/name_matching.h"
#include "names/name_spaces.h"
#include "names/raw_selection_list.h"
#include "jobtable/file_system.h"
#include "jobtable/vprogress.h"

namespace {

constexpr int kMsgScanning = 8246;

bool cancelled(VProgress* progress)
{
    return progress != nullptr && progress->IsCancelled();
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

PhlMgr PhlMgr::_instance;
PhlMgr* thePhlMgr = &PhlMgr::_instance;

PhlMgr& PhlMgr::Instance()
{
    return _instance;
}

PhlEntry* PhlMgr::find(const fsinodetype& key)
{
    const auto it = m_table.find(key);
    return it == m_table.end() ? nullptr : &it->second;
}

int PhlMgr::scan(filelst* list, bool nfsOnly, VProgress* progress)
{
    m_table.clear();
    for (const filelst* element = list; element != nullptr && !element->name.empty(); ++element) {
        std::string name = element->name;
        _chopwild(name);
        // A folder level with a wildcard: the walk starts above the shallowest one and enters
        // the folders the job's selections reach through the pattern's levels. The scan starts
        // there too and enters the folders whose names match those levels (below the last,
        // the element's recurse flag decides, as for any folder), so that it finds the groups
        // of what the walk delivers; the pattern's folder taken as a name would find nothing.
        const std::string folder = moccl::FilenameHelper::removeRecurseMarker(name) + '/';
        if (std::optional<std::string> top = dsk_walk_start_above_wildcards(folder)) {
            for (std::size_t begin = top->size(); begin < folder.size();) {
                const std::size_t end = folder.find('/', begin);
                if (end > begin)
                    m_levels.push_back(folder.substr(begin, end - begin));
                begin = end + 1;
            }
            name = std::move(*top);
            if (name.size() > 1)
                name.pop_back();
        }
        if (name.empty())
            name.push_back('/');
        const int answer = scan(name, nfsOnly, element->whole, true, progress);
        m_levels.clear();
        if (answer == 0)
            return 0;
    }
    for (auto& [key, group] : m_table)
        std::sort(group.paths.begin(), group.paths.end(),
                  [](const std::string& a, const std::string& b) {
                      return stringSortCriterion(a.c_str(), b.c_str());
                  });
    return cancelled(progress) ? 0 : 1;
}

int PhlMgr::scan(std::string& path, bool nfsOnly, bool recurse, bool top, VProgress* progress)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return 1;
    // The walk looks at the top of a selection as a folder (its root ends in "/", or the
    // folder is a step of the one name it looks at), which follows a link to a folder there.
    // The top's groups must carry the names the walk delivers under it, so a link to a folder
    // is followed here too, at the top only: below it the walk follows no link, nor does
    // this scan.
    struct stat asFolder {};
    if (S_ISDIR(st.st_mode) ||
        (top && S_ISLNK(st.st_mode) && lstat((path + '/').c_str(), &asFolder) == 0 &&
         S_ISDIR(asFolder.st_mode)))
        return scanFolder(path, nfsOnly, recurse, top, 0, progress);
    return scanFile(path, st, progress);
}

// A folder: searched when the rules allow, each child's status read relative to the open
// folder (a lookup of one name instead of the whole path).
int PhlMgr::scanFolder(std::string& path, bool nfsOnly, bool recurse, bool top,
                       std::size_t depth, VProgress* progress)
{
    if (progress != nullptr)
        progress->I18N_SetStatusMsg(kMsgScanning, false);
    const auto& rules = csl::Unix::FileSystem::instance();
    if (nfsOnly) {
        if (cancelled(progress))
            return 0;
        if (!rules.isNFS(path, nullptr))
            return 1;
    } else if (!rules.canBackup(path)) {
        return cancelled(progress) ? 0 : 1;
    }
    if (!top && !recurse && depth > m_levels.size())
        return 1;
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir)
        return cancelled(progress) ? 0 : 1;
    const int folder = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        if (cancelled(progress))
            return 0;
        if (entry->d_ino == 0 || std::strcmp(entry->d_name, ".") == 0 ||
            std::strcmp(entry->d_name, "..") == 0)
            continue;
        // A folder says so in its entry: its status adds nothing.
        struct stat child {};
        if (entry->d_type != DT_DIR &&
            fstatat(folder, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isFolder = entry->d_type == DT_DIR || S_ISDIR(child.st_mode);
        // Most entries are files of one link: they join no group and need no path.
        if (!isFolder && child.st_nlink <= 1)
            continue;
        if (isFolder && depth < m_levels.size() &&
            !qk::names::partmatches(entry->d_name, m_levels[depth],
                                    qk::names::folds_case(SIDF_LCL_NS, SIDF_LCL_NS)))
            continue;
        std::string childPath = moccl::FilenameHelper::join(path, entry->d_name);
        const int answer = isFolder
                               ? scanFolder(childPath, nfsOnly, recurse, false, depth + 1, progress)
                               : scanFile(childPath, child, progress);
        if (answer == 0)
            return 0;
    }
    return cancelled(progress) ? 0 : 1;
}

// Anything but a folder: a multiply linked one joins its group.
int PhlMgr::scanFile(const std::string& path, const struct stat& st, VProgress* progress)
{
    if (cancelled(progress))
        return 0;
    if (st.st_nlink > 1) {
        const fsinodetype key{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
        m_table[key].paths.push_back(path);
    }
    return cancelled(progress) ? 0 : 1;
}

void _chopwild(std::string& spec)
{
    const std::size_t last = spec.rfind('/');
    if (last == std::string::npos || last == 0) {
        spec.clear();
        return;
    }
    if (last >= 2 && spec.compare(last - 2, 2, "/.") == 0)
        spec.erase(last - 2);
    else
        spec.erase(last);
}

bool stringSortCriterion(const char* a, const char* b)
{
    if (a == b)
        return false;
    return std::strcmp(a, b) < 0;  // strcmp compares as unsigned char
}
