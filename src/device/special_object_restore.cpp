// The making of symbolic links, pipes and devices on restore (see special_object_restore.h):
// the folder of the restore's own they are made in where another user may rename in the
// folder of their name, the hold that judges what was made, and the rename that gives the
// name.
#include "device/special_object_restore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/device_messages.h"
#include "device/disk_file_common.h"
#include "device/disk_file_restore.h"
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

// A folder of the restore's own, made beside a name in a folder whose entries another user may
// rename (see make_and_place), and held by its descriptor. No one but root, the user restoring
// (and the owner its file system shows for what the restore makes) may rename an entry in it:
// what the restore makes there stays its own until the restore gives it the name. Whatever
// stands at the folder's fresh name when the restore made it, and whatever another user renamed
// there before it was held, is judged by what the held folder is, never by its name. Removed,
// once empty, when the handle's object has left it, if its fresh name still holds it; a name
// it cannot clear is named.
class OwnFolder {
public:
    OwnFolder() = default;
    ~OwnFolder() { remove(); }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Makes and holds the folder beside `file`'s leaf. False with errno: 0 when what stands at
    // the fresh name is not the restore's side's (it stays), EPERM when it is shown open to
    // others' writes (then removed, if empty).
    bool make(const DiskFile& file)
    {
        file_ = &file;
        if (make_beside(file.leaf, name_, [&](const char* candidate) {
                return mkdirat(file.dirFd, candidate, 0700);
            }) != 0) {
            name_.clear();
            return false;
        }
        fd_ = openat(file.dirFd, name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0 || fstat(fd_, &st_) != 0) {
            const int error = errno;
            if (fd_ >= 0)
                close(fd_);
            fd_ = -1;
            errno = error;
            return false;
        }
        // The folder held must be one whose entries only the restore's side may rename: it
        // shows an owner of the restore's (learned of its file system where it is neither root
        // nor the user restoring) and no write right for anyone else. A folder another user
        // put at the fresh name first may pass only if it is such a folder, in which she can
        // rename nothing either.
        const bool owned = S_ISDIR(st_.st_mode) && dsk_owner_is_restores_in(file.dirFd, st_.st_dev, st_.st_uid);
        if (owned && (st_.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return true;
        // Shown with an owner of the restore's side but open to others' writes, it is the
        // folder just made on a file system that shows every entry with one mode (or, as
        // rarely, a folder of root's another user moved there): it goes if it is empty.
        if (owned)
            unlinkat(file.dirFd, name_.c_str(), AT_REMOVEDIR);
        close(fd_);
        fd_ = -1;
        name_.clear();
        errno = owned ? EPERM : 0;
        return false;
    }

    int fd() const { return fd_; }

private:
    void remove()
    {
        if (fd_ < 0)
            return;
        // Only the folder held: what stands at its name is looked at first.
        struct stat at {};
        if (fstatat(file_->dirFd, name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st_.st_dev &&
            at.st_ino == st_.st_ino && unlinkat(file_->dirFd, name_.c_str(), AT_REMOVEDIR) != 0)
            log_not_cleared(*file_, name_, errno);
        close(fd_);
        fd_ = -1;
    }

    const DiskFile* file_ = nullptr;
    std::string name_;
    int fd_ = -1;
    struct stat st_ {};
};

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

// Gives the object at `temp` in the folder open on `at` the name `leaf` in `dir` only where
// that name holds nothing: by a rename that replaces nothing, or, where the file system
// refuses that kind of rename (some FUSE file systems say EINVAL), by a hard link (which never
// replaces either) and the removal of `temp`; `linked` says the second way was taken. 0, or -1
// with errno (EEXIST: something stands at the name, and stays).
int place_if_free(int at, const std::string& temp, int dir, const std::string& leaf, bool& linked)
{
    linked = false;
    if (renameat2(at, temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (linkat(at, temp.c_str(), dir, leaf.c_str(), 0) != 0)
        return -1;
    linked = true;
    unlinkat(at, temp.c_str(), 0);
    return 0;
}

// Holds again, at `leaf` in `dir`, the entry the handle holds (`made`, as it was held): a FUSE
// file system that knows an entry by one name only may not reach it by the descriptor taken at a
// name it no longer has. False (the old descriptor kept) when the name holds another object.
bool hold_again(DiskFile& file, const std::string& leaf, int dir, const struct stat& made)
{
    const int fd = openat(dir, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !same_file(st, made)) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(file.entryFd);
    take_entry(file, fd);
    return true;
}

// Makes a symbolic link or special file of kind `type` (`make` with the folder and a name to
// make it at) and gives it the handle's name, replacing what the name held (an empty folder
// is removed first) as a file's data does, or, for an entry made only where its names hold
// nothing (keepStanding), only while the name is free. Where no one but the restore's side may
// rename the folder's entries it is made under a fresh name beside the name; elsewhere in a
// folder of the restore's own beside it (OwnFolder), so that nothing another user made or
// renamed is ever taken for it. It is held (hold_made) before it takes the name, and looked at
// there after, where another user may rename the name's entry. When it cannot be made, held or
// take the name, or another object took its place (see took_name), the reason is said (with
// `failed` and the name where it is not said yet), what the restore made goes and the handle
// holds nothing: the close has the entry's names said as not restored, and nothing else is
// linked at them.
template <class Make>
Placed make_and_place(DiskFile& file, mode_t type, int failed, Make make)
{
    const bool fixed = dsk_entry_fixed_in(file.dirFd, dsk_restoring_user());
    OwnFolder own;
    int at = file.dirFd;
    std::string temp;
    int error = 0;
    // What the restore made and does not keep goes; a name of the restore's own folder that
    // cannot be cleared is said when that folder goes, one in the handle's folder here.
    const auto clear_temp = [&] {
        if (unlinkat(at, temp.c_str(), 0) != 0 && errno != ENOENT && at == file.dirFd)
            log_not_cleared(file, temp, errno);
    };
    const auto unmade = [&](int why) {
        log(failed, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
        log_sys(why);
        return Placed::Failed;
    };
    if (!fixed) {
        if (!own.make(file)) {
            if (errno == 0) {
                log_replaced(file);  // what stands at the fresh name is not the restore's: it stays
                return Placed::Failed;
            }
            return unmade(errno);
        }
        at = own.fd();
    }
    if (make_beside(file.leaf, temp, [&](const char* candidate) { return make(at, candidate); }) != 0)
        error = errno;
    if (error != 0) {
        // What a file system left at the name though the making failed (a file in place of a
        // special file it cannot make) is the restore's: no one else may make names there.
        if (error != EEXIST)
            clear_temp();
        return unmade(error);
    }
    struct stat made {};
    if (!hold_made(file, at, temp, type, made, error)) {
        clear_temp();
        log_sys(error);  // the close names the entry's names as not restored
        return Placed::Failed;
    }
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
    const int rc = file.keepStanding ? place_if_free(at, temp, file.dirFd, file.leaf, linked)
                                     : renameat(at, temp.c_str(), file.dirFd, file.leaf.c_str());
    if (rc != 0) {
        error = errno;
        drop();
        if (error == EEXIST && file.keepStanding)
            return Placed::Taken;
        return unmade(error);
    }
    if (linked ? hold_again(file, file.leaf, file.dirFd, made) : fixed || holds(file.dirFd, file.leaf, made))
        return Placed::Done;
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
