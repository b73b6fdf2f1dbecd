// The ACL kind of a file's file system, and fetching and applying a block's ACL text through
// the ACL calls (acl_system.h), by path or by descriptor.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include "xattr/acl_sunos.h"
#include "xattr/acl_system.h"
#include "xattr/xattr_trace.h"

namespace csl::Unix {

using qk::xattr::trace;
using qk::xattr::TraceKind;

namespace {

// A file by path or by descriptor, for the ACL calls.
int acl_call(const std::string& path, int cmd, int count, void* entries) {
    return AclSystem::current().acl(path, cmd, count, entries);
}
int acl_call(int fd, int cmd, int count, void* entries) {
    return AclSystem::current().facl(fd, cmd, count, entries);
}

// A descriptor whose file the kind's look examined (its fstat, `seen`): the ACL calls that
// follow on it within one get or set, while the caller holds it, take that in place of an
// fstat of their own.
struct HeldFile {
    // The number is borrowed: the struct has no destructor, so the file stays open for the caller
    // to close.
    int fd;
    // Zeros until kind_of() below fills it. The libacl adapter takes the folder test and the owner
    // ids from it, so with zeros a folder would read without its default entries.
    struct stat seen {};
};
int acl_call(const HeldFile& file, int cmd, int count, void* entries) {
    return AclSystem::current().facl(file.fd, cmd, count, entries, file.seen);
}

// Exact, case-sensitive match. Another name, such as the "fs-0x..." the libacl adapter makes up,
// means no usable ACL kind.
ACL_TYPE::sunacltype kind_named(const std::string& name) {
    if (name == "ufs") return ACL_TYPE::SUN_ACL_UFS;
    if (name == "zfs") return ACL_TYPE::SUN_ACL_ZFS;
    return ACL_TYPE::SUN_ACL_NONE;
}

// A failed look gives SUN_ACL_NONE too, so callers can't tell it from a file system without ACLs.
template <class Target>
ACL_TYPE::sunacltype kind_of(const Target& target) {
    std::string name;
    if (!AclSystem::current().basetype(target, name)) return ACL_TYPE::SUN_ACL_NONE;
    if constexpr (std::is_same_v<Target, std::string>)
        trace(TraceKind::Detail, "get_fs_acl_type", [&](std::ostream& out) { out << "FSTYPE: " << name; });
    return kind_named(name);
}

// Chosen over the template for a non-const HeldFile, which is why get_any and set_any take their
// target by plain reference. It must run before the other calls on the file, as it fills `seen`.
ACL_TYPE::sunacltype kind_of(HeldFile& file) {
    std::string name;
    if (!AclSystem::current().basetype(file.fd, name, file.seen)) return ACL_TYPE::SUN_ACL_NONE;
    return kind_named(name);
}

// Counts and fetches the entries with the kind's two commands. A count below 4 is a failure.
template <class Entry, class Target>
ACL_TYPE::results fetch(const Target& target, int count_cmd, int get_cmd, std::vector<Entry>& entries) {
    const int count = acl_call(target, count_cmd, 0, nullptr);
    // errno is read straight after the call, before anything can overwrite it.
    if (count < 0) return errno == ENOSYS ? ACL_TYPE::NOT_SUPPORTED : ACL_TYPE::READ_FAILED;
    // Even a minimal "ufs" ACL has four entries: owner, owning group, mask and other. The libacl
    // adapter adds the mask where the file stores none.
    if (count < 4) return ACL_TYPE::READ_FAILED;
    entries.assign(static_cast<std::size_t>(count), Entry{});
    const int got = acl_call(target, get_cmd, count, entries.data());
    if (got < 0) return ACL_TYPE::READ_FAILED;
    // The ACL may shrink between the two calls: with a count of 6 and 5 fetched, the sixth, still
    // zeroed entry is dropped. The lower of the two numbers also keeps resize() from adding blank
    // entries.
    entries.resize(static_cast<std::size_t>(std::min(got, count)));
    return ACL_TYPE::SUCCESS;
}

template <class Target>
ACL_TYPE::results get_ufs(const Target& target, ACL::Block& block) {
    std::vector<acl> entries;
    const ACL_TYPE::results r = fetch(target, AclSystem::GETACLCNT, AclSystem::GETACL, entries);
    if (r != ACL_TYPE::SUCCESS) return r;
    // Reached only after a full fetch, so a failed one leaves the block as it was. Format and
    // platform are not set here.
    block.acl = ACL_SUNOS::acl_to_text_ufs(entries);
    block.fstype = "ufs";
    return ACL_TYPE::SUCCESS;
}

template <class Target>
ACL_TYPE::results get_nfsv4(const Target& target, ACL::Block& block) {
    std::vector<ace> entries;
    const ACL_TYPE::results r = fetch(target, AclSystem::ACE_GETACLCNT, AclSystem::ACE_GETACL, entries);
    if (r != ACL_TYPE::SUCCESS) return r;
    // Unlike the ufs side, the conversion can fail; the kind is set all the same, so the caller
    // must go by the result.
    const ACL_TYPE::results converted = ACL_SUNOS::acl_to_text_nfsv4(entries, block.acl);
    block.fstype = "zfs";
    return converted;
}

template <class Target>
ACL_TYPE::results set_ufs(const Target& target, const ACL::Block& block) {
    if (block.fstype != "ufs") return ACL_TYPE::FS_MISMATCH;
    std::vector<acl> entries;
    const ACL_TYPE::results r = ACL_SUNOS::text_to_acl_ufs(block.acl, entries);
    // Only negative results stop here, and they are passed on as they are, so a bad line keeps its
    // own code.
    if (r < 0) return r;
    // The mask of the text is applied as it stands (no recalculation).
    if (AclSystem::current().aclsort(static_cast<int>(entries.size()), 0, entries.data()) == -1)
        return ACL_TYPE::WRITE_FAILED;
    if (acl_call(target, AclSystem::SETACL, static_cast<int>(entries.size()), entries.data()) == 0)
        return ACL_TYPE::SUCCESS;
    // The libacl adapter turns a refusal with EOPNOTSUPP into ENOSYS, so a file system that
    // refuses only the write also ends as NOT_SUPPORTED.
    return errno == ENOSYS ? ACL_TYPE::NOT_SUPPORTED : ACL_TYPE::WRITE_FAILED;
}

template <class Target>
ACL_TYPE::results set_nfsv4(const Target& target, const ACL::Block& block) {
    if (block.fstype != "zfs") return ACL_TYPE::FS_MISMATCH;
    std::vector<ace> entries;
    // Whatever the parser's failure was, the caller sees WRITE_FAILED, where set_ufs passes the
    // parser's own code on.
    if (ACL_SUNOS::text_to_acl_nfsv4(block.acl, entries) != ACL_TYPE::SUCCESS)
        return ACL_TYPE::WRITE_FAILED;
    if (acl_call(target, AclSystem::ACE_SETACL, static_cast<int>(entries.size()), entries.data()) == 0)
        return ACL_TYPE::SUCCESS;
    return errno == ENOSYS ? ACL_TYPE::NOT_SUPPORTED : ACL_TYPE::WRITE_FAILED;
}

template <class Target>
ACL_TYPE::results get_any(Target& target, ACL::Block& block) {
    switch (kind_of(target)) {
        case ACL_TYPE::SUN_ACL_UFS: return get_ufs(target, block);
        case ACL_TYPE::SUN_ACL_ZFS: return get_nfsv4(target, block);
        default: return ACL_TYPE::NOT_SUPPORTED;
    }
}

template <class Target>
ACL_TYPE::results set_any(Target& target, const ACL::Block& block) {
    // Asked first because it picks the setter and, for a held descriptor, fills the fstat that the
    // set then uses.
    const ACL_TYPE::sunacltype kind = kind_of(target);
    if (kind == ACL_TYPE::SUN_ACL_NONE) return ACL_TYPE::NOT_SUPPORTED;
    const char* own = kind == ACL_TYPE::SUN_ACL_UFS ? "ufs" : "zfs";
    // A block without a kind is applied as the target's own kind.
    ACL::Block applied = block;
    // On a "ufs" target an empty kind becomes "ufs" and passes the setter's test, while a block
    // marked "zfs" stays so and gives FS_MISMATCH. The change is made on a copy, as the caller's
    // block is const.
    if (applied.fstype.empty()) applied.fstype = own;
    return kind == ACL_TYPE::SUN_ACL_UFS ? set_ufs(target, applied) : set_nfsv4(target, applied);
}

}  // namespace

ACL_TYPE::sunacltype ACL_SUNOS::get_fs_acl_type(const std::string& path) { return kind_of(path); }
// A plain int takes the template, so this form writes no trace line.
ACL_TYPE::sunacltype ACL_SUNOS::get_fs_acl_type(int fd) { return kind_of(fd); }
ACL_TYPE::results ACL_SUNOS::os_get_acl_ufs(const std::string& path, ACL::Block& b) { return get_ufs(path, b); }
ACL_TYPE::results ACL_SUNOS::os_get_acl_ufs(int fd, ACL::Block& b) { return get_ufs(fd, b); }
ACL_TYPE::results ACL_SUNOS::os_get_acl_nfsv4(const std::string& path, ACL::Block& b) { return get_nfsv4(path, b); }
ACL_TYPE::results ACL_SUNOS::os_get_acl_nfsv4(int fd, ACL::Block& b) { return get_nfsv4(fd, b); }
// The setters called directly skip set_any, so a block with an empty kind gives FS_MISMATCH here.
ACL_TYPE::results ACL_SUNOS::os_set_acl_ufs(const std::string& path, const ACL::Block& b) { return set_ufs(path, b); }
ACL_TYPE::results ACL_SUNOS::os_set_acl_ufs(int fd, const ACL::Block& b) { return set_ufs(fd, b); }
ACL_TYPE::results ACL_SUNOS::os_set_acl_nfsv4(const std::string& path, const ACL::Block& b) { return set_nfsv4(path, b); }
ACL_TYPE::results ACL_SUNOS::os_set_acl_nfsv4(int fd, const ACL::Block& b) { return set_nfsv4(fd, b); }

ACL_TYPE::results ACL::os_get_acl(const std::string& path, Block& block) { return get_any(path, block); }
ACL_TYPE::results ACL::os_get_acl(int fd, Block& block) {
    // Made anew for each call, so the kept fstat never outlives the operation or passes to another
    // file that gets the same number.
    HeldFile file{fd};
    return get_any(file, block);
}
ACL_TYPE::results ACL::os_set_acl(const std::string& path, const Block& block) { return set_any(path, block); }
ACL_TYPE::results ACL::os_set_acl(int fd, const Block& block) {
    HeldFile file{fd};
    return set_any(file, block);
}

}  // namespace csl::Unix
