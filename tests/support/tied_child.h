// What a test leaves outside itself, tied to the test program so that none of it outlives the
// program however it ends (a failed assertion, an exception, a time-out's or a user's SIGKILL):
// the mounts its tests make, and the programs they start.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>

namespace qk::test {

// Gives the test program a mount namespace of its own, its mounts private: every mount a test
// makes lives there alone and goes with the program's last process, whatever its end, and the
// test's folders stay removable from outside. Only root may, and only while the program runs
// one thread (a thread would stay in the namespace left behind): the test main calls it before
// any test. True when the program has its namespace.
bool own_mount_namespace();

// A program a test starts, ended with the test program. It runs in a process group of its
// own, and a keeper process that holds nothing else of the test program waits on a pipe from
// it: when the pipe closes before the program was seen to end (the kernel closes it when the
// test program dies), the keeper ends the group with `signal`. The keeper has a group of its
// own too and ignores the polite signals, so that what ends the test program's group (a
// Ctrl-C, a kill of the group) does not end it first. Unlike a parent-death signal,
// this holds for a program that changes its user (setpriv), which clears that signal.
class TiedChild {
  public:
    // Forks the child, which waits until its keeper stands and then runs `body`: it must end
    // in exec or _exit and make only calls safe in a forked child of a threaded program.
    // Throws std::runtime_error when a process or pipe cannot be made.
    explicit TiedChild(const std::function<void()>& body, int signal = SIGKILL);
    // A child not waited for is sent the signal and reaped.
    ~TiedChild();
    TiedChild(const TiedChild&) = delete;
    TiedChild& operator=(const TiedChild&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child to end, releases its keeper and reaps it: its wait status. Once.
    int wait();
    // Sends `signal` to the child's group and waits for it: its wait status.
    int end(int signal);

  private:
    pid_t pid_ = -1;
    pid_t keeper_ = -1;
    int tie_ = -1;  // the pipe's end the keeper waits on; closed, the keeper ends the child
    int signal_;
    int status_ = 0;
};

}  // namespace qk::test
