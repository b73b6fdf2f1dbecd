#include "device/restoring_user.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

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
