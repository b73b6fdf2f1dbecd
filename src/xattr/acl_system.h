// csl::Unix::AclSystem: the ACL calls of the ACL kinds, behind one replaceable object so that
// a real system's calls, the adapter over libacl, or a test's stand-in serve them alike.
// The commands and results are those of the attribute-directory systems' acl(2): the count,
// get and set commands per kind, -1 with errno on failure (ENOSYS: the file system does not
// support the command).
//
// The adapter (acl_libacl.cpp, the default) reports a file system that takes POSIX ACLs as
// the "ufs" kind and serves its access and default ACLs as POSIX-draft entries; it has no
// "zfs" kind. The current object is set while no other thread makes ACL calls.
#pragma once

#include <sys/stat.h>

#include <string>

#include "xattr/acl_sunos.h"

namespace csl::Unix {

class AclSystem {
public:
    // Commands of acl/facl.
    static constexpr int SETACL = 2, GETACL = 1, GETACLCNT = 3;
    static constexpr int ACE_SETACL = 5, ACE_GETACL = 4, ACE_GETACLCNT = 6;

    virtual ~AclSystem() = default;

    // The file system's base type name ("ufs", "zfs", another name); false with errno when
    // the file system cannot be examined.
    virtual bool basetype(const std::string& path, std::string& name) = 0;
    virtual bool basetype(int fd, std::string& name) = 0;
    // The same, also giving what was found of the file open on `fd` (its fstat), which a facl
    // on the same descriptor may take while the caller still holds it. By default
    // basetype(fd, name), `seen` left as it is: the default facl below does not read it.
    virtual bool basetype(int fd, std::string& name, struct stat& seen);
    // acl/facl: `entries` is an array of `count` acl (UFS commands) or ace (ZFS commands).
    // The count commands return the number of entries, get returns the number written, set
    // returns 0; -1 with errno on failure.
    virtual int acl(const std::string& path, int cmd, int count, void* entries) = 0;
    virtual int facl(int fd, int cmd, int count, void* entries) = 0;
    // facl of a file whose fstat the caller took on `fd` and holds it since (`seen`), so it
    // need not be taken again. By default facl(fd, cmd, count, entries).
    virtual int facl(int fd, int cmd, int count, void* entries, const struct stat& seen);
    // Puts UFS entries in the order setting needs; -1 when they do not form a valid ACL.
    virtual int aclsort(int count, int calcmask, csl::Unix::acl* entries);
    // Whether setting the UFS entries on the open file `fd`, whose permission bits are
    // `mode`, would leave the file as it is: they say no more than those bits and the file
    // holds no ACL beyond them (which the caller may already know: `bare`, the file was just
    // made where nothing gave it one; see passes_no_acl). False where that cannot be told, as
    // here.
    virtual bool acl_is_mode(int fd, int count, const csl::Unix::acl* entries, unsigned mode,
                             bool bare = false);
    // Whether a file made in the folder open on `fd` (for reading or for its name only) gets
    // no ACL from it: the folder has no default ACL. False where that cannot be told, as here.
    virtual bool passes_no_acl(int fd);
    // Whether the file open on `fd` (of any kind of descriptor) holds ACL entries beyond its
    // permission bits, or, a folder (`folder`), a default ACL. True where that cannot be told,
    // as here.
    virtual bool holds_acl(int fd, bool folder);
    // Leaves the file open on `fd` (of any kind of descriptor) with the permission bits `mode`
    // and no ACL entry beyond them, and a folder (`folder`) without a default ACL: whatever it
    // got from its folder or held before is gone, in the call that gives the bits. 1 done; 0
    // where this cannot be done here (a file system without ACLs, or this base): the caller
    // gives the mode itself; -1 with errno on failure.
    virtual int clear_to_mode(int fd, unsigned mode, bool folder);

    // The current object; the libacl adapter unless one was set.
    static AclSystem& current();
    // Makes `system` current (not owned); null restores the adapter.
    static void set_current(AclSystem* system);
};

// The adapter over libacl (POSIX ACLs of this machine's file systems).
AclSystem& libacl_system();

}  // namespace csl::Unix
