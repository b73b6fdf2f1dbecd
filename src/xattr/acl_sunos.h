// csl::Unix::ACL_SUNOS: the two ACL kinds and their texts. POSIX-draft ACLs ("ufs") are
// lists of aclent entries written one "type:id:rwx" line each; NFSv4 ACLs ("zfs") are
// ordered ace entries written one "who:access:inheritance:type" line each. These texts are
// stored in ACL blocks, so their letters, order and numbers are fixed. The entries reach the
// system through the ACL calls of acl_system.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "xattr/acl.h"

namespace csl::Unix {

// One POSIX-draft ACL entry: type, user or group id, permission bits (4 read, 2 write,
// 1 execute). Default entries are the plain types plus 0x1000.
struct acl {
    int a_type = 0;
    std::uint32_t a_id = 0;
    std::uint16_t a_perm = 0;
    bool operator==(const acl&) const = default;
};

// One NFSv4 access control entry: who, access mask, flags (inheritance, and the who bits
// 0x40 group, 0x1000 owner, 0x2000 owning group, 0x4000 everyone), type.
struct ace {
    std::uint32_t a_who = 0;
    std::uint32_t a_access_mask = 0;
    std::uint16_t a_flags = 0;
    std::uint16_t a_type = 0;
    bool operator==(const ace&) const = default;
};

// POSIX-draft entry types.
inline constexpr int USER_OBJ = 0x01;
inline constexpr int USER = 0x02;
inline constexpr int GROUP_OBJ = 0x04;
inline constexpr int GROUP = 0x08;
inline constexpr int CLASS_OBJ = 0x10;
inline constexpr int OTHER_OBJ = 0x20;
inline constexpr int ACL_DEFAULT = 0x1000;

namespace ACL_TYPE {
// ACL kind of a file system.
enum sunacltype { SUN_ACL_NONE = 0, SUN_ACL_UFS = 2, SUN_ACL_ZFS = 4 };
}  // namespace ACL_TYPE

// ---- text helpers shared by both texts ----
// The line split at colons; an empty last field is dropped, inner empty fields are kept.
std::deque<std::string> split_fields(const std::string& line);
// A field of decimal digits (one leading '-' allowed) as an id wrapped to 32 bits; false
// for anything else, the empty field included.
bool numeric_id(const std::string& field, std::uint32_t& id);
std::string perm_to_mode(int perm);
// "rwx" forms, "0d" or "d" (octal digit); -1 for anything else.
int mode_to_perm(const std::string& text);
ACL_TYPE::results line_to_aclent_t(const std::string& line, acl& entry);
// Walks the lines of an ACL text: each cut at its first '#', trimmed of " \t\r\n", and
// skipped when empty; the first non-zero result of `convert` ends the walk and is returned.
ACL_TYPE::results for_each_acl_line(
    const std::string& text, const std::function<ACL_TYPE::results(const std::string&)>& convert);

class ACL_SUNOS {
public:
    static std::string acl_to_text_ufs(const std::vector<acl>& entries);
    static ACL_TYPE::results text_to_acl_ufs(const std::string& text, std::vector<acl>& entries);
    static ACL_TYPE::results acl_to_text_nfsv4(const std::vector<ace>& entries, std::string& text);
    static ACL_TYPE::results text_to_acl_nfsv4(const std::string& text, std::vector<ace>& entries);
    static ACL_TYPE::results line_to_ace_t(const std::string& line, ace& entry);

    static ACL_TYPE::sunacltype get_fs_acl_type(const std::string& path);
    static ACL_TYPE::sunacltype get_fs_acl_type(int fd);
    static ACL_TYPE::results os_get_acl_ufs(const std::string& path, ACL::Block& block);
    static ACL_TYPE::results os_get_acl_ufs(int fd, ACL::Block& block);
    static ACL_TYPE::results os_get_acl_nfsv4(const std::string& path, ACL::Block& block);
    static ACL_TYPE::results os_get_acl_nfsv4(int fd, ACL::Block& block);
    static ACL_TYPE::results os_set_acl_ufs(const std::string& path, const ACL::Block& block);
    static ACL_TYPE::results os_set_acl_ufs(int fd, const ACL::Block& block);
    static ACL_TYPE::results os_set_acl_nfsv4(const std::string& path, const ACL::Block& block);
    static ACL_TYPE::results os_set_acl_nfsv4(int fd, const ACL::Block& block);
};

}  // namespace csl::Unix
