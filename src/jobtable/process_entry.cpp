// Process entries of the shared job table: the accessor csl::ProcessEntry and the
// operations of csl::ProcessManager that register, find, list, expire and reclaim entries,
// with the process-local error texts of each process.
#include "jobtable/process_entry.h"

#include <signal.h>

#include <cerrno>
#include <climits>
#include <new>
#include <utility>

#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "os/child_program.h"
#include "jobtable/process_manager.h"
#include "jobtable/table_lock.h"
#include "jobtable/table_trace.h"
#include "jobtable/vprogress.h"

namespace csl {
namespace {

constexpr int kMsgTableFull = 5136;
constexpr int kMsgThreadTest = 5137;
constexpr int kMsgExpiryFailed = 5139;
constexpr int kMsgDuplicate = 5143;
constexpr int kMsgErrorMap = 5144;
constexpr int kMsgKillFailed = 7172;
// How long an ended job's entry stays, in seconds.
constexpr std::uint32_t kKeepSeconds = 3600;

// The time is taken by value, so the caller's own time stays as it was although dat_addsecs
// changes its argument in place.
isotime later(isotime time, std::uint32_t seconds) {
    dat_addsecs(time, seconds);
    return time;
}

// UNKNOWN_PID in procPID is the mark of a free slot, which is why addProcess refuses it as a pid:
// the slot would still pass for free after registration.
bool isFree(const PROCESS_ENTRY& entry) { return entry.procPID == UNKNOWN_PID; }

// Any negative result counts as gone, whatever the reason for the failure.
bool processGone(std::uint32_t pid) { return sys_KillProcess(static_cast<long>(pid), 0) < 0; }

// Whether an entry counts in processCounter: one of the operations 0, 1 and 3, active and
// not pending.
bool countsAsActive(const PROCESS_ENTRY& entry) {
    const bool counted = entry.operation == 0 || entry.operation == 1 || entry.operation == 3;
    // Both bits are masked and compared at once, so a state with ACTIVE and PENDING set does not
    // count, while other bits make no difference.
    return counted && (entry.jobState & (JOB_STATE_ACTIVE | JOB_STATE_PENDING)) == JOB_STATE_ACTIVE;
}

// Names the change for the trace. A move into the active count is told by the state left behind, a
// move out of it by the state entered.
const char* moveName(std::uint32_t from, std::uint32_t to, bool intoActive) {
    if (intoActive) return (from & JOB_STATE_PENDING) != 0 ? "pending => active" : "inactive => active";
    return (to & JOB_STATE_PENDING) != 0 ? "active => pending" : "active => inactive";
}

}  // namespace

// ---- the accessor ----------------------------------------------------------------------

ProcessEntry::ProcessEntry(unsigned pid, unsigned tid, ProcessManager* manager,
                           OS::Lockable* lock, PROCESS_ENTRY* entry,
                           std::unique_ptr<VProgress> progress)
    : m_pid(pid),
      m_tid(tid),
      m_progress(std::move(progress)),
      m_manager(manager),
      m_pLock(lock),
      m_PE(entry) {}

// Defined here, where vprogress.h is included, because deleting the object held by m_progress
// needs the complete VProgress type.
ProcessEntry::~ProcessEntry() = default;

// Copies the shared entry into info while the table is locked, so the caller gets one consistent
// state. The precondition stands outside the try block: only failures of the locking or reading
// are reported and turned into false.
bool ProcessEntry::get(MEM_PROCESS_INFO& info) {
    qk::require(m_PE != nullptr && m_pLock != nullptr, "(m_PE != 0) && (m_pLock != 0)");
    try {
        const TableLock lock(m_pLock);
        readProcessInfo(*m_PE, info);
        return true;
    } catch (...) {
        reportTableFailure("get");
        return false;
    }
}

bool ProcessEntry::set(MEM_PROCESS_INFO& info) {
    qk::require(m_PE != nullptr && m_pLock != nullptr, "(m_PE != 0) && (m_pLock != 0)");
    try {
        const TableLock lock(m_pLock);
        // A launch report that arrives once the job is active must not set it back. The result is
        // still true although nothing is stored. The comparison is exact, so an entry with further
        // state bits beside ACTIVE is overwritten as usual.
        if (info.jobState == JOB_STATE_LAUNCH && m_PE->jobState == JOB_STATE_ACTIVE) {
            shmTrace("set", [](std::ostream& out) {
                out << "alive => launch: do not change anything";
            });
            return true;
        }
        // Stored through the manager rather than written directly, because storeProcessInfo also
        // keeps processCounter in step with the new state.
        m_manager->storeProcessInfo(*m_PE, info);
        return true;
    } catch (...) {
        reportTableFailure("set");
        return false;
    }
}

// The outcome of the test is not passed on: a test that fails is reported by the other overload
// and leaves alive false here.
bool ProcessEntry::checkIfProcessAlive(bool& alive) {
    checkIfProcessAlive(m_pid, m_tid, alive);
    return true;
}

// The result says whether the test could be made, alive what it found. An unknown pid is a
// successful test with alive false; a given tid is refused with message 5137, which the handler
// reports before returning false.
bool ProcessEntry::checkIfProcessAlive(unsigned pid, unsigned tid, bool& alive) {
    try {
        alive = false;
        if (pid == UNKNOWN_PID) return true;
        if (tid != UNKNOWN_PID) throw VI18NError(kUtilModule, kMsgThreadTest);
        shmTrace("checkIfProcessAlive",
                 [](std::ostream& out) { out << "Checking the process status"; });
        // Ids that name no single process (0, or negative as a pid_t) are no process.
        const bool single = pid != 0 && pid <= static_cast<unsigned>(INT_MAX);
        // Signal 0 delivers nothing and only checks that the process could be signalled. ESRCH
        // means that there is none; another error, such as EPERM, leaves the question open and
        // becomes a failure.
        if (single && kill(static_cast<pid_t>(pid), 0) == 0) {
            alive = true;
        } else if (single && errno != ESRCH) {
            // Copied first, since writing the trace may itself change errno.
            const int error = errno;
            shmTrace("checkIfProcessAlive", [error](std::ostream& out) {
                out << "Unexpected error code from kill(), errno=" << error;
            });
            throw VI18NError(kUtilModule, kMsgKillFailed);
        }
        shmTrace("checkIfProcessAlive", [&alive](std::ostream& out) {
            out << "Thread status is " << (alive ? "alive" : "not alive");
        });
        return true;
    } catch (...) {
        reportTableFailure("checkIfProcessAlive");
        return false;
    }
}

// ---- the manager's operations on entries -------------------------------------------------

std::unique_ptr<ProcessEntry> ProcessManager::createProcessEntry(unsigned pid, unsigned tid,
                                                                 unsigned operation,
                                                                 PROCESS_ENTRY* entry) {
    shmTrace("createProcessEntry", [&](std::ostream& out) {
        out << "pid [" << pid << "] tid [" << tid << "] operation [" << operation << "]";
    });
    return std::make_unique<ProcessEntry>(pid, tid, this, getGlobalLock(), entry);
}

// The ids come from the entry, not from the caller's search: a find with tid UNKNOWN_PID still
// yields an accessor for the thread found. The entry must therefore hold its ids already, and the
// callers here keep the table locked meanwhile.
std::unique_ptr<ProcessEntry> ProcessManager::withProgress(PROCESS_ENTRY* entry) {
    auto progress = std::make_unique<VProgress>(this);
    progress->Startup(entry->procPID, entry->tpid);
    return std::make_unique<ProcessEntry>(entry->procPID, entry->tpid, this, getGlobalLock(),
                                          entry, std::move(progress));
}

// Looks for a slot in three steps, each tried only when the one before gave none: the job's own
// entry, a free slot, then the entry of a process that is gone. The lock is held throughout, so no
// other holder of it can take the slot before the ids are in.
std::unique_ptr<ProcessEntry> ProcessManager::addProcess(unsigned pid, unsigned operation,
                                                         unsigned tid) {
    qk::require(pid != UNKNOWN_PID, "pid != UNKNOWN_PID");
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        removeExpiredProcesses();
        PROCESS_ENTRY* entry = findProcessEntry(pid, tid);
        if (entry == nullptr) {
            shmTrace("addProcess", [](std::ostream& out) { out << "Process entry not found"; });
            entry = findFreeProcessEntrySlot();
        }
        if (entry == nullptr) {
            shmTrace("addProcess", [](std::ostream& out) { out << "Free process entry not found"; });
            entry = removeOldestNonAliveProcess();
        }
        if (entry == nullptr) {
            shmTrace("addProcess",
                     [](std::ostream& out) { out << "Failed to find a free process entry"; });
            throw VI18NError(kUtilModule, kMsgTableFull);
        }
        // Has to precede the new ids: it drops the error texts under the old pid and takes an
        // active entry out of processCounter, so a job that registers again is not counted twice.
        removeProcessIndx(entry);  // the job's own earlier entry is reset too
        entry->procPID = pid;
        entry->tpid = tid;
        shmTrace("addProcess", [operation](std::ostream& out) {
            out << "operation [" << operation << "]";
        });
        return withProgress(entry);
    } catch (...) {
        reportTableFailure("addProcess");
        return nullptr;
    }
}

