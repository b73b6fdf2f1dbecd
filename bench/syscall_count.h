// Counts the system calls that the calling thread, the threads it starts and the programs it
// runs make between start() and stop(), through the kernel's syscall-entry tracepoint
// (perf_event_open, counting only: nothing is traced). Threads and child processes are
// counted once they have ended. Each start() opens a counter of its own: a reset would not
// clear what threads and children that ended before had added to the counter, so one count
// would hold the calls of the work counted before it. Needs the right to open tracepoint
// counters (root, or CAP_PERFMON); without it available() is false and the benchmark shows no
// count.
#pragma once

#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qkbench {

class SyscallCount {
public:
    SyscallCount() {
        for (const char* file : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            std::ifstream in(file);
            if (in >> id_) break;
        }
        if (id_ != 0) fd_ = open_counter();
    }
    ~SyscallCount() {
        if (fd_ >= 0) close(fd_);
    }
    SyscallCount(const SyscallCount&) = delete;
    SyscallCount& operator=(const SyscallCount&) = delete;

    bool available() const { return fd_ >= 0; }
    void start() {
        // A fresh counter, which only the threads and children started from now on inherit.
        // Should none open, the one held is read now and that read subtracted at stop().
        const int fresh = open_counter();
        if (fresh >= 0) {
            close(fd_);
            fd_ = fresh;
        }
        from_ = read_count();
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    // The calls counted since start().
    std::uint64_t stop() {
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        return read_count() - from_;
    }

    // Runs a program with its arguments (no shell, found on PATH) and counts its calls alone,
    // as `perf stat` counts a command: from its exec on, it and what it starts. The calls the
    // starting takes (the fork, the wait, the PATH entries tried) are the bench's, not the
    // program's. -1 when it cannot be counted so, or it does not exit with 0.
    long long count_program(const std::vector<std::string>& args) const {
        if (id_ == 0 || args.empty()) return -1;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int go[2];
        if (pipe2(go, O_CLOEXEC) != 0) return -1;
        const pid_t pid = fork();
        if (pid < 0) {
            close(go[0]);
            close(go[1]);
            return -1;
        }
        if (pid == 0) {
            // Waits until its counter is open, then becomes the program.
            close(go[1]);
            char c = 0;
            if (read(go[0], &c, 1) != 1) _exit(127);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(go[0]);
        const int fd = open_counter(pid, true);
        const char c = 'g';
        const bool started = fd >= 0 && write(go[1], &c, 1) == 1;
        close(go[1]);
        int status = 0;
        const bool waited = waitpid(pid, &status, 0) == pid;
        std::uint64_t count = 0;
        const bool read_it = fd >= 0 && read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
        if (fd >= 0) close(fd);
        if (!started || !waited || !read_it || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        return static_cast<long long>(count);
    }

private:
    // A counter of this process (`pid` 0) or of the process `pid`; `onExec`: enabled by the
    // kernel when that process next runs a program.
    int open_counter(pid_t pid = 0, bool onExec = false) const {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.size = sizeof attr;
        attr.config = id_;
        attr.disabled = 1;
        attr.inherit = 1;
        attr.enable_on_exec = onExec ? 1 : 0;
        return static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
    }
    // The counter's value: its own threads' and children's, live and ended.
    std::uint64_t read_count() const {
        std::uint64_t count = 0;
        if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
        return count;
    }

    std::uint64_t id_ = 0;
    int fd_ = -1;
    std::uint64_t from_ = 0;
};

// Where the kernel's tracing folder is not mounted: the system calls counted by strace
// (`strace -f -c`, every thread and child program), of `work` run in a child process of its
// own, or of a program. -1 when strace cannot be run or `work` fails.
namespace strace_detail {

// The "calls" column of the total line of an `strace -c` summary in `file`; -1 if none.
inline double total_calls(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    double calls = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // "100.00  seconds  usecs/call  calls  [errors]  total"
        if (w.size() >= 5 && w.back() == "total") calls = std::atof(w[3].c_str());
    }
    return calls;
}

inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

inline bool exited_well(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether process `pid` is traced now (its status names a tracer).
inline bool traced(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// With QK_BENCH_STRACE_SHOW set, the whole `strace -c` summary in `file` goes to the
// standard error: which calls the count is made of.
inline void show_summary(const std::string& file) {
    if (std::getenv("QK_BENCH_STRACE_SHOW") == nullptr) return;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace strace_detail

template <class Work>
double strace_count(Work work) {
    using namespace strace_detail;
    char out[] = "/tmp/qk-bench-strace-XXXXXX";
    const int made = mkstemp(out);
    if (made < 0) return -1;
    close(made);
    int go[2];
    if (pipe(go) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(go[1]);
        char byte = 0;
        // Starts once the tracer is attached (the parent writes when it sees it).
        if (read(go[0], &byte, 1) != 1) _exit(2);
        _exit(work() ? 0 : 1);
    }
    close(go[0]);
    const pid_t tracer =
        child > 0 ? spawn({"strace", "-f", "-c", "-qq", "-o", out, "-p", std::to_string(child)}) : -1;
    bool attached = false;
    while (tracer > 0 && !attached) {
        attached = traced(child);
        int status = 0;
        if (!attached && waitpid(tracer, &status, WNOHANG) == tracer) break;  // strace gave up
        if (!attached) usleep(1000);
    }
    const bool wrote = write(go[1], "g", 1) == 1;
    close(go[1]);
    const bool workOk = exited_well(child);
    const bool tracerOk = attached && exited_well(tracer);
    const double calls = wrote && workOk && tracerOk ? total_calls(out) : -1;
    show_summary(out);
    unlink(out);
    return calls;
}

// The same for a program run with its arguments.
inline double strace_count_program(const std::vector<std::string>& args) {
    using namespace strace_detail;
    char out[] = "/tmp/qk-bench-strace-XXXXXX";
    const int made = mkstemp(out);
    if (made < 0) return -1;
    close(made);
    std::vector<std::string> all{"strace", "-f", "-c", "-qq", "-o", out};
    all.insert(all.end(), args.begin(), args.end());
    const double calls = exited_well(spawn(all)) ? total_calls(out) : -1;
    show_summary(out);
    unlink(out);
    return calls;
}

}  // namespace qkbench
