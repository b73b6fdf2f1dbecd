// Clearing the ACL entries a restored entry did not get from its record, where another user
// may have chosen them.
#include "device/entry_acl.h"

#include <sys/stat.h>

#include "device/directory_info.h"
#include "xattr/acl_system.h"

bool dsk_acls_foreign_in(const std::shared_ptr<const RestoreFolder>& folder)
{
    // A save set holds a folder's entries together: the walk to it from the root is made once
    // for them, not once per entry.
    struct Look {
        std::weak_ptr<const RestoreFolder> folder;
        bool foreign = true;
    };
    thread_local Look last;
    if (!folder)
        return true;
    if (last.folder.lock() != folder)
        last = Look{folder, dsk_folder_open_to_others(folder->fd)};
    return last.foreign;
}

int dsk_give_mode_without_acl(int fd, unsigned mode, bool bare,
                              const std::shared_ptr<const RestoreFolder>& in)
{
    using csl::Unix::AclSystem;
    if (!bare && AclSystem::current().holds_acl(fd, false) && dsk_acls_foreign_in(in)) {
        const int cleared = AclSystem::current().clear_to_mode(fd, mode & 0777, false);
        if (cleared < 0)
            return -1;
        // The bits no ACL carries follow.
        if (cleared > 0 && (mode & 07000) == 0)
            return 0;
    }
    return dsk_folder_chmod(fd, mode);
}

int dsk_clear_foreign_acl(int fd, bool folder, const std::shared_ptr<const RestoreFolder>& in)
{
    using csl::Unix::AclSystem;
    if (!AclSystem::current().holds_acl(fd, folder) || !dsk_acls_foreign_in(in))
        return 0;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return -1;
    // Owner-only until the entry's mode is given: with an ACL the group bits are its mask,
    // which may allow the owning group more than its own entry did.
    return AclSystem::current().clear_to_mode(fd, st.st_mode & 0700, folder) < 0 ? -1 : 0;
}
