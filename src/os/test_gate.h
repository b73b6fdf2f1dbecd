// Test helper for tests with forked processes: a gate over a pipe, made before the fork, by
// which one process lets another go on. Each open() lets exactly one wait() through.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace qk::test {

class Gate {
  public:
    Gate() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Gate() {
        for (int fd : fds_)
            if (fd != -1) close(fd);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool valid() const { return fds_[0] != -1; }

    void open() {
        const char token = 1;
        [[maybe_unused]] ssize_t written = write(fds_[1], &token, 1);
    }

    // True once the gate was opened; false when `limit` passed first.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        pollfd ready{fds_[0], POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
        char token = 0;
        return read(fds_[0], &token, 1) == 1;
    }

  private:
    int fds_[2] = {-1, -1};
};

}  // namespace qk::test
