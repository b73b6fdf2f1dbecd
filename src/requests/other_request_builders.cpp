// The request builders of the LIST, SYNCH, MIGRATE, copy and ANALYZE verbs.
#include "requests/other_request_builders.h"

#include <algorithm>
#include <string>

#include "core/precondition.h"
#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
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
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "os/file_name_hooks.h"
#include "records/other_requests.h"

namespace {

using job::flag;
using job::pars_error;
using job::text_of;

// Fills the request records of the job verbs from the resolved parameters, using the prs_ look-ups
// and the job:: helpers. Values go straight into the caller's record, so an error thrown midway
// leaves that record partly filled. LIST and SYNCH first parse the connection from their source,
// and an empty coninf.address afterwards means the source is not on a vault: LIST then resolves a
// local name, SYNCH refuses. Beyond the record, LIST can write the shared skipRSMLabel and ANALYZE
// can create a folder on disk.
constexpr int kNoDevice = 4204;
constexpr int kFolderNotMade = 4341;
constexpr int kListReason = 5163;
constexpr int kReportFolderReason = 5166;
constexpr int kReportFilePart = 5167;

// Parameter keys start here and run to kSynchSafesets; the numbers above them are message ids for
// errors.
constexpr int kListInclude = 4001;
constexpr int kListSource = 4002;
constexpr int kListExclude = 4003;
constexpr int kLineSpeed = 5001;
constexpr int kTopFiles = 5003;
constexpr int kTopDirectories = 5004;
constexpr int kCatalogLo = 5005;
constexpr int kCatalogHi = 5006;
constexpr int kReports = 5010;
constexpr int kReportName = 5011;
constexpr int kSynchSource = 9101;
constexpr int kSynchSafesets = 9102;

constexpr int kListOperation = 2;

// The report file of an analysis: a name with a folder through the default-folder rule,
// else the name's file part in the task's folder of the data directory, made on disk.
std::string report_path(const std::string& name, const std::string& datadir) {
    std::string folderPart;
    // A result above 0 means the name brings its own folder. The data directory and the task name
    // then play no part, and no folder is created here.
    if (nam_fmtextr(folderPart, 13, name.c_str(), NAM_NS_LOCAL) > 0) {
        std::string path;
        if (sys_setdef(path, name.c_str(), -1) < 1) pars_error(kNoWorkFolder);
        return path;
    }
    VFileName folder(datadir.substr(0, std::min<std::size_t>(datadir.size(), 256)), NAM_NS_LOCAL, true);
    const std::string task = prs_gettask();
    if (folder.SetPart(7, task.c_str()) < 1) job::request_failed(kReportFolderReason);
    // Copied before part 14 is set further down, so the device, the directory and both errors get
    // the folder alone, without the report's file name.
    const std::string folderName = static_cast<const char*>(folder.GetName());
    void* device = dev_assign_to_disk(folderName.c_str());
    // The cast fixes the thrown type as VError*, so a handler written for VI18NError* does not
    // catch it.
    if (device == nullptr)
        throw static_cast<VError*>(new VI18NError(kParsModule, kNoDevice, folderName));
    const int made = dev_dcreate(device, folderName.c_str(), 0, nullptr, nullptr, 0);
    // The device is released before the result is examined, so a failed creation does not leave it
    // assigned.
    dev_dassgn(device);
    if (made < 0) throw static_cast<VError*>(new VI18NError(kParsModule, kFolderNotMade, folderName));
    std::string filePart;
    if (nam_fmtextr(filePart, 14, name.c_str(), NAM_NS_LOCAL) < 1 ||
        folder.SetPart(14, filePart.c_str()) < 1)
        pars_error(kReportFilePart);
    return static_cast<const char*>(folder.GetName());
}

}  // namespace

// pSelList must point to a list before the call: the user's items, the plug-ins' items and the
// catch-all item all go into it.
void prs_lstreq(lstreq* request) {
    lstreq& r = *request;
    job::TraceScope scope(motrace::tPRS, "prs_lstreq");
    prs_req(request);
    std::string source = job::required_text(kListSource);
    std::string filePart;
    // A source without a file part gets "*.*" there. The change is made to source itself, so the
    // connection parsing and the name building below both work on the completed text.
    if (nam_fmtextr(filePart, 14, source.c_str(), NAM_NS_LOCAL) < 1 || filePart.empty()) {
        if (nam_fmtincl(source, 14, "*.*", NAM_NS_LOCAL) < 1) job::request_failed(kListReason);
    }
    prs_conninfo(&r.coninf, source.c_str(), true);
    if (r.coninf.address[0] != '\0') {
        std::string name = job::vault_node_name(r.coninf, r.coninf.taskname, kListReason);
        // The number is read from source, not from name. With source "server1:12" and task MYTASK,
        // elements 1 to 4 are already in name and 00000012 becomes the fifth.
        job::add_safeset_number(name, source, "List.Source", kListReason);
        r.source = name;
    } else {
        std::string local;
        if (sys_setdef(local, source.c_str(), 0) < 1) pars_error(kNoWorkFolder);
        r.source = local;
    }

    job::RequestPlugins& plugins = job::request_plugins();
    const int fromUser = prs_list(VSelectionItem::SelInclude, r.pSelList, kListInclude, nullptr,
                                  nullptr, nullptr, VSORT_DESCENDING, false, true);
    const int fromPlugins = plugins.processInclude(kListOperation, request);
    if (fromUser + fromPlugins < 1) {
        const VFileName everything(std::string("/./*.*"), NAM_NS_LOCAL, false);
        r.pSelList->Add(VSelectionItem(VSelectionItem::SelInclude, everything, 0, false),
                        VSORT_DESCENDING, true);
    }
    // Excludes come after that decision and do not count in it, so a task with excludes alone
    // still gets the catch-all include.
    prs_list(VSelectionItem::SelExclude, r.pSelList, kListExclude, nullptr, nullptr, nullptr,
             VSORT_DESCENDING, false, true);
    plugins.processExclude(kListOperation, request);

    // With no tape settings given, base 1 becomes 0x80061: 1, 0x20, 0x40 and 0x80000.
    r.inpdopt.flags = job::tape_flags(1);
    const std::string task = prs_gettask();
    // An empty task name, like an empty label below, leaves the record's field as the caller had
    // it.
    if (!task.empty()) job::put_field(r.taskname, task);
    const std::string label = text_of(kTapeLabel);
    if (!label.empty()) job::put_field(r.inpdopt.label, label, kLabelLength);
    // Only a device source writes this shared switch; after any other source it still holds its
    // earlier value.
    if (prs_isDeviceSource(source.c_str()))
        skipRSMLabel = flag(kTapeSkipRsmLabel, false) ? 1 : 0;
    prs_logopt(&r.log, "LIST", false);
}

