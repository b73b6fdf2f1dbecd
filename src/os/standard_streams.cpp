// The standard streams: closed ones opened on /dev/null, and whether standard input was given.
#include "os/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Taken before main, while no file of the program's can hold descriptor 0 yet.
const bool gStandardInputAtStart = descriptor_open(STDIN_FILENO);

}  // namespace

bool sys_open_standard_streams() {
    bool all = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (descriptor_open(fd)) continue;
        // Opened the other way round, so that the stream still acts as a closed one (its
        // reads or writes fail with EBADF: an answer written to a closed standard output is
        // still not written, and says so) while no file can take its number. The lowest free
        // number is the one closed: the lower ones are open by now.
        const int opened = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened == fd) continue;
        if (opened >= 0) close(opened);
        all = false;
    }
    return all;
}

bool sys_has_standard_input() { return gStandardInputAtStart && descriptor_open(STDIN_FILENO); }
