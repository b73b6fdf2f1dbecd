// Test helpers for tests with real processes: a forked child whose body only returns an
// exit code (no test assertions run in it), waited for with a deadline and killed when it
// outlives its test; a bounded wait for a condition; what /proc tells of a process.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace qk::test {

// Polls `condition` every millisecond until it holds (true) or `limit` has passed (false).
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ForkedChild {
  public:
    // Runs `body` in a new process, which ends with the code `body` returns, or with 125
    // when it throws: an exception must never carry the child back into the test as if it
    // were the parent.
    template <class Body>
    explicit ForkedChild(Body body) : pid_(fork()) {
        if (pid_ != 0) return;
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    ~ForkedChild() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The child's exit code once it has ended; nothing when it has not ended within
    // `limit` or was ended by a signal.
    std::optional<int> exitCode(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const bool ended = eventually(
            [&] { return ended_ || (ended_ = waitpid(pid_, &status_, WNOHANG) == pid_); }, limit);
        if (!ended || !WIFEXITED(status_)) return std::nullopt;
        return WEXITSTATUS(status_);
    }

  private:
    pid_t pid_;
    bool ended_ = false;
    int status_ = 0;
};

// The argument vector of a running process as /proc gives it: the arguments, each
// followed by a NUL.
inline std::string command_line_of(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when no process of that id exists any more, not even as a zombie: it was collected.
inline bool collected(long pid) {
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}

}  // namespace qk::test
