// Delta recreation: the restore run that rebuilds a task's delta file pair, and its end.
#include "restore/delta_recreation.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/file_types.h"
#include "core/kp_helpers.h"
#include "core/moccl/encoding.h"
#include "core/moccl/filename_helper.h"
#include "device/disk_search_context.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/module_table.h"
#include "diag/verror.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_processor.h"
#include "job/command_line.h"
#include "job/parameter_store.h"
#include "job/vtaskdata.h"
#include "jobtable/vprogress.h"
#include "names/name_matching.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "os/files.h"
#include "plugins/plugin_manager.h"
#include "records/restore_request.h"
#include "requests/restore_request_builder.h"
#include "restore/restore_driver.h"
#include "resync/catalog_recovery.h"
#include "selection/selection_list.h"

namespace csl {

VDeltaProcessor* DeltaRecreation::deltaProcessor = nullptr;
std::string DeltaRecreation::progdir;
std::string DeltaRecreation::workdir;
std::string DeltaRecreation::agentname;
std::string DeltaRecreation::taskname;
std::string DeltaRecreation::deltaFileToRecreate;
std::string DeltaRecreation::deltaIndexToRecreate;
bool DeltaRecreation::failed = false;
bool DeltaRecreation::oldsidfversion = false;
bool DeltaRecreation::deltaProcessorInited = false;
std::uint32_t DeltaRecreation::blocksRecreated = 0;
std::uint32_t DeltaRecreation::totalBlocks = 0;
VProgress* DeltaRecreation::pProgress = nullptr;

}  // namespace csl

namespace {

constexpr long kUtilModule = 60;

constexpr int kMsgFailed = 7764;
constexpr int kMsgStarted = 7765;
constexpr int kMsgAllRebuilt = 7766;
constexpr int kMsgPartlyRebuilt = 7767;
constexpr int kMsgCancelled = 7768;
constexpr int kMsgOldFormat = 7770;
constexpr int kMsgNothingRebuilt = 7771;
constexpr int kMsgOriginalTask = 7772;
constexpr int kMsgFilesKept = 7773;
constexpr int kMsgFilesDeleted = 7774;
constexpr int kMsgJobFileUnreadable = 7206;
constexpr int kMsgNoDestination = 7207;
constexpr int kMsgNoMemory = 4109;  // module 60

// Job-file keys.
constexpr int kKeyEncPassword = 104;
constexpr int kKeyTaskOriginalName = 216;
constexpr int kKeyDestination = 1001;
// From this job-file version on, key 216 names the task a renamed task was registered as.
constexpr int kOriginalNameVersion = 108;

// The verb the store is left with: "SYNCH".
constexpr int kVerbSynch = 5;

using csl::DeltaRecreation;

csl::RecreationCommandLineSink& command_line_sink() {
    static csl::RecreationCommandLineSink sink;
    return sink;
}

void log_delt(int id, I18NMessage::MessageSeverity severity) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(static_cast<int>(DTA_MODULE)), severity);
}

// The one text of these messages names a file.
void log_delt(int id, I18NMessage::MessageSeverity severity, const std::string& file) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(static_cast<int>(DTA_MODULE)), severity,
                                 I18NMessage::NameParameter(file));
}

void log_delt(int id, I18NMessage::MessageSeverity severity, const std::string& p1,
              const std::string& p2) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(static_cast<int>(DTA_MODULE)), severity,
                                 I18NMessage::Parameter(p1), I18NMessage::Parameter(p2));
}

void show_status(int id) {
    if (DeltaRecreation::pProgress != nullptr) DeltaRecreation::pProgress->I18N_SetStatusMsg(id, false);
}

std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

std::string synch_text(unsigned number) {
    // Unsigned: a synch number past INT_MAX must not come out as a negative name.
    char text[16];
    std::snprintf(text, sizeof text, "%08u", number);
    return text;
}

std::string task_folder() {
    return moccl::FilenameHelper::join(DeltaRecreation::workdir, DeltaRecreation::taskname);
}

// Shows and releases the first error a record handler kept while logging was off.
void show_handler_error() {
    VError* error = DeltaRecreation::handlerError;
    DeltaRecreation::handlerError = nullptr;
    if (error == nullptr) return;
    error->LogShow(nullptr, VString());
    delete error;
}

