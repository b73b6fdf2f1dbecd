// Computer and task validation, and the upload of the agent's configuration files.
#include "session/vault_validation.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/buffer.h"
#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/sidf_value_names.h"
#include "job/computer_alias.h"
#include "job/config_file_names.h"
#include "job/program_folders.h"
#include "job/vtaskdata.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "net/rpc_client.h"
#include "os/sysinfo.h"
#include "records/request.h"
#include "records/restore_state.h"
#include "session/registration_client.h"
#include "session/session.h"

namespace {


// The step that failed, as the message that describes it.
constexpr int kFailOther = 5215;
// Each id doubles as a return value and a message number, so none may be 0, which validate(),
// run(), sendMatching() and sendFile() use for success.
constexpr int kFailAlias = 5216;
constexpr int kFailNoVaultId = 5217;
constexpr int kFailNoComputerId = 5218;
constexpr int kFailComputer = 5219;
constexpr int kFailNoTaskComputerId = 5220;
constexpr int kFailNoTaskId = 5221;
constexpr int kFailNoTaskVaultId = 5222;
constexpr int kFailTask = 5223;
// A task file goes to the vault only with its credentials blanked, which needs it loaded
// as a task; one that does not load is not sent at all, rather than sent raw with them.
constexpr int kFailTaskNotLoaded = 5224;
constexpr int kFailFileList = 5225;
constexpr int kFailFileKind = 5226;
constexpr int kFailFileSend = 5227;

// Unlike the step ids above, these are logged directly. 5213, 5228 and 5229 take one of the step
// ids as a parameter.
constexpr int kMsgComputer = 5210;
constexpr int kMsgTask = 5211;
constexpr int kMsgRegisteredName = 5212;
constexpr int kMsgValidationStep = 5213;
constexpr int kMsgValidationFailed = 5214;
constexpr int kMsgUploadFailed = 5228;
constexpr int kMsgFileNotSent = 5229;

const char* const kAgentVersion = "6.73.3141";
constexpr int kHostTextSize = 128;

// Configuration file kinds the vault may ask for.
constexpr std::int32_t kKindTask = 1;
constexpr std::int32_t kKindSchedule = 2;
constexpr std::int32_t kKindGlobal = 3;
// There is no kind 4 here: kind_file() answers null for it, and run() then stops with
// kFailFileKind.
constexpr std::int32_t kKindAgentService = 5;

// This is 64 blocks of 4096 bytes, a whole multiple, so a completely filled buffer divides into
// full blocks with no short one in the middle of a file.
constexpr std::uint32_t kUploadBufferSize = 262144;
constexpr std::uint32_t kUploadBlock = 4096;
constexpr int kNamePart = 14;

template <class Write>
void util_trace(csl::TraceRecordKind kind, const char* func, unsigned line, Write&& write) {
    // The function name and line come from the caller, because __func__ and __LINE__ used here
    // would name this helper instead of the place being traced.
    csl::TraceCategoryRecord(motrace::tUTIL, kind, gl_TraceSourceFile, func, line, std::forward<Write>(write));
}

const std::string& util_source() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static const std::string source = msg_mod2str(static_cast<int>(kUtilModule));
    return source;
}

void log_show(VI18NError error) { error.LogShow(nullptr, VString("")); }

// An informational message with texts for parameters.
void log_info(int id, std::initializer_list<std::string> parameters) {
    I18NMessage::Message m(id, util_source(), I18NMessage::SeverityInfo);
    // Parameters are added in list order, so a caller's list must match the order in which the
    // message text uses them.
    for (const std::string& p : parameters) m.AddParameter(p);
    I18NMessage::Message::LogMsg(m);
}

// The request's work folder; an empty one is the data folder. A data folder that cannot be
// found has been reported by the look-up; the answer is then empty.
bool work_directory(req* r, std::string& folder) {
    // A folder set on the request wins, and the look-up below is then never tried.
    if (!r->datadir.empty()) {
        folder = r->datadir;
        return true;
    }
    try {
        folder = prs_getdatadir(true);
        return true;
    } catch (VError* error) {
        // The error arrives as a pointer that the catcher owns. It is dropped without logging
        // here, and the caller learns of it only through the false result.
        delete error;
        return false;
    }
}

// The computer alias of the request's task; false after the look-up's error was logged.
bool look_up_alias(req* r, const std::string& workdir, std::string& alias) {
    try {
        GetComputerAliasNameByTaskName(workdir, r->coninf.taskname, alias, r->cfgDataLoaded != 0);
        return true;
    } catch (VI18NError& error) {
        // Errors reach this function in two forms: an object caught by reference, which needs no
        // freeing, and a heap pointer, which does. Both must be caught for the caller to get a
        // plain false.
        log_show(error);
    } catch (VError* error) {
        // Ownership is taken before logging, so the error is freed even if LogShow() throws.
        std::unique_ptr<VError> owned(error);
        owned->LogShow(nullptr, VString(""));
    }
    return false;
}

