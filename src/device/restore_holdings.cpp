/*
 * Keeps, per mount, what a restore has learned and the folders it holds, in small vectors searched
 * from the front under one mutex. Callers reach the object through current(), which a Running
 * scope redirects for its lifetime. A kept folder moves out with take() and back with keep(),
 * while a folder no longer used goes to the retired list instead. release() empties the lists and
 * then lets the folders go, adding up their failures.
 */
#include "device/restore_holdings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <utility>

namespace {

// The holdings a restore driver runs with, else none: the process's own then serve.
std::atomic<RestoreHoldings*> g_running{nullptr};

// The folders whose mounts are remembered: a save set holds a folder's entries together.
constexpr std::size_t kFoldersRemembered = 8;

}  // namespace

bool dsk_stat_mount(int fd, struct stat& st, MountKey& mount)
{
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH looks at the descriptor itself, so the attributes and the
    // mount number come from one call and describe the same object.
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return false;
    // Fields not copied below, such as st_blocks and st_blksize, stay 0.
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // The mask tells whether the kernel filled in the mount number; without that bit the key falls
    // back to the device with number 0.
    mount = MountKey{st.st_dev, (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0};
    return true;
}

bool dsk_is_restores_own_folder(int fd)
{
    const RestoreHoldings& holdings = RestoreHoldings::current();
    struct stat st {};
    // The order matters: the flag spares the fstat while no folder is noted, and a failed fstat
    // answers false before st is read.
    return holdings.anyOwn() && fstat(fd, &st) == 0 && holdings.isOwn(st.st_dev, st.st_ino);
}

RestoreHoldings& RestoreHoldings::current()
{
    static RestoreHoldings process;
    RestoreHoldings* running = g_running.load(std::memory_order_acquire);
    return running != nullptr ? *running : process;
}

// The holdings replaced are remembered, so scopes may nest, but they must end in reverse order for
// the right pointer to come back.
RestoreHoldings::Running::Running(RestoreHoldings& holdings)
    : previous_(g_running.exchange(&holdings, std::memory_order_acq_rel))
{
}

RestoreHoldings::Running::~Running()
{
    g_running.store(previous_, std::memory_order_release);
}

// Ownership moves to the caller: until keep() returns it, another take() for that mount finds
// nothing and release() does not see it. `out` is untouched on false.
bool RestoreHoldings::take(const MountKey& mount, Kept& out)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto i = kept_.begin(); i != kept_.end(); ++i) {
        if (i->mount == mount) {
            out = std::move(*i);
            kept_.erase(i);
            return true;
        }
    }
    return false;
}

void RestoreHoldings::keep(Kept kept)
{
    {
        // The inner block ends this lock before retire() below, which locks the same non-recursive
        // mutex and would otherwise deadlock.
        const std::lock_guard<std::mutex> hold(lock_);
        const bool already = std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.mount == kept.mount; });
        if (!already) {
            kept_.push_back(std::move(kept));
            return;
        }
    }
    // Another handle kept one for the mount meanwhile: this one goes with the others.
    if (kept.own)
        retire(std::move(kept.own));
}

void RestoreHoldings::noteOwn(const MountKey& mount, ino_t inode)
{
    const std::lock_guard<std::mutex> hold(lock_);
    own_.push_back(Own{mount, inode});
    // Relaxed order is enough for a quick hint, since the list itself is read only under the lock.
    anyOwn_.store(true, std::memory_order_relaxed);
}

void RestoreHoldings::retire(std::unique_ptr<HeldFolder> folder)
{
    const std::lock_guard<std::mutex> hold(lock_);
    retired_.push_back(std::move(folder));
}

