// Delta recreation: a task's missing delta file NNNNNNNN.DTA and its hash index NNNNNNNN.DTX
// (NNNNNNNN the safeset's synch number) rebuilt from the vault. A restore of the safeset runs
// inside this process with the driver's delta-recreation flag set: the vault streams only
// the safeset's metadata, and instead of the restore's own record handlers the handlers
// below pass what each record carries to the delta processor, which writes the pair. No
// file of the safeset is restored.
//
// A recreation is deltaExists (is the pair there?), initialize, recreate, finalize. Every
// member is class-level and process-wide: one recreation runs at a time per process, on the
// caller's thread, and no other job may run beside it (the inner restore clears and reloads
// the parameter store, switches the message logger off and uses the restore driver's state).
//
// Messages of module 18 ("DELT"), information unless said otherwise:
//   7765 a recreation starts (also the job's status line)
//   7206 error: the job file cannot be read          7207 error: it names no destination
//   7772 the job file names an original task: no recreation
//   4109 (module 60 "UTIL", error) the restore request could not be allocated
//   7766 every block rebuilt   7767 warning: only this percentage rebuilt
//   7771 error: no block rebuilt   7768 error: the restore was cancelled
//   7770 error: the safeset's format version is too old to rebuild from
//   7764 error: the recreation failed
// Status lines: 7765 at the start, 7773 when finalize keeps the files, 7774 when it deletes
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "formats/delta_rich_attribute.h"

class VDeltaProcessor;
class VError;
class VProgress;
struct sidf;
struct logopt;
struct ssi;

namespace csl {

class DeltaRecreation {
  public:
    DeltaRecreation() = delete;

    // Starts a recreation: a new delta processor (the previous one deleted), the folders and
    // names kept, the counters and flags cleared. `progress` is not owned and may be null;
    // the inner restore never gets it (its end statuses are frozen, which would hide the
    // job's later ones), only a cancel of the job reaches the restore.
    static void initialize(const std::string& progdir, const std::string& workdir,
                           std::string& agentname, std::string& taskname, VProgress* progress);
    // Runs the restore of safeset `synchNumber` from the destination of the task's job file
    // (read from the work folder), the vault address given copied into its connection. The
    // restore driver's exit code (1, 2, 0, -1), or 0 when the restore was not run.
    static int recreate(const std::string& vaultAddress, unsigned synchNumber);
    // Ends the recreation: the delta processor deleted, then the rebuilt pair kept when at
    // least one block was rebuilt and the run did not fail, else deleted.
    static void finalize();

    // Whether <workdir>/<taskname>/NNNNNNNN.DTA exists.
    static bool deltaExists(unsigned synchNumber, const std::string& workdir, const std::string& taskname);
    // Whether a directory walk of `path` (a mask is allowed) finds a match.
    static bool fileExists(const std::string& path);

    // blocksRecreated * 100 / totalBlocks, truncated, 0 reported as 1; 100 for a file set
    // without any block.
    static int recreatedPercentageInt();
    static std::string recreatedPercentage();

    // Registers the handlers below in `in` and, for a session that streams metadata only
    // (a vault), sets the interpreter's metadata-only switch. False at the first slot that
    // does not load.
    static bool loadRestoreProcedures(::ssi* in);

    // The record handlers: 1 to go on, -1 to end the restore. All but the file-set header
    // and the full path do nothing while the delta processor is not started.
    static int dta_fsethdr(::sidf* record, ::logopt* log);
    static int dta_fsettlr(::sidf* record, ::logopt* log);
    static int dta_fullpth(::sidf* record, ::logopt* log);
    static int dta_strmhdr(::sidf* record, ::logopt* log);
    static int dta_strmtlr(::sidf* record, ::logopt* log);
    static int dta_sfiltlr(::sidf* record, ::logopt* log);
    // The characteristics records; the option word the interpreter adds is not used.
    static int dta_ffathdr(::sidf* record, ::logopt* log, unsigned options);
    static int dta_fnfshdr(::sidf* record, ::logopt* log, unsigned options);
    static int dta_fhpfhdr(::sidf* record, ::logopt* log, unsigned options);
    static int dta_fnwfshdr(::sidf* record, ::logopt* log, unsigned options);
    static int dta_fwinhdr(::sidf* record, ::logopt* log, unsigned options);
    static int dta_fas400hdr(::sidf* record, ::logopt* log, unsigned options);
    // The body of the six: one file entry begun in the delta file.
    static int dta_entry(::sidf* record, int nameSpace);
    // An error of the delta processor that a handler caught (taken, not null). Shown at once
    // while logging is on; while it is off (the restore inside recreate) the first one is
    // kept in `handlerError` for recreate to show once logging is back, later ones dropped.
    static void handlerFailed(VError* error);

    // SIDF stream type to the delta file's stream code: 0 -> 20, 1 and 11 -> 30, 10 -> 15,
    // 12 -> 10, 14 -> 31, 15 -> 32, 16 -> 33, 17 -> 34, any other -> 0.
    static int streamType_Sidf_To_DEV(std::uint16_t streamType);

    static VDeltaProcessor* deltaProcessor;  // owned
    static std::string progdir;
    static std::string workdir;
    static std::string agentname;
    static std::string taskname;
    static std::string deltaFileToRecreate;   // NNNNNNNN.DTA, empty before recreate
    static std::string deltaIndexToRecreate;  // NNNNNNNN.DTX
    static bool failed;
    static bool oldsidfversion;
    static bool deltaProcessorInited;
    static std::uint32_t blocksRecreated;
    static std::uint32_t totalBlocks;
    static VProgress* pProgress;  // not owned
    static bool deltaRichAttributeSupported;
    static void* fheader;  // the current entry's header object, owned while not null
    static VError* handlerError;  // owned; see handlerFailed
};

// Called with the restore's command line as recreate hands it to the parameter store
// (program first); none by default. For tests, which have no other view of the argument
// vector.
using RecreationCommandLineSink = std::function<void(const std::vector<std::string>& args)>;
void set_recreation_command_line_sink(RecreationCommandLineSink sink);

// The state of the entry being read, shared by the handlers.
extern bool isFirstStream;  // the next stream header is the entry's first
extern bool isOnFly;        // a stream whose length was open when the backup wrote it
extern VBigInt fileSize;    // the original sizes of the current stream's records
extern csl::delta::DeltaRichAttribute rich_attribute;

// A header of the local name space holding the times and size of the record's
// characteristics of `nameSpace` (the record's own header when that is the local one); false
// when an attribute cannot be read or written, or for a name space without characteristics.
bool _dtachar(::sidf* record, void** header, int nameSpace);

}  // namespace csl
