// The shared job table's life cycle: creating or attaching the segment under the named
// lock, detaching and, for the last process, removing it; the active-job counter and the
// scheduler flag.
#include "jobtable/process_manager.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "names/vfilename.h"
#include "jobtable/create_path.h"
#include "jobtable/table_lock.h"
#include "jobtable/table_trace.h"

namespace csl {
namespace {

constexpr int kAgentModule = 3;
constexpr int kMsgOperationFailed = 4495;
constexpr int kMsgNoSemaphore = 4144;
constexpr int kMsgKeyFileOpen = 7179;
constexpr int kMsgKeyFileClose = 7180;
constexpr int kMsgKey = 7181;
constexpr int kMsgGet = 7182;
constexpr int kMsgAttach = 7183;
constexpr int kMsgFormat = 8018;
constexpr int kMsgDetach = 7168;
constexpr int kMsgStatus = 7173;
constexpr int kMsgRemove = 7174;
constexpr int kMsgKeyFileRemove = 7175;
constexpr int kMsgSchedulerOff = 6048;
constexpr int kMsgSchedulerOn = 6049;

// Every process computes the segment's key with this project id, also when it attaches
// again after a segment was removed under it: a process that took another id would build
// a table of its own that no other process sees.
constexpr int kSegmentProject = 'm';
// Attempts of initialize while the table's last user removes segment, key file and lock
// under it; each attempt after the first follows such a removal.
constexpr int kAttachAttempts = 100;

ProcessManager*& installedInstance() {
    static ProcessManager* manager = nullptr;
    return manager;
}

// A module-60 error with the error number as parameter and the system error as child.
VI18NError systemFailure(int message, int error) {
    VI18NError failure(kUtilModule, message, I18NMessage::Parameter(error));
    failure.SetChildError(
        std::make_unique<VI18NSystemError>(kUtilModule, static_cast<unsigned>(error)).release());
    return failure;
}

[[noreturn]] void raise(VI18NError error,
                        const std::source_location& where = std::source_location::current()) {
    throw MoTrace::TraceObject(where.file_name(), "initialize", where.line(), std::move(error));
}

void logSystemFailure(int message, int error) { systemFailure(message, error).LogShow(); }

// Gives the lock back when the scope ends; the lock is held.
struct HeldLock {
    OS::Lockable* lock;
    ~HeldLock() { lock->unlock(); }
};

// The folder of the key file: its drive path and directory part, ending in the separator.
VString keyFolder(const std::string& keyFile) {
    VFileName name(keyFile, -1, false);
    VString folder = name.GetDrivePath();
    const VString path = name.GetPart(13);
    if (path.GetLength() != 0) {
        folder += path;
        folder += name.GetPathSeparator();
    }
    return folder;
}

void createKeyFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd == -1 && errno != EEXIST) raise(systemFailure(kMsgKeyFileOpen, errno));
    if (fd != -1 && close(fd) == -1) raise(systemFailure(kMsgKeyFileClose, errno));
}

}  // namespace

ProcessManager::Iterator::Iterator(PROCESS_TABLE& table)
    : ArrayIterator<PROCESS_ENTRY*>(
          table.entries, std::clamp<int>(table.header.processSlots, 0, PROCESS_ENTRY_SLOTS)) {}

ProcessManager& ProcessManager::instance() {
    if (ProcessManager* installed = installedInstance()) return *installed;
    static ProcessManager manager;
    return manager;
}

void ProcessManager::setInstance(ProcessManager* manager) { installedInstance() = manager; }

ProcessManager::ProcessManager(std::string keyFile) : m_lockName(std::move(keyFile)) {}

void ProcessManager::initialize() {
    qk::require(memoryFile == INVALID_MEMORY_FILE, "memoryFile == INVALID_MEMORY_FILE");
    ShmTraceScope scope("initialize");
    try {
        for (int attempt = 1;; ++attempt) {
            _CreatePath(keyFolder(m_lockName));
            createKeyFile(m_lockName);
            if (attach()) return;
            if (attempt == kAttachAttempts) raise(systemFailure(kMsgGet, EIDRM));
        }
    } catch (VI18NError&) {
        throw;
    } catch (VError* raw) {
        const std::unique_ptr<VError> error(raw);
        VI18NError copy(error.get());
        if (copy.IsError()) raise(copy);
        raise(VI18NError(kUtilModule, kMsgOperationFailed, I18NMessage::Parameter("initialize")));
    } catch (...) {
        raise(VI18NError(kUtilModule, kMsgOperationFailed, I18NMessage::Parameter("initialize")));
    }
}

