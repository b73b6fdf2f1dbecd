// Places a restore cannot or may not write into, said.
#include "restore/refused_places.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "device/restore_place.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/job_log.h"

namespace {

constexpr int kRpMsgSystem = 4101;
constexpr int kRpMsgFolderNotMade = 4341;
constexpr int kRpMsgNotWritable = 4382;
constexpr int kRpMsgUnderPrefix = 4383;
constexpr int kRpMsgFileSystemType = 4384;

// The first text names the folder (with the system's words after it in 4101).
void rp_log(int id, const std::string& folder) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(folder));
}

void rp_log(int id, const std::string& folder, const std::string& second) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(folder), I18NMessage::Parameter(second));
}

std::string rp_without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder that holds `path` by its text ("." for a name without one).
std::string rp_parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the folder holds a folder (a link to one does not count: none below the target is
// followed); true as well when its entries cannot be read.
bool rp_may_hold_folders(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return true;
    bool found = false;
    while (const struct dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (entry->d_type == DT_DIR ||
            (entry->d_type == DT_UNKNOWN &&
             (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)))) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace

void rst_log_file_system_refusal(const std::string& folder,
                                 const csl::Unix::FileSystem::RestoreRefusal& why) {
    if (!why.prefix.empty() && why.type.empty())
        rp_log(kRpMsgUnderPrefix, folder, why.prefix);
    else
        rp_log(kRpMsgFileSystemType, folder, why.type);
}

int rst_root_write_error(const std::string& root, std::string& where, bool& stands) {
    const std::string target = rp_without_trailing_separators(root.empty() ? "." : root);
    std::string path = target;
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            stands = path == target;
            where = path;
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            // Entries are made by name in the folder: it must be written and searched, by the
            // rights the process has (root's included), on a file system that takes writes.
            int denied = ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
            // An ordinary user's own target is lent its owner's rights while entries are made
            // in it (FolderLoan); a target to be made is not made so.
            if (denied == EACCES && stands && geteuid() != 0 && st.st_uid == geteuid()) denied = 0;
            // A target that stands may hold folders that can be written ("/" for a user whose
            // home is below it): only one that holds none takes no entry at all.
            if (denied != 0 && stands && rp_may_hold_folders(path)) return 0;
            return denied;
        }
        const int error = errno;
        // Missing, or a file on the way: the folder above tells which.
        if ((error != ENOENT && error != ENOTDIR) || path == "/" || path == ".") {
            stands = path == target;
            where = path;
            return error;
        }
        path = rp_parent(path);
    }
}

bool rst_target_usable(const std::string& root) {
    if (root.empty()) return true;
    const std::string named = rp_without_trailing_separators(root);
    const csl::Unix::FileSystem& judge = csl::Unix::FileSystem::instance();
    // Judged where the restore reaches the target from its held root (a name in it stands for
    // them all), as each entry would be; by its text where it cannot be reached so.
    std::string where = dsk_restore_folder_where(named == "/" ? "/-" : named + "/-");
    const csl::Unix::FileSystem::RestoreRefusal why = judge.whyNotRestore(named, false, where);
    if (why.refused()) {
        rst_log_file_system_refusal(named, why);
        return false;
    }
    bool stands = false;
    if (const int error = rst_root_write_error(root, where, stands); error != 0) {
        rst_log_root_refusal(root, where, error, stands);
        return false;
    }
    return true;
}

void rst_log_root_refusal(const std::string& root, const std::string& where, int error, bool stands) {
    rp_log(kRpMsgSystem, where + ": " + log_sys_text(static_cast<unsigned>(error)));
    // A file at the target's name is a folder that cannot be made.
    rp_log(stands && error != ENOTDIR ? kRpMsgNotWritable : kRpMsgFolderNotMade,
           rp_without_trailing_separators(root));
}
