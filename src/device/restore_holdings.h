// What one restore learns of the mounts it writes to and what it holds there until it ends:
// the folders of its own it makes links and pipes in, the owner a mount shows for what the
// restore makes, whether it shows every folder open, and the renames it refuses. The restore
// driver owns one for its run and lets it go before the restore's result is fixed, so that a
// failure there counts; a caller that makes entries through the channel without the driver
// uses the process's own, let go when the restore root is named again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct RestoreFolder;

// A mount: its device and the number the system gives the mount (statx STATX_MNT_ID). Two
// bind mounts of one file system share the device, not the number, and a rename between them
// fails (EXDEV). Where the system gives no number it is 0 and the device alone tells.
struct MountKey {
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool operator==(const MountKey&) const = default;
};

// A folder on a device, by its inode: what the loss of a folder of the restore's own is
// counted against (RestoreHoldings::loseOwn). The folder stays held while that loss counts (by
// the lost folder of its own), so no other folder takes its inode meanwhile.
struct FolderKey {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderKey&) const = default;
};

// What the system says of the entry open on `fd` (owner, mode, links, device, inode), and its
// mount. False with errno when it cannot be looked at.
bool dsk_stat_mount(int fd, struct stat& st, MountKey& mount);

// Whether the folder open on `fd` is one the restore made of its own for links and pipes
// (RestoreHoldings::isOwn): never a folder a save set names, wherever another user moved it.
// Asks the system only while the restore has made one.
bool dsk_is_restores_own_folder(int fd);

// A folder of the restore's own, held until the restore ends.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;
    // Lets go of it: removed, its folder given back its times; each failure named. The number
    // of failures.
    virtual int release() = 0;
};

class RestoreHoldings {
public:
    // What was learned of what the restore makes on a mount (dsk_learn_made_owner).
    struct MadeOwner {
        MountKey mount;
        uid_t restoring = 0;  // the user it was learned for (a forked child restoring as another
                              // user learns again)
        uid_t shown = 0;      // the owner the mount shows
        bool open = false;    // shown with write right for group or others though made owner-only
    };
    // The folder of the restore's own on a mount, or that the mount shows every folder open
    // (none is made there).
    struct Kept {
        MountKey mount;
        bool allOpen = false;
        std::unique_ptr<HeldFolder> own;
    };

    RestoreHoldings() = default;
    ~RestoreHoldings() { (void)release(); }
    RestoreHoldings(const RestoreHoldings&) = delete;
    RestoreHoldings& operator=(const RestoreHoldings&) = delete;

    // The holdings of the restore running, else the process's own.
    static RestoreHoldings& current();

    // Makes `holdings` the current ones while it lives.
    class Running {
    public:
        explicit Running(RestoreHoldings& holdings);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        RestoreHoldings* previous_;
    };

    // Takes out what is kept for `mount` (true when something was); a handle gives it back
    // (keep) when done with it.
    bool take(const MountKey& mount, Kept& out);
    void keep(Kept kept);
    // A folder of its own the restore made, noted: the identity of every folder of its own, so
    // that none is ever taken for another folder.
    void noteOwn(const MountKey& mount, ino_t inode);
    bool isOwn(dev_t device, ino_t inode) const;
    bool anyOwn() const { return anyOwn_.load(std::memory_order_relaxed); }
    // A folder of its own the restore no longer makes anything in: let go with the others when
    // the restore ends, so that a failure counts.
    void retire(std::unique_ptr<HeldFolder> folder);
    // The same for one lost in the folder `in` on `mount` (removed there, or changed, or taken
    // away before it was held: none but a user who may rename in that folder could), and that
    // learned. A loss is that folder's alone: no folder of its own is made in it again
    // (ownLost), so whoever removed one there removes no more, and only the entries that go to
    // that folder are refused; every other folder, those of the same owner and those only
    // other users may change, keeps its own. Counted against the folder, not its owner: a
    // member of a shared folder's group may remove what the restore makes there, but not in
    // the owner's other folders.
    void loseOwn(const MountKey& mount, const FolderKey& in, std::unique_ptr<HeldFolder> folder);
    bool ownLost(const MountKey& mount, const FolderKey& in) const;

    // The mount of a folder asked about lately (the last few), so that a folder's next entries
    // need no look at it; `open`, that another user was seen to be able to rename its entries
    // (dsk_entry_fixed_in false). Only root may give the folder another owner, and only its
    // owner another mode, so that stands for the restore's side: where it changes, the restore
    // went on making its links and pipes in its folder of its own, which is sound anywhere.
    bool mountOf(const std::shared_ptr<const RestoreFolder>& folder, MountKey& out, bool& open) const;
    void noteMount(const std::shared_ptr<const RestoreFolder>& folder, const MountKey& mount, bool open);

    // The mounts that refused a rename that replaces nothing of an object the restore held.
    bool refusesNoReplace(const MountKey& mount) const;
    void learnNoReplaceRefused(const MountKey& mount);

    // What a mount shows of what the restore makes, for the user restoring `restoring`:
    // learned on that mount; `anyMount`, on any mount of its device where the asker knows only
    // the device (the first learned).
    void learnMadeOwner(const MadeOwner& learned);
    bool madeOwner(const MountKey& mount, bool anyMount, uid_t restoring, MadeOwner& out) const;

    // Lets go of the folders of the restore's own (each removed, its folder given back its
    // times; each failure named): the number of failures. What was learned of the mounts is
    // dropped too: a later restore learns it again.
    int release();

private:
    struct FolderMount {
        std::weak_ptr<const RestoreFolder> folder;
        MountKey mount;
        bool open;
    };
    struct Own {
        MountKey mount;
        ino_t inode;
    };
    struct Lost {
        MountKey mount;
        FolderKey in;
    };

    mutable std::mutex lock_;
    std::vector<Kept> kept_;
    std::vector<std::unique_ptr<HeldFolder>> retired_;
    std::vector<Own> own_;
    std::vector<Lost> lost_;
    std::atomic<bool> anyOwn_{false};
    std::vector<FolderMount> folderMounts_;
    std::vector<MountKey> refusingNoReplace_;
    std::vector<MadeOwner> madeOwners_;
};
