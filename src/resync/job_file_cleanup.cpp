#include "resync/job_file_cleanup.h"

#include <array>
#include <cstdlib>

#include "core/file_types.h"
#include "core/moccl/filename_helper.h"
#include "device/device_channel.h"
#include "diag/traceswitches.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "names/name_matching.h"
#include "names/vfilename.h"
#include "os/files.h"
#include "records/request.h"
#include "resync/resync_module.h"

namespace {

// Peripheral words of a full safeset on the vault (location server 0x04, device disk
// 0x200), online (class 0x10000) or in the work area (class 0x80000).
constexpr unsigned kFullOnlineOnServerDisk = 0x10204;
constexpr unsigned kFullInServerWorkArea = 0x80204;
constexpr unsigned kCategoryFull = 1;

std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

bool is_delta_extension(const std::string& ext) {
    return ext == FileTypes::DTA_FILE_EXT || ext == FileTypes::DTX_FILE_EXT;
}

bool is_job_file_extension(const std::string& ext) {
    static const std::array<const std::string*, 5> kinds = {
        &FileTypes::LOG_TXT_FILE_EXT, &FileTypes::LOG_FILE_EXT, &FileTypes::CAT_FILE_EXT,
        &FileTypes::DTA_FILE_EXT, &FileTypes::DTX_FILE_EXT};
    for (const std::string* kind : kinds)
        if (ext == *kind) return true;
    return false;
}

// The synch number of the newest full safeset, online on the vault's disks or else in its
// work area; 0 when there is neither.
unsigned latest_full(VSynchSet& set) {
    int at = set.FindLatest(0, kCategoryFull, kFullOnlineOnServerDisk);
    if (at < 0) at = set.FindLatest(0, kCategoryFull, kFullInServerWorkArea);
    return at < 0 ? 0 : set[at]->m_synchnum;
}

bool listed(VSynchSet& set, unsigned number) {
    for (int i = 0; i < set.NumEntries(); ++i)
        if (set[i]->m_synchnum == number) return true;  // inactive entries protect too
    return false;
}

// The search's end: no context, or the channel's -1.
bool search_ended(void* context) {
    return context == nullptr || context == reinterpret_cast<void*>(-1);
}

}  // namespace

int DeleteFilesNotActive(req* request, std::string dirName) {
    job::TraceScope scope(motrace::tVAULT, "DeleteFilesNotActive");
    const std::string task = dirName.empty() ? std::string(request->taskname) : dirName;
    const std::string& workdir = request->datadir;

    VSynchSet set;
    if (set.Open(workdir.c_str(), task.c_str(), false) < 1) return -1;
    set.Close(false);
    const unsigned latest = latest_full(set);

    // Every file of the task's folder below the work folder, whether or not the work
    // folder's name ends in a separator.
    const std::string maskText = moccl::FilenameHelper::join(
        qk::names::literal_pattern(moccl::FilenameHelper::join(workdir, task)), FileTypes::FILE_MASK_ALL);
    void* channel = dev_assign_to_disk(workdir.c_str());
    if (channel == nullptr) return -1;

    std::string found;
    for (void* context = dev_fsearch(channel, nullptr, maskText.c_str(), &found,
                                     static_cast<req*>(nullptr));
         !search_ended(context);
         context = dev_fsearch(channel, context, nullptr, &found, static_cast<req*>(nullptr))) {
        if (found.size() <= 11) continue;
        VFileName name(found, VFileName::kLocalNameSpace, false);
        const std::string ext = text_of(name.GetPart(9));
        if (!is_job_file_extension(ext)) continue;
        const unsigned number =
            static_cast<unsigned>(static_cast<int>(
            std::strtol(text_of(name.GetPart(8)).c_str(), nullptr, 10)));  // as atoi reads it
        if (number == 0) continue;
        bool referenced = listed(set, number);
        if (referenced && latest != 0 && is_delta_extension(ext)) referenced = number >= latest;
        if (referenced) continue;
        if (sys_delete(found.c_str()) > 0)
            resync::log_info(resync::kMsgJobFileDeleted,
                             {moccl::FilenameHelper::removeUnipathMarker(found)});
    }
    dev_dassgn(channel);
    return 1;
}
