// A wake-up ends a thread's idle read-block waits early: an eventfd (close-on-exec) that,
// once signalled, stays readable until it is released, so a wait begun after the signal
// ends at once as well. The thread that may wait names its wake-up for the length of a
// scope; the read-block wait of the packet RPC call polls it beside the socket and gives
// the socket's data precedence, so a wake-up never drops what the vault has already sent.
#pragma once

namespace qk::net {

// A new wake-up's descriptor; -1 with errno set when none can be made.
int wake_up_create();
// Makes the wake-up readable for good; async-signal-safe. Nothing for -1.
void wake_up_signal(int wakeUp);
// Closes the wake-up. Nothing for -1.
void wake_up_release(int wakeUp);

// The wake-up named by the calling thread, -1 for none.
int thread_wake_up();

// Names `wakeUp` as the calling thread's wake-up while the object lives.
class ThreadWakeUp {
  public:
    explicit ThreadWakeUp(int wakeUp);
    ~ThreadWakeUp();
    ThreadWakeUp(const ThreadWakeUp&) = delete;
    ThreadWakeUp& operator=(const ThreadWakeUp&) = delete;

  private:
    int previous_;
};

}  // namespace qk::net
