// PhlMgr: the process-wide hard-link table. Before a full-path walk, a pre-scan collects
// every non-folder entry with more than one link into groups keyed by the file's identity
// (device and inode), each with its sorted list of paths; the walk then delivers the first
// name of a group it meets with every path of the group and skips the others.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct filelst;
class VProgress;

// A file's identity: the device that holds it (st_dev) and its 64-bit inode, ordered by
// device, then inode, both unsigned.
struct fsinodetype {
    std::uint64_t fsid = 0;
    std::uint64_t inode = 0;

    bool operator<(const fsinodetype& other) const
    {
        return fsid != other.fsid ? fsid < other.fsid : inode < other.inode;
    }
    bool operator==(const fsinodetype& other) const = default;
};

// One hard-link group: its paths, and whether the walk has yet to deliver it.
struct PhlEntry {
    std::vector<std::string> paths;
    bool pending = true;
};

class PhlMgr {
public:
    static PhlMgr& Instance();

    // Replaces the table with the groups found under the list's name patterns (each cut to
    // its folder by _chopwild; an element's `whole` flag says whether to recurse; a pattern
    // with wildcard folder levels is scanned from where the walk starts, through the folders
    // those levels match), then sorts every group's paths. 1, or 0 when the job was cancelled.
    int scan(filelst* list, bool nfsOnly, VProgress* progress);
    // Scans one path into the table: a folder (entered below the top only when `recurse`;
    // at the top, a link to a folder is followed, as the walk follows it) or a file with
    // more than one link. 1 to go on, 0 when the job was cancelled.
    int scan(std::string& path, bool nfsOnly, bool recurse, bool top, VProgress* progress);

    // The group of a file, or null.
    PhlEntry* find(const fsinodetype& key);
    const std::map<fsinodetype, PhlEntry>& groups() const { return m_table; }
    void clear() { m_table.clear(); }

    static PhlMgr _instance;

private:
    // scan of a folder, and of anything else whose status has been read.
    // `depth`: the folder's levels below the top.
    int scanFolder(std::string& path, bool nfsOnly, bool recurse, bool top, std::size_t depth,
                   VProgress* progress);
    int scanFile(const std::string& path, const struct stat& st, VProgress* progress);

    std::map<fsinodetype, PhlEntry> m_table;
    // While a list element with wildcard folder levels is scanned: those levels below the top
    // ("*", "b" for "/a/*/b/*.*" from "/a"), which a folder at their depth must match.
    std::vector<std::string> m_levels;
};

extern PhlMgr* thePhlMgr;

// Cuts a name pattern down to the folder to scan: "/a/b/*.txt" and "/a/b/./*" give "/a/b",
// "*.txt" an empty text.
void _chopwild(std::string& spec);

// True when a sorts before b in unsigned byte order; equal pointers answer false.
bool stringSortCriterion(const char* a, const char* b);
