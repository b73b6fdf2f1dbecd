// Giving an object a name only while that name holds nothing (see name_if_free.h).
#include "device/name_if_free.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reserves `to` with an empty object of the call's own, made only while the name is free, and
// renames the object over it: only what the call made there is replaced. The reservation is of
// the object's kind, as a rename asks: an empty folder for a folder, an empty file for anything
// else. 0, or -1 with errno (EEXIST: something stands at `to`, and stays; the reservation is
// taken back otherwise).
int rename_over_reservation(int fromDir, const char* from, int toDir, const char* to)
{
    struct stat object {};
    const bool folder = fstatat(fromDir, from, &object, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(object.st_mode);
    struct stat made {};
    bool held = false;
    if (folder) {
        if (mkdirat(toDir, to, 0700) != 0)
            return -1;
        held = fstatat(toDir, to, &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode);
    } else {
        const int fd = openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        held = fstat(fd, &made) == 0;
        close(fd);
    }
    const auto ours = [&] {
        struct stat st {};
        return held && fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == made.st_dev &&
               st.st_ino == made.st_ino;
    };
    if (held && renameat(fromDir, from, toDir, to) == 0)
        return 0;
    const int error = held ? errno : EIO;
    if (ours())
        unlinkat(toDir, to, folder ? AT_REMOVEDIR : 0);
    errno = error;
    return -1;
}

}  // namespace

int dsk_place_if_free(int fromDir, const char* from, int toDir, const char* to, FreeNaming& how,
                      bool renameRefused)
{
    how = FreeNaming{};
    if (!renameRefused) {
        if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return -1;
        how.refused = true;
    }
    if (linkat(fromDir, from, toDir, to, 0) == 0) {
        how.linked = true;
        if (unlinkat(fromDir, from, 0) != 0)
            how.oldNameError = errno;
        return 0;
    }
    // No second name either: the kernel refuses a user a link to an object shown as another's
    // (as a FUSE mount that shows every entry as root's does), or the file system makes none,
    // or the object is a folder, which takes no second name (EPERM).
    if (errno != EPERM && errno != ENOTSUP)
        return -1;
    if (rename_over_reservation(fromDir, from, toDir, to) != 0)
        return -1;
    how.reserved = true;
    return 0;
}
