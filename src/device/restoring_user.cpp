#include "device/restoring_user.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "device/disk_file_common.h"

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

// The owner each device showed for an object the restore made, with the user it was
// learned for (a forked child restoring as another user learns again).
struct MadeOwner {
    dev_t device;
    uid_t restoring;
    uid_t shown;
};

std::mutex g_madeOwnersLock;
std::vector<MadeOwner> g_madeOwners;

bool shown_owner(dev_t dev, uid_t& shown)
{
    const uid_t me = dsk_restoring_user();
    const std::lock_guard<std::mutex> lock(g_madeOwnersLock);
    for (const MadeOwner& known : g_madeOwners) {
        if (known.device == dev && known.restoring == me) {
            shown = known.shown;
            return true;
        }
    }
    return false;
}

}  // namespace

void dsk_learn_made_owner(const struct stat& made)
{
    const uid_t me = dsk_restoring_user();
    if (made.st_uid == me)
        return;  // nothing to learn: the owner is the restore's by its user alone
    const std::lock_guard<std::mutex> lock(g_madeOwnersLock);
    for (MadeOwner& known : g_madeOwners) {
        if (known.device == made.st_dev && known.restoring == me) {
            known.shown = made.st_uid;
            return;
        }
    }
    g_madeOwners.push_back(MadeOwner{made.st_dev, me, made.st_uid});
}

bool dsk_owner_is_restores(dev_t dev, uid_t uid)
{
    if (uid == 0 || uid == dsk_restoring_user())
        return true;
    uid_t shown = 0;
    return shown_owner(dev, shown) && shown == uid;
}

bool dsk_owner_is_restores_in(int dir, dev_t dev, uid_t uid)
{
    if (uid == 0 || uid == dsk_restoring_user())
        return true;
    uid_t shown = 0;
    if (shown_owner(dev, shown))
        return shown == uid;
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
    const bool seen = fstat(fd, &made) == 0 && made.st_dev == dev;
    if (!name.empty()) {
        struct stat there {};
        if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == made.st_dev &&
            there.st_ino == made.st_ino && unlinkat(dir, name.c_str(), 0) != 0) {
            // Said by where the system shows it: nothing the restore leaves goes unnamed.
            const int error = errno;
            char folder[PATH_MAX];
            const ssize_t n = readlink(dskfile::descriptor_path(dir).c_str(), folder, sizeof folder - 1);
            const std::string where = n > 0 ? std::string(folder, static_cast<std::size_t>(n)) + "/" + name : name;
            dskfile::log(kMsgNotDeleted, I18NMessage::SeverityError, I18NMessage::NameParameter(where));
            dskfile::log_sys(error);
        }
    }
    close(fd);
    if (!seen)
        return false;
    dsk_learn_made_owner(made);
    return made.st_uid == uid;
}

void dsk_forget_made_owners()
{
    const std::lock_guard<std::mutex> lock(g_madeOwnersLock);
    g_madeOwners.clear();
}
