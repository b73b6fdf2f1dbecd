// Named inter-process events over System V semaphores keyed by files.
#include "os/interprocess_event.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kDefaultFolder = "/tmp";
// The peer formats the key path into 64 bytes: longer paths would differ at its end.
constexpr int kKeyPathSize = 64;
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

int step(int semid, short delta) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;  // the kernel takes back what a process that ends had done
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

int sys_WaitEvent(unsigned /*unused*/, const char* name, unsigned pid) {
    char path[kKeyPathSize];
    if (!key_path(name, pid, path)) return -1;
    // Created exclusively: a file planted in the shared folder, or a link placed there to
    // another file, is never taken for ours.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd == -1) return -1;
    close(fd);

    int result = -1;
    const key_t key = ftok(path, kProjectId);
    const int semid = key == -1 ? -1 : semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (semid != -1) {
        if (semctl(semid, 0, SETVAL, 0) != -1 && step(semid, -1) != -1) result = 1;
        keeping_errno([semid] { semctl(semid, 0, IPC_RMID); });
    }
    // The file is ours whatever happened: left behind it would refuse every later waiter.
    keeping_errno([&path] { std::remove(path); });
    return result;
}

int sys_SignalEvent(const char* name, unsigned pid) {
    char path[kKeyPathSize];
    if (!key_path(name, pid, path)) return -1;
    const key_t key = ftok(path, kProjectId);
    if (key == -1) return -1;
    const int semid = semget(key, 1, 0);
    if (semid == -1) return -1;
    return step(semid, 1) == -1 ? -1 : 1;
}