// Has no handler of its own, so a failure to lock or to start the progress object reaches the
// caller, while nullptr stands for an entry that was not found.
std::unique_ptr<ProcessEntry> ProcessManager::findProcess(unsigned pid, unsigned tid) {
    requireInitialized();
    const TableLock lock(getGlobalLock());
    PROCESS_ENTRY* entry = findProcessEntry(pid, tid);
    return entry != nullptr ? withProgress(entry) : nullptr;
}

std::unique_ptr<ProcessEntry> ProcessManager::findLatestProcessJob(const std::string& jobName,
                                                                   isotime* since) {
    requireInitialized();
    if (jobName.empty()) return nullptr;
    try {
        const TableLock lock(getGlobalLock());
        PROCESS_ENTRY* latest = nullptr;
        isotime latestStart{};
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            if (isFree(*entry) ||
                moccl::string::icompare(std::string(textOf(entry->jobName)), jobName) != 0)
                continue;
            const isotime start = fromShared(entry->startTime);
            // A result of 1 means that the first time is the earlier one, so jobs started before
            // `since` are passed over and one started exactly then is kept.
            if (since != nullptr && dat_compare(start, *since) == 1) continue;
            // On equal start times the entry met later in the table wins: of two jobs started at
            // 10:00:00 the second is returned.
            if (latest == nullptr || dat_compare(start, latestStart) != 1) {
                latest = entry;
                latestStart = start;
            }
        }
        return latest != nullptr ? withProgress(latest) : nullptr;
    } catch (...) {
        reportTableFailure("findLatestProcessJob");
        return nullptr;
    }
}

