// The reader and writer threads of a safeset session and the caller's side of their ring.
#include "session/safeset_threads.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/buffer.h"
#include "diag/message.h"
#include "jobtable/daemon_handler.h"
#include "jobtable/vprogress.h"
#include "net/clnt_conn_mgr.h"
#include "net/wake_up.h"
#include "os/private_semaphore.h"
#include "session/safeset_data.h"
#include "session/session_call.h"
#include "session/session_status.h"

namespace {


constexpr int kMsgSemaphoreLimit = 4467;
constexpr int kStatusFlushWait = 5546;
constexpr std::int32_t kRingBuffers = 3;

// The flags, the error word and the shutdown handle are written by one side and read by the
// other between semaphore operations; they are accessed atomically so that each side sees
// the other's last word.
template <class T>
T get(T& field) {
    return std::atomic_ref<T>(field).load();
}
template <class T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value);
}

template <class Write>
void trace(const char* func, unsigned line, Write&& write) {
    qk::session::trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, func, line, std::forward<Write>(write));
}

buf_rec* ring(info& t, std::int32_t index) { return static_cast<buf_rec*>(t.buffers[index]); }

std::int32_t next_index(const info& t, std::int32_t index) { return (index + 1) % t.nBuffers; }

bool cancelled(info& t) { return get(t.bCancel) != 0; }

// Posts the thread's last word, unless the caller has removed the semaphore.
void post_shutdown(info& t) {
    const int handle = get(t.hWriterShutdown);
    if (handle != -1) (void)_SignalSemaphore(handle);
}

// A thread's end after a failed semaphore operation or a failed transfer: `error` kept, the
// other side woken where it may wait (`wake`, -1 for none) and the last word posted.
void thread_fails(info& t, int error, int wake) {
    put(t.errNum, error);
    put(t.bCancel, std::uint8_t{1});
    if (wake != -1) (void)_SignalSemaphore(wake);
    post_shutdown(t);
}

// The number of free buffers (reader) or filled ones (caller) left behind a wait; 0 when it
// cannot be read.
int remaining(int semid) {
    unsigned short values[1] = {0};
    return _ExamineSemaphore(semid, values) == -1 ? 0 : values[0];
}

// Logs an error number the caller's operation met, unless it is one of the thread statuses.
void log_error(int error) {
    if (error == THREAD_STATUS_ERROR || error == THREAD_STATUS_CANCEL) return;
    I18NMessage::Message::LogSysMsg(ss_source(), static_cast<unsigned>(error));
}

// The caller's answer once the thread has stopped: 0 after a clean end, else the error
// (logged) as THREAD_STATUS_CANCEL or THREAD_STATUS_ERROR.
int stopped(ss* s) {
    info& t = s->threadInfo;
    s->curbuf = nullptr;
    const int error = get(t.errNum);
    if (error == 0) return 0;
    log_error(error);
    return error == THREAD_STATUS_CANCEL ? THREAD_STATUS_CANCEL : THREAD_STATUS_ERROR;
}

// Whether the buffer after the caller's one holds data. A wake-up whose count is 0 is the
// thread's end or end-of-medium word only when it is not: the reader sets its flag before it
// posts that word, so a caller can meet the flag while taking the last filled buffer.
bool next_buffer_filled(info& t) {
    const buf_rec* b = ring(t, next_index(t, t.drainIdx));
    return b != nullptr && b->length > 0;
}

