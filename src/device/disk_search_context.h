// DiskSearchContext: a walk over the local file system for one name pattern (a folder
// and a wildcard mask, split at the last "/"), handing back the matching entries one at a
// time as paths or as full-path records with their hard-link groups. A "/./" marker walks
// the subtree below it, every folder delivered before its contents; a wildcard in a folder
// level starts the walk above the shallowest such level, the mask then naming what lies at
// the pattern's depth. Otherwise a mask without "*" or "?" names a single candidate. A "*" or
// "?" escaped by a "\" before it (as is a "\" by another) is a character of the name: a folder
// level or a candidate so written names the one folder or entry its escapes stand for.
// Entries are tested against the mount rules and, for folders, the job's selection list.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/moccl/encoding.h"
#include "names/vfilename.h"

struct req;
struct full_pth;
class VSelectionList;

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

// Where a walk of the folder `folder` (a folder name with its "/") starts when one of its
// levels holds a wildcard ("*" or "?", not escaped): the folder above the shallowest such level, with its "/", from which
// every folder is walked and the job's selections decide what is taken ("/a/*/b/" starts
// at "/a/"). Nothing when no level holds one, or when the first level of a relative name
// does (no folder above it is named).
std::optional<std::string> dsk_walk_start_above_wildcards(const std::string& folder);

// The longest path the walk accepts is one character less than this (262,144 by default);
// tests lower it to reach the over-long-path rule with real files. 0 restores the default.
void dsk_set_supported_path_length(std::size_t length);

class DiskSearchContext {
public:
    // codePage converts wide name patterns; `recurse` is replaced by what the
    // name pattern asks; `force` suppresses error reports, the path-length limit and the
    // start above a wildcard folder level.
    DiskSearchContext(const char* spec, moccl::Encoding::CodePages_e codePage, bool recurse,
                      bool force, req* request = nullptr);
    DiskSearchContext(const wchar_t* spec, moccl::Encoding::CodePages_e codePage, bool recurse,
                      bool force);
    ~DiskSearchContext();
    DiskSearchContext(const DiskSearchContext&) = delete;
    DiskSearchContext& operator=(const DiskSearchContext&) = delete;

    // The next match's path; false and an empty path at the end.
    bool GetNextFile(std::string& path);
    // The same into a caller's buffer of 1,024 bytes: cut to 1,023 characters, terminated.
    bool GetNextFile(char* path);
    // The next match as a full-path record: attributes, times, and one name block, or the
    // whole hard-link group when this is its first name met (later names are skipped).
    bool GetNextFile(full_pth* record);
    // The entry of the last match.
    const UNIX_FIND_DATA& entryFindData() const { return m_entry; }

    // One step of the walk; the entry is then in entryFindData(). `nfs` keeps only
    // entries on NFS.
    bool SearchFileSystem(bool nfs);

    // Where the walk begins, before its first step: the folder it reads first (with its
    // "/"), or, when that is empty, the one name it looks at (candidate()); nothing at all
    // when the name pattern cannot be walked (walkable() false).
    const std::string& startFolder() const { return m_root; }
    const std::string& candidate() const { return m_mask; }
    bool walkable() const { return m_specValid; }
    // Whether the walk hands back `path` when it looks at it as its one candidate, or as a
    // start folder that is not a folder.
    bool takesCandidate(const std::string& path) const;

    // What the walk does with an entry of a folder it reads.
    enum class Take {
        Pass,     // not handed back: the mount rules refuse it or its name misses the mask
                  // (a folder on the way below a wildcard folder level needs no match)
        TooLong,  // not handed back: its path is longer than the walk accepts
        Deliver,  // handed back
        Enter,    // a folder, handed back and then walked: the walk recurses and the job's
                  // selections reach it
    };
    // The walk's decision on the entry `name` of the folder `folder` (as the walk names it,
    // with its "/"), whose path is `path` (folder + name). The walk goes by this answer and
    // so does the hard-link pre-scan, so that the pre-scan reads exactly the folders the
    // walk reads and groups exactly the names it hands back.
    Take take(const std::string& folder, const std::string& path, const char* name,
              bool isFolder, bool nfs);
    // Closes every open folder and forgets the walk's position.
    void reset();

    // How a name pattern is split: the folder read first (with its "/"), the mask, whether
    // the subtree is walked, and whether the name pattern can be walked at all. The folder
    // and a single candidate are kept as the pattern writes them; the walk reads the names
    // their escapes stand for.
    struct Split {
        std::string root;
        std::string mask;
        bool recurse = false;
        bool valid = false;
        // The walk starts above a wildcard folder level: the mask names what lies at the
        // name pattern's depth, not the folders on the way there, which the job's
        // selections decide.
        bool aboveWildcards = false;
    };
    static Split splitSpecification(const std::string& spec, bool force);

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
    void updateEntry(const struct stat& st);
    bool readEntries(bool nfs);
    bool allowedByRules(const std::string& folder, const std::string& path, bool nfs);
    bool matchesMask(const char* name);
    void enterFolder();
    // Reports a failed system call (unless force is set) and, when okContinue is false,
    // closes the open folder.
    void reportFindError(int reason, const std::string& path, bool okContinue);

    std::vector<DirectoryEntry> m_stack;
    bool m_recurse = false;
    bool m_aboveWildcards = false;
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
    // The mask as a name pattern, made again when the mask changes.
    std::string m_patternText;
    std::unique_ptr<VFileName> m_pattern;
    VFileName m_candidate;  // the entry name matched against the mask
    // The file-system rules' answer for every entry of one folder, if one holds for all.
    struct FolderRules {
        const void* judge = nullptr;
        bool nfs = false;
        std::string folder;
        std::optional<bool> common;
    };
    FolderRules m_rules;
};
