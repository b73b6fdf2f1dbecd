// The restore's own folders on the mounts it writes to (see own_folder.h): their making and
// proof, their look before each use, their loss, and their removal when the restore ends.
#include "device/own_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "device/directory_info.h"
#include "device/disk_file_common.h"
#include "device/made_entry.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"

namespace dskfile {

// Named, not unnamed: the library's files are compiled in batches, one unit each.
namespace own_folders {

constexpr int kMsgOwnFolderTimes = 4940;
constexpr int kMsgOwnFolderLeft = 4487;
constexpr int kMsgOwnFolderLost = 4488;
constexpr int kMsgOtherFolderRemoved = 4489;

// Whether the folder open on `fd` holds no entry. False with errno when it cannot be read.
// Read without touching its access time where the system lets the restore: the folder looked at
// may be another user's (or root's) exchanged in at the name, which is to keep its times.
bool holds_nothing(int fd, bool& empty)
{
    int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (readable < 0 && errno == EPERM)
        readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return false;
    alignas(8) char buffer[512];
    empty = true;
    for (;;) {
        const long n = syscall(SYS_getdents64, readable, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            ::close(readable);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                empty = false;
            at += entry->d_reclen;
        }
        if (!empty)
            break;
    }
    ::close(readable);
    return true;
}

// Whether the folder open on `dir` still shows the access and modification times of `before`:
// then none is given back. A drive that keeps no times for a folder (the top folder of a FAT
// drive) shows them unchanged, and fusefat fails hard when asked to set them there.
bool times_kept(int dir, const struct stat& before)
{
    struct stat now {};
    return fstat(dir, &now) == 0 && now.st_atim.tv_sec == before.st_atim.tv_sec &&
           now.st_atim.tv_nsec == before.st_atim.tv_nsec && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace own_folders

using namespace own_folders;

std::string shown_at(int fd)
{
    char where[PATH_MAX];
    const ssize_t n = readlink(descriptor_path(fd).c_str(), where, sizeof where - 1);
    return n > 0 ? std::string(where, static_cast<std::size_t>(n)) : std::string();
}

OwnFolder::~OwnFolder()
{
    (void)remove();
    if (ownDir_ >= 0)
        close(ownDir_);
}

OwnFolder::Made OwnFolder::make(int dir, const std::shared_ptr<const RestoreFolder>& folder,
                                const std::string& where, const std::string& leaf, const MountKey& mount,
                                int& error)
{
    struct stat at {};
    if (fstat(dir, &at) != 0) {
        error = errno;
        return Made::Failed;
    }
    in_ = FolderKey{at.st_dev, at.st_ino};
    folder_ = folder;
    if (!folder_) {
        ownDir_ = fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (ownDir_ < 0) {
            error = errno;
            return Made::Failed;
        }
    }
    dir_ = folder_ ? dir : ownDir_;
    where_ = where.empty() ? shown_at(dir_) : where;
    // Made by its name: mkdirat gives no descriptor, so what is opened at the fresh name after
    // is judged by what it is (see the class), never by when it was made.
    if (make_beside(leaf, name_, [&](const char* candidate) { return mkdirat(dir_, candidate, 0700); }) != 0) {
        error = errno;
        name_.clear();
        return Made::Failed;
    }
    fd_ = openat(dir_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    MountKey on;
    if (fd_ < 0 || !dsk_stat_mount(fd_, st_, on)) {
        error = errno;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        // Gone, or not a folder (or a link) at the name just made: another user moved the
        // restore's folder away and put hers there, which stays.
        if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
            name_.clear();
            return error == ENOENT ? Made::Failed : Made::Swapped;
        }
        // The folder just made could not be held: it goes by its name, or is named.
        if (unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            log_not_cleared_at(where_, name_, errno);
        name_.clear();
        return Made::Failed;
    }
    // A folder on another mount than the name's (a mount another user put at the fresh name:
    // a FUSE mount she may make) is not the one made, and nothing learned there holds for the
    // name's mount; nor is another folder of the restore's own moved there.
    RestoreHoldings& holdings = RestoreHoldings::current();
    if (!(on == mount) || !S_ISDIR(st_.st_mode) || (holdings.anyOwn() && holdings.isOwn(st_.st_dev, st_.st_ino)))
        return forget(Made::Swapped);
    // The folder held must be one whose entries only the restore's side may rename: it shows
    // an owner of the restore's (learned of its file system by a file made in the held folder,
    // where it is neither root nor the user restoring) and no write right for anyone else. A
    // folder another user put at the fresh name first may pass only if it is such a folder, in
    // which she can rename nothing either; and it holds nothing, as the one made does, so that
    // nothing of another's (a private folder of root's that she could move) is ever taken for
    // it or removed with it.
    const bool known = dsk_owner_is_restores_on(mount, st_.st_uid) || dsk_made_shown_open_on(mount) >= 0;
    if (!known && !dsk_probe_made(fd_)) {
        error = errno;
        (void)remove();
        return Made::Failed;
    }
    if (!dsk_owner_is_restores_on(mount, st_.st_uid))
        return forget(Made::Swapped);
    if ((st_.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        bool empty = false;
        // A folder in it shows as a link more (a file system that counts no links shows one).
        if (st_.st_nlink > 2 || !holds_nothing(fd_, empty) || !empty)
            return forget(Made::Swapped);
        mount_ = mount;
        holdings.noteOwn(mount, st_.st_ino);
        return Made::Held;
    }
    // Shown open though made 0700. Either the file system shows every folder open (an NTFS
    // drive through ntfs-3g, a FUSE mount that adds rights to every mode: a file made
    // owner-only there, held from its making, shows them too, and every user may rename
    // in every folder, this one included), or the folder is not the one made (a folder
    // of the restore's side that another user could move, put at the fresh name). Only
    // the file made tells them apart, not the folder, which anyone could have put there.
    if (dsk_made_shown_open_on(mount) < 0 && !dsk_probe_made(fd_)) {
        error = errno;
        (void)remove();
        return Made::Failed;
    }
    if (dsk_made_shown_open_on(mount) == 1) {
        (void)remove();
        return Made::AllOpen;
    }
    return forget(Made::Swapped);
}

bool OwnFolder::serves() const
{
    struct stat now {};
    MountKey on;
    return fd_ >= 0 && dsk_stat_mount(fd_, now, on) && S_ISDIR(now.st_mode) && now.st_nlink > 0 &&
           now.st_uid == st_.st_uid && now.st_mode == st_.st_mode && on == mount_;
}

void OwnFolder::logLeft(const std::string& leaf, int error) const
{
    const std::string at = shown_at(fd_);
    log_not_cleared_at(at.empty() ? where_ + "/" + name_ : at, leaf, error);
}

// Lets go of a folder that is not the restore's: it stays as it is.
OwnFolder::Made OwnFolder::forget(Made why)
{
    close(fd_);
    fd_ = -1;
    name_.clear();
    return why;
}

// Removes the folder held (see the class); each failure named. The number of failures.
int OwnFolder::remove()
{
    if (fd_ < 0)
        return 0;
    int failures = 0;
    // Only the folder held: what stands at its name is looked at first.
    struct stat at {};
    struct stat folder {};
    if (fstatat(dir_, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st_.st_dev &&
        at.st_ino == st_.st_ino) {
        const bool timed = fstat(dir_, &folder) == 0;
        struct stat held {};
        if (unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0) {
            log_not_cleared_at(where_, name_, errno);
            ++failures;
        } else if (fstat(fd_, &held) == 0 && held.st_nlink > 0) {
            // The name no longer held it when removed: an empty folder another process put
            // there after the look went in its place. Both are named: the one removed at the
            // name, and this one, left where it stands now.
            log(kMsgOtherFolderRemoved, I18NMessage::SeverityError,
                I18NMessage::NameParameter(where_ + "/" + name_));
            failures += nameMoved();
        } else if (timed && !times_kept(dir_, folder)) {
            // The folder's entries are as they were before the restore made this one.
            const struct timespec times[2] = {folder.st_atim, folder.st_mtim};
            if (dsk_folder_times(dir_, times) != 0) {
                const int error = errno;
                log(kMsgOwnFolderTimes, I18NMessage::SeverityError, I18NMessage::NameParameter(where_));
                log_sys(error);
                ++failures;
            }
        }
    } else {
        failures += nameMoved();
    }
    close(fd_);
    fd_ = -1;
    folder_.reset();
    return failures;
}

// Another user moved the folder away from the name the restore gave it (she may rename in the
// folder it lay in): it is not removed where it stands now, a name the restore did not give it
// (one of the names it restores, say, that the restore would lose), but named there, as the
// system shows it, with why, and counted. One she removed is gone.
int OwnFolder::nameMoved() const
{
    struct stat held {};
    if (fstat(fd_, &held) == 0 && held.st_nlink == 0)
        return 0;
    const std::string now = shown_at(fd_);
    log(kMsgOwnFolderLeft, I18NMessage::SeverityError, I18NMessage::NameParameter(now.empty() ? where_ + "/" + name_ : now));
    return 1;
}

OwnFolderUse::~OwnFolderUse()
{
    if (taken_ && (kept_.own || kept_.allOpen))
        holdings_.keep(std::move(kept_));
}

void OwnFolderUse::take(const MountKey& mount)
{
    kept_.mount = mount;
    (void)holdings_.take(mount, kept_);
    taken_ = true;
}

OwnFolderUse::Ready OwnFolderUse::ready(int dir, const std::shared_ptr<const RestoreFolder>& folder,
                                       const std::string& where, const std::string& leaf, int& error)
{
    // One that no longer serves (another user moved it to another mount, removed it, or it is
    // not as it was made) is lost, and nothing more is made in it.
    if (kept_.own && !own()->serves())
        lost();
    if (kept_.own)
        return Ready::Own;
    kept_.allOpen = kept_.allOpen || dsk_made_shown_open_on(kept_.mount) == 1;
    if (kept_.allOpen)
        return Ready::AllOpen;
    // Where one was lost in this very folder, none is made there again: whoever removed it
    // would remove the next as well.
    struct stat at {};
    if (fstat(dir, &at) != 0) {
        error = errno;
        return Ready::Failed;
    }
    if (holdings_.ownLost(kept_.mount, FolderKey{at.st_dev, at.st_ino}))
        return Ready::Lost;
    auto made = std::make_unique<OwnFolder>();
    switch (made->make(dir, folder, where, leaf, kept_.mount, error)) {
    case OwnFolder::Made::Held: kept_.own = std::move(made); return Ready::Own;
    case OwnFolder::Made::AllOpen: kept_.allOpen = true; return Ready::AllOpen;
    case OwnFolder::Made::Swapped: return Ready::Swapped;
    case OwnFolder::Made::Failed:
        // Gone from its fresh name before it was held: removed or moved by a user who may
        // rename in the folder, as a held one may be.
        if (error == ENOENT) {
            holdings_.loseOwn(kept_.mount, made->in(), std::move(made));
            return Ready::Lost;
        }
        return Ready::Failed;
    }
    return Ready::Failed;
}

void OwnFolderUse::lost()
{
    if (!kept_.own)
        return;
    const FolderKey in = own()->in();
    holdings_.loseOwn(kept_.mount, in, std::move(kept_.own));
}

void log_own_lost(const std::string& entry, const std::string& folder)
{
    log(kMsgOwnFolderLost, I18NMessage::SeverityError, I18NMessage::NameParameter(entry),
        I18NMessage::NameParameter(folder));
}

}  // namespace dskfile
