// The making of symbolic links, pipes and devices on restore (see special_object_restore.h):
// the folder of the restore's own they are made in where another user may rename in the
// folder of their name, the hold that judges what was made, and the rename that gives the
// name.
#include "device/special_object_restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/device_messages.h"
#include "device/directory_info.h"
#include "device/disk_file_common.h"
#include "device/disk_file_restore.h"
#include "device/folder_loan.h"
#include "device/name_if_free.h"
#include "device/restore_holdings.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"

// Named, not unnamed: the library's files are compiled in batches, one unit each.
namespace dskfile::special_objects {

constexpr int kMsgSymlinkFailed = 4959;
constexpr int kMsgMknodFailed = 5064;
constexpr int kMsgOwnFolderTimes = 4940;
// The folders of its own the restore makes on one mount at most: another user who moves or
// removes each one as it comes gets no more, and the links and pipes left there are refused.
constexpr int kOwnFoldersAMount = 4;

// Whether the symbolic link open on `fd` (O_PATH) holds the text `text`.
bool link_reads(int fd, const std::string& text)
{
    std::vector<char> read(text.size() + 1);  // one more: a longer text shows as longer
    const ssize_t n = readlinkat(fd, "", read.data(), read.size());
    return n >= 0 && static_cast<std::size_t>(n) == text.size() &&
           text.compare(0, text.size(), read.data(), text.size()) == 0;
}

// Where the system shows the entry open on `fd` now (its path without links), or empty.
std::string shown_at(int fd)
{
    char where[PATH_MAX];
    const ssize_t n = readlink(descriptor_path(fd).c_str(), where, sizeof where - 1);
    return n > 0 ? std::string(where, static_cast<std::size_t>(n)) : std::string();
}

// A folder of the restore's own, made beside a name in a folder whose entries another user may
// rename (see make_and_place), and held by its descriptor. No one but root, the user restoring
// (and the owner its file system shows for what the restore makes) may rename an entry in it:
// what the restore makes there stays its own until the restore gives it the name. Whatever
// stands at the folder's fresh name when the restore made it, and whatever another user renamed
// there before it was held, is judged by what the held folder is, never by its name. It serves
// every link and pipe made on its mount while the restore goes on (an object made in it is
// renamed out into any folder of that mount; a rename between two mounts of one file system
// fails), so it is made and removed once per mount, not once per object; before each object it
// is looked at again by its descriptor (serves). Removed, once empty, when the restore ends, if
// its name still holds it, and the folder it lay in is given back the access and modification
// times it had just before (given by the restore by then, or its own); moved by another user,
// it goes from where she moved it; a name it cannot clear, or times not given back, are named.
class OwnFolder final : public HeldFolder {
public:
    // What came of the making (make).
    enum class Made {
        Held,     // the folder is made and held
        AllOpen,  // the file system shows every folder open to all: no folder of the restore's
                  // own is safer than the folder itself (the one made is gone again)
        Swapped,  // what stands at the fresh name is not the restore's: it stays
        Failed,   // a call failed, with the system's reason in `error`
    };

