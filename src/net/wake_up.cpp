// Wake-ups of waiting threads over eventfd.
#include "net/wake_up.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qk::net {

namespace {

thread_local int t_wakeUp = -1;

}  // namespace

int wake_up_create() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void wake_up_signal(int wakeUp) {
    if (wakeUp < 0) return;
    const std::uint64_t one = 1;
    // A counter already near its limit is readable anyway: a failed write changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(wakeUp, &one, sizeof one);
}

void wake_up_release(int wakeUp) {
    if (wakeUp >= 0) (void)::close(wakeUp);
}

int thread_wake_up() { return t_wakeUp; }

ThreadWakeUp::ThreadWakeUp(int wakeUp) : previous_(t_wakeUp) { t_wakeUp = wakeUp; }

ThreadWakeUp::~ThreadWakeUp() { t_wakeUp = previous_; }

}  // namespace qk::net
