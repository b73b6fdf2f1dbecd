// The current ACL-call object and the sorting of POSIX-draft entries that setting needs.
#include "xattr/acl_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

namespace csl::Unix {

namespace {

std::atomic<AclSystem*> current_system{nullptr};

// Rank of a type in the order setting needs: owner, users, owning group, groups, mask,
// other; the default entries after all of them in the same order.
int rank(int type) {
    int base;
    switch (type & ~ACL_DEFAULT) {
        case USER_OBJ: base = 0; break;
        case USER: base = 1; break;
        case GROUP_OBJ: base = 2; break;
        case GROUP: base = 3; break;
        case CLASS_OBJ: base = 4; break;
        case OTHER_OBJ: base = 5; break;
        default: return -1;
    }
    return (type & ACL_DEFAULT) ? base + 6 : base;
}

// One set of entries (access or default): one owner, owning group and other, at most one
// mask, a mask when named entries exist, no id named twice.
bool valid_set(const acl* first, const acl* last, int calcmask, acl* mask_out) {
    int counts[6] = {};
    std::set<std::uint32_t> users, groups;
    std::uint16_t group_class = 0;
    for (const acl* e = first; e != last; ++e) {
        const int full = rank(e->a_type);
        if (full < 0) return false;  // aclsort has refused unknown types already
        const int r = full % 6;
        ++counts[r];
        if (r == 1 && !users.insert(e->a_id).second) return false;
        if (r == 3 && !groups.insert(e->a_id).second) return false;
        if (r == 1 || r == 2 || r == 3) group_class |= e->a_perm;
    }
    if (first == last) return true;
    if (counts[0] != 1 || counts[2] != 1 || counts[5] != 1 || counts[4] > 1) return false;
    if ((counts[1] != 0 || counts[3] != 0) && counts[4] == 0) return false;
    if (calcmask != 0 && mask_out != nullptr) mask_out->a_perm = group_class & 7;
    return true;
}

}  // namespace

bool AclSystem::acl_is_mode(int, int, const csl::Unix::acl*, unsigned, bool) { return false; }

bool AclSystem::passes_no_acl(int) { return false; }

bool AclSystem::holds_acl(int, bool) { return true; }

int AclSystem::clear_to_mode(int, unsigned, bool) { return 0; }

bool AclSystem::basetype(int fd, std::string& name, struct stat& /*seen*/) {
    return basetype(fd, name);
}

int AclSystem::facl(int fd, int cmd, int count, void* entries, const struct stat& /*seen*/) {
    return facl(fd, cmd, count, entries);
}

int AclSystem::aclsort(int count, int calcmask, csl::Unix::acl* entries) {
    using Entry = csl::Unix::acl;
    if (count < 0 || (count > 0 && entries == nullptr)) return -1;
    for (int i = 0; i < count; ++i)
        if (rank(entries[i].a_type) < 0) return -1;
    std::stable_sort(entries, entries + count, [](const Entry& a, const Entry& b) {
        if (rank(a.a_type) != rank(b.a_type)) return rank(a.a_type) < rank(b.a_type);
        return a.a_id < b.a_id;
    });
    const Entry* split = std::find_if(entries, entries + count,
                                    [](const Entry& e) { return (e.a_type & ACL_DEFAULT) != 0; });
    const auto mask_in = [&](Entry* first, Entry* last) {
        Entry* m = std::find_if(first, last, [](const Entry& e) { return (e.a_type & ~ACL_DEFAULT) == CLASS_OBJ; });
        return m == last ? nullptr : m;
    };
    Entry* middle = entries + (split - entries);
    if (!valid_set(entries, middle, calcmask, mask_in(entries, middle))) return -1;
    if (!valid_set(middle, entries + count, calcmask, mask_in(middle, entries + count))) return -1;
    return 0;
}

AclSystem& AclSystem::current() {
    AclSystem* system = current_system.load(std::memory_order_acquire);
    return system != nullptr ? *system : libacl_system();
}

void AclSystem::set_current(AclSystem* system) {
    current_system.store(system, std::memory_order_release);
}

}  // namespace csl::Unix
