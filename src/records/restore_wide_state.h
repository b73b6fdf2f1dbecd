// The restore-wide state: what the restore in progress keeps process-wide so that the driver,
// the record handlers and the pipeline's writer stage see the same values. The handlers keep
// nothing of their own between records; every decision that spans records lives here.
//
// One restore runs at a time in a process, and nothing here is locked. In the threaded models
// the writer thread alone uses RstGbl::chan, RstGbl::strm and RstGbl::strmval while a
// sub-stream is being written; the handler thread touches them again only after it queued the
// end-of-sub-stream block and waited for the writer to reach it.
//
// The parts whose types belong to higher folders (the directory stack, the session
// interpreter, the pipeline's queues and thread record) and the reset holder
// RstGlobalObjectHandler are in restore/restore_wide_state.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/vstring.h"
#include "core/vtotals.h"
#include "job/job_log.h"
#include "records/connection_definition.h"
#include "records/merge_file_names.h"  // mrgVecFileName, read by the device layer
#include "records/restore_totals.h"
#include "records/restore_state.h"  // selFirst, selLast

struct crc;
struct rstreq;

// Number of SIDF stream types (0 to 18), each with its running stream-wide CRC.
inline constexpr int kRstStreamTypes = 19;
// A running stream CRC through which no data of its type has passed yet.
inline constexpr std::uint32_t kRstStreamCrcUnused = 0xFFFFFFFFu;

// The members the pipeline's writer reaches through the per-restore instance the driver
// hands to its context (glRst).
class RstGbl {
  public:
    static void* chan;            // channel on the device of the current target name, or null
    static void* strm;            // per-file handle of the entry being restored, or null
    static crc* strmcrc;          // generator (kind 4) of the stream-wide CRCs
    // Running stream-wide CRC of each stream type of the current entry.
    static std::uint32_t strmval[kRstStreamTypes];
    static rstreq* pRestoreInfo;  // the request of the restore in progress
};

// ---- names of the current entry ----------------------------------------------------------

extern std::string outFileName;  // the destination name pattern; empty: original location
extern std::string mrgFileName;  // target name of the current full-path name
extern std::string tmpFileName;  // the name the override callback gave a special object
// When the channel created the file under another name: the name created and the name asked
// for; consumed by the trailer.
extern std::string repFileName;
extern std::string oldFileName;
// Original names of the full-path names of the current entry, pairwise with mrgVecFileName.
extern std::vector<std::string> CatVecFileName;
// First full-path name of a special object, given to the override callback.
extern VString g_sCurrentFileName;
extern std::string gTopObj;  // the special-object prefix of the current name ("$SMS$", ...)
// Device part of the name on which RstGbl::chan was assigned (up to 1,024 characters).
inline constexpr unsigned kRstDeviceNameSize = 1025;
extern char curDeviceName[kRstDeviceNameSize];

// ---- flags of the current entry and of the operator's answers ----------------------------

extern bool fileOverRide;         // a special object handled through the override callback
extern bool g_bSkipFile;          // the current entry is skipped
// Target names of the current entry that could not be placed (their folders could not be
// reached or made): named in the job log once the entry's kind is known.
extern std::vector<std::string> lostNames;
extern bool gSkipExistFile;       // the rename-or-overwrite rule skips an existing target
extern bool overwriteAllFiles;    // the operator answered yes-to-all
extern bool neverOverwriteFiles;  // the operator answered no-to-all
extern bool firstFileOrDir;       // the next characteristics record is the restore's first
extern std::uint16_t exclusion_option;  // of the current file or directory header
extern bool needreboot;           // a replacement at the next reboot was asked for
extern std::int16_t substrm;      // device stream code of the open sub-stream; 0: none
extern void* context;             // search that found the entry just created, or null

// ---- sizes and counts ---------------------------------------------------------------------

extern Totals* totptr;  // the totals of the restore in progress (inside its request)
extern VBigInt dataStreamOrigSize;  // original size of the current entry's file-data stream
extern VBigInt dataStreamCompSize;  // its stored size
extern VBigInt totStreamOrigSize;   // original size of all streams of the current entry
extern VBigInt totStreamDeltaSize;  // expanded size, before the delta was applied
extern VBigInt totStreamCompSize;   // stored size

// ---- the driver's state across a restore and across the parts of a job -------------------

extern void* strmbuf;   // the driver's stream buffer (a data buffer), or null
extern RstGbl* glRst;   // the per-restore instance handed to the writer context
extern Totals totals;   // the totals carried from one part of a job to the next
// The connection definition chosen on a job's first part, handed to the later parts.
extern condef gConnectionConfig;
extern VTotals rstTotals;  // the job counters of the restore report
// Name of the open restore log, and the buffer that holds the name openRstLogfile made
// (null before).
inline constexpr unsigned kRstLogFileNameSize = 4096;
extern char logFileName[kRstLogFileNameSize];
extern char* pLogFileName;

namespace rst {
// The log options of the first part of a job, handed to the later parts. (In the namespace
// because its name is the name of its type.)
extern ::logopt& logopt;
}  // namespace rst
