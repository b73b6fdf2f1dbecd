// csl::Unix::FileSystem: the process-wide judge of which local paths a backup may read and
// a restore may write. It knows the mounted file systems (the mount table, read once, at
// first use), the file-system types and path prefixes that are never backed up or restored
// into, the NFS mounts of the zone the process runs in, and the device folders under which
// special files are not recreated. The answers are plain booleans; nothing is logged.
//
// Texts are compared byte for byte: no case folding, no normalisation of separators.
//
// After construction every query only reads the object, so any number of threads may ask.
#pragma once

#include <list>
#include <optional>
#include <set>
#include <string>

#include "jobtable/mount_table.h"

namespace csl::Unix {

class FileSystem {
  public:
    // The type name of a path whose status cannot be read.
    static inline const std::string UNKNOWN = "UNKNOWN";

    // The judge of the system's mount table, built on the first call (once, whichever
    // thread comes first). When the mount table cannot be read the VI18NError* of
    // MountTable::load reaches the caller and the next call tries again.
    static FileSystem& instance();
    // Installs `judge` (not owned) as the one instance() answers; null goes back to the
    // system's. For tests that walk trees on a file system of their own choosing.
    static void setInstance(FileSystem* judge);

    // A judge of the mount table in `mountTableFile` (a file of the system's form), for a
    // program that judges another table than the system's, and for tests.
    explicit FileSystem(std::string mountTableFile);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Loads the built-in tables into the sets (which are not emptied first) and reads the
    // mount table afresh. Called by the constructor; not safe while others ask.
    void reload();

    // Whether a backup may read the path. With `forNFS` (a walk that collects NFS content
    // only): whether the path is on or leads to an NFS mount of this zone. Otherwise: not on
    // an excluded file-system type, not under an excluded prefix, and not at or below an
    // NFS mount point (the local directories that lead to one are allowed).
    bool canBackup(const std::string& path) const;
    bool canBackup(const std::string& path, bool forNFS) const;
    bool canBackup(const char* path) const;
    bool canBackup(const char* path, bool forNFS) const;
    // The answer canBackup(folder + name, forNFS) gives every entry `name` (not "." or "..")
    // that exists in `folder` (a folder's text ending in "/"), where one answer holds for them
    // all: no mount point lies in the folder or below it and no excluded prefix reaches
    // into it. None when the entries must be judged one by one, or the folder cannot be
    // resolved. A walk asks once per folder instead of once per entry.
    std::optional<bool> canBackupEntriesOf(const std::string& folder, bool forNFS) const;
    // Whether a restore may write the path: its file system is not of an excluded type (and
    // with `forNFS`, is an NFS one), and the path is not under an excluded prefix.
    bool canRestore(const std::string& path) const;
    bool canRestore(const std::string& path, bool forNFS) const;
    bool canRestore(const char* path) const;
    bool canRestore(const char* path, bool forNFS) const;
    // The same for a path whose place the caller knows: `where` is where it lies (absolute,
    // without links: a restore's name as its held folders reach it), empty to resolve the
    // path's text.
    bool canRestore(const std::string& path, bool forNFS, const std::string& where) const;
    // The answer of canRestore that holds for every entry of `folder` (its text ending with
    // "/"), on the same terms as canBackupEntriesOf; none when the entries must be judged one
    // by one. A restore asks once per folder instead of resolving each name. `where`, when
    // not empty, is where the folder lies (absolute, without links), taken instead of
    // resolving its text.
    std::optional<bool> canRestoreEntriesOf(const std::string& folder, bool forNFS,
                                            const std::string& where = {}) const;
    // Why canRestore(path, forNFS, where) refuses the path, for the message that names it:
    // the type of its file system when a restore does not write into that type (or, with
    // `forNFS`, it is no NFS type), else the excluded prefix the path lies under. Both empty
    // when a restore may write it.
    struct RestoreRefusal {
        std::string type;
        std::string prefix;
        bool refused() const { return !type.empty() || !prefix.empty(); }
    };
    RestoreRefusal whyNotRestore(const std::string& path, bool forNFS,
                                 const std::string& where = {}) const;
    // Whether a special file (a device node, say) may be recreated at the path: false
    // under "/dev/", "/devices/" and "/vol/".
    bool canRestoreSpecialFile(const std::string& path) const;
    bool canRestoreSpecialFile(const char* path) const;
    // Whether the path is on or leads to an NFS mount of this zone. `isTheMountPoint`
    // (may be null) receives 1 for a path at or below the mount point, 0 for a path that
    // leads to it (a text prefix of the mount point). The first NFS entry of the table
    // that matches decides, not the longest.
    bool isNFS(const std::string& path, unsigned* isTheMountPoint) const;
    bool isNFS(const char* path, unsigned* isTheMountPoint) const;
    // Whether this zone has an NFS mount.
    bool anyNFS() const { return has_nfs_mounts; }

    // The mount points of the local or of the NFS mounts of every zone, sorted and joined
    // with ", " ("none" when there are none).
    std::string mounted_local() const;
    std::string mounted_nfs() const;
    // "none" for an empty set, else its texts in order joined with ", ".
    static std::string set2str(const std::set<std::string>& texts);
    // The zone of this process: always GLOBAL_ZONE_NAME, as the system has no zones.
    std::string getZoneName() const;

    // The file-system type of the path itself (a final symbolic link is not followed): the
    // type of the mount table's entry that holds it. A path that does not exist takes the
    // type of its nearest existing ancestor directory, the file system that would receive
    // it. UNKNOWN when the status cannot be read or no entry holds the path.
    std::string typeFor(const std::string& path) const;
    std::string typeFor(const char* path) const;

    // The steps of reload.
    void loadExcludedTypes();
    void loadExcludedPaths();
    void loadExcludedMountPoints();

  private:
    // The type of the mount entry that holds a canonical (absolute, resolved) path.
    std::string typeOfCanonical(const std::string& path) const;
    // The refusal of a restore into `path` whose file system is of the type `type`.
    RestoreRefusal restoreRefusal(const std::string& type, const std::string& path,
                                  bool forNFS) const;
    // The type of an existing path; with `followFinal` a final symbolic link is followed.
    std::string typeOfExisting(const std::string& path, bool followFinal) const;
    // The resolved form of a folder text ending in "/" (itself ending in "/"; `where` when
    // given, else its text resolved), when no mount point lies in or below it and no prefix
    // of `excluded` is longer than it: the condition for one answer to stand for all its
    // entries. None otherwise.
    std::optional<std::string> folderOfUniformEntries(const std::string& folder,
                                                      const std::set<std::string>& excluded,
                                                      const std::string& where = {}) const;
    void traceTable() const;

    bool has_nfs_mounts = false;
    std::set<std::string> backup_excluded_types;
    std::set<std::string> backup_excluded_paths;
    std::set<std::string> restore_excluded_types;
    std::set<std::string> restore_excluded_paths;
    std::set<std::string> nfs_types;
    std::set<std::string> special_excluded_paths;
    std::list<MountTable> mount_table;
    std::string mount_table_file;
};

}  // namespace csl::Unix