void* writer_proc(void* argument) {
    ss* s = static_cast<ss*>(argument);
    info& t = s->threadInfo;
    csl::DaemonHandler::setSignalHandlers();
    for (;;) {
        if (_WaitOnSemaphore(t.hFullSemaphore) < 0) {
            thread_fails(t, errno, t.hEmptySemaphore);
            break;
        }
        bool failed = false;
        while (!cancelled(t) && get(t.bStatusCall) != 0) {
            put(t.bStatusCall, std::uint8_t{0});
            statusdef status;
            if (ss_status(s, &status, true) < 1) {
                thread_fails(t, THREAD_STATUS_ERROR, t.hEmptySemaphore);
                failed = true;
                break;
            }
            if (_WaitOnSemaphore(t.hFullSemaphore) < 0) {
                thread_fails(t, errno, t.hEmptySemaphore);
                failed = true;
                break;
            }
        }
        if (failed) break;
        if (cancelled(t)) {
            trace("_UnixWriterProc", __LINE__, [&](std::ostream& out) {
                out << "cancel was signalled by _WriterShutdown, info.errNum is " << get(t.errNum);
            });
            post_shutdown(t);
            break;
        }
        bool going = true;
        for (;;) {
            const int answer = _WriterWriteBuffer(s, ring(t, t.drainIdx));
            if (answer == 1) {
                t.drainIdx = next_index(t, t.drainIdx);
                if (_SignalSemaphore(t.hEmptySemaphore) != 0) {
                    thread_fails(t, errno, -1);
                    going = false;
                }
                break;
            }
            if (answer == 2) {
                put(t.bEOM, std::uint8_t{1});
                if (_SignalSemaphore(t.hEmptySemaphore) != 0) {
                    thread_fails(t, errno, -1);
                    going = false;
                    break;
                }
                if (_WaitOnSemaphore(t.hNewVolumeSemaphore) < 0) {
                    thread_fails(t, errno, t.hEmptySemaphore);
                    going = false;
                    break;
                }
                if (!cancelled(t)) continue;  // the same buffer on the new volume
                put(t.errNum, 0);
                post_shutdown(t);
                going = false;
                break;
            }
            // 0: time to go; -2: the connection cannot send; anything else an error.
            const int error = answer == 0 ? 0 : answer == -2 ? THREAD_STATUS_CANCEL : THREAD_STATUS_ERROR;
            trace("_UnixWriterProc", __LINE__, [&](std::ostream& out) {
                out << "_WriterWriteBuffer returned " << answer << ", time to go";
            });
            thread_fails(t, error, t.hEmptySemaphore);
            going = false;
            break;
        }
        if (!going) break;
    }
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(get(t.errNum)));
}

void* reader_proc(void* argument) {
    ss* s = static_cast<ss*>(argument);
    info& t = s->threadInfo;
    csl::DaemonHandler::setSignalHandlers();
    const qk::net::ThreadWakeUp wakeUp(t.hWakeUp);
    if (ss_isvault(s)) {
        if (_WaitOnSemaphore(t.hSuspendedSemaphore) < 0) {
            // A caller already waiting for the first buffer is woken with the error.
            thread_fails(t, errno, t.hFullSemaphore);
            return reinterpret_cast<void*>(static_cast<std::intptr_t>(get(t.errNum)));
        }
        // Released by a shutdown before the vault ever streamed: nothing to read.
        if (cancelled(t)) {
            post_shutdown(t);
            return nullptr;
        }
    }
    for (;;) {
        if (_WaitOnSemaphore(t.hEmptySemaphore) < 0) {
            thread_fails(t, errno, t.hFullSemaphore);
            break;
        }
        if (cancelled(t) && remaining(t.hEmptySemaphore) == 0) {
            post_shutdown(t);
            break;
        }
        bool going = true;
        for (;;) {
            if (qk::net::run_status() == qk::net::RM_STAT_TERMINATE) {
                // The caller may be waiting for this buffer: it is woken with the error, and
                // a part filled by an earlier try must not pass for data.
                buf_reset(ring(t, t.fillIdx));
                thread_fails(t, THREAD_STATUS_ERROR, t.hFullSemaphore);
                going = false;
                break;
            }
            const int answer = _ReaderReadBuffer(s, ring(t, t.fillIdx));
            if (answer == 1) {
                t.fillIdx = next_index(t, t.fillIdx);
                if (_SignalSemaphore(t.hFullSemaphore) != 0) {
                    thread_fails(t, errno, -1);
                    going = false;
                }
                break;
            }
            if (answer == 2 || answer == 3) {
                // An empty buffer at the reader's place tells the caller that the word
                // posted next is not a buffer.
                buf_reset(ring(t, t.fillIdx));
                put(t.bEOM, std::uint8_t{1});
                if (_SignalSemaphore(t.hFullSemaphore) != 0) {
                    thread_fails(t, errno, -1);
                    going = false;
                    break;
                }
                if (_WaitOnSemaphore(t.hNewVolumeSemaphore) < 0) {
                    thread_fails(t, errno, t.hFullSemaphore);
                    going = false;
                    break;
                }
                if (!cancelled(t)) continue;  // the same buffer from the new volume
                trace("_UnixReaderProc", __LINE__,
                      [](std::ostream& out) { out << "Operator cancelled the request (EOM condition)."; });
                post_shutdown(t);
                going = false;
                break;
            }
            if (answer == -2) {
                if (!cancelled(t)) continue;
                trace("_UnixReaderProc", __LINE__,
                      [](std::ostream& out) { out << "Operator cancelled the request."; });
                post_shutdown(t);
                going = false;
                break;
            }
            trace("_UnixReaderProc", __LINE__, [&](std::ostream& out) {
                out << "_ReaderReadBuffer returned " << answer << ", time to go";
            });
            buf_reset(ring(t, t.fillIdx));
            thread_fails(t, answer == 0 ? 0 : THREAD_STATUS_ERROR, t.hFullSemaphore);
            going = false;
            break;
        }
        if (!going) break;
    }
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(get(t.errNum)));
}

