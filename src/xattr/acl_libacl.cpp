// The ACL calls over libacl: a file system that takes POSIX ACLs is reported as the "ufs"
// kind, and its access and default ACLs are served as POSIX-draft entries. A minimal ACL
// (no mask) reads with a mask equal to the owning group's bits, and entries without named
// users or groups are set as a minimal ACL, so a read and a write add no ACL to a file.
// This adapter has no "zfs" kind: its commands fail with ENOSYS.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "xattr/acl_system.h"

namespace csl::Unix {

namespace {

struct AclFree {
    void operator()(void* p) const { ::acl_free(p); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Where a descriptor's file is reached by a call that takes no descriptor: libacl has no
// descriptor form for a default ACL, and its descriptor calls refuse a descriptor opened
// O_PATH (a folder or special file the restore holds without opening it for reading). The
// kernel resolves the name to that very file, never through the name it was opened by.
std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The access ACL of the file open on `fd`, of any kind of descriptor.
AclHandle access_of(int fd) {
    AclHandle handle(::acl_get_fd(fd));
    if (!handle && errno == EBADF) handle.reset(::acl_get_file(fd_path(fd).c_str(), ACL_TYPE_ACCESS));
    return handle;
}

int set_access_of(int fd, acl_t access) {
    const int r = ::acl_set_fd(fd, access);
    if (r != 0 && errno == EBADF) return ::acl_set_file(fd_path(fd).c_str(), ACL_TYPE_ACCESS, access);
    return r;
}

int tag_to_type(acl_tag_t tag) {
    switch (tag) {
        case ACL_USER_OBJ: return USER_OBJ;
        case ACL_USER: return USER;
        case ACL_GROUP_OBJ: return GROUP_OBJ;
        case ACL_GROUP: return GROUP;
        case ACL_MASK: return CLASS_OBJ;
        case ACL_OTHER: return OTHER_OBJ;
        default: return 0;
    }
}

acl_tag_t type_to_tag(int type) {
    switch (type & ~ACL_DEFAULT) {
        case USER_OBJ: return ACL_USER_OBJ;
        case USER: return ACL_USER;
        case GROUP_OBJ: return ACL_GROUP_OBJ;
        case GROUP: return ACL_GROUP;
        case CLASS_OBJ: return ACL_MASK;
        case OTHER_OBJ: return ACL_OTHER;
        default: return ACL_UNDEFINED_TAG;
    }
}

// The entries of one libacl ACL, in its order, with a mask added to a minimal one (before
// the other entry). Owner and owning group carry the file's ids.
bool entries_of(acl_t handle, int base, const struct stat& st, std::vector<csl::Unix::acl>& out) {
    std::vector<csl::Unix::acl> entries;
    bool has_mask = false, named = false;
    std::uint16_t group_perm = 0;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(handle, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &perms) != 0) return false;
        csl::Unix::acl e;
        e.a_type = tag_to_type(tag) | base;
        if (::acl_get_perm(perms, ACL_READ) == 1) e.a_perm |= 4;
        if (::acl_get_perm(perms, ACL_WRITE) == 1) e.a_perm |= 2;
        if (::acl_get_perm(perms, ACL_EXECUTE) == 1) e.a_perm |= 1;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* q = ::acl_get_qualifier(entry);
            if (q == nullptr) return false;
            e.a_id = tag == ACL_USER ? *static_cast<uid_t*>(q) : *static_cast<gid_t*>(q);
            ::acl_free(q);
            named = true;
        } else if (tag == ACL_USER_OBJ) {
            e.a_id = st.st_uid;
        } else if (tag == ACL_GROUP_OBJ) {
            e.a_id = st.st_gid;
            group_perm = e.a_perm;
        }
        if (tag == ACL_MASK) has_mask = true;
        if (tag == ACL_OTHER && !has_mask && !named) {
            csl::Unix::acl mask;
            mask.a_type = CLASS_OBJ | base;
            mask.a_perm = group_perm;
            entries.push_back(mask);
            has_mask = true;
        }
        entries.push_back(e);
    }
    out.insert(out.end(), entries.begin(), entries.end());
    return true;
}

// A libacl ACL of the entries of one kind (access or default). Without named entries it is
// the minimal ACL: no mask, the owning group limited by the mask the entries gave.
AclHandle handle_of(const std::vector<csl::Unix::acl>& entries) {
    bool named = false;
    int mask = -1;
    for (const auto& e : entries) {
        const int t = e.a_type & ~ACL_DEFAULT;
        if (t == USER || t == GROUP) named = true;
        if (t == CLASS_OBJ) mask = e.a_perm;
    }
    AclHandle handle(::acl_init(static_cast<int>(entries.size())));
    if (!handle) return nullptr;
    for (const auto& e : entries) {
        const int t = e.a_type & ~ACL_DEFAULT;
        if (!named && t == CLASS_OBJ) continue;
        std::uint16_t perm = e.a_perm;
        if (!named && t == GROUP_OBJ && mask >= 0) perm &= static_cast<std::uint16_t>(mask);
        acl_t raw = handle.get();
        acl_entry_t entry;
        acl_permset_t perms;
        if (::acl_create_entry(&raw, &entry) != 0) return nullptr;
        handle.release();
        handle.reset(raw);
        if (::acl_set_tag_type(entry, type_to_tag(e.a_type)) != 0) return nullptr;
        if (t == USER || t == GROUP) {
            const id_t id = e.a_id;
            if (::acl_set_qualifier(entry, &id) != 0) return nullptr;
        }
        if (::acl_get_permset(entry, &perms) != 0 || ::acl_clear_perms(perms) != 0) return nullptr;
        if ((perm & 4) && ::acl_add_perm(perms, ACL_READ) != 0) return nullptr;
        if ((perm & 2) && ::acl_add_perm(perms, ACL_WRITE) != 0) return nullptr;
        if ((perm & 1) && ::acl_add_perm(perms, ACL_EXECUTE) != 0) return nullptr;
    }
    if (::acl_valid(handle.get()) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return handle;
}

class LibaclSystem final : public AclSystem {
public:
    bool basetype(const std::string& path, std::string& name) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        if (known(st.st_dev, name)) return true;
        AclHandle probe(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
        return remember(st.st_dev, named(probe != nullptr, [&] {
            struct statfs fs {};
            return ::statfs(path.c_str(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0L;
        }, name), name);
    }

    bool basetype(int fd, std::string& name) override {
        struct stat st {};
        return basetype(fd, name, st);
    }

    bool basetype(int fd, std::string& name, struct stat& st) override {
        if (::fstat(fd, &st) != 0) return false;
        if (known(st.st_dev, name)) return true;
        AclHandle probe = access_of(fd);
        return remember(st.st_dev, named(probe != nullptr, [&] {
            struct statfs fs {};
            return ::fstatfs(fd, &fs) == 0 ? static_cast<long>(fs.f_type) : 0L;
        }, name), name);
    }

    int acl(const std::string& path, int cmd, int count, void* entries) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -1;
        return call(cmd, count, entries, st, [&] { return AclHandle(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS)); },
                    path, [&](acl_t a) { return ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, a); });
    }

    int facl(int fd, int cmd, int count, void* entries) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return -1;
        return facl(fd, cmd, count, entries, st);
    }

