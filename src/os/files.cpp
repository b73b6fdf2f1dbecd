// File operations of the operating-system layer.
#include "os/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "diag/message.h"
#include "diag/module_table.h"
#include "os/message_texts.h"

namespace {

constexpr int kRenameFailed = 4160;
constexpr int kFolderUnreadable = 5065;

// While this is null, sys_delete returns 0 for a wildcard name and removes nothing.
std::atomic<LocalNameMatcher> g_localNameMatcher{nullptr};

// Closes the listing on every way out of delete_selected; unique_ptr does not call it when opendir
// gave null.
struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

void log_unreadable_folder(const std::string& folder, const char* name, int error) {
    char text[1024];
    sys_getmsg(static_cast<unsigned long>(error), text, sizeof text, nullptr);
    I18NMessage::Message::LogMsg(kFolderUnreadable, msg_mod2str(kSystemModule),
                                 I18NMessage::SeverityWarning, folder, name, text);
}

// Removes what the wildcard name `name` selects in the folder its last "/" ends.
int delete_selected(const char* name, LocalNameMatcher matches) {
    const std::string_view pattern = name;
    const std::size_t slash = pattern.rfind('/');
    if (slash == std::string_view::npos) return 0;
    const std::string folder(pattern.substr(0, slash + 1));
    const std::unique_ptr<DIR, FolderCloser> listing(opendir(folder.c_str()));
    if (!listing) {
        // A folder that does not exist is passed over silently; other errors are logged. Both
        // return 1, so for wildcard names 1 does not mean that something was removed.
        if (errno != ENOENT) log_unreadable_folder(folder, name, errno);
        return 1;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const std::string_view entryName = entry->d_name;
        // Following these two entries would lead the recursion back into this folder or up into
        // its parent.
        if (entryName == "." || entryName == "..") continue;
        const std::string path = folder + entry->d_name;
        // The matcher is given the full pattern and the full path, not just the entry's name, and
        // only the result 1 selects.
        if (matches(name, path.c_str()) != 1) continue;
        struct stat64 status;
        // lstat64 does not follow symbolic links, so a link to a folder is not entered: only the
        // link itself is removed below. A real folder is emptied first, because std::remove
        // deletes a folder only when nothing is left in it.
        if (lstat64(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            delete_selected((path + "/*.*").c_str(), matches);
        std::remove(path.c_str());
    }
    return 1;
}

}  // namespace

FILE* sys_fopen(const char* path, const char* mode, int /*unused*/) {
    if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
    return fopen64(path, mode);
}

int sys_rename(const char* newName, const char* oldName) {
    // rename replaces the target atomically; removing it first would lose it whenever
    // the rename then fails (another file system, a missing source, the same name twice).
    if (newName != nullptr && oldName != nullptr && std::rename(oldName, newName) == 0) return 1;
    // Null names also end here, without rename being called; a null old name is logged as the
    // empty text.
    I18NMessage::Message::LogMsg(kRenameFailed, msg_mod2str(kDiskModule),
                                 I18NMessage::SeverityFatal, oldName != nullptr ? oldName : "");
    return -1;
}

int sys_delete(const char* name) {
    if (name == nullptr) return 0;
    // A name without wildcards needs no matcher, and here the result does tell whether the removal
    // succeeded. std::remove also takes an empty folder.
    if (std::string_view(name).find_first_of("*?") == std::string_view::npos)
        return std::remove(name) == 0 ? 1 : 0;
    const LocalNameMatcher matches = g_localNameMatcher.load();
    return matches != nullptr ? delete_selected(name, matches) : 0;
}

bool doesFileExist(const char* path) {
    // Folders count as existing too, while a symbolic link whose target is gone does not, since
    // access follows links.
    return path != nullptr && access(path, F_OK) == 0;
}

bool DeleteDir(const char* path, bool, bool) {
    return path == nullptr || *path == '\0';
}

bool CopyDir(VString source, VString target, unsigned long*, bool, bool) {
    return source.IsEmpty() || target.IsEmpty();
}

void sys_set_local_name_matcher(LocalNameMatcher matcher) {
    g_localNameMatcher.store(matcher);
}