// The inner restore's progress object. The restore freezes its end status on the object it
// is given, which would hide the recreation's own end status and every later one of the
// job: here only the cancel test reaches the job's object; statuses and counters stay here.
class CancelOnlyProgress : public VProgress {
  public:
    explicit CancelOnlyProgress(VProgress* job) : job_(job) {}
    bool IsCancelled() override { return cancelled_ || (job_ != nullptr && job_->IsCancelled()); }
    void SetCancelFlag() override { cancelled_ = true; }
    bool AddBytes(unsigned) override { return IsCancelled(); }
    void Startup(unsigned, unsigned) override {}
    void Reset() override {}
    void SetFileInfo(const char*, unsigned, VBigInt) override {}
    void ClearStatusMsg() override {}
    void ResetToLastStatusMsg() override {}
    void I18N_SetStatusMsg(int, bool) override {}
    void I18N_SetStatusMsg(int, I18NMessage::Parameter, bool) override {}
    void I18N_SetStatusMsg(int, I18NMessage::Parameter, I18NMessage::Parameter, bool) override {}
    void I18N_SetStatusMsg(int, I18NMessage::Parameter, I18NMessage::Parameter, I18NMessage::Parameter,
                           bool) override {}
    void I18N_SetStatusMsg(const I18NMessage::Message&, bool) override {}
    const char* GetStatusMsg() override { return ""; }
    void SetProgressFlag(bool) override {}
    VString GetFileInfo(unsigned& type, VBigInt& size, VBigInt& done) override {
        type = 0;
        size = done = VBigInt(0u);
        return VString();
    }
    void GetTotals(VString& status, VBigInt& totalBytes, unsigned& totalFiles, VBigInt& safesetBytes) override {
        status = VString();
        totalBytes = safesetBytes = VBigInt(0u);
        totalFiles = 0;
    }
    void AddTotalBytes(VBigInt) override {}
    void AddTotalFiles(unsigned) override {}
    void AddSafesetBytes(unsigned) override {}
    void DumpStatusInfo() override {}
    void SetStatusMsg(const char*, bool) override {}

  private:
    VProgress* job_;  // not owned, may be null
    bool cancelled_ = false;
};

// Ending a progress object clears the process's current one: the job's is put back after
// the inner restore's ends.
class CurrentProgressKept {
  public:
    CurrentProgressKept() : current_(ProgressMgr::Instance()) {}
    ~CurrentProgressKept() { ProgressMgr::Instance() = current_; }
    CurrentProgressKept(const CurrentProgressKept&) = delete;
    CurrentProgressKept& operator=(const CurrentProgressKept&) = delete;

  private:
    VProgress* const current_;
};

// The request with the selection list it owns.
struct OwnedRequest {
    rstreq request;
    VSelectionList selections;
};

// The caller's logging: the request builder makes the restore's own job-log options the
// logger's and the logger the default one; the caller's are put back when the restore
// returns, so that the recreation's messages and the job's later ones reach its log.
class CallerLogging {
  public:
    CallerLogging()
        : defaultLogger_(I18NMessage::Message::s_defaultLogger),
          options_(I18NMessage::FileLogger::GetGlobalLogger()->GetLogFile()) {}
    void restore() const {
        I18NMessage::Logger::s_loggingEnabled = true;
        I18NMessage::Message::s_defaultLogger = defaultLogger_;
        I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
        if (options_ != nullptr)
            logger->AttachLogFile(options_);
        else
            (void)logger->DetachLogFile();
    }

  private:
    I18NMessage::Logger* defaultLogger_;
    logopt* options_;
};

// The recreation's steps up to the restore; a step that stops the recreation answers false.
class Recreation {
  public:
    Recreation(const std::string& vaultAddress, unsigned synchNumber)
        : vaultAddress_(vaultAddress), number_(synch_text(synchNumber)) {}
    ~Recreation() { removeParameterFile(); }

    int run();

  private:
    bool readJobFile();
    std::vector<std::string> arguments();
    bool fillRequest(const std::vector<std::string>& args);
    int runRestore();
    void evaluate(int result);
    void removeParameterFile() {
        if (wroteParameters_) (void)sys_delete(parameterFile_.c_str());
        wroteParameters_ = false;
    }

    const std::string vaultAddress_;
    const std::string number_;
    const CallerLogging logging_;
    std::string jobFile_;
    std::string parameterFile_;
    std::string destination_;
    std::string password_;
    bool wroteParameters_ = false;
    std::unique_ptr<OwnedRequest> request_;
};

