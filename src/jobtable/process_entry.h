// csl::ProcessEntry: the accessor of one job's process entry in the shared job table, by
// which the job publishes its job information and through which other processes read it.
// The operations of csl::ProcessManager on process entries are in process_entry.cpp too.
//
// processCounter in the table's header counts the entries of the operations 0, 1 and 3
// that are active and not pending (jobState bit 0 set, bit 1 clear): every change of an
// entry, by set, by the expiry pass or by freeing it, counts its move into or out of that
// state, so the counter always equals the number of such entries.
#pragma once

#include <memory>
#include <string>

#include "os/lockable.h"
#include "jobtable/process_table_format.h"

class VProgress;

namespace csl {

class ProcessManager;

class ProcessEntry {
public:
    // An accessor of `entry` of the table of `manager`, whose lock is `lock`; `progress`
    // (may be null) is owned.
    ProcessEntry(unsigned pid, unsigned tid, ProcessManager* manager, OS::Lockable* lock,
                 PROCESS_ENTRY* entry, std::unique_ptr<VProgress> progress = nullptr);
    virtual ~ProcessEntry();
    ProcessEntry(const ProcessEntry&) = delete;
    ProcessEntry& operator=(const ProcessEntry&) = delete;

    // Under the lock, copies the entry's job information into `info`.
    bool get(MEM_PROCESS_INFO& info);
    // Under the lock, copies `info` into the entry and counts the change of state. A launch
    // state (16) over an entry that is exactly active (1) changes nothing at all.
    bool set(MEM_PROCESS_INFO& info);
    // Whether the accessor's process lives; true.
    bool checkIfProcessAlive(bool& alive);
    // Whether process `pid` lives (signal 0): `alive` false for pid -1. True, except for a
    // thread id other than -1 (message 5137: a single thread cannot be tested) and for a
    // failing test other than "no such process" (message 7172).
    static bool checkIfProcessAlive(unsigned pid, unsigned tid, bool& alive);

    unsigned pid() const { return m_pid; }
    unsigned tid() const { return m_tid; }

private:
    unsigned m_pid;
    unsigned m_tid;
    std::unique_ptr<VProgress> m_progress;
    ProcessManager* m_manager;  // not owned
    OS::Lockable* m_pLock;      // the table's lock, not owned
    PROCESS_ENTRY* m_PE;        // in the shared segment
};

}  // namespace csl
