// Named inter-process events: one process waits on an event named by a text and a process
// id, another process signals it. Both ends derive the same System V semaphore from a key
// file whose path both can compute: "<folder>/Kp-<name>-<pid>", the folder being "/tmp".
// The local agent service signals the event "OperResult" of a job process when the
// operator's answer to that process's request is ready.
//
// An event exists only while its waiter holds it: the waiter creates the key file and the
// semaphore, and removes both when it is done. A signal sent before then fails and is
// lost; a waiter that asks someone for an answer therefore makes its event ready first
// (PendingEvent) and only then sends the question, so that a prompt answer still counts.
// Key file and semaphore belong to the waiter's user alone (file created exclusively and
// never through a symbolic link, semaphore permissions 0600): the peers of an event are
// processes of this system running as the same user.
//
// Results: 1 success, -1 failure with errno as the failing call left it. Nothing is logged;
// callers report failures themselves.
#pragma once

#include <chrono>
#include <optional>

// The event `name` of process `pid`, ready to be signalled from construction until
// destruction; the signals it receives meanwhile are counted and none is lost. One object
// belongs to one thread.
class PendingEvent {
  public:
    // Creates the key file and the semaphore. Fails (ready() false, errno set) when the key
    // file already exists (another waiter on the same event, or one that died while
    // waiting), its semaphore cannot be created exclusively, or the key path would be
    // longer than 63 characters (ENAMETOOLONG).
    PendingEvent(const char* name, unsigned pid);
    // Removes the semaphore and the key file: later signals fail.
    ~PendingEvent();
    PendingEvent(const PendingEvent&) = delete;
    PendingEvent& operator=(const PendingEvent&) = delete;

    bool ready() const { return semid_ != -1; }
    // Takes one signal, waiting for it at most `limit` (without one, as long as it takes).
    // 1 taken; -1 failure: not ready, EAGAIN when the limit passed, EINTR when a signal
    // handled by the calling thread ended the wait.
    int wait(std::optional<std::chrono::milliseconds> limit);

    // Room for a key path and its terminator: the peer formats it into 64 bytes.
    static constexpr int kPathSize = 64;

  private:
    char path_[kPathSize] = {};  // the key file once it is ours, else empty
    int semid_ = -1;
};

// Waits until the event `name` of process `pid` is signalled. Fails at once when the key
// file already exists (another waiter on the same event, or one that died while waiting)
// or its semaphore cannot be created exclusively; fails with ENAMETOOLONG when the key
// path would be longer than 63 characters. The wait has no time limit; a signal handled by
// the calling thread ends it as a failure (EINTR). The first argument is not used.
int sys_WaitEvent(unsigned unused, const char* name, unsigned pid);

// Signals the event `name` of process `pid`: adds one to the semaphore of its key file.
// Fails when nobody waits on it (no key file, or no semaphore); creates nothing.
int sys_SignalEvent(const char* name, unsigned pid);

// The folder of the key files. Every process of the system uses "/tmp"; tests give a
// folder of their own so that runs side by side do not meet. A null or empty folder
// restores "/tmp". Set it before events are used, not while another thread uses them.
void sys_set_event_folder(const char* folder);
