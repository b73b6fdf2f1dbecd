// DiskSearchContext: a walk over the local file system for one name specification (a folder
// and a wildcard mask, split at the last "/"), handing back the matching entries one at a
// time. A "/./" marker in the pattern walks the subtree below it, every folder
// delivered before its contents. A mask without "*" or "?" names a single candidate.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/moccl/encoding.h"

struct req;

// The current entry of a walk, filled from its lstat record.
struct UNIX_FIND_DATA {
    std::uint32_t mode = 0;  // st_mode: type and permission bits
    std::uint32_t ctime = 0;
    std::uint32_t atime = 0;
    std::uint32_t mtime = 0;
    std::uint64_t size = 0;  // 0 for block and character devices
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t dev = 0;
    std::uint32_t rdev = 0;
    std::uint32_t nlink = 0;
    std::uint64_t ino = 0;
    std::uint32_t blksize = 0;
    std::uint32_t blocks = 0;  // low word of st_blocks
    std::string filename;      // full path of the entry
    bool isNFS = false;
    struct stat status {};
};

class DiskSearchContext {
public:
    // codePage converts wide specifications; recurse is decided by the pattern's
    // "/./" marker; force suppresses error reports.
    DiskSearchContext(const char* spec, moccl::Encoding::CodePages_e codePage, bool recurse,
                      bool force, req* request = nullptr);
    ~DiskSearchContext();
    DiskSearchContext(const DiskSearchContext&) = delete;
    DiskSearchContext& operator=(const DiskSearchContext&) = delete;

    // The next match's path; false and an empty path at the end.
    bool GetNextFile(std::string& path);
    // The entry of the last match.
    const UNIX_FIND_DATA& entryFindData() const { return m_entry; }

    // One step of the walk; the entry is then in entryFindData().
    bool SearchFileSystem(bool nfs);
    // Closes every open folder and forgets the walk's position.
    void reset();

private:
    struct DirCloser {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    using DirHandle = std::unique_ptr<DIR, DirCloser>;
    struct DirectoryEntry {
        DirHandle dir;
        std::string mask;
        std::string root;
    };

    void init(const char* spec);
    std::string parseSpecification(std::string spec);
    void updateEntry(const struct stat& st);
    bool readEntries();
    // Reports a failed system call (unless force is set) and, when okContinue is false,
    // closes the open folder.
    void reportFindError(int reason, const std::string& path, bool okContinue);

    std::vector<DirectoryEntry> m_stack;
    bool m_recurse = false;
    bool m_force = false;
    bool m_done = false;
    std::string m_spec;
    std::string m_initialSpec;
    std::string m_mask;
    std::string m_root;
    std::string m_currentPath;
    req* m_request = nullptr;
    UNIX_FIND_DATA m_entry;
    DirHandle m_dir;
    moccl::Encoding::CodePages_e m_codePage = moccl::Encoding::CodePageDefault;
    bool m_specValid = false;
};
