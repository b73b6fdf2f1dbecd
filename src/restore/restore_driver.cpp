// The restore driver: one part of a restore job, from the restore log to the notification.
#include "restore/restore_driver.h"

#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/crc.h"
#include "core/isotime.h"
#include "core/moccl/version.h"
#include "core/text_helpers.h"
#include "core/vtotals.h"
#include "device/device_channel.h"
#include "device/restore_holdings.h"
#include "device/restore_place.h"
#include "device/disk_channel.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/sidf_codec.h"
#include "job/job_log.h"
#include "job/parameter_store.h"
#include "jobtable/vprogress.h"
#include "mail/notify_report.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "os/threading.h"
#include "plugins/override_codes.h"
#include "plugins/plugin_manager.h"
#include "xattr/attribute_file.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "records/restore_wide_state.h"
#include "restore/block_processor.h"
#include "restore/block_writer.h"
#include "restore/buffer_pool.h"
#include "restore/delta_recreation.h"
#include "restore/entry_records.h"
#include "restore/pipeline_threads.h"
#include "restore/processor_factory.h"
#include "restore/record_handlers.h"
#include "restore/refused_places.h"
#include "restore/restore_log.h"
#include "restore/restore_totals.h"
#include "restore/restore_wide_state.h"
#include "restore/save_set_buffer_size.h"
#include "restore/stream_error.h"
#include "restore/target_names.h"
#include "restore/version_display.h"
#include "resync/alternate_vault.h"
#include "resync/lvr_processor.h"
#include "selection/selection_list.h"
#include "session/assign.h"
#include "session/queries.h"
#include "session/safeset_data.h"
#include "session/safeset_input.h"
#include "session/safeset_threads.h"
#include "session/session.h"
#include "session/session_clock.h"

namespace {

// ---- messages ------------------------------------------------------------------------------

constexpr int kMsgListItem = 4096;
constexpr int kMsgFailed = 4110;
constexpr int kMsgCancelled = 4111;
constexpr int kMsgTask = 4126;
constexpr int kMsgStarted = 4127;
constexpr int kMsgEnded = 4128;
constexpr int kMsgElapsed = 4129;
constexpr int kMsgAgentVersion = 4314;
constexpr int kMsgSecuredValuesMissing = 4571;  // module 11
constexpr int kMsgUtf8ByProperty = 4574;
constexpr int kMsgLocalCodePage = 4575;
constexpr int kMsgSafeset = 4734;
constexpr int kMsgDirCreateOn = 4735;
constexpr int kMsgDirCreateOff = 4736;
constexpr int kMsgAltDataIgnored = 4737;
constexpr int kMsgAltDataRestored = 4738;
constexpr int kMsgOriginalLocation = 4838;
constexpr int kMsgDestination = 4839;
constexpr int kMsgHoldsNoFile = 4844;
constexpr int kMsgPlatformUnended = 7699;
constexpr int kMsgUtf8ByVersion = 8859;
// The selection listing: header and closing message per selection type.
constexpr int kMsgSelectionHeader[] = {4832, 4833, 4834};
constexpr int kMsgSelectionClosing[] = {4835, 4836, 4837};
// The rename-or-overwrite mode: index = mode (0 Incoming, 1 Existing, 2 Skip, 3 Overwrite).
// Mode 3 overwrites without asking only with the overwrite option; otherwise each existing
// file is put to the operator, and 4840 would say the opposite of what happens.
constexpr int kMsgRenameMode[] = {4843, 4842, 4841, 4840};
constexpr int kMsgOperatorAsked = 4379;

constexpr int kStatusStreaming = 5478;
constexpr int kStatusComplete = 5509;
constexpr int kStatusCancelled = 5510;
constexpr int kStatusFailed = 5511;

constexpr long kBackupModule = 11;  // "BKUP"

// The agent's version and the time the driver was built.
constexpr const char* kDriverVersionText = "6.73.3141 Oct  4 2010 23:02:26";
constexpr const char* kJobKind = "RESTORE";

// ---- parameters ----------------------------------------------------------------------------

constexpr int kKeyPlugins = 14;
constexpr int kKeyIncludeParents = 2050;

// ---- restore state, file options, property texts ------------------------------------------

constexpr std::uint32_t kFirstPart = kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;
constexpr std::uint32_t kLastPart = kRestoreStateLastConfiguration | kRestoreStateLastSelection;
constexpr std::uint32_t kDeltaSafeset = 0x800;
constexpr std::uint32_t kCategoryDelta = 0x10;
constexpr const char* kUtf8Property = "filename_encoding=utf8;";
constexpr const char* kPlatformProperty = "os_platform=";

// The start time of the job in progress, for its later parts.
isotime jobStarted = NULL_ISOTIME;
// A part of the job in progress was read from a vault, which sends only the entries the
// selections match: whether its save set holds others cannot be told.
bool vaultSelected = false;

constexpr int kCrcKindStream = 4;
constexpr std::uint32_t kStreamBufferSize = 32768;
constexpr int kSafesetNode = 5;

// The joined threads' wait, as the pipeline gives it.
constexpr unsigned kThreadWait = 32767;

void trace(const std::string& text) {
    if (!motrace::tRST) return;
    csl::MoTrace record(1);
    record.Message(__FILE__, "rst_safeset", __LINE__) << text;
}

// Shows the error being handled when it is one of the system's messages; anything else
// thrown at the driver has no text to show.
void show_caught_error() {
    try {
        throw;
    } catch (VI18NError* e) {
        e->LogShow();
        delete e;
    } catch (VI18NError& e) {
        e.LogShow();
    } catch (...) {
    }
}

bool has(std::uint32_t state, std::uint32_t bits) {
    return (state & bits) == bits;
}

void log_rest(int id, I18NMessage::MessageSeverity severity = I18NMessage::SeverityInfo) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity);
}

