// Mounts and programs tied to the test program (see tied_child.h).
#include "tests/support/tied_child.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qk::test {

namespace {

// The message of a failed step, with the system's reason.
std::runtime_error failed(const char* step) {
    return std::runtime_error(std::string(step) + ": " + std::strerror(errno));
}

void close_all_but(int kept) {
    if (kept > 0) (void)syscall(SYS_close_range, 0u, static_cast<unsigned>(kept - 1), 0u);
    (void)syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0u, 0u);
}

// One byte through a pipe, or nothing: false at the end of the pipe.
bool read_byte(int fd, char& byte) {
    ssize_t n;
    while ((n = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

constexpr char kEnded = 'e';  // the keeper's word: the child ended, leave it
constexpr char kGo = 'g';     // the child's word: its keeper stands

}  // namespace

bool own_mount_namespace() {
    if (geteuid() != 0) return false;
    std::error_code ec;
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", ec),
                                       std::filesystem::directory_iterator());
    if (ec || threads != 1 || unshare(CLONE_NEWNS) != 0) return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TiedChild::TiedChild(const std::function<void()>& body, int signal) : signal_(signal) {
    int go[2];
    int tie[2];
    if (pipe2(go, O_CLOEXEC) != 0) throw failed("pipe");
    if (pipe2(tie, O_CLOEXEC) != 0) {
        close(go[0]);
        close(go[1]);
        throw failed("pipe");
    }
    const auto close_pipes = [&] {
        for (const int fd : {go[0], go[1], tie[0], tie[1]})
            if (fd >= 0) close(fd);
    };
    pid_ = fork();
    if (pid_ == 0) {
        // Its own group, which the keeper ends; it goes on only once the keeper stands, and
        // ends when the test program dies before.
        (void)setpgid(0, 0);
        close(go[1]);
        close(tie[0]);
        close(tie[1]);
        char word = 0;
        if (!read_byte(go[0], word) || word != kGo) _exit(127);
        close(go[0]);
        body();
        _exit(127);
    }
    if (pid_ < 0) {
        const int saved = errno;
        close_pipes();
        errno = saved;
        throw failed("fork");
    }
    (void)setpgid(pid_, pid_);
    const pid_t child = pid_;
    const int kill_with = signal_;
    keeper_ = fork();
    if (keeper_ == 0) {
        // Apart from the test program's group and deaf to what ends a program politely, so
        // that a Ctrl-C or a kill of that group does not end the keeper before the child.
        (void)setpgid(0, 0);
        for (const int deaf : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) (void)::signal(deaf, SIG_IGN);
        close_all_but(tie[0]);
        char word = 0;
        if (read_byte(tie[0], word) && word == kEnded) _exit(0);
        (void)kill(-child, kill_with);
        (void)kill(child, kill_with);
        _exit(0);
    }
    close(go[0]);
    close(tie[0]);
    tie_ = tie[1];
    if (keeper_ < 0) {
        // No keeper: the child never starts its body.
        const int saved = errno;
        close(go[1]);
        close(tie_);
        tie_ = -1;
        (void)waitpid(pid_, nullptr, 0);
        pid_ = -1;
        errno = saved;
        throw failed("fork");
    }
    const char word = kGo;
    (void)!write(go[1], &word, 1);
    close(go[1]);
}

int TiedChild::wait() {
    if (pid_ <= 0) return status_;
    // Seen ended but not reaped, so that its number is not taken by another process before
    // the keeper lets it be.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const char word = kEnded;
    (void)!write(tie_, &word, 1);
    close(tie_);
    tie_ = -1;
    while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status_;
}

int TiedChild::end(int signal) {
    if (pid_ > 0) {
        (void)kill(-pid_, signal);
        (void)kill(pid_, signal);
    }
    return wait();
}

TiedChild::~TiedChild() {
    if (pid_ > 0) end(signal_);
}

}  // namespace qk::test