void prs_synchreq(synchreq* request) {
    synchreq& r = *request;
    job::TraceScope scope(motrace::tPRS, "prs_synchreq");
    std::string source;
    bool fromDestination = false;
    if (!job::given_text(kSynchSource, source)) {
        if (!job::given_text(kBackupDestination, source)) {
            std::string ignored;
            prs_getstring(kSynchSource, ignored);  // the missing key is the one reported
            _ErrMissingValue();
        }
        fromDestination = true;
    }
    std::string safesets;
    if (prs_getstring(kSynchSafesets, safesets) > 0) {
        // The caller's set is needed only when the safesets key holds something; without that key
        // the pointer is not touched.
        qk::require(r.safesets != nullptr, "synchreq->safesets != NULL");
        prs_set(safesets, *r.safesets);
    }
    prs_conninfo(&r.coninf, source.c_str(), true);
    // Must follow prs_conninfo, because the fallbacks are the task name and computer id already in
    // the connection.
    job::fill_original_names(r.coninf);
    if (r.coninf.address[0] == '\0') {
        // The prefix tells the user that the rejected value came from the backup destination; a
        // value given as Synch.Source is reported unchanged.
        const std::string value =
            fromDestination ? "Synch source should be a Vault.\n" + source : source;
        throw new VI18NError(kParsModule, kInvalidValueMessage, std::string("Synch.Source"), value);
    }
    r.datadir = prs_getdatadir(true);
    job::put_field(r.taskname, prs_gettask());
    r.mode = 2;
    prs_logopt(&r.log, "SYNCH", false);
    job::fill_task_ids(r.coninf);
}

void prs_migreq(migreq* request) {
    migreq& r = *request;
    job::TraceScope scope(motrace::tPRS, "prs_migreq");
    const std::string task = prs_gettask();
    if (task.empty())
        throw static_cast<VError*>(new VI18NError(kParsModule, kBadValueMessage, std::string("TASKNAME")));
    job::put_field(r.taskname, task);
    r.mode = 0x10000;
    // Adds one bit and keeps those the caller set, whereas mode above is overwritten.
    r.flags |= 0x01;
    prs_logopt(&r.log, "MIGRATE", false);
    r.datadir = prs_getdatadir(false);
    r.first.datadir = r.second.datadir = r.datadir;
}

void prs_cpyreq(CopyRequest*, int) {}

void prs_anareq(anareq* request) {
    anareq& r = *request;
    job::TraceScope scope(motrace::tPRS, "prs_anareq");
    r.datadir = prs_getdatadir(true);
    job::put_field(r.taskname, prs_gettask());
    unsigned lo = 0, hi = 0;
    // A missing bound leaves that end open, so with neither key the range is 0 to 0xFFFFFFFF.
    r.catalogLo = prs_getnumber(kCatalogLo, &lo) > 0 ? lo : 0;
    r.catalogHi = prs_getnumber(kCatalogHi, &hi) > 0 ? hi : 0xFFFFFFFFu;
    // Bounds given in reverse are exchanged: 50 and 10 become 10 to 50.
    if (r.catalogHi < r.catalogLo) std::swap(r.catalogLo, r.catalogHi);
    int mask = 0;
    const int reports = prs_getmask(kReports, &mask);
    // A negative look-up result is stored as -1, which still counts as reports wanted in the test
    // below; 0 means the key is absent.
    r.reports = reports < 0 ? -1 : reports == 0 ? 0 : mask;
    if (r.reports != 0) {
        int speed = 0;
        const int found = prs_getmask(kLineSpeed, &speed);
        // An absent key keeps the caller's line speed, unlike the two top counts, which fall back
        // to 20.
        if (found != 0) r.lineSpeed = found < 0 ? -1 : speed;
        int top = 0;
        r.topFiles = prs_getnumber(kTopFiles, &top) > 0 ? top : 20;
        r.topDirectories = prs_getnumber(kTopDirectories, &top) > 0 ? top : 20;
    }
    prs_logopt(&r.log, "ANALYZE", false);
    const std::string name = text_of(kReportName);
    r.reportToFile = 0;
    if (!name.empty()) {
        // Needs the data directory stored above. The flag is raised only after the path is in
        // place, so an error from report_path leaves reportToFile at 0.
        const std::string path = report_path(name, r.datadir);
        job::put_field(r.reportPath, path);
        r.reportToFile = 1;
    }
}
