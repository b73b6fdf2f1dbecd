// The file-system rules for backup and restore over the mount table.
#include "jobtable/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/moccl/filename_helper.h"
#include "diag/motrace.h"
#include "names/vfilename.h"

namespace csl::Unix {

namespace {

// File-system types that are never backed up or restored into: pseudo, virtual, automount,
// removable-media and memory file systems, whose content is made by the system or lost at
// the next boot.
const char* const kExcludedTypes[] = {
    "autofs", "cachefs", "cdfs", "cdrom", "cifs", "ctfs", "devfs", "fd", "hsfs", "lofs", "mntfs",
    "namefs", "objfs", "pipefs", "proc", "sysfs", "tmpfs", "udfs", "xmemfs",
    // The pseudo file systems of this system's kernel.
    "devtmpfs", "devpts", "cgroup", "cgroup2", "debugfs", "tracefs", "securityfs", "pstore", "bpf",
    "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "nsfs"};
const char* const kNFSTypes[] = {"nfs", "nfs3", "nfs4"};
const char* const kDevicePrefix = "/dev/";
const char* const kSpecialFilePrefixes[] = {"/dev/", "/devices/", "/vol/"};
const char* const kSnapshotFolder = ".zfs/snapshot";

std::string text_of(const char* path) {
    return path != nullptr ? path : "";
}

// The first of a set of prefixes that excludes the path: the path begins with it, or is it
// without its last character ("/dev" for "/dev/"). Null when none does.
const std::string* excluding_prefix(const std::set<std::string>& prefixes, const std::string& path) {
    for (const std::string& prefix : prefixes) {
        if (path.starts_with(prefix)) return &prefix;
        if (path.size() + 1 == prefix.size() && prefix.starts_with(path)) return &prefix;
    }
    return nullptr;
}

bool excluded_by(const std::set<std::string>& prefixes, const std::string& path) {
    return excluding_prefix(prefixes, path) != nullptr;
}

// Whether a mount point holds a path: equal, or a leading run of whole components.
bool holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint.empty() || !path.starts_with(mountPoint)) return false;
    return path.size() == mountPoint.size() || mountPoint.back() == '/' ||
           path[mountPoint.size()] == '/';
}

// The resolved absolute form of a path, following every symbolic link; empty on failure.
std::string resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool missing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The path without trailing separators ("/" stays).
std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

namespace {
FileSystem*& installedJudge() {
    static FileSystem* judge = nullptr;
    return judge;
}
}  // namespace

FileSystem& FileSystem::instance() {
    if (FileSystem* installed = installedJudge()) return *installed;
    static FileSystem judge(MOUNT_TABLE_FILE);
    return judge;
}

void FileSystem::setInstance(FileSystem* judge) { installedJudge() = judge; }

FileSystem::FileSystem(std::string mountTableFile) : mount_table_file(std::move(mountTableFile)) {
    reload();
}

void FileSystem::reload() {
    loadExcludedTypes();
    loadExcludedPaths();
    mount_table = MountTable::load(mount_table_file);
    loadExcludedMountPoints();
    has_nfs_mounts =
        std::any_of(mount_table.begin(), mount_table.end(), ByNFS(true, getZoneName()));
    if (motrace::tFILE_DETAIL) traceTable();
}

void FileSystem::loadExcludedTypes() {
    backup_excluded_types.insert(std::begin(kExcludedTypes), std::end(kExcludedTypes));
    restore_excluded_types.insert(std::begin(kExcludedTypes), std::end(kExcludedTypes));
    nfs_types.insert(std::begin(kNFSTypes), std::end(kNFSTypes));
}

void FileSystem::loadExcludedPaths() {
    backup_excluded_paths.insert(kDevicePrefix);
    restore_excluded_paths.insert(kDevicePrefix);
    special_excluded_paths.insert(std::begin(kSpecialFilePrefixes), std::end(kSpecialFilePrefixes));
}

void FileSystem::loadExcludedMountPoints() {
    for (const MountTable& entry : mount_table) {
        if (entry.type == "zfs")
            backup_excluded_paths.insert(
                moccl::FilenameHelper::join(entry.mount_point, kSnapshotFolder));
    }
}

void FileSystem::traceTable() const {
    {
        MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "reload", __LINE__)
            << "mount table entries [" << mount_table.size() << "]";
    }
    for (const MountTable& entry : mount_table) {
        MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "reload", __LINE__)
            << std::string(47, '-') << " type [" << entry.type << "] mount_point ["
            << entry.mount_point << "] name [" << entry.name << "] read_only ["
            << (entry.read_only ? 'Y' : 'N') << "] is_nfs [" << (entry.is_nfs ? 'Y' : 'N')
            << "] zone_name [" << entry.zone_name << "]";
    }
    MoTrace trace(1);
    trace.Message(gl_TraceSourceFile, "reload", __LINE__)
        << "has_nfs_mounts [" << (has_nfs_mounts ? 'Y' : 'N') << "]";
}

