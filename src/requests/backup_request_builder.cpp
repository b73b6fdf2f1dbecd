// The backup request builder.
#include "requests/backup_request_builder.h"

#include <cstring>
#include <string>

#include "core/moccl/encoding.h"
#include "core/vstring.h"
#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "job/program_folders.h"
#include "requests/connection_info.h"
#include "requests/field_text.h"
#include "requests/job_options.h"
#include "requests/request_common.h"
#include "requests/request_numbers.h"
#include "requests/request_plugins.h"
#include "requests/restore_request_builder.h"
#include "requests/selection_lists.h"
#include "job/task_name.h"
#include "names/name_parts.h"
#include "selection/date_filter_text.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "os/file_name_hooks.h"
#include "records/capture_switches.h"
#include "records/strategy_selector.h"
#include "records/other_requests.h"

namespace {

using job::enum_member;
using job::flag;
using job::text_of;

// Turns the job's resolved parameters into one backup request. prs_bckreq runs fill inside a trace
// scope, hands the task device back if fill throws, and gives whatever was thrown one common error
// type. The order inside fill matters because later steps read earlier results: the destination
// decides how the connection is used, the data directory places the task folder and the filter
// files, and the default thread model reads the compression and encryption already set. Some
// results go to process-wide state instead of the request: the capture switches and the file-name
// code page.
constexpr int kRetentionFailed = 5155;
constexpr int kNothingToBackUp = 5156;
constexpr int kBackupReason = 5157;
constexpr int kBuilderFailed = 5158;
constexpr int kNoTaskForLabel = 4727;

// From here on the numbers are parameter keys, passed to lookups such as flag, text_of,
// enum_member and prs_list; those above are message numbers.
constexpr int kPlugins = 14;
constexpr int kTapeInit = 301;
constexpr int kTapeUseNewTape = 307;
constexpr int kDumpSelectionList = 622;
constexpr int kType = 1002;
constexpr int kBackupInclude = 1003;
constexpr int kBackupExclude = 1004;
constexpr int kCompression = 1005;
constexpr int kBackupIgnoreAltDataKey = 1006;
constexpr int kBackupIgnoreSecurityKey = 1007;
constexpr int kAllowWriters = 1008;
constexpr int kLocalCatalog = 1011;
constexpr int kDeferAfter = 1016;
constexpr int kDeltaBlockSize = 1017;
constexpr int kSkipUnchanged = 1019;
constexpr int kBackupIgnoreDataKey = 1023;
constexpr int kSuppressAbp = 1027;
constexpr int kMappedDrive = 1036;
constexpr int kFilenameEncoding = 1080;
constexpr int kUseFilterFile = 1081;
constexpr int kBackupThreadModel = 1083;
constexpr int kLegacyCompression = 1085;
constexpr int kForceReseed = 1086;
constexpr int kExcludeEa = 1088;
constexpr int kLastAccessTimeFix = 1091;
constexpr int kDeltaAttributeSupport = 9306;

const char* const kFilterExtension = "flt";

// The caller must have pointed pSelList and filterFiles at live lists, since both are used here
// without being created. taskDevice refers to the caller's variable, so a throw after the
// assignment still leaves the handle where prs_bckreq can release it.
void fill(bckreq& r, void*& taskDevice) {
    // 1: a pending error of the plug-in manager is shown, not thrown.
    if (VI18NError* pending = job::request_plugins().takeLastError()) {
        if (pending->IsError()) pending->LogShow(nullptr, VString());
        delete pending;
    }

    // 2, 3: capture switches and the selection dump.
    prs_req(&r);
    // Both switches are process-wide, so they are set to true again for each request; otherwise a
    // request that cleared them would also affect the next one. The comparison below takes the
    // whole text, case included: "Oracle" leaves them on.
    csl::DoACLs = csl::DoPrescanning = true;
    r.dumpSelection = flag(kDumpSelectionList, false) ? 1 : 0;
    const std::string plugins = text_of(kPlugins);
    if (plugins == "ORACLE" || plugins == "VMWARE") csl::DoPrescanning = csl::DoACLs = false;

    // 4 - 7: destination, notification, NFS, auxiliary record, connection.
    const std::string destination = job::required_text(kBackupDestination);
    job::fill_notification(r.notify);
    r.nfsOnly = flag(kBackupNfs, false) ? 1 : 0;
    r.aux = std::make_unique<bckaux>();
    prs_conninfo(&r.coninf, destination.c_str(), true);
    job::fill_original_names(r.coninf);

    // 8, 9: where the safeset goes.
    if (r.coninf.address[0] != '\0') {
        // A nonempty address after prs_conninfo means a vault destination. Its name is put
        // together from address, account, user and task as elements 1 to 4, giving for example
        // vault.example"acct user MYTASK"::. Otherwise the text is a local path.
        r.destination.clear();
        const char* elements[] = {r.coninf.address, r.coninf.account, r.coninf.username,
                                  r.coninf.regtaskname};
        for (int i = 0; i < 4; ++i) nam_fmtincl(r.destination, i + 1, elements[i], NAM_NS_LOCAL);
        job::put_field(r.taskname, r.coninf.taskname);
        prs_bandwidthThrottling(&r);
        job::apply_bandwidth_switch(r.coninf);
    } else {
        prs_safeset(r.taskname, destination);
        std::string target;
        if (sys_setdef(target, destination.c_str(), 0) < 1)
            throw new VI18NError(kParsModule, kInvalidValueMessage);
        r.destination = target;
    }
    // Closes the destination with exactly one slash, so /backup/set and /backup/set/ give the same
    // result. NL: in any letter case stays as it is. The empty test must come before back(), which
    // is undefined on an empty string.
    if (strcasecmp(r.destination.c_str(), "NL:") != 0 &&
        (r.destination.empty() || r.destination.back() != '/'))
        r.destination += '/';

    // 10 - 12: backup type, prescan, legacy compression, delta blocks.
    static constexpr std::uint32_t kTypes[] = {kBackupFull, kBackupIncremental, kBackupDifferential};
    int type = 0;
    // The ambiguous result -2 has to be tested before the general negative check, or it would be
    // reported as an invalid value. The range check keeps type a valid index into kTypes.
    const int typeResult = prs_getenum(kType, &type);
    if (typeResult == 0) _ErrMissingValue();
    if (typeResult == -2) _ErrAmbigValue();
    if (typeResult < 0 || type < 0 || type > 2) _ErrInvalidValue();
    r.backupType = kTypes[type] | kBackupAlways;
    r.prescan = flag(kDisablePrescan, false) ? 0 : 1;
    r.legacyCompression = flag(kLegacyCompression, false) ? 1 : 0;
    r.deltaFlag = 1;
    unsigned blockSize = 0;
    r.deltaBlockSize = prs_getnumber(kDeltaBlockSize, &blockSize) > 0 ? blockSize : 0;

    // 19 (first part): the enciphering key, which the job cannot do without when it
    // enciphers, is asked for before the job log's folder is made.
    prs_encopt(&r.encopt);

    // 13, 14: retention, job log, data directory.
    if (prs_retopt(&r.retopt) < 0) throw new VI18NError(kParsModule, kRetentionFailed);
    // The low four bits of the retention id go into bits 8 to 11 of the type word: id 3 adds
    // 0x300. The mask keeps a larger id from spilling into the bits above.
    r.backupType |= (static_cast<std::uint32_t>(r.retopt.retentionId) & 0xF) << 8;
    prs_logopt(&r.log, "BACKUP", false);
    r.datadir = prs_getdatadir(true);

    // 15: includes.
    job::RequestPlugins& pluginAnswers = job::request_plugins();
    // Includes from the plug-ins and from the user are counted together, so a job without an
    // Include of its own still passes when a plug-in supplies one.
    const int fromPlugins = pluginAnswers.processInclude(0, &r);
    pluginAnswers.initBackup();
    const int fromUser = prs_list(VSelectionItem::SelInclude, r.pSelList, kBackupInclude, nullptr,
                                  nullptr, nullptr, VSORT_DESCENDING, false, true);
    if (fromPlugins + fromUser < 1)
        throw new VI18NError(kParsModule, kNothingToBackUp, I18NMessage::SeverityFatal);

    // 16: excludes, the task's own folder among them.
    const int excluded = prs_list(VSelectionItem::SelExclude, r.pSelList, kBackupExclude, nullptr,
                                  nullptr, nullptr, VSORT_DESCENDING, false, true);
    VFileName own(r.datadir, NAM_NS_LOCAL, true);
    own.SetPart(7, prs_gettask().c_str());
    own.SetPart(14, "*.*");
    r.pSelList->Add(VSelectionItem(VSelectionItem::SelExclude, own, 2, false), VSORT_DESCENDING, true);
    const int excludedByPlugins = pluginAnswers.processExclude(0, &r);
    if (excluded + 1 + excludedByPlugins < 0) job::request_failed(kBackupReason);

    // 17, 18: extended attributes, catalog files.
    if (prs_EAList(kExcludeEa, 2, r.eaList) < 0) job::request_failed(kBackupReason);
    const VFileName catalogs(std::string("/$CAT$/*.CAT"), NAM_NS_LOCAL, false);
    // The name is only a general one at this point; the override callback's backup set-up replaces
    // it with the catalog files of the job's folder.
    r.pSelList->Add(VSelectionItem(VSelectionItem::SelOverride, catalogs, 0, false), VSORT_APPEND, true);
    r.ovrproc = pluginAnswers.overrideCallback();

    // 19 - 22: encryption, compression, rich attributes, thread model.
    if (r.encopt.algorithm != 0) r.backupType |= kBackupEncrypted;
    // Indexed by the Compression member: None is member 3 and gives 10, Maximum is member 6 and
    // gives -9. A member outside the table gives level 0.
    static constexpr std::int32_t kLevels[] = {0, 0, 0, 10, 9, -1, -9};
    const int compression = enum_member(kCompression);
    // The bit is set whatever the level, None included. It must be set before the thread model is
    // chosen, because getDefaultBackupMode reads it.
    r.backupType |= kBackupCompressed;
    r.compressionLevel = compression >= 0 && compression < 7 ? kLevels[compression] : 0;
    if (flag(kDeltaAttributeSupport, false)) r.backupType |= kBackupRichAttributes;
    // Members 1 to 4 pick a model, BlockProcessor being member 3 and giving 6. Any other value, 0
    // included, leaves the choice to the default rule, so the -1 entry is not read.
    static constexpr std::int32_t kModels[] = {-1, 0, 4, 6, 7};
    const int model = enum_member(kBackupThreadModel);
    r.threadModel = model >= 1 && model < 5 ? kModels[model]
                                           : csl::StrategySelector::getDefaultBackupMode(&r);

    // 23: catalog and option flags.
    r.localCatalog = flag(kLocalCatalog, false) ? 1 : 0;
    std::uint32_t& options = r.inpdopt.flags;
    if (flag(kSuppressAbp, false)) options |= kBackupSuppressAbp;
    if (flag(kAllowWriters, false)) options |= kBackupAllowWriters;
    if (flag(kBackupIgnoreDataKey, false)) options |= kBackupIgnoreData;
    if (flag(kBackupIgnoreSecurityKey, false)) options |= kBackupIgnoreSecurity;
    if (flag(kBackupIgnoreAltDataKey, false)) options |= kBackupIgnoreAltData;
    if (flag(kSkipUnchanged, false)) options |= kBackupSkipUnchanged;
    // Unlike the switches above, this one is on unless the parameter turns it off.
    if (flag(kLastAccessTimeFix, true)) r.lastAccessFix = 1;

    // 24: tape options.
    devopt& device = r.outdopt;
    const bool initialise = flag(kTapeInit, false);
    device.flags = job::tape_flags(initialise ? 0x2 | 0x8 : 0x2);
    if (flag(kTapeUseNewTape, true)) device.flags |= 0x10000;
    prs_isDeviceSource(destination.c_str());

    // 25: the code page of file names.
    const int encoding = enum_member(kFilenameEncoding);
    // Assigned on both branches because the code page is process-wide: a request without UTF8 sets
    // it back to ANSI after one that asked for UTF8.
    moccl::Encoding::s_toCodePage = moccl::Encoding::CodePage(
        encoding == 1 ? moccl::Encoding::CodePageUtf8 : moccl::Encoding::CodePageAnsi);

    // 26: label.
    if ((device.flags & 0x80) == 0) {
        // The label falls back to the task name. With neither, the specific message is logged
        // first, since request_failed is given only the general backup reason.
        std::string label = text_of(kTapeLabel);
        if (label.empty()) label = prs_gettask();
        if (label.empty()) {
            I18NMessage::Message m(kNoTaskForLabel, msg_mod2str(kBackupModule), I18NMessage::SeverityError);
            I18NMessage::Message::LogMsg(m);
            job::request_failed(kBackupReason);
        }
        job::put_field(device.label, label, kLabelLength);
    }

    // 27, 28: deferral, the task folder made on disk.
    unsigned minutes = 0;
    // The parameter is in minutes and the request holds seconds: 1 becomes 60. A missing or failed
    // value gives 0, which means no deferral below.
    r.deferAfter = prs_getnumber(kDeferAfter, &minutes) > 0 ? minutes * 60 : 0;
    VFileName folder(r.datadir, NAM_NS_LOCAL, true);
    if (folder.SetPart(7, r.taskname) < 1) job::request_failed(kBackupReason);
    const std::string folderName = static_cast<const char*>(folder.GetName());
    taskDevice = dev_assign_to_disk(folderName.c_str());
    if (taskDevice == nullptr) job::request_failed(kBackupReason);
    if (dev_dcreate(taskDevice, folderName.c_str(), 0, nullptr, nullptr, 0) < 0)
        job::request_failed(kBackupReason);
    // The device was needed only to create the folder. Storing the result replaces the released
    // handle, which the catch blocks of prs_bckreq would otherwise release again if a later step
    // threw.
    taskDevice = dev_dassgn(taskDevice);

    // 29, 30: filter files, reseeding.
    std::string filters;
    if (prs_getstring(kUseFilterFile, filters) > 0) {
        for (const DateFilterString& f : DateFilterListParser::decode(filters)) {
            // A lone star stands for all filter files and overrides the rest of the list:
            // "a","*","b" leaves just the *.flt pattern in the data directory, with a dropped and
            // b not looked at. Other names are joined to the directory as written, with no
            // extension added.
            if (f.name == "*") {
                r.filterFiles->clear();
                r.filterFiles->push_back(r.datadir + "*." + kFilterExtension);
                break;
            }
            r.filterFiles->push_back(r.datadir + f.name);
        }
    }
    std::string reseed;
    if (prs_getstring(kForceReseed, reseed) > 0) r.forceReseed = 1;

    // 31 - 33: retry window, task identifiers, mapped drive.
    condef& c = r.coninf;
    // Retrying may not outlast the deferral, and the delay must stay below the period. With a
    // period of 1800, a delay of 60 and a deferral of 60 seconds, the period becomes 60 and the
    // delay 59.
    if (r.deferAfter != 0 && c.retryperiod > static_cast<std::int32_t>(r.deferAfter)) {
        c.retryperiod = static_cast<std::int32_t>(r.deferAfter);
        if (c.retryperiod <= c.retrydelay) c.retrydelay = c.retryperiod - 1;
    }
    job::fill_task_ids(r.coninf);
    if (flag(kMappedDrive, false)) r.mappedDrive = 1;
}

}  // namespace

void prs_bckreq(bckreq* request) {
    job::TraceScope scope(motrace::tPRS, "prs_bckreq");
    void* taskDevice = nullptr;
    try {
        fill(*request, taskDevice);
    } catch (VI18NError* e) {
        // The handle is still null here when the error came before the device was assigned.
        dev_dassgn(taskDevice);
        // The same object travels on, so whoever catches it takes over its ownership. The cast
        // makes the thrown type VError*, as in the other two handlers.
        throw static_cast<VError*>(e);
    } catch (VError* e) {
        dev_dassgn(taskDevice);
        // The wrapper is built from the caught error, which may therefore be deleted only
        // afterwards.
        auto* wrapped = new VI18NError(e);
        delete e;
        throw static_cast<VError*>(wrapped);
    } catch (...) {
        dev_dassgn(taskDevice);
        // Exceptions of other kinds, such as those of the standard library, are replaced by a
        // general message that names this function.
        throw static_cast<VError*>(
            new VI18NError(kParsModule, kBuilderFailed, std::string("prs_bckreq")));
    }
}
