// Job options: log, encryption, retention, operator mode and safeset name.
#include "requests/job_options.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/file_types.h"
#include "crypt/encryption_wrapper.h"
#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/module_table.h"
#include "job/job_log.h"
#include "job/parameter_store.h"
#include "job/program_folders.h"
#include "requests/field_text.h"
#include "requests/request_common.h"
#include "job/task_name.h"
#include "names/name_parts.h"
#include "names/vfilename.h"
#include "os/file_name_hooks.h"
#include "records/request_options.h"
#include "requests/request_numbers.h"

namespace {

using job::enum_member;
using job::pars_error;

// Turns groups of job parameters into the options records that requests carry: log, encryption,
// retention and operator mode, and also makes the safeset name. The builders look up keys in the
// parameter store; some bad values throw, others fall back to a default. They share no state of
// their own, but the log builder also points the process-wide logger at the record it has just
// filled, so that record stays in use after the call. The current task name decides both the
// folder of a log and the safeset name.
constexpr int kLogFolderFailed = 4373;
constexpr int kNoRetention = 5159;

constexpr int kShowProgress = 105;
constexpr int kOperatorMode = 106;
constexpr int kLogToFile = 401;
constexpr int kLogDetail = 402;
constexpr int kEncType = 1009;
constexpr int kRetention = 1012;
// The slot number 0 to 9 is added to these ids: slot 4 has its name at 11014 and its id at 11074.
constexpr int kRetentionName = 11010;
constexpr int kOnlineDays = 11020;
constexpr int kOnlineCopies = 11030;
constexpr int kArchiveDays = 11040;
constexpr int kNearlineDays = 11050;
constexpr int kNearlineCopies = 11060;
constexpr int kRetentionId = 11070;

constexpr int kBlowfishId = 7;
constexpr std::size_t kKeyLength = 64;


// The log file path of a name without a folder: the task's folder in the data folder, made
// on disk, and the name.
std::string task_log_path(const std::string& logName) {
    VFileName folder(prs_getdatadir(true), NAM_NS_LOCAL, true);
    // Without a task name the log goes straight into the data folder.
    const std::string task = prs_gettask();
    if (!task.empty() && folder.SetPart(7, task.c_str()) < 1) pars_error(kLogFolderFailed);
    // The folder's path is copied out now, because the file name is put into the same object
    // further down.
    const std::string folderName = static_cast<const char*>(folder.GetName());
    void* device = dev_assign_to_disk(folderName.c_str());
    if (device == nullptr) pars_error(kLogFolderFailed);
    const int made = dev_dcreate(device, folderName.c_str(), 0, nullptr, nullptr, 0);
    // Released before the result is checked, so a failed creation does not leave the device
    // assigned.
    dev_dassgn(device);
    if (made < 0) pars_error(kLogFolderFailed);
    std::string filePart;
    if (nam_fmtextr(filePart, 14, logName.c_str(), NAM_NS_LOCAL) < 1 ||
        folder.SetPart(14, filePart.c_str()) < 1) {
        pars_error(kLogFolderFailed);
    }
    return static_cast<const char*>(folder.GetName());
}

void copy_path(logopt* options, const std::string& path, int message) {
    // A cut name would be another file: a path that does not fit is refused.
    if (path.size() >= sizeof options->path) pars_error(message);
    std::memcpy(options->path, path.c_str(), path.size() + 1);
}

// A looked-up number, 0 when absent and `failed` after a failing look-up.
int retention_number(int key, int failed) {
    int value = 0;
    const int result = prs_getnumber(key, &value);
    if (result < 0) return failed;
    return result > 0 ? value : 0;
}

}  // namespace

void prs_req(req* /*request*/) {}