bool FileSystem::canBackup(const std::string& path) const {
    return canBackup(path, false);
}

bool FileSystem::canBackup(const std::string& path, bool forNFS) const {
    if (forNFS) return isNFS(path, nullptr);
    if (backup_excluded_types.contains(typeFor(path))) return false;
    if (excluded_by(backup_excluded_paths, path)) return false;
    unsigned atOrBelowMountPoint = 0;
    return !isNFS(path, &atOrBelowMountPoint) || atOrBelowMountPoint != 1;
}

std::optional<std::string> FileSystem::folderOfUniformEntries(
    const std::string& folder, const std::set<std::string>& excluded, const std::string& where) const {
    const std::string real = where.empty() ? resolved(folder) : where;
    if (real.empty()) return std::nullopt;
    std::string realFolder = real == "/" ? real : real + "/";
    for (const MountTable& entry : mount_table) {
        if (entry.mount_point.starts_with(folder) || entry.mount_point.starts_with(realFolder))
            return std::nullopt;
    }
    for (const std::string& prefix : excluded) {
        if (prefix.size() > folder.size() && prefix.starts_with(folder)) return std::nullopt;
    }
    return realFolder;
}

std::optional<bool> FileSystem::canBackupEntriesOf(const std::string& folder, bool forNFS) const {
    if (folder.empty() || folder.back() != '/') return std::nullopt;
    // A probe name stands for every entry once nothing in the folder differs from it: a
    // mount point in or below the folder (its own type, an NFS mount, a snapshot prefix)
    // or an excluded prefix longer than the folder's text.
    const std::string probe = folder + "x";
    // NFS is judged by the mount table alone, whatever the excluded prefixes say.
    const std::optional<std::string> uniform =
        folderOfUniformEntries(folder, forNFS ? std::set<std::string>{} : backup_excluded_paths);
    if (!uniform) return std::nullopt;
    const std::string& realFolder = *uniform;
    if (forNFS) return isNFS(probe, nullptr);
    // The type of an entry is that of the deepest mount point holding it, which holds the
    // folder too, as none lies below it.
    if (backup_excluded_types.contains(typeOfCanonical(realFolder + "x"))) return false;
    if (excluded_by(backup_excluded_paths, probe)) return false;
    unsigned atOrBelowMountPoint = 0;
    return !isNFS(probe, &atOrBelowMountPoint) || atOrBelowMountPoint != 1;
}

bool FileSystem::canBackup(const char* path) const {
    return canBackup(text_of(path), false);
}

bool FileSystem::canBackup(const char* path, bool forNFS) const {
    return canBackup(text_of(path), forNFS);
}

bool FileSystem::canRestore(const std::string& path) const {
    return canRestore(path, false);
}

bool FileSystem::canRestore(const std::string& path, bool forNFS) const {
    return canRestore(path, forNFS, std::string());
}

bool FileSystem::canRestore(const std::string& path, bool forNFS, const std::string& where) const {
    return !whyNotRestore(path, forNFS, where).refused();
}

FileSystem::RestoreRefusal FileSystem::whyNotRestore(const std::string& path, bool forNFS,
                                                     const std::string& where) const {
    return restoreRefusal(where.empty() ? typeFor(path) : typeOfCanonical(where), path, forNFS);
}

FileSystem::RestoreRefusal FileSystem::restoreRefusal(const std::string& type, const std::string& path,
                                                      bool forNFS) const {
    RestoreRefusal why;
    if ((forNFS && !nfs_types.contains(type)) || restore_excluded_types.contains(type))
        why.type = type;
    else if (const std::string* prefix = excluding_prefix(restore_excluded_paths, path))
        why.prefix = *prefix;
    return why;
}

std::optional<bool> FileSystem::canRestoreEntriesOf(const std::string& folder, bool forNFS,
                                                    const std::string& where) const {
    if (folder.empty() || folder.back() != '/') return std::nullopt;
    // An entry's type is that of the deepest mount point holding it, missing or not; with
    // none in or below the folder, that is the folder's own.
    const std::optional<std::string> uniform =
        folderOfUniformEntries(folder, restore_excluded_paths, where);
    if (!uniform) return std::nullopt;
    const std::string& realFolder = *uniform;
    return !restoreRefusal(typeOfCanonical(realFolder + "x"), folder + "x", forNFS).refused();
}

