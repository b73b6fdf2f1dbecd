// The restore request builder.
#include "requests/restore_request_builder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "job/program_folders.h"
#include "requests/field_text.h"
#include "requests/connection_info.h"
#include "requests/job_options.h"
#include "requests/request_common.h"
#include "requests/request_numbers.h"
#include "requests/request_plugins.h"
#include "requests/selection_lists.h"
#include "job/task_name.h"
#include "names/name_parts.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "os/file_name_hooks.h"
#include "plugins/plugin_manager.h"
#include "records/restore_state.h"
#include "records/strategy_selector.h"
#include "records/restore_request.h"

std::uint8_t skipRSMLabel = 0;

namespace {

constexpr int kRequestFailedReason = 5162;
constexpr int kContradictoryWhereTo = 4787;

constexpr int kRestoreThreadModel = 1084;
constexpr int kSource = 2001;
constexpr int kUseOrigDirs = 2002;
constexpr int kRestoreDestination = 2003;
constexpr int kCreateSubdirs = 2004;
constexpr int kRestoreExclude = 2006;
constexpr int kOverwrite = 2007;
constexpr int kReplaceLocked = 2008;
constexpr int kRestoreIgnoreAltDataKey = 2009;
constexpr int kRestoreIgnoreSecurityKey = 2010;
constexpr int kRestoreIgnoreDataKey = 2015;
constexpr int kNoCrc = 2047;
constexpr int kRenameOverwrite = 2048;
constexpr int kCatalogs = 2052;

constexpr std::uint32_t kDeviceBase = 0x1;
constexpr std::uint32_t kDeviceIgnoreLabel = 0x80;


// The plug-in and user selections, added once per job (on its first selection).
void fill_selections(rstreq& r) {
    job::RequestPlugins& plugins = job::request_plugins();
    const req::OverrideCallback callback = plugins.overrideCallback();
    const int fromPlugins = plugins.processInclude(kRequestOperationRestore, &r);
    if (fromPlugins > 0 || (plugins.anyLoaded() && !plugins.isLoaded(Plugins::ORACLE)))
        r.ovrproc = callback;
    plugins.initRestore();

    bool claimed = false;
    unsigned mask = 0;
    // The folder a whole tree is selected below ("<folder>/./*") is selected too, wherever the
    // restore goes: its own entry gives it back its owner, mode and times (away from the
    // original location, to the destination's folder the restore makes).
    const int fromUser = prs_list(VSelectionItem::SelInclude, r.pSelList, kRestoreInclude, &claimed,
                                  &mask, nullptr, VSORT_DESCENDING, false, true);
    if (claimed) r.ovrproc = callback;
    if ((mask & 1u) != 0 && !plugins.isLoaded(Plugins::SS)) {
        const VFileName exclude(std::string("$SS$") + ":\\.\\*.*", NAM_NS_LOCAL, false);
        r.pSelList->Add(VSelectionItem(VSelectionItem::SelExclude, exclude, 0, false),
                        VSORT_DESCENDING, true);
    }
    if (fromPlugins + fromUser < 0) job::request_failed(kRequestFailedReason);

    const int excluded = prs_list(VSelectionItem::SelExclude, r.pSelList, kRestoreExclude, nullptr,
                                  nullptr, nullptr, VSORT_DESCENDING, false, true);
    const int excludedByPlugins = plugins.processExclude(kRequestOperationRestore, &r);
    if (excluded + excludedByPlugins < 0) job::request_failed(kRequestFailedReason);
}

// The stored thread model of Restore.Thread_Model (Default, Single, Combined,
// BlockProcessor).
std::int32_t thread_model(const rstreq& r) {
    int member = 0;
    const int result = prs_getenum(kRestoreThreadModel, &member);
    if (result == -2) _ErrAmbigValue();
    if (result < 0) _ErrInvalidValue();
    switch (result == 0 ? 0 : member) {
        case 1: return csl::StrategySelector::RstSingle;
        case 2: return csl::StrategySelector::RstCombined;
        case 3: return csl::StrategySelector::RstBlockProcessor;
        default: return csl::StrategySelector::getDefaultRestoreMode(&r);
    }
}

// Whether the restore goes to the original location: Restore.Use_Orig_Dirs, unless a layer
// of higher precedence (the command line over the task, say) names a destination, which is
// then required. One layer that names both contradicts itself and is refused, naming both
// settings: the destination is never dropped without a word. A destination left empty beside
// the original location in its layer (as a settings file may hold it) names none.
bool to_original_location() {
    if (!job::flag(kUseOrigDirs, false)) return false;
    const int destination = prs_getlayer(kRestoreDestination, false);
    const int original = prs_getlayer(kUseOrigDirs, true);
    if (destination < 0 || destination > original) return true;
    if (destination < original) return false;
    std::string named;
    if (!job::given_text(kRestoreDestination, named)) return true;
    throw static_cast<VError*>(new VI18NError(kParsModule, kContradictoryWhereTo,
                                              std::string("Restore.Use_Orig_Dirs"),
                                              std::string("Restore.Destination")));
}

}  // namespace

