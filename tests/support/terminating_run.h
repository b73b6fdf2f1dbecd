// Marks the job's run as terminating for the life of a test scope: the run manager's status
// (theRunMgr) becomes 1, the value the transport's waits and the safeset reader thread stop
// on, and goes back to what it was when the scope ends, so that no later test inherits it.
// The status reaches them through start-up's registration, which the test main makes
// before each test.
#pragma once

#include <cstdint>

#include "net/clnt_conn_mgr.h"
#include "resync/run_manager.h"

namespace qk::test {

class TerminatingRun {
  public:
    TerminatingRun() : saved_(theRunMgr.m_state.exchange(qk::net::RM_STAT_TERMINATE)) {}
    ~TerminatingRun() { theRunMgr.m_state = saved_; }
    TerminatingRun(const TerminatingRun&) = delete;
    TerminatingRun& operator=(const TerminatingRun&) = delete;

  private:
    std::uint32_t saved_;
};

}  // namespace qk::test
