// What the entry handlers (the characteristics records that create a file or folder, and the
// source headers and trailers that frame it) share with the rest of the restore engine: the
// common steps behind the handlers of record_handlers.h, the message ids they log, the
// engine callback's original-name question, the end of a sub-stream in the threaded models,
// and the folder whose times are due.
#pragma once

#include <cstdint>
#include <string>

#include "diag/verror.h"
#include "restore/stream_error.h"

struct sidf;
struct logopt;

// Messages of the entry handlers (module 12, "REST").
inline constexpr int kMsgRstCreated = 4112;               // I, a folder restored
inline constexpr int kMsgRstFolderStood = 4477;           // I, a folder restored that stood
inline constexpr int kMsgRstDeltaOverExisting = 4145;     // F, the target name
inline constexpr int kMsgRstCrcMismatch = 4317;           // E (W with "Restore.No_CRC")
inline constexpr int kMsgRstOriginalName = 4463;          // I, the name in the safeset
inline constexpr int kMsgRstSkippedExisting = 4732;       // I, the target name
inline constexpr int kMsgRstObjectRefused = 4733;         // E, no parameter
inline constexpr int kMsgRstOverwritePrompt = 5967;       // the operator's question
inline constexpr int kMsgRstOperatorCancelled = 4789;     // F, the file asked about
inline constexpr int kMsgRstNothingToRestore = 8016;      // W, no parameter
inline constexpr int kMsgRstFileRestored = 8213;          // I, name and size
inline constexpr int kMsgRstFileRestoredStored = 8214;    // I, name, size and stored size

// Rename-or-overwrite modes of the request (rstreq::renameOverwrite).
inline constexpr int kRstModeIncoming = 0;   // the incoming file takes a numbered name
inline constexpr int kRstModeExisting = 1;   // the existing file is renamed aside
inline constexpr int kRstModeSkip = 2;       // an existing file is kept, the entry skipped
inline constexpr int kRstModeOverwrite = 3;  // an existing file may be replaced

// The restore's file options (rstopt.filopt) the entry handlers read.
inline constexpr unsigned kRstOptCreate = 0x2;
inline constexpr unsigned kRstOptAccess = 0x4;
inline constexpr unsigned kRstOptDelta = 0x800;

// The characteristics algorithm behind the six rst_*char handlers: reads the entry's
// attributes from the record's area of name space `nameSpace`, converts a foreign file's
// header to the local name space, applies the first-entry check and creates the folder or,
// under the rename-or-overwrite rules, the file. 1 with RstGbl::strm open on the entry, 0 to
// skip the entry, -1 to end the restore.
int _rstchar(sidf* record, logopt* log, unsigned options, int nameSpace);

// The per-entry reset of a source header: running stream CRCs unused, sizes 0, no
// sub-stream. Always 1.
int _rst_shdr_common(sidf* record, logopt* log);
// The common close of a trailer: the open sub-stream (after the writer has reached its end
// in the threaded models) and the file are closed, and the engine callback confirms a
// special object. 1 closed, 0 skipped (the callback declared the object skipped, or no entry
// was open), kRstEntryLost (the entry's data could not take its name: that entry alone is
// lost, each of its names said as not restored, and the restore goes on), -1 failure (a copy
// made under another name is deleted).
int _rst_stlr_common(sidf* record, logopt* log);
inline constexpr int kRstEntryLost = 2;

// Closes the current entry's file on a failure, cancel or skip: its new data is marked failed
// first, so that the file-system channel throws it away and an older file of the name stays.
// Nothing when no file is open.
void rst_discard_entry();

// Whether an existing entry is replaced without a look or a question: the mode "Overwrite"
// (`mode`) with the overwrite option in `options` (rstopt.filopt), or an earlier "Yes to All";
// never in a delta safeset.
bool rst_overwrites_directly(unsigned options, int mode);

// Detail bits of the job log's options (logopt::detail): files named, folders named.
inline constexpr std::uint32_t kRstLogDetailFiles = 0x1;
inline constexpr std::uint32_t kRstLogDetailFolders = 0x2;
inline constexpr std::uint32_t kRstLogDetailNames = kRstLogDetailFiles | kRstLogDetailFolders;

// Whether the folder of the last folder entry created stood at its name before (looked at
// only when the log names folders): its line says so instead of "Created".
bool rst_folder_stood_before();

// The first name the record of the entry in progress gave it: where the mode keeps what stands
// at some of its names and makes it under the others only, mrgVecFileName holds those, and the
// folders the entry finishes are still told by where the record put it. Empty without names.
const std::string& rst_entry_walked_name();

// The names the rename modes took for the entry last created (the existing file moved to its
// numbered name, a placeholder made there) go back to what they held: its data did not take
// its name after all. Failures are named.
void rst_give_back_names();
// The same for the names its data or a link to it did not take after all (a link to a moved
// name that could not be made): the entry's other names keep what they held rather than
// nothing.
void rst_give_back_unused_names();
// The entry last created is not restored after all (its complete data could not take its
// name, which the channel said): the names the rename modes took for it go back, and each of
// its names is said as not restored (an error), a numbered name by the name it stood for.
void rst_entry_not_restored();

// Queues the end-of-sub-stream marker and waits until the writer has handled everything
// queued before it (threaded models). False when the pipeline is stopped or has failed.
bool rst_end_substream();

// Lets the engine callback replace `name` by the object's original name (code 44) when the
// current entry is a special object and the request has a callback.
void rst_original_name(std::string& name);

// Sets the times of the folder on top of the directory stack and pops it.
void rst_finish_top_directory();

// A handler's body run so that nothing escapes it: the device channel of a plug-in object
// throws the plug-in's errors (by pointer or by value), the pipeline its stream errors. An
// error is logged (a stream error only traced, as its stage logged it already) and the
// handler ends the restore with -1.
void rst_trace_stream_error(const char* where, const csl::StreamError& e);
template <class Body>
int rst_without_throw(const char* where, logopt* log, Body&& body) noexcept {
    try {
        return body();
    } catch (const csl::StreamError& e) {
        rst_trace_stream_error(where, e);
    } catch (VError* e) {
        e->LogShow(log, VString());
        delete e;
    } catch (VError& e) {
        e.LogShow(log, VString());
    } catch (...) {
    }
    return -1;
}

namespace csl {
struct RstGlobalHelper {
    // Logs each target name of the current entry (mrgVecFileName) as skipped (4732), under
    // its original name for a special object.
    static void LogSkippedFiles();
};
}  // namespace csl
