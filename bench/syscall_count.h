// Counts the system calls that the calling thread, the threads it starts and the programs it
// runs make between start() and stop(), through the kernel's syscall-entry tracepoint
// (perf_event_open, counting only: nothing is traced). Threads and child processes are
// counted once they have ended. Needs the right to open tracepoint counters (root, or
// CAP_PERFMON); without it available() is false and the benchmark shows no count.
#pragma once

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace qkbench {

class SyscallCount {
public:
    SyscallCount() {
        std::uint64_t id = 0;
        for (const char* file : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            std::ifstream in(file);
            if (in >> id) break;
        }
        if (id == 0) return;
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = id;
        attr.disabled = 1;
        attr.inherit = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }
    ~SyscallCount() {
        if (fd_ >= 0) close(fd_);
    }
    SyscallCount(const SyscallCount&) = delete;
    SyscallCount& operator=(const SyscallCount&) = delete;

    bool available() const { return fd_ >= 0; }
    void start() {
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    // The calls counted since start().
    std::uint64_t stop() {
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        std::uint64_t count = 0;
        if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
        return count;
    }

private:
    int fd_ = -1;
};

}  // namespace qkbench
