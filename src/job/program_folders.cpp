// The client programs folder.
#include "job/program_folders.h"

#include <memory>

#include "diag/i18n_error.h"
#include "os/host_settings.h"
#include "os/program_dir.h"

namespace {

constexpr int kModuleParser = 45;       // "PARS"
constexpr int kMsgNoDataFolder = 4372;  // no programs or data folder found

}  // namespace

std::string prs_getprogramsdir() {
    const std::string applDir = g_programdir;
    std::string folder;
    sys_getconfigstr(host_setting::kClientProgramsDir, folder, applDir);
    if (folder.empty()) sys_getconfigstr(host_setting::kClientDataDir, folder, applDir);
    if (folder.empty()) {
        auto error = std::make_unique<VI18NError>(kModuleParser, kMsgNoDataFolder);
        error->SetChildError(std::make_unique<VI18NError>(kModuleParser, kMsgNoDataFolder).release());
        error->LogShow(nullptr, VString());
        throw static_cast<VError*>(error.release());
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}