    OwnFolder() = default;
    ~OwnFolder() override { (void)remove(); }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Makes and holds the folder beside `file`'s leaf, whose folder lies on `mount`.
    Made make(const DiskFile& file, const MountKey& mount, int& error)
    {
        folder_ = file.folder;
        dir_ = file.dirFd;
        where_ = dsk_folder_of(file.fname);
        // Proven the one made (dsk_make_folder): another folder exchanged in at the fresh name
        // (a folder of root's, another of the restore's own) never serves as this one.
        MadeFolderOpen making;
        if (make_beside(file.leaf, name_, [&](const char* candidate) {
                making = dsk_make_folder(dir_, candidate, 0700, false);
                errno = making.error;
                return making.how == FolderMaking::Stood || making.how == FolderMaking::Failed ? -1 : 0;
            }) != 0) {
            error = errno;
            // The folder just made could not be held: it goes by its name, or is named.
            if (making.left && unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                log_not_cleared_at(where_, name_, errno);
            name_.clear();
            return Made::Failed;
        }
        if (making.how != FolderMaking::Made) {
            name_.clear();
            return Made::Swapped;
        }
        fd_ = making.fd;
        MountKey on;
        if (fd_ < 0 || !dsk_stat_mount(fd_, st_, on)) {
            error = errno;
            if (fd_ >= 0)
                close(fd_);
            fd_ = -1;
            // Not a folder (or a link) at the name just made: another user moved the restore's
            // folder away and put hers there, which stays.
            if (error == ENOTDIR || error == ELOOP) {
                name_.clear();
                return Made::Swapped;
            }
            // The folder just made could not be held: it goes by its name, or is named.
            if (unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                log_not_cleared_at(where_, name_, errno);
            name_.clear();
            return Made::Failed;
        }
        // A folder on another mount than the name's (a mount another user put at the fresh
        // name: a FUSE mount she may make) is not the one made, and nothing learned there
        // holds for the name's mount.
        if (!(on == mount))
            return forget(Made::Swapped);
        // The folder held must be one whose entries only the restore's side may rename: it
        // shows an owner of the restore's (learned of its file system by a file made in the
        // held folder, where it is neither root nor the user restoring) and no write right for
        // anyone else. A folder another user put at the fresh name first may pass only if it
        // is such a folder, in which she can rename nothing either.
        const bool known = dsk_owner_is_restores_on(mount, st_.st_uid) || dsk_made_shown_open_on(mount) >= 0;
        if (!known && !dsk_probe_made(fd_)) {
            error = errno;
            (void)remove();
            return Made::Failed;
        }
        if (!dsk_owner_is_restores_on(mount, st_.st_uid))
            return forget(Made::Swapped);
        if ((st_.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            mount_ = mount;
            RestoreHoldings::current().noteOwn(mount, st_.st_ino);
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

    // Whether the folder held still serves the next object: looked at by its descriptor, it is
    // still a folder with a name (not removed), with the owner and mode it had when held (no
    // right for anyone else), on the mount it was made on. What another user did to it (she
    // may rename or remove it where she may rename in its folder) is seen here, never guessed.
    bool serves() const
    {
        struct stat now {};
        MountKey on;
        return fd_ >= 0 && dsk_stat_mount(fd_, now, on) && S_ISDIR(now.st_mode) && now.st_nlink > 0 &&
               now.st_uid == st_.st_uid && now.st_mode == st_.st_mode && on == mount_;
    }

    int release() override { return remove(); }

    int fd() const { return fd_; }
    // Names `leaf`, an object of the restore's own left in it.
    void logLeft(const std::string& leaf, int error) const
    {
        const std::string at = shown_at(fd_);
        log_not_cleared_at(at.empty() ? where_ + "/" + name_ : at, leaf, error);
    }

private:
    // Lets go of a folder that is not the restore's: it stays as it is.
    Made forget(Made why)
    {
        close(fd_);
        fd_ = -1;
        name_.clear();
        return why;
    }

    // Removes the folder held (see the class); each failure named. The number of failures.
    int remove()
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
            if (unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0) {
                log_not_cleared_at(where_, name_, errno);
                ++failures;
            } else if (timed) {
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
            failures += removeMoved();
        }
        close(fd_);
        fd_ = -1;
        folder_.reset();
        return failures;
    }

    // Another user moved the folder away (she may rename in the folder it lay in): it goes from
    // the folder that holds it now (its "..", never a way she chose), if the name the system
    // shows for it there still holds it; else it is named where it is. One she removed is gone.
    int removeMoved()
    {
        struct stat held {};
        if (fstat(fd_, &held) == 0 && held.st_nlink == 0)
            return 0;
        const std::string now = shown_at(fd_);
        const std::size_t slash = now.rfind('/');
        const std::string leaf = slash == std::string::npos ? std::string() : now.substr(slash + 1);
        const int parent = openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        int error = parent < 0 ? errno : 0;
        struct stat at {};
        if (error == 0 && (leaf.empty() || fstatat(parent, leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0))
            error = leaf.empty() ? ENOENT : errno;
        else if (error == 0 && (at.st_dev != st_.st_dev || at.st_ino != st_.st_ino))
            error = ENOENT;
        else if (error == 0 && unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) != 0)
            error = errno;
        if (parent >= 0)
            close(parent);
        if (error != 0)
            log_not_cleared_at(std::string(), now.empty() ? where_ + "/" + name_ : now, error);
        return error != 0 ? 1 : 0;
    }

    std::shared_ptr<const RestoreFolder> folder_;  // the folder it lies in, held while it is
    int dir_ = -1;                                 // that folder's descriptor
    std::string where_;                            // and its name, as the restore's names give it
    std::string name_;
    int fd_ = -1;
    struct stat st_ {};
    MountKey mount_;  // the mount it lies on, the name's
};

// The mount of the folder the handle's name lies in, remembered for the folder's next objects
// (RestoreHoldings::mountOf) with `open`, whether another user was seen to be able to rename
// its entries. False with errno when the folder cannot be looked at.
bool mount_of(const DiskFile& file, RestoreHoldings& holdings, MountKey& out, bool open)
{
    bool seenOpen = false;
    if (holdings.mountOf(file.folder, out, seenOpen)) {
        if (open && !seenOpen)
            holdings.noteMount(file.folder, out, true);
        return true;
    }
    struct stat st {};
    if (!dsk_stat_mount(file.dirFd, st, out))
        return false;
    holdings.noteMount(file.folder, out, open);
    return true;
}

// Holds the symbolic link or special file of kind `type` just made under `temp` in the folder
// open on `at` (the handle's folder, or the restore's own beside the name) by a descriptor of
// its own (DiskFile::entryFd), opened O_PATH: never what a link points to, nor a device; `st`
// gets what it is. No one but the restore's side may rename an entry of that folder, so the
// object there is the one the restore made; it must also be what was asked for: of that kind,
// with no other name, an owner of the restore's side, a link with the text collected for it, a
// device with the header's device. False otherwise, with the system's reason in `error`
// (ENOTSUP: the file system made something else).
bool hold_made(DiskFile& file, int at, const std::string& temp, mode_t type, struct stat& st, int& error)
{
    const int fd = openat(at, temp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = errno;
        if (fd >= 0)
            close(fd);
        return false;
    }
    const bool device = type == S_IFBLK || type == S_IFCHR;
    if ((st.st_mode & S_IFMT) != type || st.st_nlink != 1 || !dsk_owner_is_restores_in(at, st.st_dev, st.st_uid) ||
        (device && st.st_rdev != dsk_decode_device(file.fh.rdev)) ||
        (type == S_IFLNK && !link_reads(fd, file.linkTarget))) {
        close(fd);
        error = ENOTSUP;
        return false;
    }
    file.entryPathOnly = true;
    take_entry(file, fd);
    return true;
}

// Gives the object at `temp` in the folder open on `at` (on `mount`) the name `leaf` in `dir`
// only where that name holds nothing (dsk_place_if_free), by a link at once where its mount was
// seen to refuse the rename that replaces nothing (learned only of an object the restore made
// and holds, which no folder can be moved into, so the refusal is the file system's); `linked`
// says it was linked there, `left` the reason `temp` could not be removed then (0: it was). 0,
// or -1 with errno (EEXIST: something stands at the name, and stays).
int place_if_free(int at, const std::string& temp, const MountKey& mount, int dir, const std::string& leaf,
                  bool& linked, int& left)
{
    RestoreHoldings& holdings = RestoreHoldings::current();
    FreeNaming how;
    const int rc = dsk_place_if_free(at, temp.c_str(), dir, leaf.c_str(), how, holdings.refusesNoReplace(mount));
    if (how.refused)
        holdings.learnNoReplaceRefused(mount);
    linked = how.linked;
    left = how.oldNameError;
    return rc;
}

// Holds again, at `leaf` in `dir`, the entry the handle holds (`made`, as it was held): a FUSE
// file system that knows an entry by one name only may not reach it by the descriptor taken at a
// name it no longer has. 1 held; 0 when the name holds another object; -1 with errno when it
// cannot be opened or looked at (the old descriptor kept in both cases).
int hold_again(DiskFile& file, const std::string& leaf, int dir, const struct stat& made)
{
    const int fd = openat(dir, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return -1;
    }
    if (!same_file(st, made)) {
        close(fd);
        return 0;
    }
    close(file.entryFd);
    take_entry(file, fd);
    return 1;
}

// Makes a symbolic link or special file of kind `type` (`make` with the folder and a name to
// make it at) and gives it the handle's name, replacing what the name held (an empty folder
// is removed first) as a file's data does, or, for an entry made only where its names hold
// nothing (keepStanding), only while the name is free. It is made under a fresh name, held
// (hold_made) and judged by what it holds before it takes the name:
// - where no one but the restore's side may rename the folder's entries, beside the name;
// - where another user may, in a folder of the restore's own (OwnFolder, one for the file
//   system, made beside the first such name), so that nothing she made or renamed is ever
//   taken for it;
// - where the file system shows every folder open to all (OwnFolder::Made::AllOpen: it keeps
//   no mode, and every user may rename in every folder, the restore's own too), beside the
//   name, as where no one else may: a folder of its own would keep no one out there.
// Where another user may rename the name's entry it is looked at there after. When it cannot
// be made, held or take the name, or another object took its place (see took_name), the
// reason is said (with `failed` and the name where it is not said yet: the system's reason for
// a failed call, 4486 for another's object), what the restore made goes (a name of its own it
// cannot clear is named) and the handle holds nothing: the close has the entry's names said
// as not restored, and nothing else is linked at them.
template <class Make>
Placed make_and_place(DiskFile& file, mode_t type, int failed, Make make)
{
    RestoreHoldings& holdings = RestoreHoldings::current();
    RestoreHoldings::Kept kept;
    // A folder whose entries another user was seen to be able to rename needs no look again
    // (see RestoreHoldings::mountOf).
    bool seenOpen = false;
    const bool mountKnown = holdings.mountOf(file.folder, kept.mount, seenOpen);
    const bool fixed = !(mountKnown && seenOpen) && dsk_entry_fixed_in(file.dirFd, dsk_restoring_user());
    int error = 0;
    const auto unmade = [&](int why) {
        log(failed, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
        log_sys(why);
        return Placed::Failed;
    };
    if (!fixed && !(mountKnown && seenOpen) && !mount_of(file, holdings, kept.mount, true))
        return unmade(errno);
    if (!fixed)
        (void)holdings.take(kept.mount, kept);
    // Kept for the next objects of its mount on every way out: a folder of its own, or that
    // the mount shows every folder open.
    struct KeepOwn {
        RestoreHoldings& holdings;
        RestoreHoldings::Kept& kept;
        ~KeepOwn()
        {
            if (kept.own || kept.allOpen)
                holdings.keep(std::move(kept));
        }
    } keepOwn{holdings, kept};
    OwnFolder* own = nullptr;
    bool allOpen = false;
    int at = file.dirFd;
    std::string temp;
    struct stat made {};
    bool held = false;
    const auto say_left = [&](int why) {
        if (own != nullptr)
            own->logLeft(temp, why);
        else
            log_not_cleared(file, temp, why);
    };
    // What the restore made and does not keep goes. Where others may rename at the fresh name,
    // only while that name still holds what was held: another's object there stays.
    const auto clear_temp = [&] {
        if (allOpen && held && !holds(at, temp, made))
            return;
        if (unlinkat(at, temp.c_str(), 0) != 0 && errno != ENOENT)
            say_left(errno);
    };
    // The folder of its own that serves, or another made; one that no longer serves (another
    // user moved it to another mount, removed it, or it is not as it was made) is let go, and
    // nothing more is made in it. A bounded number a mount: past that, what is left is refused.
    for (;;) {
        if (kept.own && !static_cast<const OwnFolder&>(*kept.own).serves())
            holdings.retire(std::move(kept.own));
        if (!fixed && !kept.own && !kept.allOpen) {
            kept.allOpen = dsk_made_shown_open_on(kept.mount) == 1;
            if (!kept.allOpen && holdings.ownMade(kept.mount) >= kOwnFoldersAMount)
                return unmade(EAGAIN);
            if (!kept.allOpen) {
                auto made_own = std::make_unique<OwnFolder>();
                switch (made_own->make(file, kept.mount, error)) {
                case OwnFolder::Made::Held: kept.own = std::move(made_own); break;
                case OwnFolder::Made::AllOpen: kept.allOpen = true; break;
                case OwnFolder::Made::Swapped: log_replaced(file); return Placed::Failed;
                case OwnFolder::Made::Failed: return unmade(error);
                }
            }
        }
        own = static_cast<OwnFolder*>(kept.own.get());
        allOpen = !fixed && own == nullptr;
        at = own != nullptr ? own->fd() : file.dirFd;
        if (make_beside(file.leaf, temp, [&](const char* candidate) { return make(at, candidate); }) == 0)
            break;
        error = errno;
        // Removed by another user since it was looked at (she may remove it, empty, where she
        // may rename in its folder): another is made.
        if (error == ENOENT && own != nullptr) {
            holdings.retire(std::move(kept.own));
            error = 0;
            continue;
        }
        // What a file system left at the name though the making failed (a file in place of a
        // special file it cannot make) is the restore's: no one else may make names there.
        if (error != EEXIST)
            clear_temp();
        return unmade(error);
    }
    if (!hold_made(file, at, temp, type, made, error)) {
        if (allOpen && error == ENOTSUP) {
            // Another user may rename at the fresh name there: what it holds is not what the
            // restore made, and stays.
            log_replaced(file);
            return Placed::Failed;
        }
        clear_temp();
        log_sys(error);  // the close names the entry's names as not restored
        return Placed::Failed;
    }
    held = true;
    const auto drop = [&] {
        close(file.entryFd);
        take_entry(file, -1);
        clear_temp();
    };
    if (!clear_folder(file)) {  // a failure is said
        drop();
        return Placed::Failed;
    }
    bool linked = false;
    int left = 0;
    // The refusal of a rename that replaces nothing is learned of the name's mount.
    MountKey placedOn = kept.mount;
    if (file.keepStanding && fixed && !mount_of(file, holdings, placedOn, false))
        placedOn = MountKey{made.st_dev, 0};
    const int rc = file.keepStanding ? place_if_free(at, temp, placedOn, file.dirFd, file.leaf, linked, left)
                                     : renameat(at, temp.c_str(), file.dirFd, file.leaf.c_str());
    if (rc != 0) {
        error = errno;
        drop();
        if (error == EEXIST && file.keepStanding)
            return Placed::Taken;
        return unmade(error);
    }
    if (left != 0)
        say_left(left);  // a second name of the object, which keeps its name
    if (!linked && (fixed || holds(file.dirFd, file.leaf, made)))
        return Placed::Done;
    const int again = linked ? hold_again(file, file.leaf, file.dirFd, made) : 0;
    if (again > 0)
        return Placed::Done;
    if (again < 0) {
        // The object the restore gave the name cannot be held there: it goes from the name
        // (while the name holds it), and the system's reason is said.
        error = errno;
        close(file.entryFd);
        take_entry(file, -1);
        if (holds(file.dirFd, file.leaf, made) && unlinkat(file.dirFd, file.leaf.c_str(), 0) != 0)
            log_not_cleared(file, file.leaf, errno);
        return unmade(error);
    }
    // What took the name is not the restore's, and stays; the restore's own object, left
    // without a name, goes with its descriptor.
    log_replaced(file);
    close(file.entryFd);
    take_entry(file, -1);
    return Placed::Failed;
}

}  // namespace dskfile::special_objects

namespace dskfile {

using namespace special_objects;

Placed make_node(DiskFile& file, mode_t type)
{
    return make_and_place(file, type, kMsgMknodFailed, [&](int at, const char* candidate) {
        return mknodat(at, candidate, type | 0600, dsk_decode_device(file.fh.rdev));
    });
}

void make_symlink(DiskFile& file)
{
    const Placed placed = make_and_place(file, S_IFLNK, kMsgSymlinkFailed, [&](int at, const char* candidate) {
        return symlinkat(file.linkTarget.c_str(), at, candidate);
    });
    // Something came to a name the link was to be made at only while free: it is kept, and
    // the close says so (kCloseKeptStanding).
    file.keptStanding = placed == Placed::Taken;
}

}  // namespace dskfile