void log_rest(int id, I18NMessage::Parameter p,
              I18NMessage::MessageSeverity severity = I18NMessage::SeverityInfo) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity, p);
}

// Whether the destination is a folder the restore writes into: the database plug-ins take
// their objects to their servers instead.
bool names_folder_target(const std::string& plugins) {
    return plugins != "SQLSERVER_70" && plugins != "EXCH" && plugins != "EXCHMAPI";
}

std::string plugin_list() {
    std::string text;
    prs_getstring(kKeyPlugins, text);
    return text;
}

// The one processor of the process for the alternate-vault step; it lives to the exit.
LVRProcessor& alternate_vault_processor() {
    static LVRProcessor processor;
    return processor;
}

using ThreadObject = csl::Thread<csl::Threading, OS::Traits::CriticalSection>;

// The pipeline's threads of one restore with their bodies. Whoever started them ends them:
// after a good loop by the end-of-restore block and a join, otherwise by stopping the queues
// first, then joining. Nothing is cancelled by force, and no thread outlives the restore.
class PipelineThreads {
  public:
    PipelineThreads() = default;
    PipelineThreads(const PipelineThreads&) = delete;
    PipelineThreads& operator=(const PipelineThreads&) = delete;
    ~PipelineThreads() { stopAndJoin(); }

    // False when the thread could not be started: the blocks queued for it would find no
    // taker, and the record loop would wait for the pool for ever.
    bool start(std::unique_ptr<csl::ThreadRunnable> body) {
        auto thread = std::make_unique<ThreadObject>(body.get());
        const bool started = thread->start();
        bodies_.push_back(std::move(body));
        threads_.push_back(std::move(thread));
        return started;
    }

    bool empty() const { return threads_.empty(); }

    // In start order: the processor thread before the writer thread.
    void join() {
        for (auto& thread : threads_) {
            csl::Threading::handle_type* handle = thread->getHandle();
            if (*handle) (void)csl::Threading::waitThread(handle, kThreadWait);
        }
        threads_.clear();
        bodies_.clear();
    }

    void stopAndJoin() {
        if (threads_.empty()) return;
        stop_queues();
        join();
    }

    static void stop_queues() {
        if (queueIn != nullptr) queueIn->stop();
        if (queueOut != nullptr) queueOut->stop();
        if (bufferPool != nullptr) bufferPool->stop();
    }

  private:
    std::vector<std::unique_ptr<csl::ThreadRunnable>> bodies_;
    std::vector<std::unique_ptr<ThreadObject>> threads_;
};


// One call of rst_safeset: the steps in order, then one of the closing sequences.
class RestoreRun {
  public:
    explicit RestoreRun(rstreq* request) : r_(*request), started_(request->rstopt.rsttime) {}

    int run();
    // After an exception that escaped a step: the failed end, whatever it reaches.
    int failedAfterException();

  private:
    enum class End { None, Failed, Cancel, Common };

    End prepare();
    End openSafeset();
    End setUpPipeline();
    End recordLoop();
    End finishPart();

    void endOfJobReport(End& end);
    int closingSequence(End end);
    int failedEnd();
    int cancelEnd();
    int commonEnd();

    void listSelections();
    void logOptions();
    void applyEncoding();
    void readBackupPlatform();
    int registerHandlers();
    bool cancelled() const { return r_.progress != nullptr && r_.progress->IsCancelled(); }
    int event(int code, bool withList);
    // The closing sequence `end`, reached because `call` answered `result` (below 1); the
    // trace record names both.
    End after(End end, const char* call, int result);
    void ignoredEvent(int code);
    void closeDevice();
    void closeLog();
    void releasePipeline();
    void takeMessageCounts();
    void notify();
    void letGoOfHoldings();

    rstreq& r_;
    // What this restore learns and holds on the mounts it writes to (its folders of its own
    // among them), the current holdings while it runs; let go before its result is fixed.
    RestoreHoldings holdings_;
    RestoreHoldings::Running running_{holdings_};
    // When the job started: the request's time, or the one its first part took.
    isotime started_;
    std::uint32_t state_ = 0;
    std::string task_;
    std::string safeset_;
    int notifyKind_ = NOTIFY_FAILED;
    PipelineThreads threads_;
    bool pipelineFailed_ = false;
    bool reported_ = false;
    const char* failedCall_ = nullptr;
    int failedResult_ = 0;
};

