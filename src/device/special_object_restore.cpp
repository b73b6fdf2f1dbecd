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
#include "device/folder_making.h"
#include "device/disk_file_common.h"
#include "device/folder_loan.h"
#include "device/made_entry.h"
#include "device/name_if_free.h"
#include "device/restore_holdings.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"

// Named, not unnamed: the library's files are compiled in batches, one unit each.
namespace dskfile::special_objects {

constexpr int kMsgSymlinkFailed = 4959;
constexpr int kMsgMknodFailed = 5064;
constexpr int kMsgOwnFolderTimes = 4940;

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
// it stays where she moved it and is named there; a name it cannot clear, or times not given
// back, are named.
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
            failures += nameMoved();
        }
        close(fd_);
        fd_ = -1;
        folder_.reset();
        return failures;
    }

    // Another user moved the folder away from the name the restore gave it (she may rename in
    // the folder it lay in): it is not removed where it stands now, a name the restore did not
    // give it (one of the names it restores, say, that the restore would lose), but named there,
    // as the system shows it, with why, and counted. One she removed is gone.
    int nameMoved() const
    {
        struct stat held {};
        if (fstat(fd_, &held) == 0 && held.st_nlink == 0)
            return 0;
        constexpr int kMsgOwnFolderLeft = 4487;
        const std::string now = shown_at(fd_);
        log(kMsgOwnFolderLeft, I18NMessage::SeverityError,
            I18NMessage::NameParameter(now.empty() ? where_ + "/" + name_ : now));
        return 1;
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

// One link's or special file's making (make_and_place), step by step: where it is made (reach),
// the making under a fresh name (make_fresh, with a folder of the restore's own where one
// serves: make_own), the hold (hold), the rename that gives the name (place), and the look at
// the name after (look_at_name). A step that ends the making says why (its outcome in `out`,
// false); the folder of the restore's own, or that the mount shows every folder open, is kept
// for the next objects of its mount on every way out.
class Making {
public:
    Making(DiskFile& file, mode_t type, int failed)
        : file_(file), type_(type), failed_(failed), holdings_(RestoreHoldings::current())
    {
    }
    ~Making()
    {
        if (kept_.own || kept_.allOpen)
            holdings_.keep(std::move(kept_));
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

    // The mount of the name's folder, and whether another user may rename there; what the
    // restore keeps for that mount taken out.
    bool reach(Placed& out)
    {
        // A folder whose entries another user was seen to be able to rename needs no look again
        // (see RestoreHoldings::mountOf).
        bool seenOpen = false;
        const bool mountKnown = holdings_.mountOf(file_.folder, kept_.mount, seenOpen);
        fixed_ = !(mountKnown && seenOpen) && dsk_entry_fixed_in(file_.dirFd, dsk_restoring_user());
        if (!fixed_ && !(mountKnown && seenOpen) && !mount_of(file_, holdings_, kept_.mount, true)) {
            out = unmade(errno);
            return false;
        }
        if (!fixed_)
            (void)holdings_.take(kept_.mount, kept_);
        return true;
    }

    // Makes the object under a fresh name: in the folder of the restore's own that serves, or
    // another made; one that no longer serves (another user moved it to another mount, removed
    // it, or it is not as it was made) is lost, and nothing more is made in it.
    template <class Make>
    bool make_fresh(Make make, Placed& out)
    {
        for (;;) {
            if (kept_.own && !static_cast<const OwnFolder&>(*kept_.own).serves())
                holdings_.loseOwn(kept_.mount, kept_.folderOwner, std::move(kept_.own));
            if (!fixed_ && !kept_.own && !kept_.allOpen && !make_own(out))
                return false;
            own_ = static_cast<OwnFolder*>(kept_.own.get());
            allOpen_ = !fixed_ && own_ == nullptr;
            at_ = own_ != nullptr ? own_->fd() : file_.dirFd;
            if (make_beside(file_.leaf, temp_, [&](const char* candidate) { return make(at_, candidate); }) == 0)
                return true;
            const int error = errno;
            // Removed by another user since it was looked at (she may remove it, empty, where she
            // may rename in its folder): another is made.
            if (error == ENOENT && own_ != nullptr) {
                holdings_.loseOwn(kept_.mount, kept_.folderOwner, std::move(kept_.own));
                continue;
            }
            // What a file system left at the name though the making failed (a file in place of a
            // special file it cannot make) is the restore's: no one else may make names there.
            if (error != EEXIST)
                clear_temp();
            out = unmade(error);
            return false;
        }
    }

    // Holds what was made (hold_made).
    bool hold(Placed& out)
    {
        int error = 0;
        out = Placed::Failed;
        if (!hold_made(file_, at_, temp_, type_, made_, error)) {
            if (allOpen_ && error == ENOTSUP) {
                // Another user may rename at the fresh name there: what it holds is not what the
                // restore made, and stays.
                log_replaced(file_);
                return false;
            }
            clear_temp();
            log_sys(error);  // the close names the entry's names as not restored
            return false;
        }
        held_ = true;
        return true;
    }

    // Gives the object held the name: the way cleared first (clear_folder), then renamed there,
    // or, for an entry made only where its names hold nothing, placed only while it is free.
    bool place(Placed& out)
    {
        out = Placed::Failed;
        if (!clear_folder(file_)) {  // a failure is said
            drop();
            return false;
        }
        int left = 0;
        // The refusal of a rename that replaces nothing is learned of the name's mount.
        MountKey placedOn = kept_.mount;
        if (file_.keepStanding && fixed_ && !mount_of(file_, holdings_, placedOn, false))
            placedOn = MountKey{made_.st_dev, 0};
        const int rc = file_.keepStanding
                           ? place_if_free(at_, temp_, placedOn, file_.dirFd, file_.leaf, linked_, left)
                           : renameat(at_, temp_.c_str(), file_.dirFd, file_.leaf.c_str());
        if (rc != 0) {
            const int error = errno;
            drop();
            out = error == EEXIST && file_.keepStanding ? Placed::Taken : unmade(error);
            return false;
        }
        if (left != 0)
            say_left(left);  // a second name of the object, which keeps its name
        return true;
    }

    // Where another user may rename the name's entry, or a link gave the name, what the name
    // holds is looked at: the restore's object, held again where linked, or another's (said).
    Placed look_at_name()
    {
        if (!linked_ && (fixed_ || holds(file_.dirFd, file_.leaf, made_)))
            return Placed::Done;
        const int again = linked_ ? hold_again(file_, file_.leaf, file_.dirFd, made_) : 0;
        if (again > 0)
            return Placed::Done;
        if (again < 0) {
            // The object the restore gave the name cannot be held there: it goes from the name
            // (while the name holds it), and the system's reason is said.
            const int error = errno;
            close(file_.entryFd);
            take_entry(file_, -1);
            if (holds(file_.dirFd, file_.leaf, made_) && unlinkat(file_.dirFd, file_.leaf.c_str(), 0) != 0)
                log_not_cleared(file_, file_.leaf, errno);
            return unmade(error);
        }
        // What took the name is not the restore's, and stays; the restore's own object, left
        // without a name, goes with its descriptor.
        log_replaced(file_);
        close(file_.entryFd);
        take_entry(file_, -1);
        return Placed::Failed;
    }

private:
    // Another folder of the restore's own for the mount, beside the name, or that the mount
    // shows every folder open. Where a folder of its own was lost in a folder of the same owner
    // on the mount (RestoreHoldings::loseOwn), none is made there again: whoever removed it
    // would remove the next as well, and the links and pipes of that owner's folders left are
    // refused; other owners' folders keep theirs.
    bool make_own(Placed& out)
    {
        kept_.allOpen = dsk_made_shown_open_on(kept_.mount) == 1;
        if (kept_.allOpen)
            return true;
        struct stat folder {};
        if (fstat(file_.dirFd, &folder) != 0) {
            out = unmade(errno);
            return false;
        }
        if (holdings_.ownLost(kept_.mount, folder.st_uid)) {
            out = unmade(EAGAIN);
            return false;
        }
        auto made = std::make_unique<OwnFolder>();
        int error = 0;
        switch (made->make(file_, kept_.mount, error)) {
        case OwnFolder::Made::Held:
            kept_.own = std::move(made);
            kept_.folderOwner = folder.st_uid;
            return true;
        case OwnFolder::Made::AllOpen: kept_.allOpen = true; return true;
        case OwnFolder::Made::Swapped: log_replaced(file_); out = Placed::Failed; return false;
        case OwnFolder::Made::Failed:
            // Gone from its fresh name before it was held: removed or moved by a user who may
            // rename in the folder, as a held one may be.
            if (error == ENOENT)
                holdings_.loseOwn(kept_.mount, folder.st_uid, nullptr);
            out = unmade(error);
            return false;
        }
        out = unmade(error);
        return false;
    }

    // Says the object not made, with the system's reason.
    Placed unmade(int why) const
    {
        log(failed_, I18NMessage::SeverityError, I18NMessage::NameParameter(file_.fname));
        log_sys(why);
        return Placed::Failed;
    }

    void say_left(int why) const
    {
        if (own_ != nullptr)
            own_->logLeft(temp_, why);
        else
            log_not_cleared(file_, temp_, why);
    }

    // What the restore made and does not keep goes. Where others may rename at the fresh name,
    // only while that name still holds what was held: another's object there stays.
    void clear_temp() const
    {
        if (allOpen_ && held_ && !holds(at_, temp_, made_))
            return;
        if (unlinkat(at_, temp_.c_str(), 0) != 0 && errno != ENOENT)
            say_left(errno);
    }

    // The handle lets go of what it held, and what was made goes.
    void drop()
    {
        close(file_.entryFd);
        take_entry(file_, -1);
        clear_temp();
    }

    DiskFile& file_;
    const mode_t type_;
    const int failed_;  // the message that says the object not made
    RestoreHoldings& holdings_;
    RestoreHoldings::Kept kept_;
    bool fixed_ = false;       // no one but the restore's side may rename the folder's entries
    OwnFolder* own_ = nullptr;  // the folder of its own it is made in, else none
    bool allOpen_ = false;     // the mount shows every folder open
    int at_ = -1;              // the folder it is made in
    std::string temp_;         // its fresh name there
    struct stat made_ {};      // what was held
    bool held_ = false;
    bool linked_ = false;  // a link gave the name
};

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
    Making making(file, type, failed);
    Placed out = Placed::Failed;
    if (making.reach(out) && making.make_fresh(make, out) && making.hold(out) && making.place(out))
        out = making.look_at_name();
    return out;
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