std::string host_text(int (*get)(char*, int)) {
    // Zero-filled, so a getter that writes nothing yields an empty string instead of stray bytes.
    // Its return value is not examined.
    char text[kHostTextSize] = {};
    get(text, sizeof text);
    return text;
}

// Fills in what the machine and the client connection can tell. The agent version, the alias and
// the computer id come from validate(), which must set them itself.
void fill_computer(ss* s, ComputerInfo_t& comp) {
    comp.m_hostName = host_text(sys_getnodename);
    comp.m_domain = host_text(sys_getdomainname);
    char address[kHostTextSize] = {};
    clnt_getinterfaceaddr(s->client, address);
    comp.m_ipAddress = address;
    char os[SIDF_TEXT_SIZE] = {};
    // The local system's code is turned into readable text here; comp carries the text, not the
    // number.
    sidf_srcos2asc(os, static_cast<unsigned>(SIDF_LCL_OS));
    comp.m_osName = os;
    char version[kHostTextSize] = {};
    sys_getosversion(version, sizeof version);
    comp.m_osVersion = version;
}

// A restore logs the computer and task only in the first part of a job.
bool should_log(req* r, bool logIt) {
    if (!logIt) return false;
    if (r->kind != kRequestKindRestore) return true;
    const std::uint32_t first = kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;
    // Both bits must be set: with just one of them the masked value differs from `first` and
    // nothing is logged.
    return (getRestoreState() & first) == first;
}

// The validation's steps; the failure id, or 0 when both are valid.
int validate(req* r, bool logIt) {
    ss* s = r->pss;
    const condef& cd = r->coninf;
    RegistrationClientImpl client(s);
    ComputerInfo_t comp;
    std::string workdir;
    if (!work_directory(r, workdir)) return kFailOther;

    comp.m_agentVersion = kAgentVersion;
    if (!look_up_alias(r, workdir, comp.m_hostNameAlias)) return kFailAlias;
    fill_computer(s, comp);
    comp.m_compIdString = cd.computerid;
    util_trace(csl::TraceRecordKind::Detail, __func__, __LINE__, [&](std::ostream& out) {
        out << "Vault info: " << workdir << " " << comp.m_domain << " " << comp.m_hostName << " "
            << comp.m_ipAddress;
    });
    util_trace(csl::TraceRecordKind::Detail, __func__, __LINE__,
               [&](std::ostream& out) { out << "Vault info: " << comp.m_compIdString; });

    // Decided once, so the computer and the task messages are either both logged or both left out.
    const bool logging = should_log(r, logIt);
    if (logging) {
        log_info(kMsgComputer,
                 {comp.m_domain, comp.m_hostNameAlias, comp.m_ipAddress, cd.vaultid, comp.m_compIdString});
    }
    if (!look_up_alias(r, workdir, comp.m_hostNameAlias)) return kFailAlias;
    // Missing ids are caught before the vault is asked, so each gets its own failure message
    // instead of the general kFailComputer.
    if (cd.vaultid[0] == '\0') return kFailNoVaultId;
    if (comp.m_compIdString.empty()) return kFailNoComputerId;
    if (!client.validateComputer(cd.vaultid, comp)) return kFailComputer;

    // The values are matched to the members by position, so this order must follow the declaration
    // of TaskInfo_t.
    TaskInfo_t task{cd.taskid, cd.taskvaultid, cd.taskcomputerid, cd.regtaskname};
    if (logging) {
        log_info(kMsgTask, {cd.taskname, cd.taskvaultid, cd.computerid, cd.taskid});
        if (task.m_taskName == cd.taskname)
            log_show(VI18NError(kUtilModule, kMsgRegisteredName, I18NMessage::SeverityInfo,
                                task.m_taskName, task.m_computerIdString));
    }
    // The same guard as for the computer: an empty id ends the validation with its own message and
    // without a call to validateTask().
    if (task.m_computerIdString.empty()) return kFailNoTaskComputerId;
    if (task.m_taskIdString.empty()) return kFailNoTaskId;
    if (task.m_vaultIdString.empty()) return kFailNoTaskVaultId;
    if (!client.validateTask(task.m_vaultIdString, task.m_computerIdString, task)) return kFailTask;
    return 0;
}

// ---- upload ---------------------------------------------------------------------------

// The file of a configuration kind, or null for a kind the agent does not keep.
const char* kind_file(std::int32_t kind, const req* r, std::string& taskFile) {
    switch (kind) {
    case kKindTask:
        taskFile = std::string(r->taskname) + "." + csl::Files::CONFIG_EXTENSION;
        // The pointer leads into the caller's string, so taskFile must stay alive and unchanged
        // for as long as the result is used. The other kinds return constants and leave taskFile
        // alone.
        return taskFile.c_str();
    case kKindSchedule:
        return csl::Files::SCHEDULE;
    case kKindGlobal:
        return csl::Files::GLOBAL;
    case kKindAgentService:
        return csl::Files::PELDER;
    default:
        return nullptr;
    }
}