RestoreRun::End RestoreRun::after(End end, const char* call, int result) {
    failedCall_ = call;
    failedResult_ = result;
    return end;
}

int RestoreRun::event(int code, bool withList) {
    return r_.ovrproc(code, nullptr, nullptr, withList ? r_.ovrInfoList.get() : nullptr, &r_);
}

// An event of the common end: its answer is not looked at, and nothing it throws may keep
// the rest of the end (session, buffers, log, plug-ins) from running.
void RestoreRun::ignoredEvent(int code) {
    try {
        (void)event(code, false);
    } catch (...) {
        show_caught_error();
    }
}

void RestoreRun::takeMessageCounts() {
    rst_take_message_counts(r_.totals);
    rst_set_error_totals(rstTotals, r_.totals);
}

void RestoreRun::notify() {
    notify_sendmail(&r_.notify, notifyKind_, kJobKind, task_, &rstTotals, &started_,
                    safeset_, "");
}

// The copy handed to later parts forgets the closed log too: a later part of the job must
// not write into a freed block.
void RestoreRun::closeLog() {
    if (r_.log.log == nullptr) return;
    if (rst::logopt.log == r_.log.log) rst::logopt.log = nullptr;
    (void)log_close(r_.log.log, 0, nullptr);
    r_.log.log = nullptr;
}

// A file still open here was never finished by its trailer (a cancel, a failure, a safeset
// that ends early): its new data is thrown away and an older file of the name stays.
void RestoreRun::closeDevice() {
    rst_discard_entry();
    if (RstGbl::chan != nullptr) {
        if (context != nullptr) {
            (void)dev_fsearch(RstGbl::chan, context, nullptr, nullptr, nullptr);
            context = nullptr;
        }
        (void)dev_dassgn(RstGbl::chan);
        RstGbl::chan = nullptr;
    }
}

// The holder's parts go in the order writer context, processor context, chains; the block of
// the single-threaded model goes back to the pool when the pool still takes it.
void RestoreRun::releasePipeline() {
    if (rstRsb != nullptr && bufferPool != nullptr) {
        try {
            bufferPool->push(rstRsb);
        } catch (const csl::StreamError&) {
        }
    }
    rstRsb.reset();
    if (!rstThrds) return;
    rstThrds->writerContext.reset();
    rstThrds->processorContext.reset();
    rstThrds->second.reset();
    rstThrds->first.reset();
    rstThrds.reset();
}

void RestoreRun::listSelections() {
    if (r_.pSelList == nullptr) return;
    const VSelectionItem::SelType types[] = {VSelectionItem::SelInclude, VSelectionItem::SelExclude,
                                             VSelectionItem::SelOverride};
    for (int i = 0; i < 3; ++i) {
        log_rest(kMsgSelectionHeader[i]);
        for (const VSelectionItem& item : r_.pSelList->GetItems())
            if (item.GetSelType() == types[i])
                log_rest(kMsgListItem, I18NMessage::NameParameter(ToStdString(item.GetSelName().GetName())));
        log_rest(kMsgSelectionClosing[i]);
    }
}

void RestoreRun::logOptions() {
    if (r_.renameOverwrite == 3 && (r_.rstopt.filopt & kRestoreOverwrite) == 0)
        log_rest(kMsgOperatorAsked);
    else if (r_.renameOverwrite >= 0 && r_.renameOverwrite <= 3)
        log_rest(kMsgRenameMode[r_.renameOverwrite]);
    log_rest(r_.dirCreate != 0 ? kMsgDirCreateOn : kMsgDirCreateOff);
    log_rest((r_.rstopt.filopt & kRestoreIgnoreAltData) != 0 ? kMsgAltDataIgnored
                                                              : kMsgAltDataRestored);
}

// 1, or the first answer below 1.
int RestoreRun::registerHandlers() {
    const struct {
        int slot;
        ssi_callback handler;
    } table[] = {
        {1, rst_volhdr},    {2, rst_voltlr},    {3, rst_fsethdr},    {4, rst_fsettlr},
        {7, rst_sfilhdr},   {8, rst_sfiltlr},   {9, rst_sdirhdr},    {10, rst_sdirtlr},
        {11, rst_strmhdr},  {13, rst_strmtlr},  {14, rst_fullpth},   {16, rst_fatchar},
        {18, rst_win32char}, {17, rst_hpfschar}, {19, rst_nwfschar}, {12, rst_strmdata},
        {20, rst_nfschar},  {21, rst_as400char}, {22, rst_readstreamdata},
    };
    for (const auto& entry : table) {
        const int loaded = ssi_load(rst::ssi, entry.slot, entry.handler, 0);
        if (loaded < 1) return loaded;
    }
    return 1;
}

