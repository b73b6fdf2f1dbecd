// Private System V semaphore helpers.
#include "os/private_semaphore.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <ctime>

#include "diag/motrace.h"

namespace {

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

// Runs one call on a semaphore between an entry record with its id and an exit record with
// the call's result under `label`.
template <class Call>
int traced_call(const char* func, unsigned line, int semid, const char* label, Call call) {
    trace(motrace::tENTER, func, line, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_ENTRY_NAME << " semid [" << semid << "]";
    });
    const int result = call();
    trace(motrace::tEXIT, func, line, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_EXIT_NAME << " " << label << " [" << result << "]";
    });
    return result;
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

// A race detector does not see the order a System V semaphore makes between the thread that
// posts it and the thread that takes it, and would report every buffer the session's reader
// and writer threads hand over. It is told here: a post releases and a take acquires one
// point per semaphore (the index part of its id, unique among the sets alive at once).
char* handover_point(int semid) {
    static char points[32768];
    return &points[static_cast<unsigned>(semid) % sizeof points];
}
void posted(int semid) { __tsan_release(handover_point(semid)); }
void taken(int semid) { __tsan_acquire(handover_point(semid)); }
#else
void posted(int) {}
void taken(int) {}
#endif

int semaphoreStep(int semid, short delta) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = 0;
    return semop(semid, &op, 1);
}

}  // namespace

int _CreateSemaphore(int value) {
    trace(motrace::tENTER, "_CreateSemaphore", __LINE__, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_ENTRY_NAME << " value [" << value << "]";
    });
    int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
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
    return traced_call("_ReleaseSemaphore", __LINE__, semid, "rc",
                       [semid] { return semctl(semid, 0, IPC_RMID); });
}

int _WaitOnSemaphore(int semid) {
    trace(motrace::tENTER, "_WaitOnSemaphore", __LINE__, [&](std::ostream& out) {
        out << csl::gl_MOTRACE_ENTRY_NAME << " semid [" << semid << "]";
    });
    int attempts = 0;
    int error = 0;
    for (;;) {
        errno = 0;
        int rc = semaphoreStep(semid, -1);
        if (rc >= 0) {
            taken(semid);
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
    return traced_call("_SignalSemaphore", __LINE__, semid, "rc", [semid] {
        posted(semid);
        return semaphoreStep(semid, 1);
    });
}

int _ExamineSemaphore(int semid, unsigned short* values) {
    return traced_call("_ExamineSemaphore", __LINE__, semid, "rc",
                       [semid, values] { return semctl(semid, 0, GETALL, values); });
}

int _GetSemaphore(int semid) {
    return traced_call("_GetSemaphore", __LINE__, semid, "value", [semid] {
        unsigned short values[1] = {0};
        // A value that could not be read must not pass for a count.
        return semctl(semid, 0, GETALL, values) == -1 ? -1 : int{values[0]};
    });
}