// Holds the buffer, device and search of one upload, so that an early return from any step leaves
// the cleanup to the destructor. Call run() once per object: it creates a new buffer without
// releasing an earlier one.
class Upload {
  public:
    Upload(req* r, std::string workdir) : r_(r), workdir_(std::move(workdir)), client_(r->pss) {}
    ~Upload() {
        if (device_ != nullptr) {
            // An unfinished search is ended, by a call without a path, before its device is given
            // up, since the call still needs the device.
            if (search_ != nullptr) dev_fsearch(device_, search_, nullptr, nullptr, static_cast<req*>(nullptr));
            dev_dassgn(device_);
        }
        buf_remove(buffer_);
    }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // The failure id, or 0 when every wanted file was sent.
    int run() {
        buffer_ = buf_create(nullptr, kUploadBufferSize);
        if (buffer_ == nullptr) return kFailOther;
        ConfigFileList list;
        if (client_.getUploadFileList(list) != 1) return kFailFileList;
        // Holds pointers, not copies. They lead into `list` and `agentService`, which both live
        // until run() returns, and `list` must not be changed while they are in use.
        std::vector<const FileSelection*> wanted;
        bool hasAgentService = false;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            wanted.push_back(&list.entries[i]);
            if (list.entries[i].m_fileType == kKindAgentService) hasAgentService = true;
        }
        // The agent service's own file always goes; it has room of its own beside the list.
        FileSelection agentService{kKindAgentService, csl::Files::PELDER};
        // Added only when the vault did not ask for it, so the file is not sent twice.
        if (!hasAgentService) wanted.push_back(&agentService);

        for (const FileSelection* entry : wanted) {
            std::string taskFile;
            const char* file = kind_file(entry->m_fileType, r_, taskFile);
            // An unknown kind stops the run at that entry; files of earlier entries have already
            // been sent by then.
            if (file == nullptr) return kFailFileKind;
            // The two parts are simply joined, so the work folder must already end with a path
            // separator.
            if (const int failure = sendMatching(entry->m_fileType, workdir_ + file)) return failure;
        }
        return 0;
    }

    const std::string& failedFile() const { return failedFile_; }

  private:
    // Sends each file the search finds for the path. When it finds none, the loop body never runs
    // and the result is 0, so an absent file does not count as a failure.
    int sendMatching(std::int32_t kind, const std::string& path) {
        device_ = dev_assign(path.c_str(), 1, "", "", "");
        if (device_ == nullptr) return kFailOther;
        std::string found;
        for (search_ = dev_fsearch(device_, nullptr, path.c_str(), &found, static_cast<req*>(nullptr));
             search_ != nullptr;
             search_ = dev_fsearch(device_, search_, path.c_str(), &found, static_cast<req*>(nullptr))) {
            const std::string name =
                ToStdString(VFileName(found, VFileName::kLocalNameSpace, false).GetPart(kNamePart));
            // A result without a name part cannot be named to the vault, so it is passed over and
            // not treated as a failure.
            if (name.empty()) continue;
            if (const int failure = sendFile(kind, found, name)) {
                // Both failures that sendFile() can return pass through here, which is why
                // vmUpload() can rely on a file name for them. The search and device stay open and
                // are released by the destructor.
                failedFile_ = found;
                return failure;
            }
        }
        // The search has run out by now, so only the device is left to release. Storing the result
        // in device_ keeps the destructor from working with the old handle.
        device_ = dev_dassgn(device_);
        return 0;
    }

    // One file in blocks: 0 sent, else the failure. A schedule or agent-service file goes as
    // it is, whole; a task file only with its credentials blanked, so one that does not load
    // as a task is not sent (kFailTaskNotLoaded).
    int sendFile(std::int32_t kind, const std::string& fullName, const std::string& name) {
        // The buffer is shared by all files. For a raw file it must also start empty, because
        // sendBlocks() reads the stream only when the length is 0.
        buf_reset(buffer_);
        VTaskData document(fullName, true);
        // Whatever is not listed here takes the path through VTaskData, so the global file is
        // loaded and secured just like a task file.
        const bool raw = kind == kKindSchedule || kind == kKindAgentService;
        if (!raw) {
            if (document.LoadFromFile("", false, nullptr, false) != 1) return kFailTaskNotLoaded;
            // Must come before SaveToBuffer(), since the buffer's content is exactly what is sent.
            document.Secure();
            if (document.SaveToBuffer(buffer_) == 0) return kFailFileSend;
            // No stream is passed: the whole document is already in the buffer, and the upload
            // ends once that is empty.
            return sendBlocks(name, nullptr) ? 0 : kFailFileSend;
        }
        VBinaryStream stream;
        try {
            stream.Open(fullName, VBinaryStream::ReadMode);
        } catch (VError* error) {
            delete error;
            return kFailFileSend;
        } catch (VI18NError&) {
            return kFailFileSend;
        }
        const bool sent = sendBlocks(name, &stream);
        stream.Close();
        return sent ? 0 : kFailFileSend;
    }

    // The buffer's bytes in blocks, refilled from `stream` (when given) as it empties, and
    // the closing empty block.
    bool sendBlocks(const std::string& name, VBinaryStream* stream) {
        auto* rec = static_cast<buf_rec*>(buffer_);
        signed char block[kUploadBlock];
        const condef& cd = r_->coninf;
        bool first = true;
        // A raw file of 10000 bytes goes out as blocks of 4096, 4096 and 1808 bytes with flags 3,
        // 2 and 2, then an empty block with flags 0. An empty file is a single empty block with
        // flags 1.
        for (;;) {
            if (rec->length == 0 && stream != nullptr) {
                buf_reset(buffer_);
                // The stream writes straight into the buffer's memory, past its own functions, so
                // end, length and space are adjusted by hand below. Without that, buf_read() would
                // find no data.
                const unsigned got = stream->ReadRawData(reinterpret_cast<signed char*>(rec->end), rec->space);
                rec->end += got;
                rec->length = got;
                rec->space -= got;
            }
            const std::uint32_t n = buf_read(reinterpret_cast<char*>(block), kUploadBlock, buffer_);
            // Bit 1 marks the first block of a file and bit 2 a block that carries data.
            const unsigned flags = (first ? 1u : 0u) | (n > 0 ? 2u : 0u);
            if (client_.uploadConfigFile(cd.vaultid, cd.computername, cd.taskid, name, block, n, flags) != 1)
                return false;
            first = false;
            // Tested only after the upload call, so the empty block that closes the file has been
            // sent and accepted.
            if (n == 0) return true;
        }
    }

    req* r_;
    std::string workdir_;
    RegistrationClientImpl client_;
    void* buffer_ = nullptr;
    void* device_ = nullptr;
    void* search_ = nullptr;
    std::string failedFile_;
};

}  // namespace

