// The reader and writer threads of a safeset session. A write session hands full buffers
// to one writer thread that sends them (or writes them to the device) while the caller
// fills the next; a read session has one reader thread that fetches buffers ahead of the
// caller. Both sides share a ring of three buffers in the session's thread record
// (`ss::threadInfo`) and meet through five private semaphores:
//
//   hFullSemaphore       buffers ready for the consumer (the writer thread, or the caller
//                        of a read session)
//   hEmptySemaphore      buffers free for the producer (starts at 2)
//   hNewVolumeSemaphore  releases a thread that met the end of its medium
//   hSuspendedSemaphore  holds the reader of a vault session until the vault streams
//   hWriterShutdown      posted by the thread whenever it ends
//
// The thread also carries the end-of-medium detour: it stops with `bEOM` set, the caller
// mounts the next volume and releases it with the same buffer.
//
// Answers, unless said otherwise: 1 success, 0 stop without error, 2 a new volume is
// needed, THREAD_STATUS_ERROR, THREAD_STATUS_CANCEL.
#pragma once

#include "session/session.h"

inline constexpr int THREAD_STATUS_ERROR = -1;
inline constexpr int THREAD_STATUS_CANCEL = -2;

// The flush mode that does nothing.
inline constexpr int SS_FLUSH_NONE = 1;

// Sets up the ring, the semaphores and the thread for reading or writing; `curbuf` becomes
// the caller's first buffer. False, with everything made so far removed, when any of them
// cannot be made (message 4467 when the system's semaphore limit is reached, else the
// system error).
bool _InitThreadInfo(ss* s, bool reader);
bool _ReaderStartup(ss* s);
bool _WriterStartup(ss* s);

// Stops the thread wherever it waits, waits for its end, joins it, then frees the ring and
// removes the semaphores. Nothing to do when no thread was started. Always true.
bool _ThreadCleanup(ss* s, bool reader);
bool _ReaderShutdown(ss* s);
bool _WriterShutdown(ss* s);

// Whether the session's reader or writer thread has been started and not yet cleaned up.
bool ss_thread_runs(const ss* s);
// Whether that thread is a writer (the keep-alive is the writer's to make).
bool ss_writer_thread_runs(const ss* s);

// Write session: hands the full current buffer to the writer and makes the next free one
// current. 2 when the writer met the end of the medium (the current buffer is kept).
int _WriterMoveToNextBuffer(ss* s);
// Read session: frees the current buffer and makes the next filled one current. 2 when the
// reader met the end of the medium and every buffer filled before it has been taken.
int _ReaderMoveToNextBuffer(ss* s);
// Read session: waits for the reader's first filled buffer and makes it current.
int _ReaderWaitForFirstBuffer(ss* s);

// Releases a thread that waits for a new volume, once the caller has mounted it. 1, or
// THREAD_STATUS_ERROR.
int _WriterNewVolume(ss* s);
int _ReaderNewVolume(ss* s);

// Pushes out a partly filled current buffer, padded to its size. SS_FLUSH_NONE does
// nothing; 0 also waits until the writer has emptied the ring (showing status 5546 with the
// buffers left); any other mode does not wait.
int _WriterFlush(ss* s, int mode);

// Removes the shutdown semaphore, so that a cleanup no longer waits for the thread's own
// word; the cleanup still wakes and joins the thread.
void ss_CancelWriterShutdown(ss* s);
