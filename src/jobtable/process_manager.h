// csl::ProcessManager: this process's attachment to the shared job table (the segment laid
// out in process_table_format.h) and the operations on it: the table's life cycle, the
// active-job counter and the scheduler flag (here), the process entries (process_entry.cpp)
// and the activity events (activity_event.cpp).
//
// Every read-modify-write of the segment, from any thread of any process, runs under one
// named cross-process recursive lock built on the key file. The operations of entries,
// progress blocks and events nest under it: the lock is recursive within a process.
// Operations marked "caller holds the lock" take no lock of their own.
//
// The public operations catch every error raised inside them: they trace "failed", log the
// error (message 4495 of module 60 naming the operation when the error carries no message)
// and return false or null. Only initialize raises, a VI18NError by value.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "os/array_iterator.h"
#include "os/lockable.h"
#include "os/named_lock.h"
#include "jobtable/process_table_format.h"

namespace csl {

class ProcessEntry;
class ActivityEventEntry;

// Accessors of process entries; the list owns them.
using PEList = std::vector<std::unique_ptr<ProcessEntry>>;

class ProcessManager {
public:
    static constexpr int INVALID_MEMORY_FILE = -1;
    // The key file: the ftok path of the segment and the name of the table's lock.
    static constexpr const char* PROCESS_INDEX_FILE = "/var/run/pelder/pelderProcessIndx";

    // Walks the table's process entries, as many as the header's processSlots says (never
    // more than the segment holds).
    class Iterator : public ArrayIterator<PROCESS_ENTRY*> {
    public:
        explicit Iterator(PROCESS_TABLE& table);
    };

    // The process-wide manager: a function-local static object, built with the real key
    // file on the first call (without touching the segment) and destroyed at process exit.
    // The first call must not race with a first call on another thread.
    static ProcessManager& instance();
    // Makes instance() give `manager` (not owned) until called again with null. For tests,
    // which keep a table of their own under a key file in their temporary folder.
    static void setInstance(ProcessManager* manager);

    // A manager of the table keyed by `keyFile`; nothing is attached until initialize.
    explicit ProcessManager(std::string keyFile = PROCESS_INDEX_FILE);
    // Detaches and, as the last process attached, removes the segment, its key file and
    // the lock's semaphore (logging what fails), then releases the lock.
    ~ProcessManager();
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

    // ---- life cycle (not initialised until initialize succeeds) --------------------------

    // Creates the key file's folder and the key file, builds the lock and, under it,
    // creates and formats the segment or attaches to the existing one. Only while not
    // initialised (assertion "memoryFile == INVALID_MEMORY_FILE"). Raises a VI18NError of
    // module 60 by value: 7179 / 7180 the key file cannot be created / closed, 7181 ftok
    // fails, 7182 shmget fails, 7183 shmat fails (each with the error number and the
    // system error as child), 8018 an existing segment of another magic or version
    // (parameter "<version> <magic in hex>"), and the errors of building the lock.
    void initialize();
    bool isInitialized() const { return memoryFile != INVALID_MEMORY_FILE; }
    const std::string& keyFile() const { return m_lockName; }

    // Every operation below needs an initialised manager (assertion "m_pMappedIndx").

    // The table's lock (not owned by the caller), null until initialised.
    OS::Lockable* getGlobalLock() const;
    // The number of active jobs, read without the lock.
    int getProcessesCounter() const;
    // Adds n to the number of active jobs; the caller holds the lock.
    void addProcessCounter(int n);
    // The scheduler flag. Setting it to a new value logs 6049 (on) or 6048 (off), source
    // "AGNT", information; returns the stored flag.
    bool SchedulerActive();
    bool SchedulerActive(bool on);

    // ---- process entries (process_entry.cpp) -------------------------------------------