bool vmValidate(req* r, bool logIt) {
    util_trace(csl::TraceRecordKind::Enter, __func__, __LINE__, [](std::ostream&) {});
    // Without a session or client the vault cannot be asked; the answer is then true with no
    // checks made, which the caller cannot tell from a passed validation.
    if (r->pss == nullptr || r->pss->client == nullptr) return true;
    const int failure = validate(r, logIt);
    if (failure != 0) {
        util_trace(csl::TraceRecordKind::Detail, __func__, __LINE__,
                   [](std::ostream& out) { out << "Validation failed"; });
        // The failure id is itself a message number and goes in as a parameter. A missing vault
        // id, for example, logs 5213 with 5217 inside it, followed by 5214.
        log_show(VI18NError(kUtilModule, kMsgValidationStep, I18NMessage::SeverityError,
                            I18NMessage::DBParameter(failure)));
        log_show(VI18NError(kUtilModule, kMsgValidationFailed, I18NMessage::SeverityError));
    }
    util_trace(csl::TraceRecordKind::Exit, __func__, __LINE__,
               [&](std::ostream& out) { out << " Returned " << (failure == 0); });
    return failure == 0;
}

bool vmUpload(req* r) {
    util_trace(csl::TraceRecordKind::Enter, __func__, __LINE__, [](std::ostream&) {});
    std::string workdir;
    // Preset for the case that no work folder is found: the upload is then skipped and 5228 is
    // logged with 5215 as its parameter.
    int failure = kFailOther;
    std::string failedFile;
    if (work_directory(r, workdir)) {
        Upload upload(r, workdir);
        failure = upload.run();
        // Copied out because `upload` ends with this block, which also releases its device and
        // buffer before anything is logged.
        failedFile = upload.failedFile();
    }
    // Both name the file that was not sent.
    if (failure == kFailFileSend || failure == kFailTaskNotLoaded)
        log_show(VI18NError(kUtilModule, kMsgFileNotSent, I18NMessage::SeverityWarning,
                            I18NMessage::DBParameter(failure), failedFile));
    else if (failure != 0)
        log_show(VI18NError(kUtilModule, kMsgUploadFailed, I18NMessage::SeverityError,
                            I18NMessage::DBParameter(failure)));
    util_trace(csl::TraceRecordKind::Exit, __func__, __LINE__,
               [&](std::ostream& out) { out << " Returned " << (failure == 0); });
    return failure == 0;
}