void RestoreRun::applyEncoding() {
    const fset_hdr& header = rst::ssi->sidf->fsethdr;
    const std::string property = header.file_set_comment;
    if (property.find(kUtf8Property) != std::string::npos) {
        moccl::Encoding::s_toCodePage.init(moccl::Encoding::CodePageUtf8);
        log_rest(kMsgUtf8ByProperty);
        return;
    }
    moccl::Encoding::CodePages_e page = moccl::Encoding::CodePageAnsi;
    CheckANSIBackupEncoding(std::string(header.software_version, strnlen(header.software_version, 8)),
                            page);
    moccl::Encoding::s_toCodePage.init(page);
    if (!has(state_, kFirstPart)) return;
    if (page == moccl::Encoding::CodePageUtf8)
        log_rest(kMsgUtf8ByVersion, moccl::Encoding::getDefaultCodePage().codeSetName());
    else
        log_rest(kMsgLocalCodePage);
}

void RestoreRun::readBackupPlatform() {
    const std::string property = rst::ssi->sidf->fsethdr.file_set_comment;
    const std::size_t at = property.find(kPlatformProperty);
    if (at == std::string::npos) return;
    const std::size_t from = at + std::strlen(kPlatformProperty);
    const std::size_t end = property.find(';', from);
    if (end == std::string::npos) {
        VI18NError(kRestoreModule, kMsgPlatformUnended, I18NMessage::SeverityWarning,
                   I18NMessage::Parameter(property))
            .LogShow(nullptr, VString(""));
        return;
    }
    r_.backupPlatform =
        static_cast<std::uint32_t>(Kp_atoi(VString(property.substr(from, end - from).c_str()), 10, nullptr));
}

// The job's preparation, up to the connection definition.
RestoreRun::End RestoreRun::prepare() {
    task_ = r_.taskname;
    notifyKind_ = NOTIFY_FAILED;
    r_.running = 1;
    state_ = getRestoreState();
    trace("state [" + std::to_string(state_) + "]");

    RstGbl* instance = new RstGbl;
    if (glRst != instance) delete glRst;
    glRst = instance;

    if (has(state_, kFirstPart)) {
        (void)tsk_markCPU(&r_.cpuMark);
        rstTotals.Init();
        rst_define_report_totals(rstTotals);
        // The job's warnings and errors are counted from here, whatever logger the caller
        // installed; the job log counts the same messages when it is the logger.
        rst_start_message_counts();
        csl::ExtendedAttribute::File::ea_count_ = 0;
        csl::ExtendedAttribute::File::ea_fail_count_ = 0;
    }
    r_.exitcode = -1;

    rst_begin_restore_state(&r_);
    RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
    RstGbl::strmcrc = crc_create(kCrcKindStream);
    strmbuf = buf_create(nullptr, kStreamBufferSize);
    if (RstGbl::strmcrc == nullptr || strmbuf == nullptr) return End::Failed;

    if (has(state_, kFirstPart)) {
        if (r_.log.toFile != 0) {
            r_.log.log = openRstLogfile(r_.log.path, sizeof r_.log.path, logFileName,
                                        kRstLogFileNameSize);
            if (r_.log.log == nullptr) return End::Failed;
        }
        rst::logopt = r_.log;
    } else {
        r_.log = rst::logopt;
        r_.totals = totals;
    }
    g_ErrStart = 1;

    if (has(state_, kFirstPart)) log_rest(kMsgAgentVersion, I18NMessage::Parameter(kDriverVersionText));
    IPlugins::instance()->logPluginHeaders();

    // A request that names no start time (the request builder leaves it empty) takes the time
    // the job started: its first part's, kept for the parts after it. The time is the job's,
    // not written into the caller's request: the same request run again is another job.
    started_ = r_.rstopt.rsttime;
    if (has(state_, kFirstPart) && dat_isnull(started_)) {
        if (const int read = dat_lcltime(&started_); read < 1)
            return after(End::Failed, "dat_lcltime", read);
    } else if (dat_isnull(started_)) {
        started_ = jobStarted;
    }
    if (has(state_, kFirstPart)) jobStarted = started_;
    char startText[32] = {};
    if (const int formatted = dat_iso2asc(startText, &started_, true); formatted < 1)
        return after(End::Failed, "dat_iso2asc", formatted);
    if (has(state_, kFirstPart)) {
        log_rest(kMsgStarted, I18NMessage::Parameter(started_));
        log_rest(kMsgTask, I18NMessage::Parameter(task_));
    }

    const std::string plugins = plugin_list();
    if (plugins != "SQLSERVER_70" && plugins != "ORACLE" && prs_checkForMissingValues()) {
        I18NMessage::Message::LogMsg(kMsgSecuredValuesMissing, msg_mod2str(kBackupModule),
                                     I18NMessage::SeverityFatal);
        return End::Failed;
    }
    if (r_.rstopt.oriloc == 0 && r_.pSelList != nullptr &&
        prs_getboolean(kKeyIncludeParents, false, nullptr))
        r_.pSelList->AddParentDirectories();
    outFileName = r_.destination;
    // Everything the restore makes away from the original location is reached from the
    // destination's folder, opened now and held, never through a link planted below it; at
    // the original location from the folders the selections name, as they stand now.
    if (r_.rstopt.oriloc != 0)
        dsk_set_restore_origins(r_.pSelList != nullptr ? rst_selection_folders(*r_.pSelList)
                                                       : std::vector<std::string>());
    else
        dsk_set_restore_root(rst_destination_root(outFileName));
    if (has(state_, kFirstPart)) rst_note_destination(r_);

    if (nam_fmtextr(safeset_, kSafesetNode, r_.inpspec.c_str(), SIDF_LCL_NS) == 0)
        safeset_ = r_.inpspec;
    log_rest(kMsgSafeset, I18NMessage::NameParameter(safeset_));

    if (has(state_, kRestoreStateFirstSelection)) {
        listSelections();
        // What the selections match is this job's: a list run before says nothing here.
        if (r_.pSelList != nullptr) r_.pSelList->ResetSelectionCounts();
        rst_forget_entry_met();
        vaultSelected = false;
    }
    if (names_folder_target(plugins) && has(state_, kFirstPart)) {
        if (r_.rstopt.oriloc != 0)
            log_rest(kMsgOriginalLocation);
        else
            log_rest(kMsgDestination, I18NMessage::NameParameter(r_.destination));
    }
    // A target whose ".." steps back out of a folder that is not there is refused once, here,
    // as a path walk would refuse it, before anything is written; otherwise each entry would
    // fail on it in turn.
    if (r_.rstopt.oriloc == 0) {
        std::string where;
        const std::string root = rst_destination_root(outFileName);
        if (const int error = rst_root_walk_error(root, where); error != 0) {
            rst_log_root_refusal(root, where, error, false);
            return End::Failed;
        }
    }
    // A target whose name leads through a link another user may have put there is not used.
    if (r_.rstopt.oriloc == 0 && dsk_log_untrusted_root()) return End::Failed;
    // Nor one a restore does not write into, or where no entry can be made: refused once,
    // here, not once per entry (a restore that restored nothing must not end as restored).
    if (r_.rstopt.oriloc == 0 && names_folder_target(plugins) &&
        !rst_target_usable(rst_destination_root(outFileName)))
        return End::Failed;
    if (has(state_, kFirstPart)) logOptions();

    if (has(state_, kRestoreStateFirstSelection) && r_.ovrproc != nullptr) {
        if (const int begun = event(TSK_OVR_RST_BEGIN, true); begun < 1)
            return after(End::Failed, "ovrproc(RST_BEGIN)", begun);
    }

    if (has(state_, kFirstPart)) {
        if (r_.catalogs == 0) {
            LVRProcessor& processor = alternate_vault_processor();
            processor.type = kLvrRestore;
            processor.request = &r_;
            if (!processor.process()) return End::Failed;
        }
        gConnectionConfig = r_.coninf;
    } else {
        r_.coninf = gConnectionConfig;
    }
    return End::None;
}

