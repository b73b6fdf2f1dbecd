// The source file and folder headers and trailers: a header starts an entry's per-entry
// state; a trailer closes the entry, checks its stream CRCs, logs and counts it, and sets the
// times of the folders whose contents are complete.
#include <algorithm>
#include <cstdint>
#include <string>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "names/vfilename.h"
#include "plugins/override_codes.h"
#include "recordlog/record_log.h"
#include "records/merge_file_names.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/stream_records.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "restore/block_writer.h"
#include "restore/stream_error.h"

namespace {

// The close-status answer of the engine callback that declares a special object skipped.
constexpr int kErCloseStatusSkipped = 2;

void er_trace(unsigned line, const char* where, const std::string& text) {
    if (!motrace::tRST) return;
    csl::MoTrace record(1);
    record.Message(__FILE__, where, line) << text;
}

// The texts these messages carry are names; the rest are counts.
I18NMessage::Parameter er_parameter(const std::string& name) { return I18NMessage::NameParameter(name); }
template <class N>
I18NMessage::Parameter er_parameter(N number) {
    return I18NMessage::Parameter(number);
}

template <class... P>
void er_log(int id, I18NMessage::MessageSeverity severity, const P&... parameters) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity, er_parameter(parameters)...);
}

void er_count_error() {
    if (totptr != nullptr) totptr->errors += 1u;
}

bool er_callback() {
    rstreq* rq = RstGbl::pRestoreInfo;
    return fileOverRide && rq != nullptr && rq->ovrproc != nullptr;
}

int er_call(int code, std::string* name, std::string* temp) {
    rstreq* rq = RstGbl::pRestoreInfo;
    return rq->ovrproc(code, name, temp, rq->ovrInfoList.get(), rq);
}

// The copy a file was created under (the channel could not use the name asked for) is
// removed and forgotten.
void er_delete_copy() {
    if (!repFileName.empty()) dev_delete(RstGbl::chan, repFileName.c_str());
    repFileName.clear();
}

// The failure steps of the common close.
int er_fail() {
    rst_discard_entry();
    er_delete_copy();
    return -1;
}

// Compares the trailer's stream CRCs with those computed while the entry was written. True
// when the entry may count as restored: no mismatch, or only mismatches reported as warnings
// under "Restore.No_CRC". On an error the file is closed, counted as failed and its copy under
// another name deleted (so that no replacement of the old file is scheduled).
bool er_check_crcs(const sdir_tlr& trailer, const std::string& name) {
    rstreq* rq = RstGbl::pRestoreInfo;
    const bool warnOnly = rq != nullptr && (rq->rstopt.filopt & kRestoreNoCrc) != 0;
    for (int type = 0; type < kRstStreamTypes; ++type) {
        const std::uint32_t recorded = trailer.stream_crc[type];
        const std::uint32_t computed = RstGbl::strmval[type];
        if (recorded == 0 || computed == kRstStreamCrcUnused || recorded == computed) continue;
        if (warnOnly) {
            er_log(kMsgRstCrcMismatch, I18NMessage::SeverityWarning, name);
            continue;
        }
        er_log(kMsgRstCrcMismatch, I18NMessage::SeverityError, name);
        rst_discard_entry();
        er_count_error();
        er_delete_copy();
        return false;
    }
    return true;
}

// A file the channel created under another name replaces the one asked for at the next
// reboot. Made only once the entry's CRCs have passed: a bad copy is never scheduled.
void er_schedule_replacement() {
    if (repFileName.empty()) return;
    dev_replaceonreboot(RstGbl::chan, oldFileName.c_str(), repFileName.c_str());
    needreboot = true;
}

// Sizes of the entry into the totals.
void er_add_sizes() {
    if (totptr == nullptr) return;
    totptr->dataBytes += dataStreamOrigSize;
    totptr->storedBytes += totStreamCompSize;
    totptr->deltaBytes += totStreamDeltaSize;
    totptr->origBytes += totStreamOrigSize;
}

void er_add_progress() {
    rstreq* rq = RstGbl::pRestoreInfo;
    if (rq != nullptr && rq->progress != nullptr) rq->progress->AddTotalFiles(1);
}

// Folders whose contents are complete once this file is in: every folder on top of the
// stack that the file does not lie inside.
void er_finish_directories() {
    if (directoryStack.empty() || mrgVecFileName.empty()) return;
    VFileName file(rst_entry_walked_name(), SIDF_LCL_NS, false);
    while (!directoryStack.empty()) {
        VFileName directory(directoryStack.top().directoryName(), SIDF_LCL_NS, false);
        if (directory.CheckInSameDirectory(file) < 1) break;
        er_trace(__LINE__, "rst_sfiltlr", "Popped dir: " + directoryStack.top().directoryName());
        rst_finish_top_directory();
    }
}