bool ProcessManager::getProcessList(PEList* list, bool expire) {
    qk::require(list != nullptr, "list != 0");
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        // Done before the walk, so that entries removed by it do not appear in the list. A failure
        // during the walk returns false and can leave the list partly filled.
        if (expire) removeExpiredProcesses();
        list->clear();
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            if (!isFree(*entry)) list->push_back(withProgress(entry));
        }
        return true;
    } catch (...) {
        reportTableFailure("getProcessList");
        return false;
    }
}

bool ProcessManager::removeProcessEntry(unsigned pid, unsigned tid) {
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        removeExpiredProcesses();
        // The expiry just above may already have removed this entry, and a missing one is no
        // error: the result is true either way.
        if (PROCESS_ENTRY* entry = findProcessEntry(pid, tid)) removeProcessIndx(entry);
        return true;
    } catch (...) {
        reportTableFailure("removeProcessEntry");
        return false;
    }
}

bool ProcessManager::addProcessError(unsigned pid, const std::string& errorMsg) {
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        if (pid == UNKNOWN_PID || errorMsg.empty()) return true;
        try {
            // The pid need not have an entry in the table. Its texts stay until an entry with that
            // pid is cleared by removeProcessIndx.
            ProcessErrorMap[pid].push_back(errorMsg);
        } catch (const std::bad_alloc&) {
            throw VI18NError(kUtilModule, kMsgErrorMap);
        }
        return true;
    } catch (...) {
        reportTableFailure("addProcessError");
        return false;
    }
}

bool ProcessManager::getProcessErrorList(unsigned pid, std::vector<std::string>* list) {
    requireInitialized();
    if (list == nullptr) return true;
    try {
        list->clear();
        const TableLock lock(getGlobalLock());
        const auto found = ProcessErrorMap.find(pid);
        // The texts are copied, so the caller's list stays valid when the job's entry and its
        // texts are removed later.
        if (found != ProcessErrorMap.end())
            list->insert(list->end(), found->second.begin(), found->second.end());
        return true;
    } catch (...) {
        reportTableFailure("getProcessErrorList");
        return false;
    }
}

PROCESS_ENTRY* ProcessManager::findProcessEntry(unsigned pid, unsigned tid) {
    requireInitialized();
    if (pid == UNKNOWN_PID) return nullptr;
    try {
        PROCESS_ENTRY* found = nullptr;
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            // With tid UNKNOWN_PID any thread of the process matches, and the first such entry in
            // table order is the one returned.
            if (entry->procPID != pid || (tid != UNKNOWN_PID && entry->tpid != tid)) continue;
            if (found == nullptr) {
                found = entry;
            } else if (entry->tpid == found->tpid) {
                // Two entries of one job: entries of other threads of the process are not.
                VI18NError(kUtilModule, kMsgDuplicate).LogShow();
                break;
            }
        }
        return found;
    } catch (...) {
        reportTableFailure("findProcessEntry");
        return nullptr;
    }
}

// Walks to the end and returns the last free slot in table order, or nullptr when the table is
// full.
PROCESS_ENTRY* ProcessManager::findFreeProcessEntrySlot() {
    requireInitialized();
    try {
        removeExpiredProcesses();
        PROCESS_ENTRY* highest = nullptr;
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            if (isFree(*entry)) highest = entry;
        }
        return highest;
    } catch (...) {
        // Thrown on instead of answered with nullptr, which addProcess would take for a full table
        // and go on to reclaim another job's entry.
        throw tableFailure("findFreeProcessEntrySlot");
    }
}