    int facl(int fd, int cmd, int count, void* entries, const struct stat& st) override {
        return call(cmd, count, entries, st, [&] { return access_of(fd); }, fd_path(fd),
                    [&](acl_t a) { return set_access_of(fd, a); });
    }

    bool acl_is_mode(int fd, int count, const csl::Unix::acl* entries, unsigned mode, bool bare) override {
        int user = -1, group = -1, mask = 7, other = -1;
        for (int i = 0; i < count; ++i) {
            const csl::Unix::acl& e = entries[i];
            switch (e.a_type) {
                case USER_OBJ: user = e.a_perm & 7; break;
                case GROUP_OBJ: group = e.a_perm & 7; break;
                case CLASS_OBJ: mask = e.a_perm & 7; break;
                case OTHER_OBJ: other = e.a_perm & 7; break;
                default: return false;  // a named or default entry says more than a mode
            }
        }
        if (user < 0 || group < 0 || other < 0) return false;
        // Set as a minimal ACL, the entries would give these bits (see handle_of).
        const unsigned bits = static_cast<unsigned>(user << 6 | (group & mask) << 3 | other);
        if (bits != (mode & 0777)) return false;
        // The file holds no access ACL beyond its mode (one inherited from its folder's
        // default ACL, say); a file system without ACLs answers otherwise.
        return bare || (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) < 0 && errno == ENODATA);
    }

    bool passes_no_acl(int fd) override {
        // Asked by the folder's /proc name, which leads to the folder itself however it is
        // open: a folder held for its name only (the restore's walk holds them so) refuses
        // the descriptor call. By the descriptor only where /proc is not there. A file system
        // without ACLs answers otherwise: what it does is not told here.
        if (::getxattr(fd_path(fd).c_str(), "system.posix_acl_default", nullptr, 0) >= 0) return false;
        if (errno == ENOENT) return !present(fd, "system.posix_acl_default") && errno == ENODATA;
        return errno == ENODATA;
    }

    bool holds_acl(int fd, bool folder) override {
        // A file system without ACLs holds none; any other failure counts as holding one.
        const auto held = [&](const char* name) {
            return present(fd, name) || (errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP);
        };
        return held("system.posix_acl_access") || (folder && held("system.posix_acl_default"));
    }

    int clear_to_mode(int fd, unsigned mode, bool folder) override {
        // A minimal ACL is no ACL: the kernel drops the stored one and gives its bits as the
        // mode, in one step.
        AclHandle minimal(::acl_from_mode(static_cast<mode_t>(mode & 0777)));
        if (!minimal) return -1;
        if (set_access_of(fd, minimal.get()) != 0)
            return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : -1;
        if (folder && !removed(fd, "system.posix_acl_default")) return -1;
        return 1;
    }

