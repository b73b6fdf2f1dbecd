// The requests of the job verbs other than restore: backup, list, synch, migrate, copy and
// analyze. The request builders fill them from the job's parameters; the engines read them.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "job/job_log.h"
#include "records/request.h"
#include "records/request_options.h"

// Backup type flags (bckreq::backupType).
inline constexpr std::uint32_t kBackupFull = 0x01;
inline constexpr std::uint32_t kBackupIncremental = 0x02;
inline constexpr std::uint32_t kBackupDifferential = 0x04;
inline constexpr std::uint32_t kBackupAlways = 0x10;
inline constexpr std::uint32_t kBackupCompressed = 0x20;
inline constexpr std::uint32_t kBackupEncrypted = 0x40;
inline constexpr std::uint32_t kBackupRichAttributes = 0x2000;

// Backup option flags (the flags word of req::inpdopt in a backup request).
inline constexpr std::uint32_t kBackupAllowWriters = 0x100;
inline constexpr std::uint32_t kBackupIgnoreSecurity = 0x400000;
inline constexpr std::uint32_t kBackupIgnoreAltData = 0x800000;
inline constexpr std::uint32_t kBackupSkipUnchanged = 0x1000000;
inline constexpr std::uint32_t kBackupIgnoreData = 0x2000000;
inline constexpr std::uint32_t kBackupSuppressAbp = 0x8000000;

// The auxiliary record of a backup request.
struct bckaux {
    std::uint32_t word = 0;
    std::string text1;
    std::string text2;
    std::string text3;
};

struct bckreq : req {
    std::uint32_t deferAfter = 0;  // seconds
    std::uint32_t backupType = 0;
    std::int32_t localCatalog = 0;
    std::int32_t nfsOnly = 0;
    std::int32_t prescan = 0;
    std::int32_t threadModel = 0;
    std::int32_t compressionLevel = 0;
    std::uint8_t legacyCompression = 0;
    ::retopt retopt;
    std::unique_ptr<bckaux> aux;
    std::uint8_t dumpSelection = 0;
    std::int32_t mappedDrive = 0;
    std::uint8_t forceReseed = 0;
    std::vector<std::string>* filterFiles = nullptr;  // the caller's, required
    std::uint8_t lastAccessFix = 0;
};

struct lstreq : req {
    std::string source;  // the safeset on the vault, or the local save set
};

// Option bit of synchreq::synchflags: the request comes from a synch command, the only
// case in which missing catalogs are brought back.
inline constexpr std::uint32_t kSynchFromCommand = 0x2;

struct _VSMPVaultConnectionInfo;
struct TaskInfo_t;

struct synchreq : req {
    std::set<unsigned>* safesets = nullptr;  // the caller's
    std::int32_t mode = 0;
    isotime synchtime = NULL_ISOTIME;  // the job's start time, then its end time
    std::uint32_t synchflags = 0;      // kSynchFromCommand

    // The two fills live with the resynchronisation (qk_resync), which reads the records
    // of the agent's vault connection and of a session.
    //
    // From the agent's record of the vault and a task: the connection definition, the work
    // folder, the task name and a copy of `chosen` into the set `safesets` points to (which
    // must be set). An empty original task name or alternate computer id means the task's
    // own name, respectively its computer id. A first address too long for the connection
    // definition is refused (false): a cut address would name another host.
    bool init(const std::string& workFolder, const _VSMPVaultConnectionInfo& connection,
              const TaskInfo_t& task, const std::set<unsigned>& chosen,
              const std::string& alternateComputerId, const std::string& originalTaskName);
    // From an open session: its whole connection definition, the work folder and the task
    // name it names. False when an error was raised while filling.
    bool init(const std::string& workFolder, ss* session);
};

// A record linked to a migrate request that needs the data directory too.
struct miglink {
    std::string datadir;
};

struct migreq : req {
    std::uint32_t mode = 0;
    std::uint8_t flags = 0;
    miglink first;
    miglink second;
};

struct CopyRequest : req {};

struct anareq {
    std::string datadir;
    char taskname[1025] = {};
    std::uint32_t catalogLo = 0;
    std::uint32_t catalogHi = 0;
    logopt log;
    std::int32_t reports = 0;
    std::int32_t lineSpeed = 0;
    std::int32_t topFiles = 0;
    std::int32_t topDirectories = 0;
    std::uint8_t reportToFile = 0;
    char reportPath[256] = {};
};