// Frees the ring and removes the semaphores made; the record is left without thread.
void release_all(ss* s) {
    info& t = s->threadInfo;
    s->curbuf = nullptr;
    for (void*& b : t.buffers) {
        if (b == nullptr) break;
        buf_remove(b);
        b = nullptr;
    }
    for (int* handle : {&t.hFullSemaphore, &t.hEmptySemaphore, &t.hNewVolumeSemaphore, &t.hSuspendedSemaphore,
                        &t.hWriterShutdown}) {
        const int id = get(*handle);
        if (id != -1) (void)_ReleaseSemaphore(id);
        put(*handle, -1);
    }
    qk::net::wake_up_release(t.hWakeUp);
    t.hWakeUp = -1;
    t.thread = -1;
    put(t.bCancel, std::uint8_t{0});
    put(t.bEOM, std::uint8_t{0});
    put(t.bStatusCall, std::uint8_t{0});
}

}  // namespace

bool _InitThreadInfo(ss* s, bool reader) {
    qk::session::trace_enter(gl_TraceSourceFile, "_InitThreadInfo", __LINE__);
    const std::uint32_t size = s->buf != nullptr ? static_cast<buf_rec*>(s->buf)->size : 0;
    info& t = s->threadInfo;
    // A thread that ended on its own is joined and its ring freed before the record is
    // used again.
    if (ss_thread_runs(s)) (void)_ThreadCleanup(s, t.bReader != 0);
    t = info{};
    t.nBuffers = kRingBuffers;
    t.fillIdx = reader ? 1 : 0;
    t.drainIdx = 0;
    t.errNum = -1;
    t.bReader = reader ? 1 : 0;

    struct Semaphore {
        int* handle;
        int value;
        const char* name;
    };
    const Semaphore semaphores[] = {
        {&t.hFullSemaphore, 0, "info.hFullSemaphore"},
        {&t.hEmptySemaphore, kRingBuffers - 1, "info.hEmptySemaphore"},
        {&t.hNewVolumeSemaphore, 0, "info.hNewVolumeSemaphore"},
        {&t.hSuspendedSemaphore, 0, "info.hSuspendedSemaphore"},
        {&t.hWriterShutdown, 0, "info.hWriterShutdown"},
    };
    bool made = true;
    for (const Semaphore& m : semaphores) {
        *m.handle = _CreateSemaphore(m.value);
        if (*m.handle == -1) {
            t.errNum = errno;
            trace("_InitThreadInfo", __LINE__, [&](std::ostream& out) {
                out << "CreateSemaphone failed on " << m.name << ": " << t.errNum;
            });
            made = false;
            break;
        }
    }
    // Without a wake-up a stopped reader still ends, only after its read-block wait.
    if (made && reader) t.hWakeUp = qk::net::wake_up_create();
    if (made) {
        for (void*& b : t.buffers) {
            b = buf_create(nullptr, size);
            if (b == nullptr) {
                trace("_InitThreadInfo", __LINE__, [](std::ostream& out) { out << "buf_create failed: ENOMEM"; });
                t.errNum = ENOMEM;
                made = false;
                break;
            }
        }
    }
    if (made) {
        s->curbuf = t.buffers[0];
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        (void)pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
        pthread_t id{};
        // The thread's word starts clean before it runs, so that it cannot overwrite an
        // error the caller records meanwhile.
        t.errNum = 0;
        const int created = pthread_create(&id, &attributes, reader ? reader_proc : writer_proc, s);
        pthread_attr_destroy(&attributes);
        if (created == 0) {
            t.thread = static_cast<long>(id);
            t.bStarted = 1;
            trace("_InitThreadInfo", __LINE__, [reader](std::ostream& out) {
                out << (reader ? "Created reader thread" : "Created writer thread");
            });
            return true;
        }
        t.errNum = created;
    }
    if (t.errNum == ENOSPC) {
        trace("_InitThreadInfo", __LINE__, [](std::ostream& out) { out << "Error: Hit semaphore limit"; });
        I18NMessage::Message::LogMsg(kMsgSemaphoreLimit, ss_source(), I18NMessage::SeverityError, t.errNum);
    } else {
        I18NMessage::Message::LogSysMsg(ss_source(), static_cast<unsigned>(t.errNum));
    }
    release_all(s);
    return false;
}