    // Registers a job of process `pid` (not UNKNOWN_PID) and thread `tid`: expires old
    // entries, takes the job's existing entry, else the free entry with the highest index,
    // else reclaims the entry of an ended job; clears it and gives it the ids. The accessor
    // has a started progress object, now the current one. Null (message 5136 logged) when
    // no entry can be had.
    std::unique_ptr<ProcessEntry> addProcess(unsigned pid, unsigned operation, unsigned tid);
    // The entry of `pid` and `tid` (any thread when `tid` is -1) with a started progress
    // object; null when there is none. Errors of the progress object pass through.
    std::unique_ptr<ProcessEntry> findProcess(unsigned pid, unsigned tid);
    // Of the used entries whose job name equals `jobName` without regard to case and whose
    // start is not earlier than `*since` (when given), the one that started last (on equal
    // starts the later slot). Null for an empty name.
    std::unique_ptr<ProcessEntry> findLatestProcessJob(const std::string& jobName,
                                                       isotime* since);
    // Empties `list` and fills it with an accessor, each with a started progress object,
    // for every used entry in slot order; with `expire` runs the expiry pass first.
    bool getProcessList(PEList* list, bool expire);
    // Runs the expiry pass, then frees the first entry of `pid` (and `tid` unless -1).
    // True also when there is none.
    bool removeProcessEntry(unsigned pid, unsigned tid);
    // Keeps an error text for process `pid`, in this process only.
    bool addProcessError(unsigned pid, const std::string& errorMsg);
    // Empties `list` and fills it with the texts kept for `pid`, oldest first.
    bool getProcessErrorList(unsigned pid, std::vector<std::string>* list);

    // Internal operations of the entries; the caller holds the lock.

    // A new accessor of `entry` without a progress object.
    std::unique_ptr<ProcessEntry> createProcessEntry(unsigned pid, unsigned tid,
                                                     unsigned operation, PROCESS_ENTRY* entry);
    // The entry of `pid` and `tid` (any thread when -1); null for pid -1 or none. A second
    // match logs 5143 and the first is returned.
    PROCESS_ENTRY* findProcessEntry(unsigned pid, unsigned tid);
    // Expires old entries, then gives the free entry with the highest index, or null.
    // Raises its errors again as a VI18NError by value.
    PROCESS_ENTRY* findFreeProcessEntrySlot();
    // Frees an entry and drops the error texts of its process.
    void removeProcessIndx(PROCESS_ENTRY* entry);
    // The expiry pass: ended entries get an expiry time an hour after their end; entries
    // of processes that are gone are freed once they have an end or expiry time, else made
    // inactive with an expiry time an hour ahead.
    void removeExpiredProcesses();
    // Frees and gives the first free entry or, when none is free, the entry of a gone
    // process with the earliest expiry time not after now (the later slot on equal times),
    // else the last entry of a gone process without expiry time; null when none.
    PROCESS_ENTRY* removeOldestNonAliveProcess();
    // Writes job information into an entry and counts its move into or out of the active
    // state in processCounter.
    void storeProcessInfo(PROCESS_ENTRY& entry, const MEM_PROCESS_INFO& info);

    // ---- activity events (activity_event.cpp) ------------------------------------------

    // Posts event `event` (not 0): refreshes the slot of the same identity (events below
    // 100: number and value; from 100: number, name and value) or takes a free slot,
    // expiring old events when none is free. Its event time is *time when given, else now.
    // Null when no slot can be had. An event above 100 without a name throws the integer
    // -1.
    std::unique_ptr<ActivityEventEntry> setActivityEvent(unsigned event, const std::string& name,
                                                         const std::string& value, isotime* time);
    std::unique_ptr<ActivityEventEntry> setActivityEvent(unsigned event, const std::string& name,
                                                         isotime* time);
    // Empties `out` and fills it with an accessor of each used slot that matches (event 0,
    // an empty name or an empty value match any), refreshing each; stops after the first
    // when the query names one event (event not 0 and below 100, or with a name). Returns
    // the number found.
    int findActivityEvents(std::vector<std::unique_ptr<ActivityEventEntry>>& out, unsigned event,
                           const std::string& name, const std::string& value);
    // Frees every slot that matches as in findActivityEvents.
    void removeActivityEvents(unsigned event, const std::string& name, const std::string& value);
    // Frees every slot refreshed last 86,400 seconds or more ago.
    void expireActivityEvents();

private:
    void requireInitialized() const;
    // One attempt at steps from the lock to the attachment; false when the segment or the
    // lock's semaphore went away meanwhile (its last user removed it) and initialize must
    // start again.
    bool attach();
    PROCESS_TABLE& table() const { return *m_pMappedIndx; }
    // An accessor of `entry` with a new progress object started on the entry's ids (the
    // current progress object from now on); the caller holds the lock.
    std::unique_ptr<ProcessEntry> withProgress(PROCESS_ENTRY* entry);

    int memoryFile = INVALID_MEMORY_FILE;
    std::string m_lockName;
    std::unique_ptr<OS::NamedRecursiveLock> m_pGlobalLock;
    PROCESS_TABLE* m_pMappedIndx = nullptr;
    std::map<unsigned, std::vector<std::string>> ProcessErrorMap;  // this process only
};

}  // namespace csl
