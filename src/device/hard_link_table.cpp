// The hard-link table and its pre-scan.
#include "device/hard_link_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/moccl/filename_helper.h"
#include "device/disk_search_context.h"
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

// Reads the folder `folder` and hands each entry that may matter to `visit` (name, whether
// it is a folder, its status): every folder, and every other entry of more than one link;
// most entries are files of one link, which join no group. A folder says so in its entry, so
// its status is not read (and left empty); the others' is read relative to the open folder,
// a lookup of one name instead of the whole path. 1 to go on, 0 when the job was cancelled
// or `visit` answered 0.
template <class Visit>
int scan_entries(const std::string& folder, VProgress* progress, Visit&& visit)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return cancelled(progress) ? 0 : 1;
    const int handle = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        if (cancelled(progress))
            return 0;
        if (entry->d_ino == 0 || std::strcmp(entry->d_name, ".") == 0 ||
            std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat child {};
        if (entry->d_type != DT_DIR &&
            fstatat(handle, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool isFolder = entry->d_type == DT_DIR || S_ISDIR(child.st_mode);
        if (!isFolder && child.st_nlink <= 1)
            continue;
        if (visit(entry->d_name, isFolder, child) == 0)
            return 0;
    }
    return cancelled(progress) ? 0 : 1;
}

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

int PhlMgr::scan(filelst* list, bool nfsOnly, VProgress* progress, req* request)
{
    m_table.clear();
    for (const filelst* element = list; element != nullptr && !element->name.empty(); ++element) {
        // The element's walk, made as a backup makes it, decides every step: where it starts
        // and which folders it enters (its mask, "/./", wildcard folder levels, the job's
        // selections), so that the groups hold exactly the names the walk hands back.
        DiskSearchContext walk(element->name.c_str(), moccl::Encoding::CodePageDefault, false,
                               false, request);
        if (scanAsWalked(walk, nfsOnly, progress) == 0)
            return 0;
    }
    for (auto& [key, group] : m_table) {
        std::sort(group.paths.begin(), group.paths.end(),
                  [](const std::string& a, const std::string& b) {
                      return stringSortCriterion(a.c_str(), b.c_str());
                  });
        // Elements whose walks overlap find a name twice; it is one name of the group.
        group.paths.erase(std::unique(group.paths.begin(), group.paths.end()), group.paths.end());
    }
    return cancelled(progress) ? 0 : 1;
}

int PhlMgr::scanAsWalked(DiskSearchContext& walk, bool nfsOnly, VProgress* progress)
{
    if (!walk.walkable())
        return cancelled(progress) ? 0 : 1;
    if (!walk.startFolder().empty())
        return scanWalkedFolder(walk, walk.startFolder(), nfsOnly, progress);
    // One name, looked at as itself: a link is not followed, a folder not entered.
    const std::string& candidate = walk.candidate();
    struct stat st {};
    if (lstat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
        !walk.takesCandidate(candidate))
        return cancelled(progress) ? 0 : 1;
    return scanFile(candidate, st, progress);
}

// A folder the walk reads (named as the walk names it, with its "/"; at the start a link to
// a folder is followed, as the walk follows it): the names the walk hands back join their
// groups, and the folders it enters are read in turn.
int PhlMgr::scanWalkedFolder(DiskSearchContext& walk, const std::string& folder, bool nfsOnly,
                             VProgress* progress)
{
    if (progress != nullptr)
        progress->I18N_SetStatusMsg(kMsgScanning, false);
    std::string path;
    return scan_entries(folder, progress, [&](const char* name, bool isFolder,
                                              const struct stat& st) {
        path = folder + name;
        const DiskSearchContext::Take taken = walk.take(folder, path, name, isFolder, nfsOnly);
        if (isFolder)
            return taken == DiskSearchContext::Take::Enter
                       ? scanWalkedFolder(walk, path + '/', nfsOnly, progress)
                       : 1;
        return taken == DiskSearchContext::Take::Deliver ? scanFile(path, st, progress) : 1;
    });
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
        return scanFolder(path, nfsOnly, recurse, top, progress);
    return scanFile(path, st, progress);
}

// A folder: searched when the rules allow, and below the top only when recursing.
int PhlMgr::scanFolder(const std::string& path, bool nfsOnly, bool recurse, bool top,
                       VProgress* progress)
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
    if (!top && !recurse)
        return 1;
    return scan_entries(path, progress, [&](const char* name, bool isFolder,
                                            const struct stat& st) {
        const std::string child = moccl::FilenameHelper::join(path, name);
        return isFolder ? scanFolder(child, nfsOnly, recurse, false, progress)
                        : scanFile(child, st, progress);
    });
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
