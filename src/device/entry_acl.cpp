// Clearing the ACL entries a restored entry did not get from its record, where another user
// may have chosen them; the mode a folder's inherited default ACL gives it.
#include "device/entry_acl.h"

#include <sys/stat.h>

#include <span>
#include <vector>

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

unsigned dsk_mkdir_mode_of(int fd, unsigned umasked)
{
    // Read from the folder's own default ACL, not its folder's: the folder is the restore's and
    // owner-only since it was made, so nobody else changed it; its folder's may have changed.
    using csl::Unix::AclSystem;
    AclSystem& acls = AclSystem::current();
    const int count = acls.facl(fd, AclSystem::GETACLCNT, 0, nullptr);
    if (count <= 0)
        return umasked;
    std::vector<csl::Unix::acl> entries(static_cast<std::size_t>(count));
    const int got = acls.facl(fd, AclSystem::GETACL, count, entries.data());
    if (got <= 0)
        return umasked;
    int user = -1, group = -1, mask = -1, other = -1;
    for (const csl::Unix::acl& e : std::span(entries.data(), static_cast<std::size_t>(got))) {
        if ((e.a_type & csl::Unix::ACL_DEFAULT) == 0)
            continue;
        switch (e.a_type & ~csl::Unix::ACL_DEFAULT) {
            case csl::Unix::USER_OBJ: user = e.a_perm & 7; break;
            case csl::Unix::GROUP_OBJ: group = e.a_perm & 7; break;
            case csl::Unix::CLASS_OBJ: mask = e.a_perm & 7; break;
            case csl::Unix::OTHER_OBJ: other = e.a_perm & 7; break;
            default: break;
        }
    }
    if (user < 0 || group < 0 || other < 0)
        return umasked;
    // The group's bits of a mode with an ACL are its mask's.
    return static_cast<unsigned>(user << 6 | (mask >= 0 ? mask : group) << 3 | other);
}
