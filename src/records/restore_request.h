// rstreq: the restore request, the common request part plus what a restore needs: where
// the data comes from, how names are renamed or overwritten, and the thread model.
#pragma once

#include <cstdint>
#include <string>

#include <memory>

#include "core/isotime.h"
#include "plugins/override_info_list.h"
#include "records/restore_totals.h"
#include "records/request.h"

// Restore flag bits (rstopt.filopt) that the restore builder sets.
inline constexpr std::uint32_t kRestoreOverwrite = 0x1000;
inline constexpr std::uint32_t kRestoreLogWithDestination = 0x20000;
inline constexpr std::uint32_t kRestoreReplaceLocked = 0x100000;
inline constexpr std::uint32_t kRestoreIgnoreSecurity = 0x400000;
inline constexpr std::uint32_t kRestoreIgnoreAltData = 0x800000;
inline constexpr std::uint32_t kRestoreIgnoreData = 0x2000000;
inline constexpr std::uint32_t kRestoreNoCrc = 0x20000000;

struct rstopt {
    std::uint32_t filopt = 0;  // restore flags
    std::int32_t oriloc = 0;   // 1: restore to the original location
    // The job's start, logged and used for the elapsed time; null: the time the job's first
    // part starts, which the restore keeps for itself and does not write here.
    isotime rsttime = NULL_ISOTIME;
};

struct rstreq : req {
    // Every restore request is of the restore kind, so the session filters its connection
    // messages by the restore state.
    rstreq() { kind = kRequestKindRestore; }

    std::uint8_t logpathset = 0;        // set by the caller when it filled the log path itself
    std::uint8_t catalogs = 0;          // restore the catalogs
    std::string inpspec;                // the safeset name on the vault, or the local save set
    ::rstopt rstopt;
    std::int32_t renameOverwrite = 0;   // 0 Incoming, 1 Existing, 2 Skip, 3 Overwrite
    std::uint8_t prescan = 0;           // hard-link prescan
    std::int32_t threadModel = 0;       // 0 Single, 4 Combined, 5 BlockProcessor
    std::int32_t nfsOnly = 0;
    Totals totals;                      // the counts of this restore
    // Handed to the engine callback with each restore step; the request owns it.
    std::unique_ptr<VOverrideInfoList> ovrInfoList = std::make_unique<VOverrideInfoList>(0, 8, false);
    // -1 while running or after a failure, 0 cancelled, 1 success, 2 success with errors.
    std::int32_t exitcode = 0;
    std::uint8_t running = 0;           // 1 from the driver's entry to its exit
    std::uint8_t reboot = 0;            // a file can only be replaced at the next reboot
    std::int32_t dirCreate = 0;         // the directory-creation switch
    std::uint32_t cpuMark = 0;          // processor-time mark of the job's start
    std::uint32_t backupPlatform = 0;   // the safeset's "os_platform=" property
};
