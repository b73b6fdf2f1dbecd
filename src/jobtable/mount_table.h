// The mount table: one csl::Unix::MountTable record per mounted file system, read from the
// system's mount table file ("/proc/self/mounts") or from any file of the same form, and
// the predicates that search a list of them.
//
// A mount table line holds the resource, the mount point, the type and the options ("rw",
// "ro", "name=value" and so on, separated by commas), blanks inside a field written as
// "\040". The system has no zones: a line names a zone only by a "zone=" option, and every
// other mount belongs to the one zone "global".
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace csl::Unix {

// Zone of a mount whose options name no zone, and the zone of this host.
inline const std::string GLOBAL_ZONE_NAME = "global";
// A mount of an NFS type exactly at this point is the volume manager's, not counted as NFS.
inline const std::string VOLD_MOUNTPOINT = "/vol";
// The system's mount table.
inline const std::string MOUNT_TABLE_FILE = "/proc/self/mounts";

// The components of a path: the texts between its "/" separators, the empty text before a
// leading "/" included and nothing after a trailing "/". "/" has one empty component;
// "/export/home" has "", "export" and "home".
std::vector<std::string> pathComponents(const std::string& path);

// True for the NFS type names "nfs", "nfs3" and "nfs4".
bool isNFSType(const std::string& type);

struct MountTable {
    std::string type;                // file-system type ("ext4", "nfs", "tmpfs", ...)
    std::string mount_point;         // where it is mounted; empty when the line has none
    std::string name;                // the mounted resource; empty when the line has none
    bool read_only = false;          // the options hold "ro"
    bool is_nfs = false;             // an NFS type, not mounted exactly at VOLD_MOUNTPOINT
    int part_count = -1;             // the number of components of mount_point; -1 without one
    std::vector<std::string> parts;  // the components of mount_point
    std::string zone_name;           // the zone option's value, else GLOBAL_ZONE_NAME
    bool global_zone = false;        // the options name no zone

    // The entries of the system's mount table, in its order.
    static std::list<MountTable> load();
    // The entries of a mount table file, in its order; reading stops at the first line
    // that cannot be read. A file that cannot be opened throws a VI18NError* of module 60
    // ("UTIL"), message 7651 naming the file and the system's reason (for a file under /proc,
    // also when no proc file system is mounted there), which the catcher owns.
    static std::list<MountTable> load(const std::string& file);
};

// Finds the entries of a given NFS flag and zone.
struct ByNFS {
    ByNFS(bool nfs, std::string zone) : is_nfs(nfs), zone_name(std::move(zone)) {}
    explicit ByNFS(const MountTable& entry) : is_nfs(entry.is_nfs), zone_name(entry.zone_name) {}

    bool operator()(const MountTable& entry) const {
        return entry.is_nfs == is_nfs && entry.zone_name == zone_name;
    }
    bool operator()(bool nfs, const std::string& zone) const {
        return nfs == is_nfs && zone == zone_name;
    }

    bool is_nfs;
    std::string zone_name;
};

// Finds the entries whose mount point is a text prefix of a path (an empty mount point
// matches every path).
struct ByMountPoint {
    explicit ByMountPoint(std::string path)
        : mountPoint(std::move(path)), parts(pathComponents(mountPoint)) {
        part_count = static_cast<int>(parts.size());
    }
    explicit ByMountPoint(const MountTable& entry) : ByMountPoint(entry.mount_point) {}

    bool operator()(const MountTable& entry) const { return (*this)(entry.mount_point); }
    bool operator()(const std::string& text) const { return mountPoint.starts_with(text); }

    std::string mountPoint;
    int part_count = 0;
    std::vector<std::string> parts;
};

}  // namespace csl::Unix
