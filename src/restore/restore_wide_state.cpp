// The engine's part of the restore-wide state, and its reset and release.
#include "restore/restore_wide_state.h"

#include <cstring>

#include "core/buffer.h"
#include "core/crc.h"
#include "job/parameter_store.h"
#include "records/merge_file_names.h"
#include "records/restore_request.h"
#include "restore/given_target_names.h"
#include "restore/restore_totals.h"

// Defines the globals that a restore's driver and pipeline share, and the three ways they are put
// back. rst_begin_restore_state points the state at a new request and forgets old pointers without
// freeing them. RstInit frees what is held and returns flags, counters and names to their start
// values, ending in RstRelease. RstRelease alone frees resources and empties names but leaves
// flags and totals as they are.
DirectoryStack directoryStack;
csl::RStreamBlockPtr rstRsb;
csl::RStreamBlockQueue* queueIn = nullptr;
csl::RStreamBlockQueue* queueOut = nullptr;
csl::RStreamBlockQueue* bufferPool = nullptr;
std::unique_ptr<RstThreads> rstThrds;
std::atomic<bool> operatorCancelled{false};

namespace rst {
::ssi* ssi = nullptr;
}  // namespace rst

// With nine entries stacked, c[9 - 1 - 8] is c[0], which gives up its folder; one release per push
// is enough, since earlier pushes let the deeper entries go. After pops the same entry can be
// released again. std::stack's push is not virtual, so a push through a base reference skips the
// limit.
void DirectoryStack::push(csl::DirectoryInfo info) {
    std::stack<csl::DirectoryInfo>::push(std::move(info));
    if (c.size() > kHeld) c[c.size() - 1 - kHeld].releaseFolder();
}

namespace {

// The thread record's parts go in this order: the writer context, the processor context
// (which owns the decompression engine), the writing chain, then the processing chain.
void release_thread_record() {
    // RstInit gets here twice, the second time through RstRelease, and then finds the pointer
    // null.
    if (!rstThrds) return;
    rstThrds->writerContext.reset();
    rstThrds->processorContext.reset();
    rstThrds->second.reset();
    rstThrds->first.reset();
    rstThrds.reset();
}

}  // namespace

void rst_begin_restore_state(rstreq* request) {
    rst::ssi = nullptr;
    context = nullptr;
    // Only forgotten, not freed: the previous restore must have removed its buffer by now, or it
    // leaks.
    strmbuf = nullptr;
    RstGbl::chan = nullptr;
    RstGbl::strm = nullptr;
    outFileName.clear();
    mrgFileName.clear();
    tmpFileName.clear();
    repFileName.clear();
    firstFileOrDir = true;
    substrm = 0;
    overwriteAllFiles = false;
    neverOverwriteFiles = false;
    operatorCancelled = false;
    fileOverRide = false;
    curDeviceName[0] = '\0';
    RstGbl::pRestoreInfo = request;
    // Points into the request, which therefore has to outlive its use as the current one.
    totptr = request != nullptr ? &request->totals : nullptr;
    rst_given_targets().clear();
    rst_entry_given_before().clear();
}

void RstGlobalObjectHandler::RstInit() {
    rst::logopt = logopt();
    g_ErrStart = 0;
    g_ErrTotalI = 0;
    g_ErrTotalW = 0;
    g_ErrTotalE = 0;
    g_ErrTotalF = 0;
    rst_start_message_counts();

    rstTotals.Init();
    totals.Init();

    logFileName[0] = '\0';
    pLogFileName = nullptr;
    totptr = nullptr;
    rst::ssi = nullptr;
    context = nullptr;
    substrm = 0;

    overwriteAllFiles = false;
    neverOverwriteFiles = false;
    operatorCancelled = false;
    firstFileOrDir = true;

    dataStreamOrigSize = VBigInt(0);
    dataStreamCompSize = VBigInt(0);
    totStreamOrigSize = VBigInt(0);
    totStreamDeltaSize = VBigInt(0);
    totStreamCompSize = VBigInt(0);
    needreboot = false;
    exclusion_option = 0;
    curDeviceName[0] = '\0';
    fileOverRide = false;
    g_bSkipFile = false;
    lostNames.clear();
    gSkipExistFile = false;
    gTopObj.clear();

    // A generator left by a restore that did not reach its end is freed rather than lost;
    // the next restore makes its own.
    RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
    RstGbl::strm = nullptr;
    RstGbl::chan = nullptr;
    RstGbl::pRestoreInfo = nullptr;
    std::memset(RstGbl::strmval, 0, sizeof RstGbl::strmval);

    // The record goes before the queues are deleted below, and the three borrowed pointers are
    // nulled so that none is left pointing at a deleted queue.
    release_thread_record();
    queueIn = nullptr;
    queueOut = nullptr;
    bufferPool = nullptr;

    g_sCurrentFileName = VString();
    selFirst = true;
    selLast = true;

    csl::releaseRQueuesAndPools();

    RstRelease();
}

void RstGlobalObjectHandler::RstRelease() {
    prs_cleanup();
    if (strmbuf != nullptr) {
        buf_remove(strmbuf);
        // Without this a repeated RstRelease, such as the one in the destructor, would remove the
        // same buffer again.
        strmbuf = nullptr;
    }
    outFileName.clear();
    mrgFileName.clear();
    tmpFileName.clear();
    repFileName.clear();
    oldFileName.clear();
    delete glRst;
    glRst = nullptr;
    rstRsb.reset();
    release_thread_record();
    mrgVecFileName.clear();
    mrgRecordedNames = 0;
    mrgNamesNotGiven.clear();
    CatVecFileName.clear();
    rst_given_targets().clear();
    rst_entry_given_before().clear();
}