bool FileSystem::canRestore(const char* path) const {
    return canRestore(text_of(path), false);
}

bool FileSystem::canRestore(const char* path, bool forNFS) const {
    return canRestore(text_of(path), forNFS);
}

bool FileSystem::canRestoreSpecialFile(const std::string& path) const {
    return !excluded_by(special_excluded_paths, path);
}

bool FileSystem::canRestoreSpecialFile(const char* path) const {
    return canRestoreSpecialFile(text_of(path));
}

bool FileSystem::isNFS(const std::string& path, unsigned* isTheMountPoint) const {
    if (isTheMountPoint != nullptr) *isTheMountPoint = 0;
    const std::vector<std::string> parts = pathComponents(path);
    const int count = static_cast<int>(parts.size());
    const ByNFS inThisZone(true, getZoneName());
    for (const MountTable& entry : mount_table) {
        if (!inThisZone(entry) || entry.part_count < 0) continue;  // no mount point, no path
        if (entry.part_count > count) {
            // The path leads to the mount point.
            if (entry.mount_point.starts_with(path)) return true;
        } else if (entry.part_count == count) {
            if (entry.mount_point == path) {
                if (isTheMountPoint != nullptr) *isTheMountPoint = 1;
                return true;
            }
        } else if (std::equal(entry.parts.begin(), entry.parts.end(), parts.begin())) {
            // The path lies below the mount point.
            if (isTheMountPoint != nullptr) *isTheMountPoint = 1;
            return true;
        }
    }
    return false;
}

bool FileSystem::isNFS(const char* path, unsigned* isTheMountPoint) const {
    return isNFS(text_of(path), isTheMountPoint);
}

std::string FileSystem::mounted_local() const {
    std::set<std::string> points;
    for (const MountTable& entry : mount_table)
        if (!entry.is_nfs) points.insert(entry.mount_point);
    return set2str(points);
}

std::string FileSystem::mounted_nfs() const {
    std::set<std::string> points;
    for (const MountTable& entry : mount_table)
        if (entry.is_nfs) points.insert(entry.mount_point);
    return set2str(points);
}

std::string FileSystem::set2str(const std::set<std::string>& texts) {
    if (texts.empty()) return "none";
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return joined;
}

std::string FileSystem::getZoneName() const {
    return GLOBAL_ZONE_NAME;
}

std::string FileSystem::typeFor(const char* path) const {
    return typeFor(text_of(path));
}

std::string FileSystem::typeFor(const std::string& path) const {
    struct stat64 status;
    if (lstat64(path.c_str(), &status) == 0) return typeOfExisting(path, false);
    if (!missing(errno)) return UNKNOWN;
    // A path to be made: the file system of the nearest existing directory above it.
    std::string current = without_trailing_separators(path);
    while (true) {
        VFileName name(current, VFileName::kLocalNameSpace, false);
        const VString folder = name.GetParentPath(false);
        const std::string parent = without_trailing_separators(static_cast<const char*>(folder));
        if (parent.empty() || parent == current) return UNKNOWN;
        current = parent;
        if (lstat64(current.c_str(), &status) == 0) return typeOfExisting(current, true);
        if (!missing(errno)) return UNKNOWN;
    }
}

std::string FileSystem::typeOfExisting(const std::string& path, bool followFinal) const {
    const std::string whole = without_trailing_separators(path);
    const std::size_t slash = whole.rfind('/');
    const std::string leaf = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (followFinal || leaf.empty() || leaf == "." || leaf == "..") {
        const std::string real = resolved(whole);
        return real.empty() ? UNKNOWN : typeOfCanonical(real);
    }
    // The entry itself, not what a link points to, lies in the directory that holds it.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : whole.substr(0, slash));
    const std::string real = resolved(folder);
    if (real.empty()) return UNKNOWN;
    return typeOfCanonical(real == "/" ? "/" + leaf : real + "/" + leaf);
}

std::string FileSystem::typeOfCanonical(const std::string& path) const {
    // The deepest mount point that holds the path; of equal ones the last mounted, which
    // covers the others.
    const MountTable* best = nullptr;
    for (const MountTable& entry : mount_table) {
        if (!holds(entry.mount_point, path)) continue;
        if (best == nullptr || entry.mount_point.size() >= best->mount_point.size()) best = &entry;
    }
    return best != nullptr ? best->type : UNKNOWN;
}

}  // namespace csl::Unix
