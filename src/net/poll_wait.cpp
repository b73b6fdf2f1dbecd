// The bounded poll of the network layer and its replaceable form.
#include "net/poll_wait.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace qk::net {

namespace {

PollWait& installed_wait() {
    static PollWait wait;
    return wait;
}

}  // namespace

int poll_wait(pollfd* fds, nfds_t count, int seconds) {
    seconds = std::max(seconds, 0);
    if (const PollWait& wait = installed_wait()) return wait(fds, count, seconds);
    const int ms = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
    return ::poll(fds, count, ms);
}

void set_poll_wait(PollWait wait) { installed_wait() = std::move(wait); }

}  // namespace qk::net