bool prs_isDeviceSource(const char* s) {
    if (s == nullptr) return false;
    const std::size_t n = std::strlen(s);
    auto digit = [&](std::size_t i) {
        return i < n && std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    };
    auto at = [&](std::size_t i, char c) { return i < n && s[i] == c; };
    if (std::strncmp(s, "/dev/", 5) == 0)
        return std::strcmp(s, "/dev/./*.*") != 0 && std::strcmp(s, "/dev/*.*") != 0;
    if (std::strncmp(s, "Tape", 4) == 0) return digit(4);
    if (std::strncmp(s, "ST", 2) == 0 && digit(3)) {
        if (n == 4 || at(4, ':')) return true;
        if (digit(4)) return n == 5 || at(5, ':');
    }
    return false;
}

void prs_rstreq(rstreq* request) {
    rstreq& r = *request;
    job::TraceScope scope(motrace::tPRS, "prs_rstreq");
    prs_req(request);

    // 1, 2: source and notification.
    const std::string source = job::required_text(kSource);
    job::fill_notification(r.notify);
    r.nfsOnly = job::flag(kBackupNfs, false) ? 1 : 0;

    // 3, 4: connection, original task name and alternate computer id.
    prs_conninfo(&r.coninf, source.c_str(), true);
    job::fill_original_names(r.coninf);

    // 5: where the data comes from.
    if (r.coninf.address[0] != '\0') {
        std::string name = job::vault_node_name(r.coninf, r.coninf.regtaskname, kRequestFailedReason);
        job::add_safeset_number(name, source, "Restore.Source", kRequestFailedReason);
        r.inpspec = name;
        prs_bandwidthThrottling(request);
        job::apply_bandwidth_switch(r.coninf);
    } else {
        std::string local;
        if (sys_setdef(local, source.c_str(), 0) < 1)
            throw static_cast<VError*>(new VI18NError(kParsModule, kNoWorkFolder));
        r.inpspec = local;
    }

    // 6, 7: restore kind and destination.
    r.operation = kRequestOperationRestore;
    if (to_original_location()) {
        r.rstopt.oriloc = 1;
        std::string destination;
        _MakeWild(destination, 0);
        r.destination = destination;
    } else {
        r.rstopt.oriloc = 0;
        // Given empty, the destination is missing: an empty path would restore into "/".
        std::string destination = job::required_text(kRestoreDestination);
        if (r.logpathset == 0) r.rstopt.filopt |= kRestoreLogWithDestination;
        _MakeWild(destination, 1);
        r.destination = destination;
    }
    // Folders are made with their backed-up attributes, empty ones included, unless a task
    // file of a version that still knew Restore.Create_Subdirs (or the command line) says NO:
    // without the switch only the folders leading to files appear, bare.
    r.dirCreate = job::flag(kCreateSubdirs, true) ? 1 : 0;

    // 8 - 11: prescan, data folder, job log, task name.
    r.prescan = job::flag(kDisablePrescan, false) ? 0 : 1;
    r.datadir = prs_getdatadir(true);
    prs_logopt(&r.log, "RESTORE", r.logpathset != 0);
    const std::string task = prs_gettask();
    if (task.empty())
        throw static_cast<VError*>(new VI18NError(kParsModule, kBadValueMessage, std::string("TASKNAME")));
    job::put_field(r.taskname, task);

    // 12: selections, once per job.
    if ((getRestoreState() & kRestoreStateFirstSelection) != 0) fill_selections(r);

    // 13 - 15: device options, restore flags, label.
    devopt& device = r.inpdopt;
    device.flags = job::tape_flags(kDeviceBase);
    if (job::flag(kRestoreIgnoreSecurityKey, false)) r.rstopt.filopt |= kRestoreIgnoreSecurity;
    if (job::flag(kRestoreIgnoreAltDataKey, false)) r.rstopt.filopt |= kRestoreIgnoreAltData;
    if (job::flag(kRestoreIgnoreDataKey, false)) r.rstopt.filopt |= kRestoreIgnoreData;
    if (job::flag(kNoCrc, false)) r.rstopt.filopt |= kRestoreNoCrc;
    std::string label;
    if ((device.flags & kDeviceIgnoreLabel) == 0) label = job::text_of(kTapeLabel);
    if (label.empty()) label = task;
    job::put_field(device.label, label, kLabelLength);

    // 16, 17: device source, overwrite and locked files.
    if (prs_isDeviceSource(source.c_str()))
        skipRSMLabel = job::flag(kTapeSkipRsmLabel, false) ? 1 : 0;
    if (job::flag(kOverwrite, false)) r.rstopt.filopt |= kRestoreOverwrite;
    if (job::flag(kReplaceLocked, false)) r.rstopt.filopt |= kRestoreReplaceLocked;

    // 18: the deciphering key; its trace record never shows the key itself.
    VString key;
    if (prs_getpassword(kEncPassword, key) > 0) {
        job::put_field(r.encopt.paskey, static_cast<const char*>(key));
        job::TraceRecord(motrace::tPRS, "prs_rstreq", [&](std::ostream& out) {
            out << "Encryption Password: " << " rstreq->encopt.paskey["
                << (r.encopt.paskey[0] != '\0' ? "***" : "") << "]";
        });
    }

    // 19: task identifiers.
    job::fill_task_ids(r.coninf);

    // 20, 21: rename-overwrite mode and thread model.
    int mode = 0;
    r.renameOverwrite = prs_getenum(kRenameOverwrite, &mode) > 0 ? mode : 3;
    r.threadModel = thread_model(r);

    // 22: a catalog restore sends no mail and writes no job log file.
    if (job::flag(kCatalogs, false)) {
        r.notify.mailOnSuccess = r.notify.mailOnError = r.notify.mailOnFailure = false;
        r.log.toFile = 0;
        r.catalogs = 1;
    }
}
