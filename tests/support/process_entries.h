// The threads and open descriptors of the test process, to see that an operation leaves
// none behind. A thread that was joined can still be listed for a moment while the kernel
// finishes it, so a count taken after an operation is read once it has settled.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

namespace qk::test {

inline std::size_t process_entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// A sanitizer's run-time may start a thread of its own with the process's first thread and
// keep it (ThreadSanitizer does): one thread is started and joined, once, before the first
// count, so that a count taken before an operation already holds it and the operation is
// charged with its own threads only.
inline void start_runtime_threads() {
    static const bool started = [] {
        pid_t tid = 0;
        std::thread([&tid] { tid = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
        // Gone from the list once the kernel has finished it.
        const std::string entry = "/proc/self/task/" + std::to_string(tid);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }();
    (void)started;
}

inline std::size_t threads_now() {
    start_runtime_threads();
    return process_entries("/proc/self/task");
}
inline std::size_t descriptors_now() { return process_entries("/proc/self/fd"); }

// A count of `folder`'s entries once it is at most `atMost`, or as it stands after two
// seconds.
inline std::size_t process_entries_settled(const char* folder, std::size_t atMost) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t n = process_entries(folder);
    while (n > atMost && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = process_entries(folder);
    }
    return n;
}

// The thread count once it is at most `atMost`, or as it stands after two seconds.
inline std::size_t threads_settled(std::size_t atMost) {
    return process_entries_settled("/proc/self/task", atMost);
}

// The open descriptors once they are at most `atMost`, or as they stand after two seconds
// (a peer in the test may close its side of a connection a moment after the client's).
inline std::size_t descriptors_settled(std::size_t atMost) {
    return process_entries_settled("/proc/self/fd", atMost);
}

}  // namespace qk::test