// Steps 3 to 5: the job file "<workdir>/<taskname>.kpc".
bool Recreation::readJobFile() {
    VFileName name(moccl::FilenameHelper::join(DeltaRecreation::workdir, ""), SIDF_LCL_NS, false);
    name.SetPart(NAM_CODE_FILE_NAME, DeltaRecreation::taskname);
    name.SetPart(NAM_CODE_FILE_EXTENSION, "kpc");
    jobFile_ = text_of(name.GetName());
    name.SetPart(NAM_CODE_FILE_EXTENSION, "vpr");
    parameterFile_ = text_of(name.GetName());

    VTaskData job(jobFile_, true);
    if (job.LoadFromFile(std::string(), false, "", true) < 1) {
        log_delt(kMsgJobFileUnreadable, I18NMessage::SeverityError, jobFile_);
        return false;
    }
    std::string original;
    if (job.GetVersion() >= kOriginalNameVersion && job.GetString(kKeyTaskOriginalName, &original) > 0 &&
        !original.empty()) {
        log_delt(kMsgOriginalTask, I18NMessage::SeverityInfo);
        return false;
    }
    if (job.GetString(kKeyDestination, &destination_) < 1) {
        log_delt(kMsgNoDestination, I18NMessage::SeverityError, jobFile_);
        return false;
    }
    if (job.GetString(kKeyEncPassword, &password_) < 1) password_.clear();
    return true;
}

// Step 6: the restore's command line. The password reaches the restore through the
// parameter file, never on the command line.
std::vector<std::string> Recreation::arguments() {
    const std::string& programFolder =
        DeltaRecreation::progdir.empty() ? DeltaRecreation::workdir : DeltaRecreation::progdir;
    std::vector<std::string> args = {
        moccl::FilenameHelper::join(programFolder, "KP"),
        "restore",
        DeltaRecreation::taskname,
        "/SOURCE=" + destination_ + number_,
        "/ORIGDIR=YES",
        "/INCLUDE=*",
        "/OVRWRITE=NO",
        "/RENAMEOVER=SKIP",
        "/DISABLE_PRESCAN=YES",
    };
    wroteParameters_ = resync::write_parameter_file(
        moccl::FilenameHelper::join(DeltaRecreation::workdir, ""), parameterFile_, password_);
    if (DeltaRecreation::fileExists(parameterFile_)) args.push_back("/PARAM=" + parameterFile_);
    if (!DeltaRecreation::agentname.empty())
        args.push_back("/AGENTNAME=\"" + DeltaRecreation::agentname + "\"");
    return args;
}

// Steps 7 and 8: the request, filled from the arguments through the parameter store.
bool Recreation::fillRequest(const std::vector<std::string>& args) {
    request_.reset(new (std::nothrow) OwnedRequest);
    if (!request_) {
        I18NMessage::Message::LogMsg(kMsgNoMemory, msg_mod2str(static_cast<int>(kUtilModule)),
                                     I18NMessage::SeverityError, I18NMessage::Parameter(0));
        return false;
    }
    rstreq& r = request_->request;
    r.pSelList = &request_->selections;
    r.catalogs = 1;
    r.deltaRecreation = 1;

    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (command_line_sink()) command_line_sink()(args);
    // What these throw is shown by run(), with the caller's logging back in place.
    prs_cleanup();
    prs_init(static_cast<int>(copies.size()), argv.data(), true);
    IPlugins::instance()->unloadAllPlugins();
    prs_rstreq(&r);
    kp_strcpy(r.coninf.address, vaultAddress_.c_str(), sizeof r.coninf.address);
    return true;
}

// Steps 9 and 10: the restore with every message of its own kept out of the logs.
int Recreation::runRestore() {
    rstreq& r = request_->request;
    r.pss = nullptr;
    r.log.toFile = 0;
    // The catalog flag also keeps the restore away from the alternate-vault step.
    r.catalogs = 1;
    r.notify.mailOnFailure = r.notify.mailOnError = r.notify.mailOnSuccess = false;
    // A cancel of the job reaches the restore, which ends with 0; nothing else of the
    // restore's progress reaches the job.
    const CurrentProgressKept current;
    CancelOnlyProgress progress(DeltaRecreation::pProgress);
    r.progress = &progress;
    I18NMessage::Logger::s_loggingEnabled = false;
    int result = 0;
    try {
        result = rst_safeset(&r);
    } catch (...) {
        r.progress = nullptr;
        logging_.restore();
        show_handler_error();
        removeParameterFile();
        throw;
    }
    r.progress = nullptr;
    logging_.restore();
    show_handler_error();
    // The password stays on disk only while the restore may read it.
    removeParameterFile();
    return result;
}

// Step 11.
void Recreation::evaluate(int result) {
    const std::string& file = DeltaRecreation::deltaFileToRecreate;
    switch (result) {
        case 1:
        case 2:
        case 3:
            if (DeltaRecreation::blocksRecreated == 0)
                log_delt(kMsgNothingRebuilt, I18NMessage::SeverityError, file);
            else if (DeltaRecreation::blocksRecreated == DeltaRecreation::totalBlocks)
                log_delt(kMsgAllRebuilt, I18NMessage::SeverityInfo, file);
            else
                log_delt(kMsgPartlyRebuilt, I18NMessage::SeverityWarning,
                         DeltaRecreation::recreatedPercentage(), file);
            break;
        case 0:
            log_delt(kMsgCancelled, I18NMessage::SeverityError, file);
            DeltaRecreation::failed = true;
            break;
        case -1:
            log_delt(DeltaRecreation::oldsidfversion ? kMsgOldFormat : kMsgFailed,
                     I18NMessage::SeverityError, file);
            DeltaRecreation::failed = true;
            break;
        default:
            break;
    }
}