// The session, the interpreter and its handlers, the safeset opened and
// streamed, the safeset's encoding and platform.
RestoreRun::End RestoreRun::openSafeset() {
    DisplayVersion(&r_).logShowVaultVersion();
    if (r_.pss == nullptr) return End::Failed;
    rst::ssi = ssi_create(r_.pss);
    if (rst::ssi == nullptr) return End::Failed;

    if (r_.deltaRecreation != 0) {
        // A slot that does not load leaves the run without a handler for its records.
        if (!csl::DeltaRecreation::loadRestoreProcedures(rst::ssi)) return End::Failed;
    } else if (const int loaded = registerHandlers(); loaded < 1) {
        return after(End::Failed, "ssi_load", loaded);
    }

    rst::ssi->encopt = r_.encopt;
    ss_settask(r_.pss, r_.taskname);
    // A save set on this machine is read in buffers of the size it was written with.
    if (r_.pss->type == kSessionLocalDevice && !rst_take_save_set_buffer_size(r_.inpspec, r_.inpdopt))
        return End::Failed;
    const int opened = ssi_init(rst::ssi, &r_.coninf, r_.inpspec, &r_.log, &r_.inpdopt,
                                r_.rstopt.filopt, r_.pSelList, nullptr, nullptr, r_.progress, &r_);
    if (opened < 1) return after(End::Failed, "ssi_init", opened);

    const bool vault = r_.pss->type == kSessionVault || r_.pss->type == kSessionVaultOneWay;
    if (vault) {
        vaultSelected = true;
        auto catalogs = std::make_unique<catgret_args>();
        const int listed = ss_catalogs(r_.pss, r_.inpspec.c_str(), SIDF_LCL_NS, catalogs.get());
        if (listed < 1) return after(End::Failed, "ss_catalogs", listed);
        rst_take_catalog_reply(r_, *rst::ssi, *catalogs);
    }
    if (r_.progress != nullptr) {
        if (r_.progress->IsCancelled()) return End::Cancel;
        r_.progress->I18N_SetStatusMsg(kStatusStreaming, false);
    }
    if (vault) {
        const int streamed = r_.deltaRecreation != 0 ? ss_onewayrst_mtdataonly(r_.pss)
                                                     : ss_onewayrst(r_.pss);
        if (streamed < 1)
            return after(End::Failed,
                         r_.deltaRecreation != 0 ? "ss_onewayrst_mtdataonly" : "ss_onewayrst",
                         streamed);
    }
    applyEncoding();
    readBackupPlatform();
    return End::None;
}