private:
    // The descriptor the last call on this thread found held for its name only (O_PATH),
    // which refuses the descriptor calls: the next calls on it go by its /proc name at once.
    // The /proc name serves any descriptor, so a number taken again meanwhile loses nothing.
    static int& held_by_name() {
        thread_local int fd = -1;
        return fd;
    }

    // Whether the file open on `fd` holds the attribute `name`; false with errno otherwise. On
    // the descriptor itself where it is open for reading or writing, else by its /proc name.
    static bool present(int fd, const char* name) {
        if (fd != held_by_name()) {
            if (::fgetxattr(fd, name, nullptr, 0) >= 0) return true;
            if (errno != EBADF) return false;
            held_by_name() = fd;
        }
        return ::getxattr(fd_path(fd).c_str(), name, nullptr, 0) >= 0;
    }

    // Removes the attribute `name` from the file open on `fd`, as present() asks it; one it
    // does not hold, or a file system without such attributes, is no failure.
    static bool removed(int fd, const char* name) {
        int r = -1;
        if (fd != held_by_name()) {
            r = ::fremovexattr(fd, name);
            if (r != 0 && errno == EBADF) held_by_name() = fd;
        }
        if (fd == held_by_name()) r = ::removexattr(fd_path(fd).c_str(), name);
        return r == 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
    }

    // The kind of each file system met, by device: asked once, not once per file.
    bool known(dev_t device, std::string& name) {
        const std::lock_guard<std::mutex> lock(kinds_mutex_);
        const auto it = kinds_.find(device);
        if (it == kinds_.end()) return false;
        name = it->second;
        return true;
    }
    bool remember(dev_t device, bool ok, const std::string& name) {
        if (!ok) return false;
        const std::lock_guard<std::mutex> lock(kinds_mutex_);
        kinds_.emplace(device, name);
        return true;
    }

    std::mutex kinds_mutex_;
    std::map<dev_t, std::string> kinds_;

    // "ufs" for a file system that takes POSIX ACLs, otherwise a name no kind matches.
    template <class Magic>
    static bool named(bool has_acls, Magic magic, std::string& name) {
        if (has_acls) {
            name = "ufs";
        } else if (errno == ENOTSUP || errno == ENOSYS) {
            char text[32];
            std::snprintf(text, sizeof text, "fs-%#lx", magic());
            name = text;
        } else {
            return false;
        }
        return true;
    }

    // -1 for a set the file system refused: ENOSYS, the file system does not support the
    // command, where it stores no ACL at all. Some (sshfs; FUSE file systems without attribute
    // calls) answer the read as a file without an ACL, so the kind's look finds POSIX ACLs, and
    // refuse only the write, with EOPNOTSUPP: the drive's lack, not the entry's fault.
    static int refused() {
        if (errno == ENOTSUP || errno == EOPNOTSUPP) errno = ENOSYS;
        return -1;
    }

    template <class GetAccess, class SetAccess>
    static int call(int cmd, int count, void* out, const struct stat& st, GetAccess get_access,
                    const std::string& path, SetAccess set_access) {
        if (cmd == ACE_GETACLCNT || cmd == ACE_GETACL || cmd == ACE_SETACL) {
            errno = ENOSYS;
            return -1;
        }
        if (cmd == GETACLCNT || cmd == GETACL) {
            std::vector<csl::Unix::acl> entries;
            AclHandle access = get_access();
            if (!access || !entries_of(access.get(), 0, st, entries)) return -1;
            if (S_ISDIR(st.st_mode)) {
                AclHandle def(::acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));
                if (!def || !entries_of(def.get(), ACL_DEFAULT, st, entries)) return -1;
            }
            if (cmd == GETACLCNT) return static_cast<int>(entries.size());
            if (count < static_cast<int>(entries.size()) || out == nullptr) {
                errno = ENOSPC;
                return -1;
            }
            std::copy(entries.begin(), entries.end(), static_cast<csl::Unix::acl*>(out));
            return static_cast<int>(entries.size());
        }
        if (cmd != SETACL || count < 0 || (count > 0 && out == nullptr)) {
            errno = EINVAL;
            return -1;
        }
        const auto* given = static_cast<const csl::Unix::acl*>(out);
        std::vector<csl::Unix::acl> access, defaults;
        for (int i = 0; i < count; ++i)
            ((given[i].a_type & ACL_DEFAULT) ? defaults : access).push_back(given[i]);
        AclHandle a = handle_of(access);
        if (!a) return -1;
        if (!defaults.empty() && !S_ISDIR(st.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        AclHandle d;
        if (!defaults.empty()) {
            d = handle_of(defaults);
            if (!d) return -1;
        }
        if (set_access(a.get()) != 0) return refused();
        if (S_ISDIR(st.st_mode)) {
            const int r = d ? ::acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, d.get())
                            : ::acl_delete_def_file(path.c_str());
            return r == 0 ? 0 : refused();
        }
        return 0;
    }
};

}  // namespace

AclSystem& libacl_system() {
    static LibaclSystem system;
    return system;
}

}  // namespace csl::Unix
