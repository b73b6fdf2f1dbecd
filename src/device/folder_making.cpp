// The making of every folder a restore makes (see folder_making.h), and what proves the folder
// opened at its name the one made.
#include "device/folder_making.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "device/restore_holdings.h"
#include "device/restoring_user.h"

namespace {

// Whether the file system of `type` stamps what it makes by this machine's clock: a network
// one stamps it by its server's, which may run behind.
bool stamps_by_own_clock(long type)
{
    constexpr long kNfs = 0x6969;
    constexpr long kSmb = 0x517B;
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    constexpr long kCeph = 0x00C36400;
    constexpr long kNineP = 0x01021997;
    for (const long remote : {kNfs, kSmb, kCifs, kSmb2, kCeph, kNineP})
        if (type == remote)
            return false;
    return true;
}

// Whether `stamp` is no earlier than `since`; a file system that keeps whole seconds only shows
// none, and is compared by the second.
bool not_before(const struct statx_timestamp& stamp, const struct timespec& since)
{
    if (stamp.tv_sec != since.tv_sec)
        return stamp.tv_sec > since.tv_sec;
    return stamp.tv_nsec == 0 || stamp.tv_nsec >= since.tv_nsec;
}

// Whether the folder open on `fd` holds no entry. False with errno when it cannot be read.
bool holds_nothing(int fd, bool& empty)
{
    const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// Whether the folder open on `fd`, just opened at the name the restore made a folder at in the
// folder open on `dir` at `since`, is the one made (see dsk_make_folder): Made, Swapped, Own or
// Failed (errno set), its identity into `id`.
FolderMaking prove_made(int dir, int fd, const struct timespec& since, FolderIdentity& id)
{
    constexpr long kFuseMagic = 0x65735546;
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_MTIME | STATX_BTIME | STATX_NLINK, &st) != 0)
        return FolderMaking::Failed;
    const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    const RestoreHoldings& holdings = RestoreHoldings::current();
    if (!S_ISDIR(st.stx_mode))
        return FolderMaking::Swapped;
    if (holdings.anyOwn() && holdings.isOwn(device, st.stx_ino))
        return FolderMaking::Own;
    errno = 0;
    if (!dsk_owner_is_restores_in(dir, device, st.stx_uid))
        return errno != 0 ? FolderMaking::Failed : FolderMaking::Swapped;
    // A folder in it shows as a link more (a file system that counts no links shows one).
    if ((st.stx_mask & STATX_NLINK) != 0 && st.stx_nlink > 2)
        return FolderMaking::Swapped;
    if (!dsk_folder_identity(fd, id))
        return FolderMaking::Failed;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0)
        return FolderMaking::Failed;
    const long type = static_cast<long>(fs.f_type);
    if ((st.stx_mask & STATX_BTIME) != 0 && stamps_by_own_clock(type) && type != kFuseMagic)
        return not_before(st.stx_btime, since) ? FolderMaking::Made : FolderMaking::Swapped;
    // No birth time to tell it by: where no one else may rename in `dir`, nothing else can
    // stand at the name; elsewhere an empty folder last modified since.
    if (dsk_entry_fixed_in(dir, st.stx_uid))
        return FolderMaking::Made;
    bool empty = false;
    if (!holds_nothing(fd, empty))
        return errno == EACCES ? FolderMaking::Swapped : FolderMaking::Failed;
    return empty && not_before(st.stx_mtime, since) ? FolderMaking::Made : FolderMaking::Swapped;
}

}  // namespace

MadeFolderOpen dsk_make_folder(int dir, const char* name, mode_t mode, bool readable)
{
    constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    MadeFolderOpen out;
    // Read just before the making, as the file system's own stamps are read: the coarse clock
    // it stamps by, which is never ahead of the time a stamp made after shows.
    struct timespec since {};
    clock_gettime(CLOCK_REALTIME_COARSE, &since);
    if (mkdirat(dir, name, mode) != 0) {
        out.error = errno;
        out.how = out.error == EEXIST ? FolderMaking::Stood : FolderMaking::Failed;
        return out;
    }
    int fd = openat(dir, name, (readable ? O_RDONLY : O_PATH) | kFlags);
    if (fd < 0 && readable && errno == EACCES) {
        out.searchOnly = true;
        fd = openat(dir, name, O_PATH | kFlags);
    }
    if (fd < 0) {
        // Gone, or not a folder, at the name just made: moved away and replaced.
        out.error = errno;
        out.how = out.error == ENOENT || out.error == ENOTDIR || out.error == ELOOP ? FolderMaking::Swapped
                                                                                     : FolderMaking::Failed;
        out.left = out.how == FolderMaking::Failed;
        return out;
    }
    errno = 0;
    out.how = prove_made(dir, fd, since, out.id);
    if (out.how == FolderMaking::Made) {
        out.fd = fd;
        return out;
    }
    out.error = errno;
    out.left = out.how == FolderMaking::Failed;
    ::close(fd);
    return out;
}