// The pipeline in the request's thread model.
RestoreRun::End RestoreRun::setUpPipeline() {
    rstThrds = std::make_unique<RstThreads>();
    auto processorContext = std::make_shared<csl::RStreamBlockProcessorContext>();
    processorContext->fileOptions = rst::ssi->options;
    processorContext->cipher = rst::ssi->enc.get();
    rstThrds->processorContext = processorContext;
    rstThrds->writerContext = std::make_shared<csl::RStreamBlockWriterContext>(glRst);

    // The queues of an earlier restore may be stopped, and a second fill would double the
    // pool: every restore starts on fresh ones.
    csl::releaseRQueuesAndPools();
    csl::initRBufferPool();
    using Factory = csl::RBlockProcessorFactory;
    Factory::instance().init(rstThrds->processorContext.get(), rstThrds->writerContext.get());
    queueIn = csl::getRInQueue();
    queueOut = csl::getROutQueue();
    bufferPool = csl::getRBufferPool();

    switch (RstGbl::pRestoreInfo->threadModel) {
        case 0:
            trace("Single Threaded Restore");
            rstThrds->first.reset(Factory::create(Factory::RBPFACTORY_SINGLE));
            rstRsb = bufferPool->pop();
            break;
        case 5:
            trace("Block Processor Threaded Restore");
            rstThrds->first.reset(Factory::create(Factory::RBPFACTORY_PROCESSOR));
            if (!threads_.start(std::make_unique<csl::RBlockProcessorThread>(rstThrds->first.get(), nullptr)))
                return End::Failed;
            rstThrds->second.reset(Factory::create(Factory::RBPFACTORY_WRITER));
            if (!threads_.start(std::make_unique<csl::RStreamWriterThread>(rstThrds->second.get(),
                                                                           rstThrds->writerContext.get())))
                return End::Failed;
            break;
        default:
            // 4, the restore's default; the request builders make no other value.
            trace("Combined Threaded Restore");
            rstThrds->first.reset(Factory::create(Factory::RBPFACTORY_COMBINED));
            if (!threads_.start(std::make_unique<csl::RBlockProcessorThread>(rstThrds->first.get(),
                                                                             rstThrds->writerContext.get())))
                return End::Failed;
            break;
    }
    return End::None;
}

// The record loop, then the pipeline ended and released.
RestoreRun::End RestoreRun::recordLoop() {
    if (const int processed = ssi_process(rst::ssi); processed < 1) {
        threads_.stopAndJoin();
        return after(cancelled() ? End::Cancel : End::Failed, "ssi_process", processed);
    }
    if (!threads_.empty()) {
        try {
            csl::RStreamBlockPtr marker = bufferPool->pop();
            marker->kind = csl::kBlockEndRestore;
            queueIn->push(marker);
            threads_.join();
        } catch (const csl::StreamError&) {
            pipelineFailed_ = true;
            threads_.stopAndJoin();
        }
        if (rstThrds && rstThrds->writerContext && rstThrds->writerContext->waiter.hasFailed())
            pipelineFailed_ = true;
    }
    releasePipeline();
    return pipelineFailed_ ? End::Failed : End::None;
}