void RestoreHoldings::loseOwn(const MountKey& mount, const FolderKey& in, std::unique_ptr<HeldFolder> folder)
{
    const std::lock_guard<std::mutex> hold(lock_);
    // Pushed directly, because retire() would lock the mutex already held here. `folder` may be
    // null, and the loss is still recorded.
    if (folder)
        retired_.push_back(std::move(folder));
    if (!std::any_of(lost_.begin(), lost_.end(), [&](const Lost& l) { return l.mount == mount && l.in == in; }))
        lost_.push_back(Lost{mount, in});
}

bool RestoreHoldings::ownLost(const MountKey& mount, const FolderKey& in) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(lost_.begin(), lost_.end(), [&](const Lost& l) { return l.mount == mount && l.in == in; });
}

bool RestoreHoldings::isOwn(dev_t device, ino_t inode) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    // Only the device is compared, not the mount number: a folder noted as device 5, mount 30,
    // inode 77 is also recognised through mount 31 of device 5.
    return std::any_of(own_.begin(), own_.end(),
                       [&](const Own& o) { return o.mount.device == device && o.inode == inode; });
}

bool RestoreHoldings::mountOf(const std::shared_ptr<const RestoreFolder>& folder, MountKey& out, bool& open) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (const FolderMount& seen : folderMounts_) {
        // An expired entry locks to null, so it cannot match a live folder that reuses the old
        // address.
        if (seen.folder.lock() == folder) {
            out = seen.mount;
            open = seen.open;
            return true;
        }
    }
    return false;
}

void RestoreHoldings::noteMount(const std::shared_ptr<const RestoreFolder>& folder, const MountKey& mount, bool open)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (FolderMount& seen : folderMounts_) {
        if (seen.folder.lock() == folder) {
            seen.mount = mount;
            seen.open = open;
            return;
        }
    }
    folderMounts_.push_back(FolderMount{folder, mount, open});
    // The ninth folder pushes out the one noted first. Updating an entry above does not move it,
    // so age counts from the first noting, not the last use.
    if (folderMounts_.size() > kFoldersRemembered)
        folderMounts_.erase(folderMounts_.begin());
}

bool RestoreHoldings::refusesNoReplace(const MountKey& mount) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return std::find(refusingNoReplace_.begin(), refusingNoReplace_.end(), mount) != refusingNoReplace_.end();
}

void RestoreHoldings::learnNoReplaceRefused(const MountKey& mount)
{
    const std::lock_guard<std::mutex> hold(lock_);
    if (std::find(refusingNoReplace_.begin(), refusingNoReplace_.end(), mount) == refusingNoReplace_.end())
        refusingNoReplace_.push_back(mount);
}

void RestoreHoldings::learnMadeOwner(const MadeOwner& learned)
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (MadeOwner& known : madeOwners_) {
        if (known.mount == learned.mount && known.restoring == learned.restoring) {
            // Overwritten in place, so the record keeps its position, which decides the answer
            // when madeOwner() is asked with `anyMount`.
            known = learned;
            return;
        }
    }
    madeOwners_.push_back(learned);
}

bool RestoreHoldings::madeOwner(const MountKey& mount, bool anyMount, uid_t restoring, MadeOwner& out) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (const MadeOwner& known : madeOwners_) {
        if (known.restoring == restoring &&
            (known.mount == mount || (anyMount && known.mount.device == mount.device))) {
            out = known;
            return true;
        }
    }
    return false;
}

int RestoreHoldings::release()
{
    std::vector<Kept> gone;
    std::vector<std::unique_ptr<HeldFolder>> retired;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Swapped out so that the folders' own release() runs below without the lock. A second
        // call finds empty lists and returns 0, so the destructor counts nothing twice.
        gone.swap(kept_);
        retired.swap(retired_);
        own_.clear();
        lost_.clear();
        anyOwn_.store(false, std::memory_order_relaxed);
        folderMounts_.clear();
        refusingNoReplace_.clear();
        madeOwners_.clear();
    }
    int failures = 0;
    for (auto& folder : retired)
        failures += folder->release();
    for (Kept& kept : gone)
        if (kept.own)
            failures += kept.own->release();
    return failures;
}
