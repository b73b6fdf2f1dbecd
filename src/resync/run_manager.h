// RunMgr: the process-wide record of the job's run, one word cleared when the process
// starts. Its status is what the transport's waits for the vault and a safeset session's
// reader thread consult to learn that the job is terminating (1); start-up hands them this
// record through the network layer's run-status seam.
#pragma once

#include <atomic>
#include <cstdint>

class RunMgr {
  public:
    RunMgr(const RunMgr&) = delete;
    RunMgr& operator=(const RunMgr&) = delete;

    // The one instance of the process.
    static RunMgr& Instance() {
        static RunMgr instance;
        return instance;
    }

    // The run status. Atomic because it is read by the session's reader thread while the
    // job's own thread may set it.
    std::atomic<std::uint32_t> m_state;

  private:
    RunMgr() : m_state(0) {}
};
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "the run status is one 32-bit word");

inline RunMgr& theRunMgr = RunMgr::Instance();

// Makes the network layer's run status (qk::net::run_status) read theRunMgr; called once
// at start-up.
void runmgr_register_run_status();