bool ProcessManager::attach() {
    m_pGlobalLock.reset();  // the lock of a failed attempt is replaced
    try {
        m_pGlobalLock = std::make_unique<OS::NamedRecursiveLock>(m_lockName);
    } catch (VError* raw) {
        // The key file went away between its creation and the lock's key.
        if (access(m_lockName.c_str(), F_OK) != 0 && errno == ENOENT) {
            delete raw;
            return false;
        }
        throw;
    }
    if (!m_pGlobalLock->lock()) {
        const int error = errno;
        if (error == EIDRM || error == EINVAL) return false;  // its last user removed it
        VI18NError failure(kUtilModule, kMsgNoSemaphore, I18NMessage::Parameter(m_lockName));
        failure.SetChildError(new VI18NSystemError(kUtilModule, static_cast<unsigned>(error)));
        raise(failure);
    }
    const HeldLock held{m_pGlobalLock.get()};

    const key_t key = ftok(m_lockName.c_str(), kSegmentProject);
    if (key == -1) raise(systemFailure(kMsgKey, errno));
    bool created = true;
    int id = shmget(key, PROCESS_TABLE_SIZE, IPC_CREAT | IPC_EXCL | 0600);
    if (id == -1 && errno == EEXIST) {
        shmTrace("initialize", [](std::ostream& out) { out << "Shared memory already exists"; });
        created = false;
        id = shmget(key, PROCESS_TABLE_SIZE, 0);
        // Gone between the two calls: removed by hand, its last user needs the lock.
        if (id == -1 && errno == ENOENT) return false;
    }
    if (id == -1) {
        if (errno == EIDRM) return false;
        raise(systemFailure(kMsgGet, errno));
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        // Left behind unformatted, it would refuse every later process.
        if (created) shmctl(id, IPC_RMID, nullptr);
        raise(systemFailure(kMsgAttach, error));
    }
    m_pMappedIndx = static_cast<PROCESS_TABLE*>(address);
    if (created) {
        shmTrace("initialize", [](std::ostream& out) { out << "Initializing shared memory"; });
        formatProcessTable(table());
    } else if (table().header.magic != PROCESS_TABLE_MAGIC ||
               table().header.version != PROCESS_TABLE_VERSION) {
        char found[32];
        std::snprintf(found, sizeof found, "%d %x", table().header.version,
                      table().header.magic);
        shmdt(m_pMappedIndx);
        m_pMappedIndx = nullptr;
        raise(VI18NError(kUtilModule, kMsgFormat, I18NMessage::Parameter(found)));
    }
    memoryFile = id;
    return true;
}

ProcessManager::~ProcessManager() {
    if (m_pMappedIndx != nullptr) {
        shmTrace("~ProcessManager", [](std::ostream& out) { out << "Unmapping view of file"; });
        if (shmdt(m_pMappedIndx) == -1) VI18NError(kUtilModule, kMsgDetach).LogShow();
        m_pMappedIndx = nullptr;
    }
    if (memoryFile != INVALID_MEMORY_FILE && m_pGlobalLock && m_pGlobalLock->lock()) {
        shmid_ds status{};
        shmatt_t attached = 1;  // when unknown, the segment stays
        if (shmctl(memoryFile, IPC_STAT, &status) == -1)
            logSystemFailure(kMsgStatus, errno);
        else
            attached = status.shm_nattch;
        if (attached == 0) {
            // The segment first, then its key file, then the lock: a process that starts
            // meanwhile either waits on this lock and starts again when it goes, or finds
            // no key file and makes everything anew. With the segment left in place the key
            // file stays too, so that the segment can still be found.
            if (shmctl(memoryFile, IPC_RMID, nullptr) == -1) {
                logSystemFailure(kMsgRemove, errno);
            } else {
                if (std::remove(m_lockName.c_str()) != 0 && errno != ENOENT)
                    logSystemFailure(kMsgKeyFileRemove, errno);
                m_pGlobalLock->removeLock();
            }
        }
        m_pGlobalLock->unlock();
    }
    shmTrace("~ProcessManager", [this](std::ostream& out) {
        out << "ProcessErrorMap size [" << ProcessErrorMap.size() << "]";
    });
    ProcessErrorMap.clear();
    shmTrace("~ProcessManager", [this](std::ostream& out) {
        out << "Releasing global lock, m_pGlobalLock=" << static_cast<void*>(m_pGlobalLock.get());
    });
    m_pGlobalLock.reset();
}

void ProcessManager::requireInitialized() const {
    qk::require(m_pMappedIndx != nullptr, "m_pMappedIndx");
}

OS::Lockable* ProcessManager::getGlobalLock() const { return m_pGlobalLock.get(); }

int ProcessManager::getProcessesCounter() const {
    requireInitialized();
    // Read without the lock while other threads may change it: one aligned word.
    return std::atomic_ref<std::int32_t>(table().header.processCounter)
        .load(std::memory_order_relaxed);
}

void ProcessManager::addProcessCounter(int n) {
    requireInitialized();
    std::atomic_ref<std::int32_t>(table().header.processCounter)
        .fetch_add(n, std::memory_order_relaxed);
}

bool ProcessManager::SchedulerActive() {
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        return table().header.schedulerActive != 0;
    } catch (...) {
        reportTableFailure("SchedulerActive");
        return false;
    }
}

bool ProcessManager::SchedulerActive(bool on) {
    requireInitialized();
    try {
        const TableLock lock(getGlobalLock());
        std::uint8_t& stored = table().header.schedulerActive;
        if ((stored != 0) != on) {
            stored = on ? 1 : 0;
            I18NMessage::Message::LogMsg(on ? kMsgSchedulerOn : kMsgSchedulerOff,
                                         msg_mod2str(kAgentModule), I18NMessage::SeverityInfo);
        }
        return stored != 0;
    } catch (...) {
        reportTableFailure("SchedulerActive");
        return false;
    }
}

}  // namespace csl
