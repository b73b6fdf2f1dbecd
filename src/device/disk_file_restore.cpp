// The restore side of the file streams: create (files of every kind, hard links cleaned up
// and relinked), the sub-stream writes, and the close that applies owner, mode, times, ACL
// and attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "device/disk_file.h"
#include "device/device_channel.h"
#include "device/device_messages.h"
#include "device/directory_info.h"
#include "device/disk_channel.h"
#include "device/disk_file_common.h"
#include "device/disk_search_context.h"
#include "device/entry_acl.h"
#include "device/hard_link_table.h"
#include "device/made_entry.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "device/special_object_restore.h"
#include "names/vfilename.h"
#include "os/message_texts.h"
#include "jobtable/file_system.h"
#include "plugins/special_objects.h"
#include "records/merge_file_names.h"
#include "xattr/acl.h"
#include "xattr/acl_system.h"

using namespace dskfile;

namespace {

constexpr int kMsgAclNotWritten = 4156;
constexpr int kMsgThroughLink = 4391;
constexpr int kMsgSetIdDropped = 4396;
constexpr int kMsgNotRestored = 4451;
constexpr int kMsgFolderNotRestored = 4341;
constexpr int kMsgSocket = 4466;
constexpr int kMsgLinkFailed = 4468;
constexpr int kMsgNoWayToLink = 4469;
constexpr int kMsgOwnNode = 4470;
constexpr int kMsgLinksOnlyOwned = 4471;
constexpr int kMsgFileModeNotSet = 4792;
constexpr int kMsgFileTimesNotSet = 4961;
constexpr int kMsgFileOwnerNotSet = 4962;
constexpr int kMsgSpecialModeNotSet = 4963;
constexpr int kMsgShortWrite = 5062;
constexpr int kMsgBadStream = 7242;
constexpr int kMsgAclOnNfs = 7243;
constexpr int kMsgAclNoSupport = 7244;
constexpr int kMsgAclPlatform = 7245;
constexpr int kMsgMoreLinks = 7654;
constexpr int kMsgAclFileSystem = 8259;
constexpr int kMsgEaNoneRestored = 8917;
constexpr int kMsgEaSomeRestored = 8919;

constexpr int kEaWrite = 7;


constexpr int kMsgRenameFailed = 4160;

// Bytes of the blocks that a run of zeros must fill to be left as a hole.
constexpr std::size_t kHoleBlock = 4096;

// The text at the head of a chunk: up to its first NUL, at most `size` bytes. An empty record
// comes without a buffer.
std::size_t text_length(const char* chunk, unsigned size)
{
    return size == 0 || chunk == nullptr ? 0 : strnlen(chunk, size);
}

// Removes the temporary file a restore wrote into, if any; a name it cannot remove is said.
void discard_temp(DiskFile& file)
{
    if (!file.tempName.empty() && file.dirFd >= 0 && unlinkat(file.dirFd, file.tempName.c_str(), 0) != 0 &&
        errno != ENOENT)
        log_not_cleared(file, file.tempName, errno);
    file.tempName.clear();
}

// Names a file (of any kind but a folder) as not restored (4451) by the name the user knows: a
// numbered name the rename modes gave it holds nothing of the entry's then.
void log_file_not_restored(const std::string& name)
{
    log(kMsgNotRestored, I18NMessage::SeverityError, I18NMessage::NameParameter(mrg_known_name(name)));
}

// Names an entry that is not restored as what it is: a folder (4341, which then stands for the
// entries below it that cannot reach it either) or a file (4451).
void log_not_restored(const DiskFile& file)
{
    if (!S_ISDIR(file.fh.mode)) {
        log_file_not_restored(file.fname);
        return;
    }
    log(kMsgFolderNotRestored, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
    dsk_folder_named_not_made(file.fname);
}

// The entry's other names (of its hard-link group) keep what they held, or stay missing,
// when the name its data goes to is not restored: each is named, as that one was.
void name_other_links(const DiskFile& file)
{
    const std::string restored = file.fname;
    const auto& names = mrgVecFileName;
    if (names.size() < 2 || std::find(names.begin(), names.end(), restored) == names.end())
        return;
    for (const std::string& name : std::vector<std::string>(names))
        if (name != restored)
            log_file_not_restored(name);
}

void* fail_create(DiskFile* file)
{
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    discard_temp(*file);
    name_other_links(*file);
    file->eaInfo.Clear();
    delete file;
    return nullptr;
}

// Whether `leaf` in `dir` holds the restore's entry `made` once that entry was renamed there
// from a fresh name beside it. Another user who may rename the folder's entries may have put an
// object of hers at the fresh name first, which the rename then gave the name; the restore's
// own entry, its last name gone, is left to its descriptor. Looked at only in such a folder
// (the look costs a call): elsewhere true.
bool took_name(int dir, const std::string& leaf, const struct stat& made)
{
    return dsk_entry_fixed_in(dir, made.st_uid) || holds(dir, leaf, made);
}

// The same for the entry open on `held`; errno 0 when it did not take the name.
bool held_took_name(int held, int dir, const std::string& leaf)
{
    struct stat made {};
    if (fstat(held, &made) == 0 && took_name(dir, leaf, made))
        return true;
    errno = 0;
    return false;
}

// A file the restore makes gets an ACL only from its folder's default ACL, so whether it holds
// one is the folder's to say: asked once of a folder that many files are made in, not once of
// every file. The answer holds while no one else may change that ACL (the folder is root's or
// the restoring user's) and the restore does not change it either: its writes of an ACL that
// may be a folder's are counted here as they start and as they end (odd while one goes on),
// and an answer stands only for the count it was had at.
std::atomic<unsigned> g_folderAclWrites{0};

struct FolderAclWrite {
    FolderAclWrite() { g_folderAclWrites.fetch_add(1); }
    ~FolderAclWrite() { g_folderAclWrites.fetch_add(1); }
    FolderAclWrite(const FolderAclWrite&) = delete;
    FolderAclWrite& operator=(const FolderAclWrite&) = delete;
};

// Whether the file made in `folder` since `writes` was read from g_folderAclWrites holds no
// ACL. The first file made in a folder is not asked for: a folder of one file would pay more
// for the look than its file saves. On a file system without POSIX ACLs, or in a folder of
// another owner, false: the file's own ACL is asked as before.
bool made_without_acl(const std::shared_ptr<const RestoreFolder>& folder, unsigned writes)
{
    struct Look {
        std::weak_ptr<const RestoreFolder> folder;
        unsigned writes = 1;  // odd: no look
        bool looked = false;
        bool bare = false;
    };
    thread_local Look last;
    if (!folder || (writes & 1) != 0)
        return false;
    if (last.writes != writes || last.folder.lock() != folder) {
        last = Look{folder, writes, false, false};
        return false;
    }
    if (!last.looked) {
        struct stat st {};
        last.looked = true;
        // A folder shown under the owner its file system gives what the restore makes (a share
        // that maps root to another user) is the restore's side's as the walk takes it: that
        // owner is learned once per device where no folder the restore made taught it yet.
        last.bare = fstat(folder->fd, &st) == 0 && dsk_owner_is_restores_in(folder->fd, st.st_dev, st.st_uid) &&
                    csl::Unix::AclSystem::current().passes_no_acl(folder->fd);
    }
    // No write of the restore's began since the count was read before the file was made.
    return last.bare && g_folderAclWrites.load() == writes;
}

// A fresh owner-only file beside `leaf`, open for reading and writing (readable: a delta
// record's span is read back after it was rebuilt).
int make_temp(int dir, const std::string& leaf, std::string& name)
{
    return make_beside(leaf, name, [dir](const char* candidate) {
        return openat(dir, candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
}

// How a descriptor's entry is linked at a new name (link_entry), as far as it is known.
enum class LinkBy { Unknown, Descriptor, ProcName };
std::atomic<LinkBy> g_linkBy{LinkBy::Unknown};

// What link_entry answers (in errno) when neither way can reach the entry.
constexpr int kNoWayToLink = ENOTSUP;

// Links the entry open on `held` at `name` in `dir`, reached through its descriptor, never
// through a name another user who may write its folder could have given to a file of hers
// meanwhile: by the descriptor itself (AT_EMPTY_PATH), where the process may (with
// CAP_DAC_READ_SEARCH, or on Linux 6.10 and later, which let a process link what it opened
// itself), else by its /proc name (AT_SYMLINK_FOLLOW leads to the entry itself: a link's O_PATH
// descriptor to the link, not to what it points at). The way that worked is kept for the next
// names. 0, or -1 with errno (kNoWayToLink where neither way is open to the process).
int link_entry(int held, int dir, const char* name)
{
    const LinkBy by = g_linkBy.load(std::memory_order_relaxed);
    if (by != LinkBy::ProcName) {
        if (linkat(held, "", dir, name, AT_EMPTY_PATH) == 0) {
            g_linkBy.store(LinkBy::Descriptor, std::memory_order_relaxed);
            return 0;
        }
        // A refused descriptor says ENOENT, as a folder removed meanwhile does.
        if (errno != ENOENT || by == LinkBy::Descriptor)
            return -1;
    }
    if (linkat(AT_FDCWD, descriptor_path(held).c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0) {
        g_linkBy.store(LinkBy::ProcName, std::memory_order_relaxed);
        return 0;
    }
    const int error = errno;
    struct stat st {};
    if (error == ENOENT && by == LinkBy::Unknown && stat("/proc/self/fd", &st) != 0) {
        errno = kNoWayToLink;
        return -1;
    }
    errno = error;
    return -1;
}

// Links the entry open on `held` (a regular file's data, or a symbolic link or special file
// held by an O_PATH descriptor) at `leaf` in `dir` (link_entry). A free name takes the link
// at once. Where something stands, and `replace` allows, the link is made under a fresh name
// beside it first, which then takes the name, replacing what it held (an empty folder is
// removed first), as a file's data takes its name; a name the link cannot be made at keeps what
// it held. `standing`, when given, gets what stood at the name (st_nlink 0: nothing, or it
// could not be seen). 0, or -1 with errno.
int link_held(int held, int dir, const std::string& leaf, bool replace, struct stat* standing = nullptr)
{
    if (standing != nullptr)
        standing->st_nlink = 0;
    if (link_entry(held, dir, leaf.c_str()) == 0)
        return 0;
    if (errno != EEXIST || !replace)
        return -1;
    if (standing != nullptr && fstatat(dir, leaf.c_str(), standing, AT_SYMLINK_NOFOLLOW) != 0)
        standing->st_nlink = 0;
    std::string temp;
    if (make_beside(leaf, temp, [&](const char* candidate) { return link_entry(held, dir, candidate); }) != 0)
        return -1;
    int rc = renameat(dir, temp.c_str(), dir, leaf.c_str());
    if (rc != 0 && errno == EISDIR) {
        const int error = errno;
        rc = unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0
                 ? renameat(dir, temp.c_str(), dir, leaf.c_str())
                 : (errno = error, -1);
    }
    if (rc == 0 && !held_took_name(held, dir, leaf))
        return -1;
    const int error = errno;
    // A rename between two names of one file leaves both: the name held the entry already.
    struct stat entry {}, left {};
    if (rc != 0 || (fstatat(dir, temp.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
                    fstat(held, &entry) == 0 && same_file(entry, left)))
        unlinkat(dir, temp.c_str(), 0);
    errno = error;
    return rc;
}

// Whether the system keeps a process from linking what it does not own (fs.protected_hardlinks):
// then only a regular file it may read and write, or a file it owns, is linked.
bool links_only_owned()
{
    const int fd = open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC);
    char value = '0';
    const bool read = fd >= 0 && ::read(fd, &value, 1) == 1;
    if (fd >= 0)
        close(fd);
    return read && value != '0';
}

// After a link of the entry open on `held` (named `name`) was refused with `error`: where the
// refusal is the system's rule that a process links only what it owns, and the entry, not a
// regular file, is shown as another user's (a drive that shows every entry as root's, to a
// user restoring there), that is said (4471, at `severity`): the system's words alone do not
// tell why a link of what the restore just made is not permitted.
void log_owner_only_link(int error, int held, const std::string& name, I18NMessage::MessageSeverity severity)
{
    struct stat st {};
    if (error != EPERM || held < 0 || fstat(held, &st) != 0 || S_ISREG(st.st_mode) || st.st_uid == geteuid() ||
        !links_only_owned())
        return;
    log(kMsgLinksOnlyOwned, severity, I18NMessage::NameParameter(name),
        I18NMessage::Parameter(dsk_user_name(st.st_uid)));
}

bool make_own_node(const DiskFile& file, int held, const std::string& entry, int refusal);

// Adds to `names` the names the old file `old` had beside `restored` (as the pre-scan of the
// hard links found them), when it had any.
void add_old_names(const struct stat& old, std::vector<std::string>& names, const std::string& restored)
{
    const fsinodetype key{static_cast<std::uint64_t>(old.st_dev), static_cast<std::uint64_t>(old.st_ino)};
    PhlEntry* group = thePhlMgr->find(key);
    if (group == nullptr)
        return;
    const std::vector<std::string> paths = group->paths;
    for (const std::string& path : paths)
        if (path != restored && std::find(names.begin(), names.end(), path) == names.end())
            names.push_back(path);
}

// Whether the restored entry has names to be linked to it (see relink): another name of its
// group, or a name that held an old file, whose other names may join them.
bool has_names_to_link(const DiskFile& file)
{
    if (file.existed)
        return true;
    for (const std::string& name : mrgVecFileName)
        if (name != file.fname)
            return true;
    return false;
}

// The hard-link clean-up and relink of a restored entry (a regular file once its data is in
// place, a symbolic link or special file once made; see mrgVecFileName), held on `held`: each
// name but the restored one is linked to the entry itself (link_held), and the names an old
// file had beside a name that stood (as the pre-scan found them) join the group's names. A
// name that cannot be linked is named with its reason and keeps what it held; the restored
// entry stays. An entry made only where its names hold nothing (`keepStanding`, see
// kCreateIfFree) is linked only at names still free. `held` -1: the entry could not be held,
// for the reason `unheld`, and no name is linked.
void relink(const DiskFile& file, int held, int unheld = 0)
{
    auto& names = mrgVecFileName;
    const std::string restored = file.fname;
    // The entry's own names; those an old file had beside them follow.
    const std::size_t own = names.size();
    if (file.existed && !file.keepStanding)
        add_old_names(file.old, names, restored);
    bool dataNameLooked = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string entry = names[i];
        if (entry == restored)
            continue;
        VFileName name(entry, -1, false);
        if (IsObject(name))
            continue;
        RestorePlace place;
        int error = 0;
        // Looked at again: the name's folder was last seen before the entry's data came.
        if (!place.open(entry, false, true)) {
            dsk_log_place_refusal(entry, place);  // the system's text with it
        } else if (held < 0) {
            error = unheld;
        } else {
            const FolderLoan loan(place.folder(), dsk_folder_of(entry));
            struct stat standing {};
            const int rc = link_held(held, place.dir(), place.leaf(), !file.keepStanding, &standing);
            error = rc != 0 ? errno : 0;
            if (standing.st_nlink != 0)
                add_old_names(standing, names, restored);
            if (rc == 0)
                continue;
            // A pipe or device node the system will not link here is made again at the name,
            // one of its own, as tar restores every name of one: the names lose only being one
            // object, which is said.
            if (error == EPERM && file.bSpecial && make_own_node(file, held, entry, error))
                continue;
            // The entry held has no name left to be linked from: another process put its own
            // object at the data's name after the restore gave it (or removed it). Said of
            // that name too, once, not only through the names that cannot be linked.
            struct stat entry {};
            if (error == ENOENT && !dataNameLooked && fstat(held, &entry) == 0 && entry.st_nlink == 0)
                log_replaced(file);
            dataNameLooked = dataNameLooked || error == ENOENT;
        }
        log(kMsgLinkFailed, I18NMessage::SeverityError,
            I18NMessage::NameParameter(restored + " to " + mrg_known_name(entry)));
        if (error == kNoWayToLink) {
            log(kMsgNoWayToLink, I18NMessage::SeverityError, I18NMessage::NameParameter(restored));
        } else {
            log_sys_if(error);
            log_owner_only_link(error, held, restored, I18NMessage::SeverityError);
        }
        // A name of the entry's own that does not hold it is not restored, and is said so
        // after its reason; its trailer says only the names that hold the entry as restored.
        if (i < own) {
            log_file_not_restored(entry);
            mrgNamesNotGiven.push_back(entry);
        }
    }
}

// Gives the temporary file, open on `held` (-1: not held), the restored name, replacing what
// the name held; false (logged, the temporary file removed) when that fails, or when another
// object took the place of the temporary file before it took the name (see took_name: that
// object stays, and the restore's data goes with its descriptor).
bool put_in_place(DiskFile& file, int held)
{
    if (file.madeInPlace) {
        file.tempName.clear();
        return true;
    }
    if (renameat(file.dirFd, file.tempName.c_str(), file.dirFd, file.leaf.c_str()) == 0) {
        file.tempName.clear();
        // The file was given its recorded owner (or kept the restoring user's, which is
        // judged the same way where the recorded one is root's or that user's): the folder is
        // judged for that owner before the file is looked at again (see took_name).
        struct stat made {};
        if (held < 0 || dsk_entry_fixed_in(file.dirFd, file.fh.uid) || fstat(held, &made) != 0 ||
            holds(file.dirFd, file.leaf, made))
            return true;
        log_replaced(file);
        return false;
    }
    const int error = errno;
    log(kMsgRenameFailed, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
    log_sys(error);
    discard_temp(file);
    return false;
}


// Opens the regular file at the handle's name for reading, following no link and waiting for
// nothing; -1 (logged) when it cannot be opened or another process holds a lock that keeps
// us from writing it.
int open_unlocked(DiskFile& file)
{
    const int fd =
        openat(file.dirFd, file.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0 && !dsk_locked_by_other(fd))
        return fd;
    if (fd >= 0)
        close(fd);
    log(kMsgOpenWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    return -1;
}

// Whether the regular file the handle's name held (file.old) may be replaced: no other
// process holds a lock that keeps us from writing it. A file its owner may not read (mode
// 0000, say) is replaced as root would replace it: the lock test needs no read right, the
// system's lock table answers for its device and inode. False (logged) otherwise.
bool unlocked_for_replacement(DiskFile& file)
{
    const int test =
        openat(file.dirFd, file.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (test < 0 && errno == EACCES) {
        if (!dsk_locked_by_other(file.old.st_dev, file.old.st_ino))
            return true;
        log(kMsgOpenWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
        return false;
    }
    if (test >= 0 && !dsk_locked_by_other(test)) {
        if (close(test) != 0) {
            log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
            log_sys(errno);
        }
        return true;
    }
    const int error = test < 0 ? errno : 0;
    if (test >= 0)
        close(test);
    log(kMsgOpenWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    return false;
}

// Starts the temporary file a regular file's data goes to: the old file and its other names
// stay as they are until the new data is complete, and the close puts it in place. False
// (logged) when it cannot be made.
bool start_temp(DiskFile& file)
{
    const unsigned writes = g_folderAclWrites.load();
    file.fd = make_temp(file.dirFd, file.leaf, file.tempName);
    if (file.fd < 0) {
        file.tempName.clear();
        log_sys(errno);
        log_file_not_restored(file.fname);
        return false;
    }
    file.madeBare = made_without_acl(file.folder, writes);
    // The old file had links the backup does not name, not merely names left unselected.
    const std::size_t recorded = std::max(mrgRecordedNames, mrgVecFileName.size());
    if (file.existed && file.old.st_nlink > recorded && !mrgVecFileName.empty())
        log(kMsgMoreLinks, I18NMessage::SeverityError,
            I18NMessage::NameParameter(mrgVecFileName.front()));
    // Attributes are set by name: the temporary file's, in the same folder.
    const std::string path = file.fname;
    const std::size_t slash = path.rfind('/');
    file.eaInfo.Initialize(
        slash == std::string::npos ? file.tempName : path.substr(0, slash + 1) + file.tempName,
        kEaWrite, file.fd);
    return true;
}

// Makes the regular file under its own name when the name holds nothing: 1 made, 0 when
// something is there (the caller goes the way of a replacement), -1 (logged) on failure.
int start_in_place(DiskFile& file)
{
    const unsigned writes = g_folderAclWrites.load();
    file.fd = openat(file.dirFd, file.leaf.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        if (errno == EEXIST)
            return 0;
        log_sys(errno);
        log_file_not_restored(file.fname);
        return -1;
    }
    file.tempName = file.leaf;
    file.madeInPlace = true;
    file.fresh = true;
    file.madeBare = made_without_acl(file.folder, writes);
    file.eaInfo.Initialize(file.fname, kEaWrite, file.fd);
    return 1;
}

// Copies all of `from` into `to`, both from their starts; false with errno set.
bool copy_bytes(int from, int to)
{
    off_t in = 0;
    off_t out = 0;
    for (;;) {
        const ssize_t n = copy_file_range(from, &in, to, &out, std::size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        // Kernels and file systems that cannot copy in place: read and write instead.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = pread(from, buffer.data(), buffer.size(), in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done),
                                     out + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
        in += n;
        out += n;
    }
}

// Holds the folder the restore made for the handle's name (dsk_made_folder) as the handle's
// entry, through a descriptor of its own on that very folder, while the name still leads to it
// (and the object `found`, when given, is it). A name that leads elsewhere now was moved or
// replaced by another process since the making: the name is refused (4390) and noted, so that
// nothing below it is walked to by the name either. False (logged) then, or when the folder
// cannot be had.
bool hold_made_folder(DiskFile& file, const RestoreFolder& made, const struct stat* found)
{
    struct stat held {};
    struct stat at {};
    if (fstat(made.fd, &held) != 0) {
        log_sys(errno);
        return false;
    }
    const bool there = fstatat(file.dirFd, file.leaf.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
                       same_file(at, held) && (found == nullptr || same_file(*found, held));
    if (!there) {
        dsk_note_folder_swapped(file.fname);
        dsk_log_folder_swapped(file.fname, file.fname);
        return false;
    }
    const int fd = fcntl(made.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        log_sys(errno);
        return false;
    }
    file.entryPathOnly = (fcntl(fd, F_GETFL) & O_PATH) != 0;
    take_entry(file, fd);
    return true;
}

// Holds the entry at the handle's leaf, in the folder reached for it, as a descriptor of its
// own (DiskFile::entryFd). It must be of the kind `type` (0: any), and the object `found`
// when given. False (logged, the entry passed over) when it cannot be had without following a
// link, is another object, or cannot be opened.
bool hold_entry(DiskFile& file, mode_t type, const struct stat* found)
{
    // A folder is opened for reading where it may be read, so its ACL and attributes are set
    // through the descriptor itself; one without read right, a FIFO, a device (not opened:
    // that could block or act on the device) and anything else are held for their name only.
    const bool folder = type == S_IFDIR || (type == 0 && found != nullptr && S_ISDIR(found->st_mode));
    if (folder) {
        // The folder the restore has just made at this name is held since its making: its ACL and
        // attributes go to it alone, never to what the name leads to now.
        if (const std::shared_ptr<const RestoreFolder> made = dsk_made_folder(file.fname))
            return hold_made_folder(file, *made, found);
    }
    int fd = folder ? openat(file.dirFd, file.leaf.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                    : -1;
    file.entryPathOnly = fd < 0;
    if (fd < 0)
        fd = openat(file.dirFd, file.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        log_sys(error);
        log_not_restored(file);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        close(fd);
        log(kMsgThroughLink, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname),
            I18NMessage::NameParameter(file.fname));
        if (!S_ISDIR(file.fh.mode))
            log_not_restored(file);  // a folder's refusal says it all, as at its creation
        return false;
    }
    if ((type != 0 && (st.st_mode & S_IFMT) != type) ||
        (found != nullptr && !same_file(st, *found))) {
        close(fd);
        log_not_restored(file);
        return false;
    }
    take_entry(file, fd);
    return true;
}

// Fills a fresh temporary file with the bytes of the old file open on `old`, which must be
// the one the search found; false (logged) otherwise.
bool copy_old(DiskFile& file, int old, const struct stat& found)
{
    struct stat opened {};
    if (fstat(old, &opened) != 0 || !same_file(opened, found)) {
        log_file_not_restored(file.fname);
        return false;
    }
    if (!start_temp(file))
        return false;
    if (copy_bytes(old, file.fd) && lseek(file.fd, 0, SEEK_SET) == 0)
        return true;
    const int error = errno;
    log(kMsgOpenWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys(error);
    return false;
}

// Reaches the folder that holds the handle's name as every restored name is reached, and
// keeps it and the name's last component in the handle. False (logged, the entry not
// restored) when the name is refused.
bool place_handle(DiskFile& file)
{
    RestorePlace place;
    if (!place.open(file.fname, false)) {
        dsk_log_place_refusal(file.fname, place);
        if (place.refusal() != PlaceRefusal::Link || !S_ISDIR(file.fh.mode))
            log_not_restored(file);
        return false;
    }
    file.leaf = place.leaf();
    file.folder = place.folder();
    file.dirFd = place.dir();
    return true;
}

// Opens the regular file a search found for a restore that changes it in place (a file
// rebuilt from its previous version): the writes go to a temporary copy of its bytes beside
// it, which the close puts in place like a created file's, so a failed restore leaves the old
// file as it was. The file must still be the one the search found, at its name and not
// reached through a link. False (logged) otherwise.
bool open_old_copy(DiskFile& file, const struct stat& found)
{
    if (!place_handle(file))
        return false;
    file.loan = FolderLoan(file.folder, dsk_folder_of(file.fname));
    file.existed = fstatat(file.dirFd, file.leaf.c_str(), &file.old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!file.existed || !same_file(file.old, found)) {
        log_file_not_restored(file.fname);
        return false;
    }
    const int old = open_unlocked(file);
    if (old < 0)
        return false;
    const bool ok = copy_old(file, old, found);
    close(old);
    return ok;
}

// Holds the entry a search found (a folder, mostly) for a restore that applies only what its
// close carries: reached as every restored name is, it must still be the entry found and not
// a link. False (logged) otherwise.
bool hold_found(DiskFile& file, const struct stat& found)
{
    if (!place_handle(file))
        return false;
    return hold_entry(file, 0, &found);
}

}  // namespace


void* dsk_bck_create(void*, const char* path, unsigned flags, void* fh, std::string* name)
{
    auto* file = new (std::nothrow) DiskFile;
    if (file == nullptr) {
        log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kDiskFileSize));
        return nullptr;
    }
    if (fh != nullptr)
        file->fh = *static_cast<const nfs_fhdr*>(fh);
    file->bForWrite = true;
    file->bDoACLsEAs = (flags & kAccessNoAclsEas) == 0;
    file->keepStanding = (flags & kCreateIfFree) != 0;
    if (name != nullptr)
        name->clear();
    if (!dsk_set_file_name(*file, path)) {
        // Named whole: cut to what the handle holds, it would be another file.
        log(kMsgOpenWrite, I18NMessage::SeverityFatal,
            I18NMessage::NameParameter(std::string(path != nullptr ? path : "")));
        log_sys(ENAMETOOLONG);
        return fail_create(file);
    }
    if (!place_handle(*file))
        return fail_create(file);
    const int dir = file->dirFd;
    const char* leaf = file->leaf.c_str();
    // Whatever is made at the name is made in its folder: a read-only folder of the user's
    // (the restore left it, or has not come to it yet) is opened for the time it takes.
    if ((file->fh.mode & S_IFMT) != S_IFDIR && (file->fh.mode & S_IFMT) != S_IFSOCK)
        file->loan = FolderLoan(file->folder, dsk_folder_of(file->fname));
    if ((file->fh.mode & S_IFMT) == S_IFREG) {
        // A regular file for a name that holds nothing is made under the name at once: the
        // exclusive creation is the look-up, and no old file needs a temporary name beside it.
        const int made = start_in_place(*file);
        if (made > 0) {
            if (name != nullptr)
                *name = file->fname;
            return file;
        }
        if (made < 0)
            return fail_create(file);
    }
    file->existed = fstatat(dir, leaf, &file->old, AT_SYMLINK_NOFOLLOW) == 0;
    if (file->existed && (flags & kCreateIfFree) != 0) {
        // The caller's rules decide what comes of the entry that stands there.
        if (name != nullptr)
            *name = file->fname;
        return fail_create(file);
    }
    const struct stat& old = file->old;
    const bool existed = file->existed;
    const std::uint32_t mode = file->fh.mode;
    const std::uint32_t type = mode & S_IFMT;
    // Attributes go through the entry the handle holds once it holds one: a folder's and a
    // special file's below, a symbolic link's once it is made (see make_symlink).
    if (type != S_IFREG)
        file->eaInfo.Initialize(file->fname, kEaWrite, -1);

    if (type == S_IFDIR) {
        // Folders are made by the channel's folder creation; the handle holds the one there.
        if (!hold_entry(*file, S_IFDIR, nullptr))
            return fail_create(file);
    } else if (type == S_IFLNK) {
        file->bSymLink = true;
    } else if (type == S_IFSOCK) {
        log(kMsgSocket, I18NMessage::SeverityInfo, I18NMessage::NameParameter(file->fname));
        return fail_create(file);
    } else if (type != S_IFREG) {
        file->bSpecial = true;
        // What stands there (a FIFO too) is replaced, as a file is.
        if (existed && !csl::Unix::FileSystem::instance().canRestoreSpecialFile(file->fname)) {
            log_file_not_restored(file->fname);
            return fail_create(file);
        }
        if (make_node(*file, static_cast<mode_t>(type)) == Placed::Taken) {
            // Something came to the name since it was looked at: the caller's rules keep it.
            if (name != nullptr)
                *name = file->fname;
            return fail_create(file);
        }
    } else {
        if (existed && S_ISREG(old.st_mode)) {
            // Only a regular file is opened for the lock test: opening a FIFO or a device
            // could block or act on the device.
            if (!unlocked_for_replacement(*file))
                return fail_create(file);
        }
        if (!clear_folder(*file)) {
            log_not_restored(*file);
            return fail_create(file);
        }
        if (!start_temp(*file))
            return fail_create(file);
        file->fresh = true;
    }
    if (name != nullptr)
        *name = file->fname;
    return file;
}

void* dsk_bck_create_restore_access(const UNIX_FIND_DATA& findData, unsigned flags, void** fh)
{
    if (fh == nullptr || *fh == nullptr)
        return nullptr;
    auto* file = new (std::nothrow) DiskFile;
    if (file == nullptr) {
        log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kDiskFileSize));
        return nullptr;
    }
    file->fh = *static_cast<const nfs_fhdr*>(*fh);
    file->bDoACLsEAs = (flags & kAccessNoAclsEas) == 0;
    if (!dsk_set_file_name(*file, findData.filename.c_str())) {
        delete file;
        return nullptr;
    }
    file->bForWrite = true;
    // A regular file is written in place; a folder's handle (and any other kind's) holds the
    // entry found, through which its close applies what it carries.
    if ((file->fh.mode & S_IFMT) == S_IFREG && S_ISREG(findData.status.st_mode))
        return open_old_copy(*file, findData.status) ? file : fail_create(file);
    if (!hold_found(*file, findData.status))
        return fail_create(file);
    file->entryFound = true;
    file->eaInfo.Initialize(file->fname, kEaWrite, file->entryFd);
    return file;
}

namespace {

int fail_restore_stream(DiskFile& file, int error)
{
    log(kMsgOpenWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    LogStreamInfo(file.streamInfo.seq);
    file.error = 1;
    // The sub-stream did not open: the file's close has none to close, and must not report
    // one that failed to.
    file.streamInfo.seq = kStreamNone;
    return -1;
}

std::uint64_t stream_length(const DiskFile& file)
{
    return (static_cast<std::uint64_t>(file.streamInfo.len.GetHigh()) << 32) |
           file.streamInfo.len.GetLow();
}


}  // namespace

namespace {

// Writes all `size` bytes at the file's position; false with errno's value in `error`.
bool write_all(int fd, const char* buf, std::size_t size, int& error)
{
    std::size_t done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = write(fd, buf + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool all_zero(const char* p, std::size_t n)
{
    return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

// Writes a chunk of a regular file's data. Whole blocks of zeros where the file holds nothing
// yet are passed over with a seek, so a sparse file stays sparse; the file's length still
// covers them (it reads back the same bytes).
bool write_data(DiskFile& file, const char* buf, unsigned size, unsigned& written, int& error)
{
    const off_t start = file.knownPos >= 0 ? file.knownPos : lseek(file.fd, 0, SEEK_CUR);
    if (start < 0) {
        error = errno;
        return false;
    }
    file.knownPos = -1;
    const auto at = static_cast<std::uint64_t>(start);
    std::size_t pending = 0;  // start of the bytes not yet written
    std::size_t i = 0;
    bool skipped = false;
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(kHoleBlock, size - i);
        if (n == kHoleBlock && at + i >= file.dataEnd && all_zero(buf + i, n)) {
            if (!write_all(file.fd, buf + pending, i - pending, error))
                return false;
            std::size_t run = n;
            while (i + run + kHoleBlock <= size && all_zero(buf + i + run, kHoleBlock))
                run += kHoleBlock;
            if (lseek(file.fd, static_cast<off_t>(run), SEEK_CUR) < 0) {
                error = errno;
                return false;
            }
            i += run;
            pending = i;
            skipped = true;
            continue;
        }
        i += n;
    }
    if (!write_all(file.fd, buf + pending, size - pending, error))
        return false;
    const std::uint64_t end = at + size;
    // A run of zeros at the end is part of the file now, as written bytes would be.
    if (skipped && pending == size && end > file.dataEnd &&
        ftruncate(file.fd, static_cast<off_t>(end)) != 0) {
        error = errno;
        return false;
    }
    file.dataEnd = std::max(file.dataEnd, end);
    file.knownPos = static_cast<std::int64_t>(end);
    written = size;
    return true;
}

}  // namespace

int dsk_bck_restore_opensubstream(DiskFile& file, subStreamInfo* info)
{
    file.streamInfo = *info;
    file.streamInfo.name.clear();
    file.bFakeStreamIO = false;
    file.bSkipStream = false;
    switch (info->seq) {
    case kStreamSecurity: file.bSkipStream = !file.bDoACLsEAs; break;
    case kStreamEa:
    case kStreamAltData:
        // Attributes go only through a descriptor of the entry: a link that was not made, or
        // a node that could not be, has none to take them.
        file.bSkipStream = !file.bDoACLsEAs || (file.fd < 0 && file.entryFd < 0);
        if (file.eaInfo.attribute() == nullptr)
            file.eaInfo.Initialize(file.fname, kEaWrite, file.fd >= 0 ? file.fd : file.entryFd);
        if (file.eaInfo.attribute() != nullptr)
            file.eaInfo.attribute()->StreamedRestoreLength(stream_length(file));
        break;
    case kStreamData:
        if (file.fd >= 0 && file.fresh) {
            // Just made: empty, and nothing has moved its offset.
            file.fresh = false;
            file.dataEnd = 0;
            file.knownPos = 0;
        } else if (file.fd >= 0) {
            file.knownPos = -1;
            if (lseek(file.fd, 0, SEEK_SET) < 0) {
                const int error = errno;
                log(kMsgSeek, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
                return fail_restore_stream(file, error);
            }
            struct stat st {};
            file.dataEnd = fstat(file.fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
            file.knownPos = 0;
        } else if (!file.bSymLink && !file.bSpecial) {
            file.bFakeStreamIO = true;
        }
        file.linkTarget.clear();
        break;
    default:
        log(kMsgBadStream, I18NMessage::SeverityFatal);
        return fail_restore_stream(file, 0);
    }
    file.lastSeq = file.streamInfo.seq;
    *info = file.streamInfo;
    return 1;
}

int dsk_bck_restore_write(DiskFile& file, const void* buffer, unsigned size, unsigned* written)
{
    *written = 0;
    const auto* buf = static_cast<const char*>(buffer);
    int error = 0;
    bool ok = false;
    if (file.bFakeStreamIO || file.bSkipStream || stream_length(file) == 0) {
        *written = size;
        return 1;
    }
    switch (file.streamInfo.seq) {
    case kStreamData:
        if (file.bSymLink) {
            // The target may arrive in pieces; the link is made when the stream closes.
            const std::size_t n = text_length(buf, size);
            if (file.linkTarget.size() + n >= PATH_MAX) {
                error = ENAMETOOLONG;
                break;
            }
            file.linkTarget.append(buf, n);
            *written = size;
            ok = true;
        } else if (file.bSpecial) {
            ok = size == 0;
        } else {
            ok = write_data(file, buf, size, *written, error);
        }
        break;
    case kStreamEa:
    case kStreamAltData: {
        const int n = file.eaInfo.RestoreStream(buf, size);
        *written = n > 0 ? static_cast<unsigned>(n) : 0;
        ok = n >= 0 && static_cast<unsigned>(n) == size;
        break;
    }
    case kStreamSecurity:
        file.aclBuffer.append(buf, text_length(buf, size));
        *written = size;
        ok = true;
        break;
    default: break;
    }
    if (ok)
        return 1;
    log(kMsgFileWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    if (error != 0)
        log_sys(error);
    else if (*written != size)
        log(kMsgShortWrite, I18NMessage::SeverityError, I18NMessage::Parameter(*written),
            I18NMessage::Parameter(size));
    LogStreamInfo(file.streamInfo.seq);
    file.error = 1;
    file.failed = true;
    return 0;
}

int dsk_bck_write(void* handle, const void* buffer, unsigned size, unsigned* written)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    *written = 0;
    if (!file.bForWrite) {
        log(kMsgFileWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
        LogStreamInfo(file.streamInfo.seq);
        file.error = 1;
        return 0;
    }
    return dsk_bck_restore_write(file, buffer, size, written);
}

int dsk_bck_restore_closesubstream(DiskFile& file)
{
    const short seq = file.streamInfo.seq;
    bool ok = false;
    if (seq == kStreamSecurity) {
        ok = true;
    } else if (seq == kStreamEa || seq == kStreamAltData) {
        if (!file.bSkipStream)
            file.eaInfo.CloseStream();
        ok = true;
    } else if (seq == kStreamData) {
        if (file.bFakeStreamIO) {
            ok = false;
        } else if (file.bSymLink) {
            make_symlink(file);
            ok = true;
        } else if (file.bSpecial) {
            ok = true;
        } else {
            // Every change of the file's length went through the data writes, so while the
            // offset is known a file that ends there needs no truncation.
            if (file.knownPos >= 0 && static_cast<std::uint64_t>(file.knownPos) == file.dataEnd) {
                ok = true;
            } else {
                const off_t end = lseek(file.fd, 0, SEEK_CUR);
                ok = end >= 0 && ftruncate(file.fd, end) == 0;
            }
        }
    }
    if (!ok) {
        log(kMsgCloseStream, I18NMessage::SeverityError, I18NMessage::Parameter(int{seq}));
        log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
        LogStreamInfo(seq);
        file.error = 1;
        file.failed = true;
        return -1;
    }
    file.streamInfo.seq = kStreamNone;
    file.streamInfo.type = 0;
    file.streamInfo.len = VBigInt();
    file.streamInfo.name.clear();
    return 1;
}

namespace {

void once(bool& reported, int id, I18NMessage::MessageSeverity severity)
{
    if (reported)
        return;
    reported = true;
    log(id, severity);
}

void log_meta(int id, const DiskFile& file, int error)
{
    log(id, I18NMessage::SeverityError, I18NMessage::NameParameter(file.fname));
    log_sys(error);
}

// Whether the ACL of the entry held by the handle was refused (`error`) as the drive refuses
// every entry's: one that shows each entry, the restore's own too, under one owner other than
// the user restoring and open to all keeps no mode, and the kernel leaves changing an ACL to
// that owner. It keeps none for this user, as a file system without them.
bool acl_refused_alike(const DiskFile& file, int error)
{
    struct stat st {};
    const int fd = file.entryFd >= 0 ? file.entryFd : file.fd;
    if (error != EPERM || fd < 0 || fstat(fd, &st) != 0)
        return false;
    const int dir = S_ISDIR(st.st_mode) ? fd : file.folder ? file.folder->fd : -1;
    return dir >= 0 && dsk_made_shown_open_as(dir, st.st_dev, st.st_uid);
}

// Applies the collected ACL text and reports the outcome; `otherSeverity` is that of 4156.
// `mode`: see DiskFile::writeACLs. The result of the write.
int apply_acl(DiskFile& file, I18NMessage::MessageSeverity otherSeverity, int mode = -1)
{
    using csl::Unix::ACL;
    errno = 0;
    const int result = file.writeACLs(mode);
    const int error = errno;
    const bool refusedAlike = result < 0 && result != -3 && result != -5 && acl_refused_alike(file, error);
    if (result == -3) {
        once(ACL::reportedPlatformMismatch, kMsgAclPlatform, I18NMessage::SeverityWarning);
    } else if (result == -5) {
        once(ACL::reportedFileSystemMismatch, kMsgAclFileSystem, I18NMessage::SeverityError);
    } else if (result < 0 && !refusedAlike) {
        log(kMsgAclNotWritten, otherSeverity, I18NMessage::NameParameter(file.fname));
        log_sys(error);
    } else if (result == 2 || refusedAlike) {
        once(ACL::reportedNoFileSystemSupport, kMsgAclNoSupport, I18NMessage::SeverityWarning);
    }
    file.aclBuffer.clear();
    return result;
}

// Whether the handle carries an ACL its entry can take: a special file whose node could not be
// made has nothing to take it, a symbolic link none.
bool acl_to_apply(const DiskFile& file)
{
    return file.bDoACLsEAs && !file.aclBuffer.empty() && !file.bSymLink &&
           !(file.bSpecial && file.entryFd < 0);
}

// What apply_entry_acl answers when it made no write.
constexpr int kNoAclWrite = INT_MIN;

// Applies the ACL of an entry held by its own descriptor (see acl_to_apply): not on NFS,
// which takes none (said once). The result of the write, or kNoAclWrite.
int apply_entry_acl(DiskFile& file)
{
    if (csl::Unix::FileSystem::instance().isNFS(file.fname, nullptr)) {
        once(csl::Unix::ACL::reportedNFSError, kMsgAclOnNfs, I18NMessage::SeverityWarning);
        file.aclBuffer.clear();
        return kNoAclWrite;
    }
    // A folder's default ACL may change: the looks had before it do not hold.
    const FolderAclWrite counted;
    return apply_acl(file, I18NMessage::SeverityError);
}

// After an ACL was set, which gives the entry open on `fd` the permission bits it carries, the
// bits of `mode` that no ACL carries (set-id, sticky). 0, or -1 with errno.
int give_bits_beyond_acl(int fd, unsigned mode)
{
    struct stat st {};
    if ((mode & 07000) == 0)
        return 0;
    if (fstat(fd, &st) != 0)
        return -1;
    return dsk_folder_chmod(fd, (st.st_mode & 0777) | (mode & 07000));
}

// Gives a regular file open on its descriptor its ACL and its mode: the ACL first, which gives
// the permission bits it carries with it, then the bits no ACL carries; without an ACL from its
// record, the mode alone, and no ACL entry it got from a folder another user may change (see
// dsk_give_mode_without_acl). Until then the file stays as it was made, owner-only.
void give_acl_and_mode(DiskFile& file, unsigned mode)
{
    int result = kNoAclWrite;
    if (file.bDoACLsEAs && !file.aclBuffer.empty())
        result = apply_acl(file, I18NMessage::SeverityWarning, static_cast<int>(mode));
    const int given = result == csl::Unix::ACL_TYPE::SUCCESS
                          ? give_bits_beyond_acl(file.fd, mode)
                          : dsk_give_mode_without_acl(file.fd, mode,
                                                      file.madeBare || result == csl::Unix::ACL_TYPE::NO_ACL,
                                                      file.folder);
    if (given != 0)
        log_meta(kMsgFileModeNotSet, file, errno);
}

// The permission bits a restored file is given. Without its recorded owner and group the
// file would run with the rights of whoever it now belongs to (the restoring user): its
// set-user-id and set-group-id bits are left off, and that is said.
unsigned restored_mode(const DiskFile& file, bool owned)
{
    const unsigned mode = file.fh.mode & 07777;
    if (owned || (mode & (S_ISUID | S_ISGID)) == 0)
        return mode;
    log(kMsgSetIdDropped, I18NMessage::SeverityWarning, I18NMessage::NameParameter(file.fname));
    return mode & ~static_cast<unsigned>(S_ISUID | S_ISGID);
}

// Gives the symbolic link or special file the handle holds (entryFd, once made) its recorded
// owner, and a special file its times and mode: through the entry made, never its name again,
// so a link or another file put in its place meanwhile is not touched. A special file's times
// and mode are set through the descriptor's own name (the calls take no O_PATH descriptor); a
// link gets its owner only.
void give_held_attributes(DiskFile& file)
{
    const nfs_fhdr& h = file.fh;
    const struct timespec times[2] = {{h.atime.seconds, 0}, {h.mtime.seconds, 0}};
    const int entry = file.entryFd;
    const std::string self = file.bSpecial ? descriptor_path(entry) : std::string();
    if (file.bSpecial && utimensat(AT_FDCWD, self.c_str(), times, 0) != 0)
        log_meta(kMsgFileTimesNotSet, file, errno);
    const bool owned = fchownat(entry, "", h.uid, h.gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
    if (!owned)
        log_meta(kMsgFileOwnerNotSet, file, errno);
    if (file.bSpecial) {
        // Made owner-only: its ACL before the mode that would open it to the ACL's entries,
        // and without one, no entry its folder passed on where another user chose it.
        const unsigned mode = restored_mode(file, owned);
        const bool withAcl = acl_to_apply(file) && apply_entry_acl(file) == csl::Unix::ACL_TYPE::SUCCESS;
        const int given = withAcl ? give_bits_beyond_acl(entry, mode)
                                  : dsk_give_mode_without_acl(entry, mode, false, file.folder);
        if (given != 0)
            log_meta(kMsgSpecialModeNotSet, file, errno);
    }
}

// Makes the special file of `file` (held on `held`) again at `entry`, another name of its
// hard-link group that the system refused to link to it for the reason `refusal`: a node of its
// own, made and given its name as the entry's was (make_node: under a fresh name, in a folder
// of the restore's own where another user may rename, never through a link; over what stands
// at the name, or only while the name is free for an entry made only where its names hold
// nothing), with the recorded owner, mode and times. Said as a warning with the system's
// reason: the names are no longer one object. True when the name was dealt with (made, or its
// making failed and was said); false when something came to a name that was to be given only
// while free, which keeps it: the caller says the refused link.
bool make_own_node(const DiskFile& file, int held, const std::string& entry, int refusal)
{
    DiskFile own;
    own.fh = file.fh;
    own.bForWrite = true;
    own.bSpecial = true;
    own.bDoACLsEAs = file.bDoACLsEAs;
    own.aclBuffer = file.aclBuffer;
    own.keepStanding = file.keepStanding;
    if (!dsk_set_file_name(own, entry.c_str()) || !place_handle(own))
        return true;  // a name too long to have been linked either; a refused place is said
    own.existed = fstatat(own.dirFd, own.leaf.c_str(), &own.old, AT_SYMLINK_NOFOLLOW) == 0;
    if (own.existed && own.keepStanding)
        return false;
    if (own.existed && !csl::Unix::FileSystem::instance().canRestoreSpecialFile(own.fname)) {
        log_file_not_restored(own.fname);
        return true;
    }
    const Placed placed = make_node(own, static_cast<mode_t>(file.fh.mode & S_IFMT));
    if (placed == Placed::Taken)
        return false;
    if (placed != Placed::Done || own.entryFd < 0)
        return true;  // said, and the name keeps what it held
    char reason[1024] = {};
    sys_getmsg(static_cast<unsigned long>(refusal), reason, sizeof reason, nullptr);
    log(kMsgOwnNode, I18NMessage::SeverityWarning, I18NMessage::NameParameter(mrg_known_name(entry)),
        I18NMessage::NameParameter(file.fname), I18NMessage::Parameter(std::string(reason)));
    log_owner_only_link(refusal, held, file.fname, I18NMessage::SeverityWarning);
    give_held_attributes(own);
    return true;
}

}  // namespace

namespace {

// Ends a restore whose new data must not be used: the temporary file goes, the name and its
// other links keep what they held. The handle is freed; the answer is the close's failure.
int discard_restore(DiskFile* file)
{
    if (file->fd >= 0)
        close(file->fd);
    file->fd = -1;
    discard_temp(*file);
    file->eaInfo.Clear();
    log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file->fname));
    name_other_links(*file);
    delete file;
    return 0;
}

// Ends a restore whose complete data could not take its name (put_in_place said why and
// removed it): that entry alone is lost, and the caller names it (see kCloseNotRestored).
int lose_entry(DiskFile* file)
{
    file->eaInfo.Clear();
    delete file;
    return kCloseNotRestored;
}

}  // namespace

int dsk_bck_restore_close(DiskFile* file)
{
    const short seq = file->streamInfo.seq;
    const nfs_fhdr& h = file->fh;
    if (seq != 0 && seq != kStreamNone && dsk_bck_restore_closesubstream(*file) != 1) {
        file->error = 1;
        return discard_restore(file);
    }
    if (file->failed) {
        file->error = 1;
        return discard_restore(file);
    }
    if (file->keptStanding) {
        file->eaInfo.Clear();
        name_other_links(*file);
        delete file;
        return kCloseKeptStanding;
    }
    if ((file->bSymLink || file->bSpecial) && file->entryFd < 0) {
        // Nothing was made, or what was made could not be held and did not take the name (see
        // make_and_place; the reason is said): the name and the group's other names keep what
        // they held, and the caller names each as not restored.
        file->error = 1;
        return lose_entry(file);
    }
    const struct timespec times[2] = {{h.atime.seconds, 0}, {h.mtime.seconds, 0}};
    if (file->bSymLink || file->bSpecial) {
        give_held_attributes(*file);
        // A link or node is hard-linked like a regular file (snapshots made with cp -al or
        // rsync -H link the link itself): its other names get the very object made.
        relink(*file, file->entryFd);
    }
    if (file->fd >= 0) {
        const bool owned = fchown(file->fd, h.uid, h.gid) == 0;
        if (!owned)
            log_meta(kMsgFileOwnerNotSet, *file, errno);
        if (futimens(file->fd, times) != 0)
            log_meta(kMsgFileTimesNotSet, *file, errno);
        // The ACL and the mode go on through the descriptor, before it is closed.
        give_acl_and_mode(*file, restored_mode(*file, owned));
        const int fd = file->fd;
        file->fd = -1;
        // A file with names to be linked to it stays held past the close, which reports a
        // write that did not reach the disk, for those names to be linked to it (see relink).
        const bool linked = has_names_to_link(*file);
        const int held = linked ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        const int unheld = held < 0 ? errno : 0;
        const struct Held {
            int fd;
            ~Held()
            {
                if (fd >= 0)
                    close(fd);
            }
        } holding{held};
        if (close(fd) != 0) {
            const int error = errno;
            file->error = 1;
            log_sys_if(error);
            return discard_restore(file);
        }
        // The data is complete: the new file takes the name, then the other names of its
        // hard-link group follow it.
        if (!file->tempName.empty()) {
            if (!put_in_place(*file, held)) {
                file->error = 1;
                return lose_entry(file);
            }
            if (linked)
                relink(*file, held, unheld);
        }
    }
    auto& ea = file->eaInfo;
    if (!ea.seen_.empty()) {
        const std::string failures = csl::ExtendedAttribute::File::list_map(ea.save_failures_);
        if (ea.saved_.empty())
            log(kMsgEaNoneRestored, I18NMessage::SeverityWarning,
                I18NMessage::NameParameter(file->fname), I18NMessage::Parameter(failures));
        else if (ea.saved_.size() < ea.seen_.size())
            log(kMsgEaSomeRestored, I18NMessage::SeverityWarning,
                I18NMessage::NameParameter(file->fname), I18NMessage::Parameter(failures));
    }
    // An entry held by its own descriptor (a folder, mostly) takes its ACL now; a found one its
    // record gives none keeps no entry another user may have chosen (its mode comes later; a
    // folder the restore made, or reached by its creation, was cleared there).
    if (file->entryFd >= 0 && !file->bSymLink && !file->bSpecial) {
        const int result = acl_to_apply(*file) ? apply_entry_acl(*file) : kNoAclWrite;
        if (result != csl::Unix::ACL_TYPE::SUCCESS && file->entryFound &&
            dsk_clear_foreign_acl(file->entryFd, S_ISDIR(h.mode), file->folder) != 0) {
            log(kMsgAclNotWritten, I18NMessage::SeverityError, I18NMessage::NameParameter(file->fname));
            log_sys(errno);
        }
        // A folder's ACL gives its owner entry now; the folder stays open to its owner until
        // its entries are in.
        if (result != kNoAclWrite && S_ISDIR(h.mode))
            dsk_reopen_made_folder(file->entryFd, file->fname);
    } else if (acl_to_apply(*file)) {
        apply_entry_acl(*file);  // a handle that holds neither descriptor: by its name
    }
    ea.Clear();
    delete file;
    return 1;
}
