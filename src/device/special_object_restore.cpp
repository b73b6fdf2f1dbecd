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
#include "device/folder_loan.h"
#include "device/made_entry.h"
#include "device/own_folder.h"
#include "device/name_if_free.h"
#include "device/restore_holdings.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"

// Named, not unnamed: the library's files are compiled in batches, one unit each.
namespace dskfile::special_objects {

constexpr int kMsgSymlinkFailed = 4959;
constexpr int kMsgMknodFailed = 5064;

// Whether the symbolic link open on `fd` (O_PATH) holds the text `text`.
bool link_reads(int fd, const std::string& text)
{
    std::vector<char> read(text.size() + 1);  // one more: a longer text shows as longer
    const ssize_t n = readlinkat(fd, "", read.data(), read.size());
    return n >= 0 && static_cast<std::size_t>(n) == text.size() &&
           text.compare(0, text.size(), read.data(), text.size()) == 0;
}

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
        : file_(file), type_(type), failed_(failed), holdings_(RestoreHoldings::current()), use_(holdings_)
    {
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
        const bool mountKnown = holdings_.mountOf(file_.folder, mount_, seenOpen);
        fixed_ = !(mountKnown && seenOpen) && dsk_entry_fixed_in(file_.dirFd, dsk_restoring_user());
        if (!fixed_ && !(mountKnown && seenOpen) && !mount_of(file_, holdings_, mount_, true)) {
            out = unmade(errno);
            return false;
        }
        if (!fixed_)
            use_.take(mount_);
        return true;
    }

    // Makes the object under a fresh name: in the folder of the restore's own that serves, or
    // another made; one that no longer serves (another user moved it to another mount, removed
    // it, or it is not as it was made) is lost, and nothing more is made in it.
    template <class Make>
    bool make_fresh(Make make, Placed& out)
    {
        for (;;) {
            if (!fixed_ && !ready(out))
                return false;
            own_ = fixed_ ? nullptr : use_.own();
            allOpen_ = !fixed_ && own_ == nullptr;
            at_ = own_ != nullptr ? own_->fd() : file_.dirFd;
            if (make_beside(file_.leaf, temp_, [&](const char* candidate) { return make(at_, candidate); }) == 0)
                return true;
            const int error = errno;
            // Removed by another user since it was looked at (she may remove it, empty, where she
            // may rename in its folder): another is made.
            if (error == ENOENT && own_ != nullptr) {
                use_.lost();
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
        MountKey placedOn = mount_;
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
    // The folder of the restore's own that serves, another made beside the name, or that the
    // mount shows every folder open (OwnFolderUse::ready). Where one was lost in the name's own
    // folder, the object is refused, and says why.
    bool ready(Placed& out)
    {
        int error = 0;
        switch (use_.ready(file_.dirFd, file_.folder, dsk_folder_of(file_.fname), file_.leaf, error)) {
        case OwnFolderUse::Ready::Own:
        case OwnFolderUse::Ready::AllOpen: return true;
        case OwnFolderUse::Ready::Lost:
            log_own_lost(file_.fname, dsk_folder_of(file_.fname));
            out = Placed::Failed;
            return false;
        case OwnFolderUse::Ready::Swapped: log_replaced(file_); out = Placed::Failed; return false;
        case OwnFolderUse::Ready::Failed: break;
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
    MountKey mount_;        // the mount of the name's folder, where another user may rename there
    OwnFolderUse use_;      // what the restore keeps for that mount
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