// A source header came since rst_forget_entry_met.
bool erEntryMet = false;
// The last source header was a folder's.
bool erEntryIsFolder = false;

int er_header(sidf* record, logopt* log, bool directory) {
    if (record == nullptr) return -1;
    erEntryMet = true;
    erEntryIsFolder = directory;
    if ((directory ? log_sdir_hdr(record, log) : log_sfil_hdr(record, log)) < 1) return -1;
    exclusion_option =
        directory ? record->sdirhdr.exclusion_options : record->sfilhdr.exclusion_options;
    return _rst_shdr_common(record, log);
}

}  // namespace

bool rst_entry_met() { return erEntryMet; }

void rst_forget_entry_met() { erEntryMet = false; }

bool rst_entry_is_folder() { return erEntryIsFolder; }

void rst_discard_entry() {
    if (RstGbl::strm == nullptr) return;
    // The new data of a file that could not be finished must not take the file's name: the
    // file-system channel discards it at the close and the old file stays.
    const auto* channel = static_cast<const chan*>(RstGbl::chan);
    if (channel != nullptr && channel->ops.close == dsk_bck_close)
        static_cast<DiskFile*>(RstGbl::strm)->failed = true;
    if (RstGbl::chan != nullptr) (void)dev_close(RstGbl::chan, RstGbl::strm, nullptr);
    RstGbl::strm = nullptr;
    rst_give_back_names();
}

void rst_trace_stream_error(const char* where, const csl::StreamError& e) {
    // The error's text is translated, which reads the language files and reports a missing
    // programs folder: with tracing off nobody reads the text, so it is not made.
    if (!motrace::tRST) return;
    er_trace(__LINE__, where, "Streamexception: " + e.what());
}

void rst_original_name(std::string& name) {
    if (er_callback()) er_call(TSK_OVR_GET_ORIG_FILENAME, &name, &name);
}

void rst_finish_top_directory() {
    if (directoryStack.empty()) return;
    directoryStack.top().RestoreInfo();
    directoryStack.pop();
}

bool rst_end_substream() {
    if (bufferPool == nullptr || queueIn == nullptr || rstThrds == nullptr ||
        rstThrds->writerContext == nullptr)
        return false;
    // Nothing was queued since the pipeline last drained: there is nothing to wait for.
    if (!rst_blocks_in_flight()) return !rstThrds->writerContext->waiter.hasFailed();
    try {
        csl::RStreamBlockPtr marker = bufferPool->pop();
        marker->kind = csl::kBlockEndSubStream;
        queueIn->push(marker);
    } catch (const csl::StreamError& e) {
        rst_trace_stream_error("_rst_stlr_common", e);
        // A pipeline thread gave up and stopped the queues, and the writer may still be
        // inside a write on the entry's handle, which the caller is about to close. The
        // writer marks the waiter failed on its way out: until then the handle is its.
        if (!rstThrds->writerContext->waiter.hasFailed()) rstThrds->writerContext->waiter.wait();
        return false;
    }
    rstThrds->writerContext->waiter.wait();
    return !rstThrds->writerContext->waiter.hasFailed();
}

int _rst_shdr_common(sidf*, logopt*) {
    rst_reset_entry_streams();
    return 1;
}

int _rst_stlr_common(sidf* record, logopt* log) {
    // A trailer of an entry that was never created (a record out of order) closes nothing
    // and counts nothing.
    if (RstGbl::strm == nullptr) return 0;
    rstreq* rq = RstGbl::pRestoreInfo;
    if (substrm != 0) {
        if (rq != nullptr && rq->threadModel != 0 && !rst_end_substream()) return er_fail();
        if (dev_closesubstream(RstGbl::chan, RstGbl::strm) < 1) return er_fail();
        substrm = 0;
    }
    const int closed = dev_close(RstGbl::chan, RstGbl::strm, nullptr);
    RstGbl::strm = nullptr;
    if (closed == 0) {
        rst_give_back_names();
        return er_fail();
    }
    if (closed == kCloseKeptStanding) {
        // Something came to the name since it was looked at: it is kept, as what stood there
        // would have been (the channel said the entry's other names as not restored).
        rst_give_back_names();
        std::string name = mrgFileName;
        rst_original_name(name);
        er_log(kMsgRstSkippedExisting, I18NMessage::SeverityInfo, name);
        return 0;
    }
    if (closed == kCloseNotRestored) {
        rst_entry_not_restored();
        er_delete_copy();
        return kRstEntryLost;
    }
    rst_give_back_unused_names();
    if (er_callback()) {
        std::string name = ToStdString(g_sCurrentFileName);
        const int status = er_call(TSK_OVR_RST_CLOSE_STATUS, &name, nullptr);
        if (status == 0) return er_fail();
        if (status == kErCloseStatusSkipped) {
            name = tmpFileName;
            rst_original_name(name);
            er_log(kMsgRstSkippedExisting, I18NMessage::SeverityInfo, name);
            _rst_shdr_common(record, log);
            return 0;
        }
    }
    return 1;
}

