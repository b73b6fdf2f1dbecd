// Named inter-process events over System V semaphores keyed by files.
#include "os/interprocess_event.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kDefaultFolder = "/tmp";
// The peer formats the key path into 64 bytes: longer paths would differ at its end.
constexpr int kKeyPathSize = PendingEvent::kPathSize;
constexpr int kProjectId = 's';

std::string& event_folder() {
    static std::string folder = kDefaultFolder;
    return folder;
}

// The key path of an event; false with errno set when there is none.
bool key_path(const char* name, unsigned pid, char (&path)[kKeyPathSize]) {
    if (name == nullptr) {
        errno = EINVAL;
        return false;
    }
    // "%d" as the peer writes it, whatever the value.
    const int length = std::snprintf(path, sizeof path, "%s/Kp-%s-%d", event_folder().c_str(), name,
                                     static_cast<int>(pid));
    if (length < 0 || length >= kKeyPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Adds one to the semaphore. Without SEM_UNDO: a signal stays given when its sender ends
// before the waiter has taken it, as the kernel would otherwise take it back at the
// sender's exit.
int give(int semid) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = 1;
    op.sem_flg = 0;
    return semop(semid, &op, 1);
}

// Runs a clean-up step without losing the errno of the outcome being reported.
template <class Step>
void keeping_errno(Step step) {
    const int error = errno;
    step();
    errno = error;
}

}  // namespace

void sys_set_event_folder(const char* folder) {
    event_folder() = folder != nullptr && *folder != '\0' ? folder : kDefaultFolder;
}

PendingEvent::PendingEvent(const char* name, unsigned pid) {
    char path[kKeyPathSize];
    if (!key_path(name, pid, path)) return;
    // Created exclusively: a file planted in the shared folder, or a link placed there to
    // another file, is never taken for ours.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd == -1) return;
    close(fd);
    std::memcpy(path_, path, sizeof path_);  // ours from now on: removed by the destructor
    const key_t key = ftok(path_, kProjectId);
    const int semid = key == -1 ? -1 : semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (semid == -1) return;
    if (semctl(semid, 0, SETVAL, 0) == -1) {
        keeping_errno([semid] { semctl(semid, 0, IPC_RMID); });
        return;
    }
    semid_ = semid;
}

PendingEvent::~PendingEvent() {
    keeping_errno([this] {
        if (semid_ != -1) semctl(semid_, 0, IPC_RMID);
        // The file is ours whatever happened: left behind it would refuse every later waiter.
        if (path_[0] != '\0') std::remove(path_);
    });
}

int PendingEvent::wait(std::optional<std::chrono::milliseconds> limit) {
    if (semid_ == -1) {
        errno = EINVAL;
        return -1;
    }
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = -1;
    op.sem_flg = SEM_UNDO;
    if (!limit) return semop(semid_, &op, 1) == -1 ? -1 : 1;
    const auto ms = std::max<std::chrono::milliseconds::rep>(limit->count(), 0);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return semtimedop(semid_, &op, 1, &timeout) == -1 ? -1 : 1;
}

int sys_WaitEvent(unsigned /*unused*/, const char* name, unsigned pid) {
    PendingEvent event(name, pid);
    if (!event.ready()) return -1;
    return event.wait(std::nullopt);
}

int sys_SignalEvent(const char* name, unsigned pid) {
    char path[kKeyPathSize];
    if (!key_path(name, pid, path)) return -1;
    const key_t key = ftok(path, kProjectId);
    if (key == -1) return -1;
    const int semid = semget(key, 1, 0);
    if (semid == -1) return -1;
    return give(semid) == -1 ? -1 : 1;
}
