// The job's folders: program, data, programs and work folder, the global settings search
// and the SETDIR verb.
#include "job/program_folders.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/moccl/filename_helper.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/config_file_names.h"
#include "job/parameter_store.h"
#include "job/task_name.h"
#include "job/vstring_text.h"
#include "names/name_spaces.h"
#include "os/file_name_hooks.h"
#include "os/host_settings.h"

VFileName applDir;
std::string dataDirOverride;

namespace {

constexpr int kNoWorkFolderMessage = 4371;
constexpr int kNoDataFolderMessage = 4372;
constexpr int kDataFolderSetMessage = 4725;
constexpr int kDataDirectoryKey = 101;  // Data_Directory
constexpr unsigned kSearchBufferSize = 1024;

std::string applDirText() {
    return job::ToStdString(applDir.GetName());
}

// A folder text as a local directory name, ending in its separator.
std::string asFolder(const std::string& text) {
    return job::ToStdString(VFileName(text, -1, true).GetName());
}

// The folder of a found file: the name with its whole file part removed. A name found
// relative to the working folder is made absolute first, so that the folder names the
// place where it was found.
std::string folderOf(std::string found) {
    if (moccl::FilenameHelper::isRelative(found)) {
        std::error_code error;
        found = moccl::FilenameHelper::join(std::filesystem::current_path(error).string(), found);
    }
    VFileName name(found, -1, false);
    name.SetPart(NAM_CODE_FILE, "");
    return job::ToStdString(name.GetName());
}

[[noreturn]] void throwNoFolder() {
    auto error = std::make_unique<VI18NError>(kParsModule, kNoDataFolderMessage);
    error->SetChildError(std::make_unique<VI18NError>(kParsModule, kNoDataFolderMessage).release());
    error->LogShow(nullptr, VString());
    throw static_cast<VError*>(error.release());
}

// The folder of a host setting read with `result`: the text when the setting gave one,
// else the folder of the global settings file found by searching (stored as the setting).
std::string resolveFolder(const char* setting, int result, const std::string& text) {
    if (result > 0) return asFolder(text);
    if (result == 0) {
        char found[kSearchBufferSize];
        if (SearchPathA(nullptr, csl::Files::GLOBAL, nullptr, sizeof found, found, nullptr) == 1) {
            const std::string folder = folderOf(found);
            sys_setconfigstr(setting, folder.c_str());
            return folder;
        }
    }
    throwNoFolder();
}

// The configured data folder (the override first), without the task folder.
std::string configuredDataDir() {
    if (!dataDirOverride.empty()) return dataDirOverride;
    std::string text;
    const int result = sys_getconfigstr(host_setting::kClientDataDir, text, applDirText());
    return resolveFolder(host_setting::kClientDataDir, result, text);
}

std::string dataDirectoryParameter() {
    std::string folder;
    prs_getstring(kDataDirectoryKey, folder);
    return folder;
}

}  // namespace

std::string prs_getdatadir(bool useTaskDir) {
    if (useTaskDir && !taskDir.empty()) return taskDir;
    return configuredDataDir();
}

void prs_getdatadir(VFileName& folder) {
    folder = VFileName(configuredDataDir(), -1, false);
}

void prs_set_datadir_override(const std::string& folder) {
    dataDirOverride = folder;
}

std::string prs_getprogramsdir() {
    const char* setting = host_setting::kClientProgramsDir;
    std::string text;
    int result = sys_getconfigstr(setting, text, applDirText());
    if (text.empty()) {
        setting = host_setting::kClientDataDir;
        result = sys_getconfigstr(setting, text, applDirText());
    }
    return resolveFolder(setting, result, text);
}

void prs_workdir(std::string& folder) {
    std::string setting;
    if (prs_getstring(kDataDirectoryKey, setting) > 0 && !setting.empty() && setting.back() != '/')
        setting += '/';
    if (sys_setdef(folder, setting.c_str(), -1) < 1)
        throw static_cast<VError*>(new VI18NError(kParsModule, kNoWorkFolderMessage));
}

void prs_setdatadir() {
    std::string folder;
    if (cmdCfg) cmdCfg->GetString(kDataDirectoryKey, &folder);
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::current_path(error).string();
    }
    folder = asFolder(folder);
    sys_setconfigstr(host_setting::kClientDataDir, folder.c_str());
    I18NMessage::Message::LogMsg(kDataFolderSetMessage, msg_mod2str(0), I18NMessage::SeverityInfo,
                                 folder);
}

int SearchPathA(const char* path, const char* name, const char* extension, unsigned size,
                char* buffer, char**) {
    std::vector<std::string> candidates;
    if (path != nullptr && path[0] != '\0') candidates.emplace_back(path);
    candidates.push_back(applDirText());
    if (std::string folder; sys_setdef(folder, "", 0) > 0) candidates.push_back(folder);

    for (const std::string& candidate : candidates) {
        std::string file = candidate + (name != nullptr ? name : "");
        if (extension != nullptr) file += extension;
        std::FILE* stream = std::fopen(file.c_str(), "r");
        if (stream == nullptr) continue;
        std::fclose(stream);
        if (buffer == nullptr || file.size() >= size) continue;
        std::memcpy(buffer, file.c_str(), file.size() + 1);
        return 1;
    }
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

void job_register_default_directory() {
    sys_set_default_directory_source(dataDirectoryParameter);
}
