// What the making of every kind of restored entry shares (see made_entry.h).
#include "device/made_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/disk_file_common.h"
#include "device/folder_loan.h"
#include "records/merge_file_names.h"

namespace dskfile {

void log_not_cleared(const DiskFile& file, const std::string& name, int error)
{
    log_not_cleared_at(dsk_folder_of(file.fname), name, error);
}

void log_not_cleared_at(const std::string& folder, const std::string& name, int error)
{
    constexpr int kMsgNotDeleted = 4161;
    // The folder and name are joined without a doubled slash or a leading "./": "x" in "/" gives
    // "/x", in "/a" gives "/a/x", and in "." or an empty folder stays "x".
    const std::string whole =
        folder.empty() || folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
    log(kMsgNotDeleted, I18NMessage::SeverityError, I18NMessage::NameParameter(whole));
    log_sys(error);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device, and can be reused once its file is gone,
    // so the kind is compared too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

bool holds(int dir, const std::string& leaf, const struct stat& made)
{
    struct stat at {};
    // A symbolic link at the name is looked at itself, not its target; a failed look, as when the
    // name is gone, answers false.
    return fstatat(dir, leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && same_file(at, made);
}

void log_replaced(const DiskFile& file)
{
    constexpr int kMsgReplaced = 4486;
    log(kMsgReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(mrg_known_name(file.fname)));
}

void take_entry(DiskFile& file, int fd)
{
    file.entryFd = fd;
    // Entries without an attribute object only have the descriptor recorded.
    if (file.eaInfo.attribute() != nullptr)
        file.eaInfo.attribute()->write_fd(fd);
}

bool clear_folder(DiskFile& file)
{
    constexpr int kMsgRemoveFailed = 7650;
    if (!file.existed || !S_ISDIR(file.old.st_mode))
        return true;
    // AT_REMOVEDIR removes only an empty folder, so contents are never lost; a name already gone
    // is as good as cleared.
    if (unlinkat(file.dirFd, file.leaf.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    // Kept before the logging calls, which may change errno.
    const int error = errno;
    log_sys(error);
    log(kMsgRemoveFailed, I18NMessage::SeverityWarning, I18NMessage::NameParameter(file.fname));
    return false;
}

}  // namespace dskfile
