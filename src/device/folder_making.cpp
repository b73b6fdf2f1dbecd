// The making of every folder a restore makes (see folder_making.h): where no one else may
// rename, by its name; where another user may, inside the restore's own folder on that mount,
// given its name after it is held.
#include "device/folder_making.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "device/disk_file_common.h"
#include "device/made_entry.h"
#include "device/name_if_free.h"
#include "device/own_folder.h"
#include "device/restore_holdings.h"
#include "device/restoring_user.h"

using namespace dskfile;

// Named, not unnamed: the library's files are compiled in batches, one unit each.
namespace made_folders {

constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `name` in the folder open on `at`, readable where `readable` and the system
// lets it, else O_PATH (`searchOnly` then set), never through a link.
int open_made(int at, const char* name, bool readable, bool& searchOnly)
{
    int fd = openat(at, name, (readable ? O_RDONLY : O_PATH) | kFlags);
    if (fd < 0 && readable && errno == EACCES) {
        searchOnly = true;
        fd = openat(at, name, O_PATH | kFlags);
    }
    return fd;
}

// The folder held as made: its identity read now, after the last change the making gave it.
MadeFolderOpen held(int fd, bool searchOnly, bool& left)
{
    MadeFolderOpen out;
    out.searchOnly = searchOnly;
    if (!dsk_folder_identity(fd, out.id)) {
        out.error = errno;
        left = true;
        ::close(fd);
        return out;
    }
    out.how = FolderMaking::Made;
    out.fd = fd;
    return out;
}

// Makes the folder at its name, where nothing else can stand there after the mkdirat: no one
// but the restore's side may rename in the folder open on `dir`, or the drive shows every
// folder open to all and keeps no one out of any.
MadeFolderOpen make_at_name(int dir, const char* name, mode_t mode, bool readable)
{
    MadeFolderOpen out;
    if (mkdirat(dir, name, mode) != 0) {
        out.error = errno;
        out.how = out.error == EEXIST ? FolderMaking::Stood : FolderMaking::Failed;
        return out;
    }
    bool searchOnly = false;
    const int fd = open_made(dir, name, readable, searchOnly);
    if (fd < 0) {
        out.error = errno;
        out.left = true;
        return out;
    }
    bool left = false;
    out = held(fd, searchOnly, left);
    out.left = left;
    return out;
}

}  // namespace made_folders

using namespace made_folders;

MadeFolderOpen dsk_make_folder(int dir, const char* name, mode_t mode, bool readable)
{
    MadeFolderOpen out;
    if (dsk_entry_fixed_in(dir, dsk_restoring_user()))
        return make_at_name(dir, name, mode, readable);
    struct stat at {};
    MountKey mount;
    if (!dsk_stat_mount(dir, at, mount)) {
        out.error = errno;
        return out;
    }
    if (dsk_made_shown_open_on(mount) == 1)
        return make_at_name(dir, name, mode, readable);
    RestoreHoldings& holdings = RestoreHoldings::current();
    OwnFolderUse use(holdings);
    use.take(mount);
    for (;;) {
        int error = 0;
        switch (use.ready(dir, nullptr, std::string(), name, error)) {
        case OwnFolderUse::Ready::Own: break;
        case OwnFolderUse::Ready::AllOpen: return make_at_name(dir, name, mode, readable);
        case OwnFolderUse::Ready::Lost: {
            const std::string where = shown_at(dir);
            log_own_lost(where + "/" + name, where);
            out.error = EAGAIN;
            out.said = true;
            return out;
        }
        case OwnFolderUse::Ready::Swapped: out.how = FolderMaking::Swapped; return out;
        case OwnFolderUse::Ready::Failed: out.error = error; return out;
        }
        // Made in the folder of the restore's own, where no one else may rename: what is
        // opened at its fresh name there is the folder made.
        const OwnFolder& own = *use.own();
        std::string temp;
        if (make_beside(name, temp, [&](const char* candidate) { return mkdirat(own.fd(), candidate, mode); }) != 0) {
            // Removed from under the making by a user who may rename in the folder it lay in.
            if (errno == ENOENT) {
                use.lost();
                continue;
            }
            out.error = errno;
            return out;
        }
        bool searchOnly = false;
        const int fd = open_made(own.fd(), temp.c_str(), readable, searchOnly);
        if (fd < 0) {
            out.error = errno;
            if (unlinkat(own.fd(), temp.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                own.logLeft(temp, errno);
            return out;
        }
        // Given its name only while the name holds nothing: by a rename that replaces nothing,
        // or where the file system refuses that kind of rename (a FUSE program that knows no
        // rename flags says EINVAL), by a rename over an empty folder the restore makes at the
        // name only while it is free (dsk_place_if_free). Between that folder's making and the
        // rename another user may put an empty folder of hers (or one she may move) in its
        // place; the rename then replaces it, which removes an empty folder and nothing else: a
        // folder with entries, a file or a link at the name makes the rename fail, and the name
        // is taken as standing. Nothing is written into what she put there nor given to it, and
        // the folder the name holds after is the one made, held from its making: what the
        // other ways would give (a plain mkdirat at the name, opened after) would be whatever
        // she exchanged in, her folder or a private one of root's.
        FreeNaming how;
        if (dsk_place_if_free(own.fd(), temp.c_str(), dir, name, how, holdings.refusesNoReplace(mount)) != 0) {
            out.error = errno;
            ::close(fd);
            if (unlinkat(own.fd(), temp.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                own.logLeft(temp, errno);
            out.how = out.error == EEXIST ? FolderMaking::Stood : FolderMaking::Failed;
            if (how.refused)
                holdings.learnNoReplaceRefused(mount);
            return out;
        }
        if (how.refused)
            holdings.learnNoReplaceRefused(mount);
        bool left = false;
        out = held(fd, searchOnly, left);
        out.left = left;
        return out;
    }
}