void prs_logopt(logopt* options, const std::string& jobName, bool pathSetByCaller) {
    static constexpr std::uint32_t kDetail[] = {0, 7, 6, 4};  // None, Files, Directories, Summary
    const int detail = enum_member(kLogDetail);
    // An index outside the table gives 7, the same as Files.
    options->detail = detail >= 0 && detail < 4 ? kDetail[detail] : 7;

    std::string logName;
    if (prs_getboolean(kLogToFile, false, nullptr)) {
        options->toFile = 1;
        logName = jobName + FileTypes::LOG_TXT_FILE_EXT_FULL;
    }
    if (prs_getboolean(kShowProgress, false, nullptr)) options->progress = 1;

    if (!pathSetByCaller && options->toFile != 0) {
        std::string folder;
        // A folder in the job name sends the path through the default directory rule: "/logs/JOB"
        // takes this way, while "RESTORE" goes to the task's folder.
        if (nam_fmtextr(folder, 13, logName.c_str(), NAM_NS_LOCAL) > 0) {
            std::string path;
            if (sys_setdef(path, logName.c_str(), -1) < 1) pars_error(kNoWorkFolder);
            copy_path(options, path, kNoWorkFolder);
        } else {
            copy_path(options, task_log_path(logName), kLogFolderFailed);
        }
    }

    const int format = enum_member(kLogFormat);  // Brief, Full, Dump
    // Dump has index 2 and is stored as 3; an index out of range is stored as 1, like Brief.
    options->format = format >= 0 && format < 3 ? format + 1 : 1;

    // The logger follows the newest options; they leave it when they go away (job_log.h).
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    // Attached last, when the path is final: an error thrown earlier leaves the logger with the
    // options it had.
    logger->AttachLogFile(options);
    I18NMessage::Logger::s_loggingEnabled = true;
    I18NMessage::Message::s_defaultLogger = logger;
}

int prs_encopt(encopt* options) {
    std::string type;
    const int result = prs_getstring(kEncType, type);
    if (type.size() > 255) type.resize(255);
    if (result < 1 || strcasecmp(type.c_str(), "NONE") == 0) {
        options->algorithm = 0;
        return 1;
    }
    bool found = false;
    if (strcasecmp(type.c_str(), "Blowfish") == 0) {
        // Known by name even when the list below lacks it; a list entry of the same name overrides
        // this id.
        options->algorithm = kBlowfishId;
        found = true;
    }
    VEncryptList ciphers;
    VEncrypt cipher;
    while (ciphers.GetNextEncrypt(cipher)) {
        if (strcasecmp(cipher.GetName().c_str(), type.c_str()) == 0) {
            options->algorithm = cipher.GetId();
            found = true;
            break;
        }
    }
    if (!found && !type.empty()) _ErrInvalidValue();
    if (options->algorithm == 0) return 1;

    // A longer key is cut without an error: of 70 characters the first 64 are kept.
    job::put_field(options->paskey, job::required_password(kEncPassword), kKeyLength);
    return 1;
}

int prs_retopt(retopt* options) {
    std::string name;
    if (prs_getstring(kRetention, name) < 1) {
        options->onlineCopies = 1;
        options->onlineDays = options->nearlineCopies = options->nearlineDays = 0;
        options->archiveDays = 0;
        return 0;
    }
    options->name = name;
    int slot = -1;
    // The search goes on after a match, since a second slot of the same name has to be noticed.
    for (int n = 0; n < 10; ++n) {
        std::string slotName;
        if (prs_getstring(kRetentionName + n, slotName) < 1) continue;
        if (strcasecmp(slotName.c_str(), name.c_str()) != 0) continue;
        if (slot >= 0) _ErrAmbigValue();
        slot = n;
    }
    if (slot < 0) throw new VI18NError(kParsModule, kNoRetention, name);

    int id = 0;
    // Any result below 1 falls back to the slot number, so slot 4 without an id returns 4.
    if (prs_getnumber(kRetentionId + slot, &id) < 1) id = slot;
    options->onlineDays = retention_number(kOnlineDays + slot, 0);
    // Absent copies become 0; a failed look-up becomes 1 here, where the other fields take 0.
    options->onlineCopies = retention_number(kOnlineCopies + slot, 1);
    options->nearlineDays = retention_number(kNearlineDays + slot, 0);
    options->nearlineCopies = retention_number(kNearlineCopies + slot, 0);
    options->archiveDays = retention_number(kArchiveDays + slot, 0);
    return id;
}

void prs_opermode(std::uint32_t* mode) {
    // Index 1 stands for remote; any other index gives 0.
    const int member = enum_member(kOperatorMode);
    *mode = member == 1 ? 1 : 0;
}

int prs_safeset(char* out, const std::string& fileName) {
    std::string name = prs_gettask();
    if (name.empty()) {
        if (nam_fmtextr(name, 14, fileName.c_str(), NAM_NS_LOCAL) < 1) return 0;
        // Cut at the first "." after a character other than "."; leading dots stay.
        for (std::size_t i = 1; i < name.size(); ++i) {
            // "..hidden.kpc" is cut at index 8, leaving "..hidden": the dot at 1 follows another
            // dot, and index 0 is not looked at. "job.one.two" becomes "job".
            if (name[i] == '.' && name[i - 1] != '.') {
                name.resize(i);
                break;
            }
        }
    }
    // At most 1024 characters plus the terminator go out, hence the 1025 bytes the caller must
    // provide.
    const std::size_t n = std::min<std::size_t>(name.size(), 1024);
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return 1;
}
