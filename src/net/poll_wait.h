// The one place where the network layer waits on descriptors: a bounded poll measured in
// whole seconds. Every wait with a time-out in this layer (the socket layer's select and
// readiness waits, and through them the RPC client's reply wait) goes through it, so a test
// can install a wait of its own that shortens the second or records the slices asked for.
//
// No signal is used for a time-out: a wait is always poll with a bound, which also serves
// descriptors above 1023.
#pragma once

#include <poll.h>

#include <functional>

namespace qk::net {

// Waits on `count` descriptors for at most `seconds` whole seconds (0 polls once) and
// returns poll's result: ready descriptors, 0 when the time ran out, -1 with errno set.
using PollWait = std::function<int(pollfd* fds, nfds_t count, int seconds)>;

// The wait in use: the installed one, else poll with the seconds in milliseconds.
int poll_wait(pollfd* fds, nfds_t count, int seconds);

// Installs a wait in place of the real one; an empty function puts the real one back. For
// tests: production code never calls it.
void set_poll_wait(PollWait wait);

}  // namespace qk::net
