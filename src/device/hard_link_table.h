// PhlMgr: the process-wide hard-link table. Before a full-path walk, a pre-scan collects
// every non-folder entry with more than one link that the walk will hand back into groups
// keyed by the file's identity (device and inode), each with its sorted list of paths; the
// walk then delivers the first name of a group it meets with every path of the group and
// skips the others.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct filelst;
struct req;
class DiskSearchContext;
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

    // Replaces the table with the groups of what the walks of the list's name patterns hand
    // back: each pattern is walked as the backup walks it (the walk of the job `request`,
    // whose selections say which folders it enters), asking the walk at every step which
    // folders it reads and which names it hands back, so that every name a walk meets
    // finds its whole group. Then sorts every group's paths, each path once. 1, or 0 when the
    // job was cancelled.
    int scan(filelst* list, bool nfsOnly, VProgress* progress, req* request = nullptr);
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
    // The list form's scan of one walk: where it starts, and each folder it reads.
    int scanAsWalked(DiskSearchContext& walk, bool nfsOnly, VProgress* progress);
    int scanWalkedFolder(DiskSearchContext& walk, const std::string& folder, bool nfsOnly,
                         VProgress* progress);
    // The path form's scan of a folder, and of anything else whose status has been read.
    int scanFolder(const std::string& path, bool nfsOnly, bool recurse, bool top,
                   VProgress* progress);
    int scanFile(const std::string& path, const struct stat& st, VProgress* progress);

    std::map<fsinodetype, PhlEntry> m_table;
};

extern PhlMgr* thePhlMgr;

// Cuts a name pattern down to the folder to scan: "/a/b/*.txt" and "/a/b/./*" give "/a/b",
// "*.txt" an empty text.
void _chopwild(std::string& spec);

// True when a sorts before b in unsigned byte order; equal pointers answer false.
bool stringSortCriterion(const char* a, const char* b);