bool _ReaderStartup(ss* s) { return _InitThreadInfo(s, true); }
bool _WriterStartup(ss* s) { return _InitThreadInfo(s, false); }

bool ss_thread_runs(const ss* s) { return s->threadInfo.bStarted != 0 && s->threadInfo.thread != -1; }

bool ss_writer_thread_runs(const ss* s) { return ss_thread_runs(s) && s->threadInfo.bReader == 0; }

bool _ThreadCleanup(ss* s, bool) {
    qk::session::trace_enter(gl_TraceSourceFile, "_ThreadCleanup", __LINE__);
    info& t = s->threadInfo;
    if (!ss_thread_runs(s)) return true;
    // The thread's own kind decides which waits to wake, not the caller's idea of the
    // session's mode: a vault's open reply may have changed the device options meanwhile.
    const bool reader = t.bReader != 0;
    put(t.errNum, 0);
    put(t.bCancel, std::uint8_t{1});
    trace("_ThreadCleanup", __LINE__, [](std::ostream& out) { out << "info.bCancel set to true"; });
    // Wherever the thread waits, one of these wakes it; a reader still held before the
    // vault streams is released as well.
    (void)_SignalSemaphore(t.hNewVolumeSemaphore);
    (void)_SignalSemaphore(reader ? t.hEmptySemaphore : t.hFullSemaphore);
    if (reader) {
        (void)_SignalSemaphore(t.hSuspendedSemaphore);
        // A read-block wait for data that will not come ends at once.
        qk::net::wake_up_signal(t.hWakeUp);
    }
    const int shutdown = get(t.hWriterShutdown);
    if (shutdown != -1) (void)_WaitOnSemaphore(shutdown);
    // Nothing is freed under a running thread.
    (void)pthread_join(static_cast<pthread_t>(t.thread), nullptr);
    release_all(s);
    return true;
}

bool _ReaderShutdown(ss* s) { return _ThreadCleanup(s, true); }
bool _WriterShutdown(ss* s) { return _ThreadCleanup(s, false); }

void ss_CancelWriterShutdown(ss* s) {
    info& t = s->threadInfo;
    const int handle = get(t.hWriterShutdown);
    if (handle == -1) return;
    put(t.hWriterShutdown, -1);
    (void)_ReleaseSemaphore(handle);
}

int _WriterMoveToNextBuffer(ss* s) {
    info& t = s->threadInfo;
    if (_WaitOnSemaphore(t.hEmptySemaphore) < 0) {
        const int error = errno;
        put(t.errNum, error);
        s->curbuf = nullptr;
        if (error == EINTR) return 0;
        log_error(error);
        return THREAD_STATUS_ERROR;
    }
    if (cancelled(t)) return stopped(s);
    if (get(t.bEOM) != 0) {
        put(t.bEOM, std::uint8_t{0});
        return 2;
    }
    t.fillIdx = next_index(t, t.fillIdx);
    s->curbuf = t.buffers[t.fillIdx];
    if (_SignalSemaphore(t.hFullSemaphore) != 0) {
        const int error = errno;
        put(t.errNum, error);
        if (error == EINTR) return 0;
        log_error(error);
        return THREAD_STATUS_ERROR;
    }
    return 1;
}

