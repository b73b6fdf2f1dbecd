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
// every link and pipe made on its file system while the restore goes on (see take_own_folder:
// an object made in it is renamed out into any folder of that file system), so it is made and
// removed once per file system, not once per object. Removed, once empty, when the restore
// ends, if its name still holds it, and the folder it lay in is given back the access and
// modification times it had just before (given by the restore by then, or its own); moved by
// another user, it goes from where she moved it; a name it cannot clear is named.
class OwnFolder {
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
    ~OwnFolder() { remove(); }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Makes and holds the folder beside `file`'s leaf.
    Made make(const DiskFile& file, int& error)
    {
        folder_ = file.folder;
        dir_ = file.dirFd;
        where_ = dsk_folder_of(file.fname);
        if (make_beside(file.leaf, name_, [&](const char* candidate) { return mkdirat(dir_, candidate, 0700); }) != 0) {
            error = errno;
            name_.clear();
            return Made::Failed;
        }
        fd_ = openat(dir_, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0 || fstat(fd_, &st_) != 0) {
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
        // The folder held must be one whose entries only the restore's side may rename: it
        // shows an owner of the restore's (learned of its file system by a file made in the
        // held folder, where it is neither root nor the user restoring) and no write right for
        // anyone else. A folder another user put at the fresh name first may pass only if it
        // is such a folder, in which she can rename nothing either.
        const bool known = dsk_owner_is_restores(st_.st_dev, st_.st_uid) || dsk_made_shown_open(st_.st_dev) >= 0;
        if (!known && !dsk_probe_made(fd_)) {
            error = errno;
            remove();
            return Made::Failed;
        }
        if (!dsk_owner_is_restores(st_.st_dev, st_.st_uid))
            return forget(Made::Swapped);
        if ((st_.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return Made::Held;
        // Shown open though made 0700. Either the file system shows every folder open (an NTFS
        // drive through ntfs-3g, a FUSE mount that adds rights to every mode: a file made
        // owner-only there, held from its making, shows them too, and every user may rename
        // in every folder, this one included), or the folder is not the one made (a folder
        // of the restore's side that another user could move, put at the fresh name). Only
        // the file made tells them apart, not the folder, which anyone could have put there.
        if (dsk_made_shown_open(st_.st_dev) < 0 && !dsk_probe_made(fd_)) {
            error = errno;
            remove();
            return Made::Failed;
        }
        if (dsk_made_shown_open(st_.st_dev) == 1) {
            remove();
            return Made::AllOpen;
        }
        return forget(Made::Swapped);
    }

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

    void remove()
    {
        if (fd_ < 0)
            return;
        // Only the folder held: what stands at its name is looked at first.
        struct stat at {};
        struct stat folder {};
        if (fstatat(dir_, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st_.st_dev &&
            at.st_ino == st_.st_ino) {
            const bool timed = fstat(dir_, &folder) == 0;
            if (unlinkat(dir_, name_.c_str(), AT_REMOVEDIR) != 0) {
                log_not_cleared_at(where_, name_, errno);
            } else if (timed) {
                // The folder's entries are as they were before the restore made this one.
                const struct timespec times[2] = {folder.st_atim, folder.st_mtim};
                dsk_folder_times(dir_, times);
            }
        } else {
            removeMoved();
        }
        close(fd_);
        fd_ = -1;
        folder_.reset();
    }

    // Another user moved the folder away (she may rename in the folder it lay in): it goes from
    // the folder that holds it now (its "..", never a way she chose), if the name the system
    // shows for it there still holds it; else it is named where it is. One she removed is gone.
    void removeMoved()
    {
        struct stat held {};
        if (fstat(fd_, &held) == 0 && held.st_nlink == 0)
            return;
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
    }

    std::shared_ptr<const RestoreFolder> folder_;  // the folder it lies in, held while it is
    int dir_ = -1;                                 // that folder's descriptor
    std::string where_;                            // and its name, as the restore's names give it
    std::string name_;
    int fd_ = -1;
    struct stat st_ {};
};

// The restore's own folders, one per file system (device) where links or pipes were made in a
// folder another user may rename in, kept until the restore ends; and the file systems found
// to show every folder open (allOpen: none is made there). A handle takes its device's out
// while it uses it and gives it back after.
struct KeptOwn {
    dev_t device = 0;
    bool allOpen = false;
    std::unique_ptr<OwnFolder> own;
};
std::mutex g_ownLock;
std::vector<KeptOwn> g_own;
// The devices of the last few folders asked about, so that a folder's next objects need no look
// at it: a save set holds a folder's entries together.
struct FolderDevice {
    std::weak_ptr<const RestoreFolder> folder;
    dev_t device;
};
constexpr std::size_t kFoldersRemembered = 8;
std::vector<FolderDevice> g_folderDevices;
// The file systems (devices) that refused the restore a rename that replaces nothing of a link
// or pipe it held at a fresh name (a FUSE file system refuses it for every name, with EINVAL):
// the next ones there go to the link at once. Learned only of an object the restore made and
// holds, which no folder can be moved into, so the refusal is the file system's; dropped with
// the folders of the restore's own when the restore ends (dsk_release_own_folders).
std::vector<dev_t> g_refusingNoReplace;

bool refuses_noreplace(dev_t device)
{
    const std::lock_guard<std::mutex> lock(g_ownLock);
    return std::find(g_refusingNoReplace.begin(), g_refusingNoReplace.end(), device) != g_refusingNoReplace.end();
}

void learn_noreplace_refused(dev_t device)
{
    const std::lock_guard<std::mutex> lock(g_ownLock);
    if (std::find(g_refusingNoReplace.begin(), g_refusingNoReplace.end(), device) == g_refusingNoReplace.end())
        g_refusingNoReplace.push_back(device);
}

// Takes out what is kept for the device of the handle's folder into `out` (its device set):
// true when something was. False with errno when the folder cannot be looked at.
bool take_own_folder(const DiskFile& file, KeptOwn& out, bool& found)
{
    found = false;
    bool known = false;
    {
        const std::lock_guard<std::mutex> lock(g_ownLock);
        for (const FolderDevice& seen : g_folderDevices)
            if (seen.folder.lock() == file.folder) {
                out.device = seen.device;
                known = true;
            }
    }
    if (!known) {
        struct stat st {};
        if (fstat(file.dirFd, &st) != 0)
            return false;
        out.device = st.st_dev;
    }
    const std::lock_guard<std::mutex> lock(g_ownLock);
    if (!known) {
        g_folderDevices.push_back(FolderDevice{file.folder, out.device});
        if (g_folderDevices.size() > kFoldersRemembered)
            g_folderDevices.erase(g_folderDevices.begin());
    }
    for (auto i = g_own.begin(); i != g_own.end(); ++i) {
        if (i->device == out.device) {
            out = std::move(*i);
            g_own.erase(i);
            found = true;
            break;
        }
    }
    return true;
}

// Keeps `kept` for the next objects of its device (one a device: another's goes).
void keep_own_folder(KeptOwn kept)
{
    KeptOwn extra;
    {
        const std::lock_guard<std::mutex> lock(g_ownLock);
        bool kept_already = false;
        for (const KeptOwn& k : g_own)
            kept_already = kept_already || k.device == kept.device;
        if (!kept_already) {
            g_own.push_back(std::move(kept));
            return;
        }
    }
    extra = std::move(kept);  // removed here, outside the lock
}

// Holds the symbolic link or special file of kind `type` just made under `temp` in the folder
// open on `at` (the handle's folder, or the restore's own beside the name) by a descriptor of
// its own (DiskFile::entryFd), opened O_PATH: never what a link points to, nor a device; `st`
// gets what it is. No one but the restore's side may rename an entry of that folder, so the
// object there is the one the restore made; it must also be what was asked for: of that kind,
// with no other name, a link with the text collected for it, a device with the header's
// device. False otherwise, with the system's reason in `error` (ENOTSUP: the file system made
// something else).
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
    if ((st.st_mode & S_IFMT) != type || st.st_nlink != 1 ||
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

// Gives the object `made` at `temp` in the folder open on `at` the name `leaf` in `dir` only
// where that name holds nothing (dsk_place_if_free), by a link at once where its file system
// was seen to refuse the rename that replaces nothing; `linked` says it was linked there,
// `left` the reason `temp` could not be removed then (0: it was). 0, or -1 with errno (EEXIST:
// something stands at the name, and stays).
int place_if_free(int at, const std::string& temp, const struct stat& made, int dir, const std::string& leaf,
                  bool& linked, int& left)
{
    FreeNaming how;
    const int rc = dsk_place_if_free(at, temp.c_str(), dir, leaf.c_str(), how, refuses_noreplace(made.st_dev));
    if (how.refused)
        learn_noreplace_refused(made.st_dev);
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
    const bool fixed = dsk_entry_fixed_in(file.dirFd, dsk_restoring_user());
    int error = 0;
    const auto unmade = [&](int why) {
        log(failed, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
        log_sys(why);
        return Placed::Failed;
    };
    KeptOwn kept;
    bool found = false;
    if (!fixed && !take_own_folder(file, kept, found))
        return unmade(errno);
    if (!fixed && !found) {
        kept.allOpen = dsk_made_shown_open(kept.device) == 1;
        if (!kept.allOpen) {
            auto own = std::make_unique<OwnFolder>();
            switch (own->make(file, error)) {
            case OwnFolder::Made::Held: kept.own = std::move(own); break;
            case OwnFolder::Made::AllOpen: kept.allOpen = true; break;
            case OwnFolder::Made::Swapped: log_replaced(file); return Placed::Failed;
            case OwnFolder::Made::Failed: return unmade(error);
            }
        }
    }
    // Kept for the next objects of its file system on every way out.
    struct KeepOwn {
        KeptOwn& kept;
        bool used;
        ~KeepOwn()
        {
            if (used)
                keep_own_folder(std::move(kept));
        }
    } keepOwn{kept, !fixed};
    OwnFolder* const own = kept.own.get();
    const bool allOpen = !fixed && own == nullptr;
    const int at = own != nullptr ? own->fd() : file.dirFd;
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
    if (make_beside(file.leaf, temp, [&](const char* candidate) { return make(at, candidate); }) != 0)
        error = errno;
    if (error != 0) {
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
    const int rc = file.keepStanding ? place_if_free(at, temp, made, file.dirFd, file.leaf, linked, left)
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

void dsk_release_own_folders()
{
    using namespace dskfile::special_objects;
    std::vector<KeptOwn> gone;
    const std::lock_guard<std::mutex> lock(g_ownLock);
    gone.swap(g_own);
    g_folderDevices.clear();
    g_refusingNoReplace.clear();
}
