// csl::FISemaphore: the counting semaphore of the restore pipeline's queues and the
// stream waiter, over a private System V semaphore used by the threads of this process.
// The semaphore is removed by the destructor only: a process that dies without it leaves
// the semaphore in the system.
#pragma once

#include <cstdint>

namespace csl {

class FISemaphore {
public:
    // A semaphore whose value starts at `count`. Throws a VI18NError* (module 60, message
    // 8234, with the system error as child) when it cannot be created.
    explicit FISemaphore(long count);
    // Removes the semaphore.
    ~FISemaphore();
    FISemaphore(const FISemaphore&) = delete;
    FISemaphore& operator=(const FISemaphore&) = delete;

    // Adds one. Interruptions by signals are retried; other failures throw a VI18NError*
    // (module 60, message 8242, with the system error as child).
    void post();
    // Waits until the value is positive and takes one. Interruptions are retried; other
    // failures throw a VI18NError* (module 60, message 8243, with the system error as
    // child). A semaphore removed while waiting ends the wait.
    void wait();

private:
    std::int32_t m_count;  // the initial count
    int m_semid;
};

}  // namespace csl