// The end of the part, before the report: the session shut, the end events, the device closed.
RestoreRun::End RestoreRun::finishPart() {
    const int shut = ssi_shut(rst::ssi, &r_.inpdopt, nullptr, &r_);
    r_.pss = nullptr;
    rst::ssi = nullptr;
    if (shut < 1) return after(End::Failed, "ssi_shut", shut);
    // A selection that matched nothing in the save set (a folder named other than it was
    // backed up, a mistyped name) restored nothing: said, not left to read as a restore.
    // Where none of the job's selections matched, the job restored nothing it was asked
    // for, which is its failure; where one did, the others are warnings. A save set that
    // holds no entry at all (the backup of an empty folder) is another matter: nothing it
    // holds was left undone, so that is said once, and the folders are made as a restore of
    // any save set makes them. Only a save set read here shows it: a vault sends only the
    // entries the selections match. A delta recreation selects by no name of its own.
    if (has(state_, kRestoreStateLastSelection) && r_.deltaRecreation == 0) {
        if (!rst_entry_met() && !vaultSelected) {
            log_rest(kMsgHoldsNoFile, I18NMessage::NameParameter(safeset_));
            rst_make_target_folders(r_);
        } else if (r_.pSelList != nullptr &&
                   rst_selections_weighed(*r_.pSelList).CheckSelectionCounts(false, true)) {
            return cancelled() ? End::Cancel : End::Failed;
        }
    }

    r_.reboot = needreboot ? 1 : 0;
    if (r_.ovrproc != nullptr) {
        int answer = event(TSK_OVR_LOG_RUNTIME_MSG, false);
        if (answer < 1) return after(End::Failed, "ovrproc(LOG_RUNTIME_MSG)", answer);
        if (has(state_, kRestoreStateLastSelection)) {
            if ((answer = event(TSK_OVR_RST_END, true)) < 1)
                return after(End::Common, "ovrproc(RST_END)", answer);
            if ((answer = event(TSK_OVR_RST_END2, true)) < 1)
                return after(End::Common, "ovrproc(RST_END2)", answer);
            r_.reboot = static_cast<std::uint8_t>(r_.reboot | event(TSK_OVR_RST_NEEDREBOOT, false));
            if ((answer = event(TSK_OVR_LOG_RUNTIME_MSG, false)) < 1)
                return after(End::Failed, "ovrproc(LOG_RUNTIME_MSG)", answer);
            if ((answer = event(TSK_OVR_LOG_MSG, false)) < 1)
                return after(End::Failed, "ovrproc(LOG_MSG)", answer);
            if (has(state_, kRestoreStateLastConfiguration) &&
                (answer = event(TSK_OVR_TASK_ENDED, false)) < 1)
                return after(End::Failed, "ovrproc(TASK_ENDED)", answer);
        }
    }

    closeDevice();
    RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
    if (strmbuf != nullptr) buf_remove(strmbuf);
    strmbuf = nullptr;
    PurgeDirectoryStack();
    // The restore's last steps on disk, after the folders' own times: part of its result.
    letGoOfHoldings();

    // Tested before the report, so that a cancelled last part reports once, as cancelled.
    if (cancelled()) return End::Cancel;
    if (!has(state_, kLastPart)) {
        totals = r_.totals;
        return End::None;
    }
    End end = End::None;
    endOfJobReport(end);
    if (end != End::None) return end;
    if (r_.progress != nullptr) r_.progress->I18N_SetStatusMsg(kStatusComplete, true);
    return End::None;
}

void RestoreRun::endOfJobReport(End& end) {
    (void)tsk_calcCPU(&r_.cpuMark);
    IPlugins::instance()->logPluginTotals();
    rst_take_message_counts(r_.totals);
    rst_set_report_totals(rstTotals, r_.totals);
    if ((r_.log.detail & 0x4) != 0) rstTotals.PrintTotals(kRestoreModule);
    notifyKind_ = NOTIFY_NORMAL;
    notify();
    reported_ = true;

    isotime now{};
    char nowText[32] = {};
    // A report whose mail went out already: the failed end does not send another.
    if (const int read = dat_lcltime(&now); read < 1) {
        end = after(End::Failed, "dat_lcltime", read);
        return;
    }
    if (const int formatted = dat_iso2asc(nowText, &now, true); formatted < 1) {
        end = after(End::Failed, "dat_iso2asc", formatted);
        return;
    }
    log_rest(kMsgEnded, I18NMessage::Parameter(now));
    char elapsed[DAT_ELAPSED_SIZE + 12] = {};
    dat_elapsed(elapsed, &started_, &now);
    log_rest(kMsgElapsed, I18NMessage::Parameter(std::string(elapsed)));
    IPlugins::instance()->logPluginFooters();
    IPlugins::instance()->termRestore();
    closeLog();
}

int RestoreRun::failedEnd() {
    log_rest(kMsgFailed, I18NMessage::SeverityFatal);
    takeMessageCounts();
    notifyKind_ = NOTIFY_FAILED;
    r_.exitcode = -1;
    return commonEnd();
}

int RestoreRun::cancelEnd() {
    r_.exitcode = 0;
    if (r_.progress != nullptr) r_.progress->I18N_SetStatusMsg(kStatusCancelled, true);
    log_rest(kMsgCancelled, I18NMessage::SeverityFatal);
    takeMessageCounts();
    notifyKind_ = NOTIFY_CANCELLED;
    return commonEnd();
}