// The order matters: the error texts are found by the entry's pid and the counter depends on its
// operation and state, all of which must be read before the entry is cleared.
void ProcessManager::removeProcessIndx(PROCESS_ENTRY* entry) {
    if (!isFree(*entry)) ProcessErrorMap.erase(entry->procPID);
    if (countsAsActive(*entry)) addProcessCounter(-1);
    clearProcessEntry(*entry);
}

void ProcessManager::removeExpiredProcesses() {
    requireInitialized();
    try {
        const isotime now = localNow();
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            if (isFree(*entry)) continue;
            // Changes are made on this copy and written back once at the end through
            // storeProcessInfo, which adjusts the counter when a job turns inactive.
            MEM_PROCESS_INFO info{};
            readProcessInfo(*entry, info);
            bool changed = false;
            // A job that ended without an expiry time gets one: an end at 10:00:00 gives 11:00:00.
            if (!dat_isnull(info.endTime) && dat_isnull(info.expiryTime)) {
                info.expiryTime = later(info.endTime, kKeepSeconds);
                changed = true;
            }
            // Decides whether to look at the process at all. A job being launched is left alone,
            // an inactive one is looked at only after its expiry time, and one in any other state
            // each time.
            bool test = true;
            if (info.jobState == JOB_STATE_LAUNCH)
                test = false;
            else if (info.jobState == JOB_STATE_INACTIVE)
                test = dat_compare(info.expiryTime, now) == 1;  // expired
            if (test && processGone(entry->procPID)) {
                // A process that is gone loses its entry at once if an end or expiry time is
                // known. Otherwise it ended without a report, and the entry is kept as inactive
                // for another hour so that the job can still be looked up.
                if (!dat_isnull(info.expiryTime) || !dat_isnull(info.endTime)) {
                    removeProcessIndx(entry);
                    // Skips the store below, which would write the copy back into the slot just
                    // cleared.
                    continue;
                }
                info.expiryTime = later(now, kKeepSeconds);
                info.jobState = JOB_STATE_INACTIVE;
                changed = true;
            }
            if (changed) storeProcessInfo(*entry, info);
        }
    } catch (...) {
        // Reported but not thrown on, so the operation that asked for the expiry continues with
        // the table as it is.
        reportTableFailure("removeExpiredProcesses");
        VI18NError(kUtilModule, kMsgExpiryFailed).LogShow();
    }
}

PROCESS_ENTRY* ProcessManager::removeOldestNonAliveProcess() {
    requireInitialized();
    try {
        isotime limit = localNow();
        bool limitTaken = false;  // an entry with an expiry time is the candidate
        PROCESS_ENTRY* result = nullptr;
        for (Iterator it(table()); !it.IsDone(); it.Next()) {
            PROCESS_ENTRY* entry = it.CurrentItem();
            // A free slot ends the search, and a candidate picked earlier keeps its entry because
            // clearing waits until after the loop.
            if (isFree(*entry)) {
                result = entry;
                break;
            }
            if (entry->jobState == JOB_STATE_LAUNCH || !processGone(entry->procPID)) continue;
            const isotime expiry = fromShared(entry->expiryTime);
            // An entry without an expiry time is only a stopgap, taken while no expired one has
            // been seen.
            if (dat_isnull(expiry)) {
                if (!limitTaken) result = entry;
            } else if (dat_compare(expiry, limit) != -1) {  // not later than the limit
                result = entry;
                limit = expiry;
                limitTaken = true;
            }
        }
        if (result != nullptr) removeProcessIndx(result);
        return result;
    } catch (...) {
        reportTableFailure("removeOldestNonAliveProcess");
        VI18NError(kUtilModule, kMsgExpiryFailed).LogShow();
        return nullptr;
    }
}

// Every change of an entry's state or operation has to come through here or removeProcessIndx, or
// processCounter no longer matches the table.
void ProcessManager::storeProcessInfo(PROCESS_ENTRY& entry, const MEM_PROCESS_INFO& info) {
    const std::uint32_t oldState = entry.jobState;
    // Taken before the write, which overwrites the fields it depends on. For operation 1, pending
    // to active adds 1, active to inactive takes 1 off, and active to active leaves the counter
    // alone.
    const bool wasActive = countsAsActive(entry);
    writeProcessInfo(entry, info);
    const bool isActive = countsAsActive(entry);
    if (wasActive == isActive) return;
    addProcessCounter(isActive ? 1 : -1);
    shmTrace("set", [&](std::ostream& out) { out << moveName(oldState, entry.jobState, isActive); });
}

}  // namespace csl