int rst_sfilhdr(sidf* record, logopt* log) {
    return rst_without_throw("rst_sfilhdr", log,
                             [&] { return er_header(record, log, false); });
}

int rst_sdirhdr(sidf* record, logopt* log) {
    return rst_without_throw("rst_sdirhdr", log,
                             [&] { return er_header(record, log, true); });
}

namespace {

int er_file_trailer(sidf* record, logopt* log) {
    if (record == nullptr) return -1;
    std::string name = mrgFileName;
    rst_original_name(name);
    const int closed = _rst_stlr_common(record, log);
    if (closed < 1) return closed;
    if (closed == kRstEntryLost) return 1;  // said and counted; the next entry goes on
    if (!er_check_crcs(record->sfiltlr, name)) return 1;
    er_schedule_replacement();
    if (log_sfil_tlr(record, log) < 1) return -1;

    if (log != nullptr && (log->detail & kRstLogDetailFiles) != 0) {
        for (std::size_t j = 0; j < CatVecFileName.size(); ++j) {
            const std::string target = j < mrgVecFileName.size() ? mrgVecFileName[j] : mrgFileName;
            // A name the entry could not be given was said as not restored where it failed.
            if (std::find(mrgNamesNotGiven.begin(), mrgNamesNotGiven.end(), target) != mrgNamesNotGiven.end())
                continue;
            er_log(kMsgRstOriginalName, I18NMessage::SeverityInfo, CatVecFileName[j]);
            if (dataStreamCompSize != dataStreamOrigSize)
                er_log(kMsgRstFileRestoredStored, I18NMessage::SeverityInfo, target,
                       dataStreamOrigSize, dataStreamCompSize);
            else
                er_log(kMsgRstFileRestored, I18NMessage::SeverityInfo, target, dataStreamOrigSize);
        }
    }
    if (er_callback()) {
        std::string merged = mrgFileName;
        std::string temp = tmpFileName;
        if (er_call(TSK_OVR_RST_PROCESS, &merged, &temp) < 1) {
            er_log(kMsgRstObjectRefused, I18NMessage::SeverityError);
            er_count_error();
            return 1;
        }
    }
    er_finish_directories();
    er_add_sizes();
    if (totptr != nullptr) totptr->files += 1u;
    er_add_progress();
    return 1;
}

int er_directory_trailer(sidf* record, logopt* log) {
    if (record == nullptr) return -1;
    const int closed = _rst_stlr_common(record, log);
    if (closed < 1) return closed;
    if (closed == kRstEntryLost) return 1;
    std::string name = mrgFileName;
    rst_original_name(name);
    if (!er_check_crcs(record->sdirtlr, name)) return 1;
    er_schedule_replacement();
    if (log_sdir_tlr(record, log) < 1) return -1;

    if (log != nullptr && (log->detail & kRstLogDetailNames) != 0) {
        std::string original = record->flp.fnsent.empty() ? std::string()
                                                           : record->flp.fnsent.front().path_name;
        rst_original_name(original);
        er_log(kMsgRstOriginalName, I18NMessage::SeverityInfo, original);
        // The destination's folder, made by this restore for its entry, was made, not found.
        const bool stood = rst_folder_stood_before() && !rst_entry_is_made_destination();
        er_log(stood ? kMsgRstFolderStood : kMsgRstCreated, I18NMessage::SeverityInfo, mrgFileName);
    }
    er_add_sizes();
    if (totptr != nullptr) totptr->directories += 1u;
    er_add_progress();
    return 1;
}

}  // namespace

int rst_sfiltlr(sidf* record, logopt* log) {
    return rst_without_throw("rst_sfiltlr", log, [&] { return er_file_trailer(record, log); });
}

int rst_sdirtlr(sidf* record, logopt* log) {
    return rst_without_throw("rst_sdirtlr", log, [&] { return er_directory_trailer(record, log); });
}