int RestoreRun::commonEnd() {
    PurgeDirectoryStack();
    PipelineThreads::stop_queues();
    threads_.stopAndJoin();
    releasePipeline();
    ss_sleep(1);
    if (rst::ssi != nullptr && rst::ssi->ss != nullptr) {
        // The session's reader thread reports through the progress pointer while it runs:
        // it is stopped first (the shut below would stop it anyway, later), so that clearing
        // the pointer races with nothing.
        ::ss* session = rst::ssi->ss;
        if (ss_thread_runs(session) && !ss_writer_thread_runs(session)) (void)_ReaderShutdown(session);
        session->progress = nullptr;
    }
    // The report's mail is the job's one notification, even when a later step fails.
    if (!reported_) notify();
    if (r_.ovrproc != nullptr) {
        for (int code : {TSK_OVR_RST_ABORT, TSK_OVR_LOG_RUNTIME_MSG, TSK_OVR_LOG_MSG, TSK_OVR_TASK_ENDED})
            ignoredEvent(code);
    }
    if (rst::ssi != nullptr) {
        (void)ssi_shut(rst::ssi, &r_.inpdopt, nullptr, nullptr);
        rst::ssi = nullptr;
        r_.pss = nullptr;
    }
    RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
    if (strmbuf != nullptr) {
        buf_remove(strmbuf);
        strmbuf = nullptr;
    }
    closeDevice();
    closeLog();
    IPlugins::instance()->termRestore();
    r_.running = 0;
    if (r_.progress != nullptr) {
        if (r_.exitcode == 0) r_.progress->I18N_SetStatusMsg(kStatusCancelled, true);
        if (r_.exitcode == -1) r_.progress->I18N_SetStatusMsg(kStatusFailed, true);
        r_.progress = nullptr;
    }
    return r_.exitcode;
}

int RestoreRun::closingSequence(End end) {
    if (end != End::None) {
        const char* label = end == End::Failed ? "failed" : end == End::Cancel ? "cancel" : "E";
        if (failedCall_ != nullptr)
            trace(std::string(failedCall_) + "[" + std::to_string(failedResult_) + "]is <1 - goto [" +
                  label + "]");
        else
            trace(std::string(" Goto called: [") + label + "]");
    }
    switch (end) {
        case End::Failed:
            return failedEnd();
        case End::Cancel:
            return cancelEnd();
        case End::Common:
            r_.exitcode = -1;
            notifyKind_ = NOTIFY_FAILED;
            return commonEnd();
        case End::None:
            break;
    }
    return r_.exitcode;
}

// Lets go of what the restore holds (its folders of its own removed, their folders given back
// their times): each failure is named, and counts as an error of the restore.
void RestoreRun::letGoOfHoldings() {
    if (const int failures = holdings_.release(); failures > 0)
        r_.totals.errors += static_cast<unsigned>(failures);
}

int RestoreRun::run() {
    End end = prepare();
    if (end == End::None) end = openSafeset();
    if (end == End::None) end = setUpPipeline();
    if (end == End::None) end = recordLoop();
    if (end == End::None) end = finishPart();
    if (end != End::None) {
        letGoOfHoldings();
        return closingSequence(end);
    }
    r_.exitcode = r_.totals.errors > VBigInt(0) ? 2 : 1;
    r_.running = 0;
    return r_.exitcode;
}

int RestoreRun::failedAfterException() {
    try {
        return failedEnd();
    } catch (...) {
        threads_.stopAndJoin();
        r_.exitcode = -1;
        r_.running = 0;
        return -1;
    }
}

}  // namespace

int rst_safeset(rstreq* request) {
    if (request == nullptr) return -1;
    // The restore root lasts as long as the restore.
    struct RootReset {
        ~RootReset() { dsk_set_restore_root(std::string()); }
    } rootReset;
    csl::TraceCategoryRecord(motrace::tRST, csl::TraceRecordKind::Enter, __FILE__, "rst_safeset",
                             __LINE__, [](std::ostream&) {});
    RestoreRun run(request);
    int exitCode = -1;
    try {
        exitCode = run.run();
    } catch (...) {
        show_caught_error();
        exitCode = run.failedAfterException();
    }
    csl::TraceCategoryRecord(motrace::tRST, csl::TraceRecordKind::Exit, __FILE__, "rst_safeset",
                             __LINE__, [&](std::ostream& out) { out << " exitcode [" << exitCode << "]"; });
    return exitCode;
}

void CheckANSIBackupEncoding(const std::string& version, moccl::Encoding::CodePages_e& codePage) {
    if (codePage != moccl::Encoding::CodePageAnsi) return;
    try {
        const moccl::Version v(version);
        if (v.compare_patch(std::string("6.60")) >= 0 && v.compare_patch(std::string("6.71")) <= 0)
            codePage = moccl::Encoding::CodePageUtf8;
    } catch (...) {
        // Not a version: the names keep the local code page.
    }
}

void rst_take_catalog_reply(rstreq& request, ::ssi& in, const catgret_args& reply) {
    if (reply.count != 1) return;
    request.rstopt.filopt &= ~kDeltaSafeset;
    if ((reply.entries[0].m_flags & kCategoryDelta) != 0) request.rstopt.filopt |= kDeltaSafeset;
    in.options = (in.options & ~kDeltaSafeset) | (request.rstopt.filopt & kDeltaSafeset);
}

void PurgeDirectoryStack() {
    // The folders made that the save set does not record, while those on the stack still let
    // the restoring user through.
    dsk_open_made_folders();
    while (!directoryStack.empty()) {
        csl::DirectoryInfo& top = directoryStack.top();
        trace("Popped dir: " + top.directoryName());
        top.RestoreInfo();
        directoryStack.pop();
    }
    dsk_forget_made_folder();
}
