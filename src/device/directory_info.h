// csl::DirectoryInfo: what a restore keeps of a folder it made so that the folder's mode and
// times can be given after its contents are restored (restoring a file changes its folder's
// times, and a folder recorded without its owner's write right would keep an ordinary user's
// restore out): the name, the restore's option word, the name space, a private copy of the
// folder's file header and the folder itself, held open since it was made (or, let go, its
// device and inode). Beside it, small path helpers of the disk channel: a readability test,
// the mount point of a path, the parent of a path and the shift level.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "device/restore_place.h"

namespace csl {

class DirectoryInfo {
public:
    // Copies the header with hdr_clone for the name space (none for a name space without a
    // known header size).
    DirectoryInfo(const std::string& directoryName, const void* fileHeader, std::uint32_t options,
                  int nameSpace);
    DirectoryInfo(const DirectoryInfo& other);
    virtual DirectoryInfo& operator=(const DirectoryInfo& other);
    virtual ~DirectoryInfo();

    // The folder as the restore made or reused it (dsk_made_folder), held until the last copy
    // of the record goes or it is let go: what RestoreInfo gives goes through it.
    void holdFolder(std::shared_ptr<const RestoreFolder> folder) { m_folder = std::move(folder); }
    // Closes the held folder (when no other holder shares it), keeping what identifies it
    // (dsk_folder_identity: a new folder that took its freed inode is not it): a restore
    // holds only a few folders open, however many wait for their mode and times. A folder
    // that cannot be told stays held.
    void releaseFolder();
    bool holdsFolder() const { return m_folder != nullptr; }

    // Gives the folder its recorded mode (its entries are in, so an ordinary user's
    // read-only folder may close now) and its access and modification times from the header
    // copy, through the held folder. A folder let go is reached again from the restore root
    // without following a symbolic link and given them only when it is still the same folder;
    // one moved or replaced meanwhile is named (4399) and left alone. Failures are logged
    // (5058, 4940). Without a folder held or let go (none was made) the times go to the name
    // reached from the restore root without following a symbolic link, and a failure there
    // is traced. A record without header copy sets nothing.
    void RestoreInfo();

    const std::string& directoryName() const { return m_directoryName; }
    std::uint32_t options() const { return m_options; }
    const void* fileHeader() const { return m_fileHeader; }
    int nameSpace() const { return m_dirNameSpace; }

private:
    void copyFHeader(const void* header);

    std::string m_directoryName;
    std::uint32_t m_options = 0;
    void* m_fileHeader = nullptr;
    int m_dirNameSpace = 0;
    std::shared_ptr<const RestoreFolder> m_folder;
    bool m_released = false;  // let go: m_identity tells it
    FolderIdentity m_identity;
};

}  // namespace csl

// Mode and times of a folder open on `fd`, read or for search only (O_PATH, through which the
// calls go by the descriptor's own name in /proc): 0, or -1 with errno.
int dsk_folder_chmod(int fd, unsigned mode);
int dsk_folder_times(int fd, const struct timespec (&times)[2]);

// True when the file (after sys_trans) can be opened for reading.
bool FileLockCheck(const char* path);
// The highest folder of the file system (st_dev) that holds the path into `out` (512 bytes):
// its mount point. A missing last component is worked from its folder. 1, or 0 when the path
// (or its folder) cannot be read or is 512 bytes or longer.
int getMountPoint(const char* path, char* out);
// Shortens the path in place to its parent: "/a/b/" gives "/a", "/a" gives "/"; the root and
// a name without "/" stay.
void moveupToParent(char* path);
// Always 0.
int GetShiftLevel(const char* fileName, bool flag);
