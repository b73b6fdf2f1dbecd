// csl::StreamWaiter: the one-shot signal with which the record handler waits until the
// stage that writes has passed the end-of-sub-stream marker it queued.
//
// The flag is one bit: several finished() calls before a wait() count as one, and the
// surplus semaphore counts they leave are consumed by the next wait(), which then finds the
// flag clear and waits again. The failure flag is separate and sticky: the clean-up of a
// failing pipeline thread sets it before it releases the waiting producer, so that the
// producer can tell "everything was written" from "the pipeline gave up".
#pragma once

#include <semaphore>

#include "os/fimutex.h"

namespace csl {

class StreamWaiter {
  public:
    StreamWaiter();
    StreamWaiter(const StreamWaiter&) = delete;
    StreamWaiter& operator=(const StreamWaiter&) = delete;

    // Returns once a finished() has set the flag, and clears it.
    void wait();
    // Sets the flag and posts the semaphore once.
    void finished();
    // Marks the pipeline as failed, then finished(). The mark stays for the waiter's life.
    void failed();
    // True once failed() was called.
    bool hasFailed();

  private:
    bool m_finished = false;
    bool m_failed = false;
    FIMutex m_lock;
    std::counting_semaphore<> m_signal;
};

}  // namespace csl