int Recreation::run() {
    show_status(kMsgStarted);
    log_delt(kMsgStarted, I18NMessage::SeverityInfo);
    int result = 0;
    bool done = false;
    try {
        if (readJobFile()) {
            const std::vector<std::string> args = arguments();
            if (fillRequest(args)) {
                result = runRestore();
                evaluate(result);
                done = true;
            }
        }
    } catch (VError* e) {
        logging_.restore();
        e->LogShow(nullptr, VString());
        delete e;
    } catch (VError& e) {
        logging_.restore();
        e.LogShow(nullptr, VString());
    } catch (...) {
        logging_.restore();
    }
    request_.reset();
    logging_.restore();
    removeParameterFile();
    if (!done) {
        log_delt(kMsgFailed, I18NMessage::SeverityError, DeltaRecreation::deltaFileToRecreate);
        result = 0;
    }
    prs_setverb(kVerbSynch);
    return result;
}

}  // namespace

namespace csl {

void DeltaRecreation::initialize(const std::string& programFolder, const std::string& workFolder,
                                 std::string& agent, std::string& task, VProgress* progress) {
    auto* fresh = new VDeltaProcessor;
    delete deltaProcessor;
    deltaProcessor = fresh;
    progdir = programFolder;
    workdir = workFolder;
    agentname = agent;
    taskname = task;
    failed = oldsidfversion = deltaProcessorInited = false;
    deltaFileToRecreate.clear();
    deltaIndexToRecreate.clear();
    pProgress = progress;
    totalBlocks = blocksRecreated = 0;
    delete handlerError;
    handlerError = nullptr;
    // What an earlier safeset's records left must not shape this one's delta file.
    isOnFly = false;
    deltaRichAttributeSupported = false;
}

int DeltaRecreation::recreate(const std::string& vaultAddress, unsigned synchNumber) {
    const std::string number = synch_text(synchNumber);
    deltaFileToRecreate = number + FileTypes::DOT + FileTypes::DTA_FILE_EXT;
    deltaIndexToRecreate = number + FileTypes::DOT + FileTypes::DTX_FILE_EXT;
    return Recreation(vaultAddress, synchNumber).run();
}

void DeltaRecreation::finalize() {
    delete deltaProcessor;
    deltaProcessor = nullptr;
    deltaProcessorInited = false;
    delete handlerError;
    handlerError = nullptr;
    if (blocksRecreated > 0 && !failed) {
        show_status(kMsgFilesKept);
        return;
    }
    const std::string folder = task_folder();
    if (!deltaFileToRecreate.empty())
        (void)sys_delete(moccl::FilenameHelper::join(folder, deltaFileToRecreate).c_str());
    if (!deltaIndexToRecreate.empty())
        (void)sys_delete(moccl::FilenameHelper::join(folder, deltaIndexToRecreate).c_str());
    show_status(kMsgFilesDeleted);
}

void set_recreation_command_line_sink(RecreationCommandLineSink sink) { command_line_sink() = std::move(sink); }

bool DeltaRecreation::deltaExists(unsigned synchNumber, const std::string& work, const std::string& task) {
    return fileExists(moccl::FilenameHelper::join(moccl::FilenameHelper::join(work, task),
                                                  synch_text(synchNumber) + FileTypes::DOT +
                                                      FileTypes::DTA_FILE_EXT));
}

bool DeltaRecreation::fileExists(const std::string& path) {
    DiskSearchContext search(qk::names::literal_pattern(path).c_str(), moccl::Encoding::CodePageUtf8, false, false,
                             nullptr);
    std::string found;
    return search.GetNextFile(found);
}

int DeltaRecreation::recreatedPercentageInt() {
    // A file set of folders and empty files only has no block to rebuild: all of it is there.
    if (totalBlocks == 0) return 100;
    // In 64 bits: blocksRecreated * 100 overflows 32 bits from about 43 million blocks on.
    const std::uint32_t percent = static_cast<std::uint32_t>(std::uint64_t{blocksRecreated} * 100 / totalBlocks);
    return percent == 0 ? 1 : static_cast<int>(percent);
}

std::string DeltaRecreation::recreatedPercentage() {
    return std::to_string(recreatedPercentageInt());
}

}  // namespace csl