int _ReaderMoveToNextBuffer(ss* s) {
    info& t = s->threadInfo;
    if (_WaitOnSemaphore(t.hFullSemaphore) < 0) {
        put(t.errNum, errno);
        s->curbuf = nullptr;
        log_error(get(t.errNum));
        return THREAD_STATUS_ERROR;
    }
    const bool last = remaining(t.hFullSemaphore) == 0 && !next_buffer_filled(t);
    if (cancelled(t) && last) return stopped(s) == 0 ? 0 : THREAD_STATUS_ERROR;
    if (!cancelled(t) && get(t.bEOM) != 0 && last) {
        put(t.bEOM, std::uint8_t{0});
        return 2;
    }
    t.drainIdx = next_index(t, t.drainIdx);
    s->curbuf = t.buffers[t.drainIdx];
    if (_SignalSemaphore(t.hEmptySemaphore) != 0) {
        put(t.errNum, errno);
        log_error(get(t.errNum));
        return THREAD_STATUS_ERROR;
    }
    return 1;
}

int _ReaderWaitForFirstBuffer(ss* s) {
    // The caller's first buffer is the one the reader fills last: taking the first filled
    // one is a move like any other.
    return _ReaderMoveToNextBuffer(s);
}

namespace {

int release_new_volume(ss* s) {
    info& t = s->threadInfo;
    if (_SignalSemaphore(t.hNewVolumeSemaphore) != 0) {
        put(t.errNum, errno);
        return THREAD_STATUS_ERROR;
    }
    return 1;
}

}  // namespace

int _WriterNewVolume(ss* s) { return release_new_volume(s); }
int _ReaderNewVolume(ss* s) { return release_new_volume(s); }

int _WriterFlush(ss* s, int mode) {
    qk::session::trace_enter(gl_TraceSourceFile, "_WriterFlush", __LINE__);
    if (mode == SS_FLUSH_NONE) {
        trace("_WriterFlush", __LINE__, [](std::ostream& out) { out << " return 1: SS_FLUSH_NONE set"; });
        return 1;
    }
    info& t = s->threadInfo;
    auto* current = static_cast<buf_rec*>(s->curbuf);
    if (current != nullptr && current->length > 0) {
        if (buf_pad(current, current->size) == 0) return THREAD_STATUS_ERROR;
        const int moved = _WriterMoveToNextBuffer(s);
        if (moved != 1) return moved;
    }
    if (mode != 0) return 1;

    // Every buffer but the caller's must come back free: the ring has drained.
    int answer = 1;
    int taken = 0;
    for (int k = 0; k < t.nBuffers - 1; ++k) {
        if (s->progress != nullptr) {
            s->progress->I18N_SetStatusMsg(kStatusFlushWait, t.nBuffers - 1 - k, false);
            if (s->progress->IsCancelled()) {
                trace("_WriterFlush", __LINE__, [](std::ostream& out) { out << "Cancel received"; });
                return THREAD_STATUS_ERROR;
            }
        }
        // A writer that has ended frees no further buffer: its last word may already have
        // been taken by the hand-over that learnt of its end.
        if (cancelled(t)) return stopped(s);
        if (_WaitOnSemaphore(t.hEmptySemaphore) < 0) {
            put(t.errNum, errno);
            return stopped(s);
        }
        if (cancelled(t)) return stopped(s);
        if (get(t.bEOM) != 0) {
            put(t.bEOM, std::uint8_t{0});
            answer = 2;
            break;
        }
        ++taken;
    }
    for (; taken > 0; --taken) {
        if (_SignalSemaphore(t.hEmptySemaphore) != 0) {
            put(t.errNum, errno);
            return stopped(s);
        }
    }
    return answer;
}
