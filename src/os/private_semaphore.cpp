// Private System V semaphore helpers.
#include "os/private_semaphore.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <ctime>

#include "diag/motrace.h"

namespace {

const char* const gl_TraceSourceFile = __FILE__;

// Writes one SSCLIENT record, when that category or the entry/exit switch asks for it.
// The caller's errno survives the writing.
template <class Write>
void trace(bool sideSwitch, const char* func, unsigned line, Write write) {
    if (!motrace::tSSCLIENT && !sideSwitch) return;
    int error = errno;
    {
        csl::MoTrace record(1);
        write(record.Message(gl_TraceSourceFile, func, line));
    }
    errno = error;
}

int semaphoreStep(int semid, short delta) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = 0;
    return semop(semid, &op, 1);
}

}  // namespace

int _CreateSemaphore(int value) {
    trace(motrace::tENTER, "_CreateSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME << " value [" << value << "]"; });
    int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0666);
    if (semid != -1 && semctl(semid, 0, SETVAL, value) == -1) {
        // A semaphore without its value is of no use and would outlive the process.
        int error = errno;
        semctl(semid, 0, IPC_RMID);
        errno = error;
        semid = -1;
    }
    trace(motrace::tEXIT, "_CreateSemaphore", __LINE__, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_EXIT_NAME;
        if (semid == -1)
            out << " returned THREAD_STATUS_ERROR";
        else
            out << " semid [" << semid << "]";
    });
    return semid;
}

int _ReleaseSemaphore(int semid) {
    trace(motrace::tENTER, "_ReleaseSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME << " semid [" << semid << "]"; });
    int rc = semctl(semid, 0, IPC_RMID);
    trace(motrace::tEXIT, "_ReleaseSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_EXIT_NAME << " rc [" << rc << "]"; });
    return rc;
}

int _WaitOnSemaphore(int semid) {
    trace(motrace::tENTER, "_WaitOnSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME << " semid [" << semid << "]"; });
    int attempts = 0;
    int error = 0;
    for (;;) {
        errno = 0;
        int rc = semaphoreStep(semid, -1);
        if (rc >= 0) {
            trace(motrace::tEXIT, "_WaitOnSemaphore", __LINE__, [&](std::ostream& out) {
                out << csl::gl_MOTRACE_EXIT_NAME;
                if (attempts > 0)
                    out << " _WaitOnSemaphore succeeded, but retried " << attempts
                        << " times due to EINTR.";
            });
            return rc;
        }
        error = errno;
        ++attempts;
        if (attempts <= 4) {
            if (error == EINTR) continue;
            break;
        }
        if (error == EINTR) {
            timespec pause{0, 100000};
            nanosleep(&pause, nullptr);
        }
        if (attempts < 16 && error == EINTR) continue;
        break;
    }
    errno = error;
    if (error == EIDRM) {
        trace(motrace::tEXIT, "_WaitOnSemaphore", __LINE__, [&](std::ostream& out) {
            out << csl::gl_MOTRACE_EXIT_NAME << " Semaphore removed. id=" << semid << " Ignored.";
        });
        return 0;
    }
    trace(motrace::tEXIT, "_WaitOnSemaphore", __LINE__, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_EXIT_NAME << " _WaitOnSemaphore failed with " << error << " after "
            << attempts << " retries.";
    });
    return -1;
}

int _SignalSemaphore(int semid) {
    trace(motrace::tENTER, "_SignalSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME << " semid [" << semid << "]"; });
    int rc = semaphoreStep(semid, 1);
    trace(motrace::tEXIT, "_SignalSemaphore", __LINE__,
          [&](std::ostream& out) { out << csl::gl_MOTRACE_EXIT_NAME << " rc [" << rc << "]"; });
    return rc;
}
