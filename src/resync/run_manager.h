// RunMgr: a process-wide record of the resynchronisation's run with one word, cleared when
// the process starts. Nothing reads it yet; it is kept so that the process has one place
// for it.
#pragma once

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

    std::uint32_t m_state;

  private:
    RunMgr() : m_state(0) {}
};

inline RunMgr& theRunMgr = RunMgr::Instance();
