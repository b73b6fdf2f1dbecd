#include "device/restoring_user.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "device/disk_file_common.h"
#include "device/restore_holdings.h"

namespace {

constexpr long kNotAsked = -1;

std::atomic<long> g_user{kNotAsked};

void forget_user_in_child() { g_user.store(kNotAsked, std::memory_order_relaxed); }

}  // namespace

uid_t dsk_restoring_user()
{
    static const bool forgotten_at_fork = pthread_atfork(nullptr, nullptr, forget_user_in_child) == 0;
    long user = g_user.load(std::memory_order_relaxed);
    if (user == kNotAsked || !forgotten_at_fork) {
        user = static_cast<long>(geteuid());
        g_user.store(user, std::memory_order_relaxed);
    }
    return static_cast<uid_t>(user);
}

namespace {

constexpr int kMsgNotDeleted = 4161;

// What the device `dev` showed of an object the restore made and held from its making, for the
// user restoring: learned on any of its mounts (the first learned).
bool shown_as(dev_t dev, RestoreHoldings::MadeOwner& out)
{
    return RestoreHoldings::current().madeOwner(MountKey{dev, 0}, true, dsk_restoring_user(), out);
}

bool shown_owner(dev_t dev, uid_t& shown)
{
    RestoreHoldings::MadeOwner known {};
    if (!shown_as(dev, known))
        return false;
    shown = known.shown;
    return true;
}

}  // namespace

void dsk_learn_made_owner(const struct stat& made, const MountKey& mount)
{
    // Made owner-only (0600 or 0700, no umask widens it, no default ACL grants beyond it):
    // another right shown is the file system's.
    const bool open = (made.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    RestoreHoldings::current().learnMadeOwner(
        RestoreHoldings::MadeOwner{mount, dsk_restoring_user(), made.st_uid, open});
}

bool dsk_owner_is_restores(dev_t dev, uid_t uid)
{
    if (uid == 0 || uid == dsk_restoring_user())
        return true;
    uid_t shown = 0;
    return shown_owner(dev, shown) && shown == uid;
}

int dsk_made_shown_open(dev_t dev)
{
    RestoreHoldings::MadeOwner known {};
    return shown_as(dev, known) ? (known.open ? 1 : 0) : -1;
}

bool dsk_probe_made(int dir)
{
    int fd = openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    std::string name;
    if (fd < 0) {
        // A fresh name of the restore's own; what it cannot remove is named.
        static std::atomic<unsigned> serial{0};
        name = ".qk-owner." + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
        fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return false;
    struct stat made {};
    MountKey mount;
    const bool seen = dsk_stat_mount(fd, made, mount);
    const int error = errno;
    if (!name.empty()) {
        // Removed only while its name holds the file made, told by the descriptor's identity;
        // where that cannot be read (a drive that fails the look of a file just made), or the
        // removal fails, it is named by where the system shows it: nothing the restore leaves
        // goes unnamed.
        struct stat mine = made;
        int left = seen || fstat(fd, &mine) == 0 ? 0 : errno;
        struct stat there {};
        if (left == 0 && fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            left = errno == ENOENT ? 0 : errno;
        else if (left == 0 && there.st_dev == mine.st_dev && there.st_ino == mine.st_ino &&
                 unlinkat(dir, name.c_str(), 0) != 0)
            left = errno;
        if (left != 0) {
            char folder[PATH_MAX];
            const ssize_t n = readlink(dskfile::descriptor_path(dir).c_str(), folder, sizeof folder - 1);
            const std::string where = n > 0 ? std::string(folder, static_cast<std::size_t>(n)) + "/" + name : name;
            dskfile::log(kMsgNotDeleted, I18NMessage::SeverityError, I18NMessage::NameParameter(where));
            dskfile::log_sys(left);
        }
    }
    close(fd);
    if (!seen) {
        errno = error;
        return false;
    }
    dsk_learn_made_owner(made, mount);
    return true;
}

bool dsk_owner_is_restores_in(int dir, dev_t dev, uid_t uid)
{
    if (uid == 0 || uid == dsk_restoring_user())
        return true;
    uid_t shown = 0;
    if (shown_owner(dev, shown))
        return shown == uid;
    if (!dsk_probe_made(dir))
        return false;
    errno = 0;
    // The file made may lie on another device than the entry asked about (a mount below).
    return shown_owner(dev, shown) && shown == uid;
}

bool dsk_made_shown_open_as(int dir, dev_t dev, uid_t uid)
{
    if (uid == dsk_restoring_user())
        return false;
    RestoreHoldings::MadeOwner known {};
    if (!shown_as(dev, known) && (!dsk_probe_made(dir) || !shown_as(dev, known)))
        return false;
    return known.shown == uid && known.open;
}

void dsk_forget_made_owners()
{
    (void)RestoreHoldings::current().release();
}

int dsk_made_shown_open_on(const MountKey& mount)
{
    RestoreHoldings::MadeOwner known {};
    return RestoreHoldings::current().madeOwner(mount, false, dsk_restoring_user(), known) ? (known.open ? 1 : 0) : -1;
}

bool dsk_owner_is_restores_on(const MountKey& mount, uid_t uid)
{
    if (uid == 0 || uid == dsk_restoring_user())
        return true;
    RestoreHoldings::MadeOwner known {};
    return RestoreHoldings::current().madeOwner(mount, false, dsk_restoring_user(), known) && known.shown == uid;
}

std::string dsk_user_name(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> text(4096);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}
