// The restore's own folder on a mount, made beside an entry in a folder whose entries another
// user may rename: what the restore makes there (links, pipes, folders) is made in it, where
// no one else can rename, and is renamed out to its name. Shared by the making of links and
// pipes (special_object_restore.cpp) and of folders (folder_making.cpp).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "device/restore_holdings.h"

struct RestoreFolder;

namespace dskfile {

// A folder of the restore's own, made beside a name in a folder whose entries another user may
// rename, and held by its descriptor. No one but root, the user restoring (and the owner its
// file system shows for what the restore makes) may rename an entry in it: what the restore
// makes there stays its own until the restore gives it the name. It is the restore's by how it
// was made and what it held then, never by a time stamp: whatever stands at its fresh name
// when opened must be a folder on the name's mount, of the restore's owner, with no right for
// anyone else, holding nothing, and none of its other folders of its own; anything else stays
// as it is. It serves every link, pipe and folder made on its mount while the restore goes on
// (an object made in it is renamed out into any folder of that mount; a rename between two
// mounts of one file system fails), so it is made and removed once per mount, not once per
// object; before each object it is looked at again by its descriptor (serves). Removed, once
// empty, when the restore ends, if its name still holds it, and the folder it lay in is given
// back the access and modification times it had just before; moved by another user, it stays
// where she moved it and is named there; a folder she put at its name in the last moment,
// removed in its place, is named with it; a name it cannot clear, or times not given back,
// are named.
class OwnFolder final : public HeldFolder {
public:
    // What came of the making (make).
    enum class Made {
        Held,     // the folder is made and held
        AllOpen,  // the file system shows every folder open to all: no folder of the restore's
                  // own is safer than the folder itself (the one made is gone again)
        Swapped,  // what stands at the fresh name is not the restore's: it stays
        Failed,   // a call failed, with the system's reason in `error`
    };

    OwnFolder() = default;
    ~OwnFolder() override;
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    // Makes and holds the folder beside `leaf` in the folder open on `dir`, which lies on
    // `mount` and is named `where` (empty: as the system shows it). `folder`, where given,
    // keeps `dir` open while this folder lives; else a descriptor of its own does.
    Made make(int dir, const std::shared_ptr<const RestoreFolder>& folder, const std::string& where,
              const std::string& leaf, const MountKey& mount, int& error);

    // Whether the folder held still serves the next object: looked at by its descriptor, it is
    // still a folder with a name (not removed), with the owner and mode it had when held (no
    // right for anyone else), on the mount it was made on. What another user did to it (she
    // may rename or remove it where she may rename in its folder) is seen here, never guessed.
    bool serves() const;

    int release() override { return remove(); }

    int fd() const { return fd_; }
    // The folder it was made in: its loss is that folder's (RestoreHoldings::loseOwn).
    const FolderKey& in() const { return in_; }
    // That folder's name, as the restore's names give it or the system shows it.
    const std::string& where() const { return where_; }
    // Names `leaf`, an object of the restore's own left in it.
    void logLeft(const std::string& leaf, int error) const;

private:
    Made forget(Made why);
    int remove();
    int nameMoved() const;

    std::shared_ptr<const RestoreFolder> folder_;  // the folder it lies in, held while it is
    int ownDir_ = -1;                              // or a descriptor of that folder of its own
    int dir_ = -1;                                 // that folder's descriptor
    FolderKey in_;                                 // and what it is
    std::string where_;                            // and its name
    std::string name_;
    int fd_ = -1;
    struct stat st_ {};
    MountKey mount_;  // the mount it lies on, the name's
};

// What the restore keeps for one mount (its folder of its own there, or that the mount shows
// every folder open), taken out of the restore's holdings for the making of one object and
// given back when done, on every way out.
class OwnFolderUse {
public:
    explicit OwnFolderUse(RestoreHoldings& holdings) : holdings_(holdings) {}
    ~OwnFolderUse();
    OwnFolderUse(const OwnFolderUse&) = delete;
    OwnFolderUse& operator=(const OwnFolderUse&) = delete;

    // What is kept for `mount` taken out.
    void take(const MountKey& mount);

    // What serves an object to be named `leaf` in the folder open on `dir` (held by `folder`,
    // if given; named `where`, empty: as the system shows it).
    enum class Ready {
        Own,      // the folder of its own that serves (own()): made now, or kept and still serving
        AllOpen,  // the mount shows every folder open: the object is made beside its name
        Lost,     // a folder of its own was lost in that very folder before: none is made there
                  // again, and the object is refused (log_own_lost)
        Swapped,  // what stood at the fresh name of a new one was not the restore's
        Failed,   // a call failed, with the system's reason in `error`
    };
    Ready ready(int dir, const std::shared_ptr<const RestoreFolder>& folder, const std::string& where,
                const std::string& leaf, int& error);

    // The folder of its own, gone from under the object being made in it (removed by a user who
    // may rename in the folder it lay in): lost, against that folder (RestoreHoldings::loseOwn).
    void lost();

    OwnFolder* own() const { return static_cast<OwnFolder*>(kept_.own.get()); }
    const MountKey& mount() const { return kept_.mount; }

private:
    RestoreHoldings& holdings_;
    RestoreHoldings::Kept kept_;
    bool taken_ = false;
};

// Where the system shows the entry open on `fd` now (its path without links), or empty.
std::string shown_at(int fd);

// Says that `entry`, which goes to the folder `folder`, is not restored: the restore's own
// folder there was removed or moved by another process, and running the restore again
// restores it.
void log_own_lost(const std::string& entry, const std::string& folder);

}  // namespace dskfile
