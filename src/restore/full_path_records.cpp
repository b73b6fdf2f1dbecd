// The record handler of full-path records: for each name of the entry that the job selects,
// the target name on this system, the engine callback's say on names of special objects, the
// device channel of the target's device, the file-system check and the folders leading to
// the target. A target name this restore gave already is not given again. The entry's target names and original names are left in the restore-wide
// state for the characteristics and trailer records.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/kp_helpers.h"
#include "core/vstring.h"
#include "device/device_channel.h"
#include "device/disk_channel.h"
#include "device/restore_place.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "diag/verror.h"
#include "formats/sidf_codec.h"
#include "jobtable/file_system.h"
#include "jobtable/vprogress.h"
#include "names/name_parts.h"
#include "names/restore_names.h"
#include "names/vfilename.h"
#include "plugins/override_codes.h"
#include "plugins/special_objects.h"
#include "recordlog/record_log.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/given_target_names.h"
#include "restore/record_handlers.h"
#include "restore/refused_places.h"
#include "restore/restore_wide_state.h"
#include "restore/target_names.h"
#include "selection/selection_list.h"

namespace {

constexpr int kFpMsgNamesLeftOut = 7381;
// The device layer's texts for a name that may not be restored.
constexpr int kFpMsgDotDot = 4392;
constexpr int kFpMsgOutside = 4393;
// A target name this restore gave to another name of the save set already.
constexpr int kFpMsgTargetGiven = 4389;

// Override-callback codes without names.
constexpr int kFpOvrDirFlags = 28;     // the flag word for the folder creation
constexpr int kFpOvrUseTemp = 29;      // whether the temporary name is the target
constexpr int kFpOvrChanOnTemp = 30;   // whether the channel is assigned on the temporary name

constexpr std::string_view kFpSms = "$SMS$";
constexpr std::string_view kFpSpp = "$SPP$";
constexpr std::string_view kFpSs = "$SS$";
constexpr std::string_view kFpExchMapi = "$EXCHMAPI$";
// The object prefix and the separator after it.
constexpr std::size_t kFpSmsSkip = 6;

std::string fp_from_seventh(const std::string& text) {
    return text.size() > kFpSmsSkip ? text.substr(kFpSmsSkip) : std::string();
}

// The file-system rules answered once per folder: the entries of a save set come folder by
// folder, and resolving each name's folder again would cost a walk of its path. The folder is
// judged where the restore reaches it from its held folders, as the entries are made there:
// not where its text leads when a link took the place of the target or of a folder on the
// way. The answer is kept until the channel is assigned again (each restore assigns its own).
struct FpFolderRules {
    const csl::Unix::FileSystem* judge = nullptr;
    std::string folder;
    std::string where;
    bool nfs = false;
    std::optional<bool> answer;
};

FpFolderRules fpLastFolder;
// The folders named so far for entries the file-system rules passed over: each once, until
// the channel is assigned again.
std::set<std::string> fpFoldersPassedOver;

bool fp_can_restore(const std::string& path, bool nfs) {
    FpFolderRules& last = fpLastFolder;
    const csl::Unix::FileSystem& judge = csl::Unix::FileSystem::instance();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return judge.canRestore(path, nfs);
    const std::string folder = path.substr(0, slash + 1);
    if (last.judge != &judge || last.nfs != nfs || last.folder != folder) {
        last.judge = &judge;
        last.nfs = nfs;
        last.folder = folder;
        last.where = dsk_restore_folder_where(path);
        last.answer = judge.canRestoreEntriesOf(folder, nfs, last.where);
    }
    const std::string leaf = path.substr(slash + 1);
    if (leaf == "." || leaf == "..") return judge.canRestore(path, nfs);
    if (!last.answer.has_value())
        return judge.canRestore(path, nfs,
                                last.where.empty() ? std::string()
                                                   : (last.where == "/" ? "" : last.where) + "/" + leaf);
    return *last.answer;
}

// Names what the file-system rules passed `path` over for (fp_can_restore answered no): the
// folder it goes into, once, with the type of its file system or the prefix it lies under;
// the entry itself where it is what the rules refuse and its folder is not (a mount point).
void fp_name_passed_over(const std::string& path, bool nfs) {
    const csl::Unix::FileSystem& judge = csl::Unix::FileSystem::instance();
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    // Named already (the folder, or this entry where it was what the rules refused).
    if (fpFoldersPassedOver.count(folder) != 0 || fpFoldersPassedOver.count(name) != 0) return;
    // The folder where the restore reaches it, as the rules judged the entry.
    const std::string where = fpLastFolder.folder == folder + "/" || fpLastFolder.folder == folder
                                  ? fpLastFolder.where
                                  : dsk_restore_folder_where(name);
    csl::Unix::FileSystem::RestoreRefusal why = judge.whyNotRestore(folder, nfs, where);
    std::string named = folder;
    if (!why.refused()) {
        named = name;
        const std::string leaf = name.substr(slash == std::string::npos ? 0 : slash + 1);
        why = judge.whyNotRestore(name, nfs,
                                  where.empty() ? std::string() : (where == "/" ? "" : where) + "/" + leaf);
        if (!why.refused()) why.type = judge.typeFor(name);
    }
    if (fpFoldersPassedOver.insert(named).second) rst_log_file_system_refusal(named, why);
}

void fp_trace(unsigned line, const char* what) {
    csl::TraceCategoryRecord(motrace::tRST, csl::TraceRecordKind::Detail, gl_TraceSourceFile,
                             "rst_fullpth", line, [&](std::ostream& out) { out << what; });
}

template <class... Names>
void fp_log(int id, const Names&... names) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(names)...);
}

// The text of a name in the local name space; a name of another name space is converted.
// Empty when it cannot be.
std::string fp_local_text(const fnsblk& entry) {
    if (entry.name_space == static_cast<std::uint32_t>(VFileName::kLocalNameSpace))
        return entry.path_name;
    VFileName name(entry.path_name, static_cast<int>(entry.name_space), false);
    if (!name.Convert(VFileName::kLocalNameSpace)) return {};
    return ToStdString(name.GetName());
}

// A name's levels, without empty and "." ones; an absolute name's first level is "/".
std::vector<std::string> fp_levels(const std::string& name) {
    std::vector<std::string> out;
    if (!name.empty() && name.front() == '/') out.emplace_back("/");
    std::size_t at = 0;
    while (at < name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        if (end > at && name.compare(at, end - at, ".") != 0) out.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A target name as the restore's record of the names it gave keeps it: by its levels, so
// that two spellings of one name are one.
std::string fp_given_key(const std::vector<std::string>& levels) {
    std::string out;
    for (const std::string& level : levels) (out += level) += '/';
    return out;
}

// Whether a file or link standing at `blocked`, where a folder on the way to `target` (the
// target of the recorded name `entry`) must go, may be replaced by that folder: only when the
// folder's own entry is in the restore (its recorded name, as many levels above the entry's,
// selected) and no entry this restore handled had that name (rst_given_targets: every name
// kept whole, whatever order the backup read its folders in). A name of another name space is
// not judged: the name below is refused.
bool fp_folder_may_make_way(rstreq& request, const fnsblk& entry, const std::string& target,
                            const std::string& blocked) {
    const std::vector<std::string> way = fp_levels(blocked);
    const std::vector<std::string> levels = fp_levels(target);
    if (way.empty() || way.size() >= levels.size() || !std::equal(way.begin(), way.end(), levels.begin()) ||
        rst_given_targets().find(fp_given_key(way)))
        return false;
    if (entry.name_space != static_cast<std::uint32_t>(VFileName::kLocalNameSpace)) return false;
    const std::vector<std::string> source = fp_levels(entry.path_name);
    const std::size_t below = levels.size() - way.size();
    if (source.size() <= below) return false;
    std::string folder;
    for (std::size_t i = 0; i + below < source.size(); ++i)
        folder += source[i] == "/" ? std::string() : (i == 0 ? "" : "/") + source[i];
    if (folder.empty()) return false;
    if (request.pSelList == nullptr) return true;
    VFileName name(folder, static_cast<int>(VFileName::kLocalNameSpace), false);
    return name.Descriptorize() >= 1 && request.pSelList->IsSelected(name, nullptr, false, 0, false, false);
}

enum class FpTarget { Made, Skipped, Failed };

// Whether the destination's folder stood before the restore's first entry (rst_note_destination).
bool fpDestinationStood = false;
// The entry in progress is the destination's folder, which this restore made.
bool fpMadeDestination = false;

// Whether `entry`, a selected folder's, is the folder an include's whole tree starts at
// ("<folder>/./*" or "<folder>/./*.*"), as a backup's walk records the folder it starts from
// before its contents, selected by the include of that folder itself which the request builder
// adds beside it: away from the original location its target is the destination's folder
// itself, as tar -C gives "." to its folder (merged as any other name it would be a folder
// of that name inside it).
bool fp_top_of_selected_tree(rstreq& request, const fnsblk& entry) {
    if (!rst_entry_is_folder() || request.pSelList == nullptr ||
        entry.name_space != static_cast<std::uint32_t>(VFileName::kLocalNameSpace))
        return false;
    const std::string& name = entry.path_name;
    if (!rst_selects_tree_of(*request.pSelList, name)) return false;
    VFileName folder(name, static_cast<int>(VFileName::kLocalNameSpace), false);
    return folder.Descriptorize() >= 1 &&
           rst_pattern_names(ToStdString(request.pSelList->GetMatchedSelection(folder).GetName()), name);
}

// The target of an ordinary name or a "$SMS$" object's name: merged from the selection
// text, the destination and the source name into mrgFileName. A source name with a "." or
// ".." level is not restored, wherever the restore goes: only that entry is left out, not
// the rest of the restore. Away from the original location a source name that would lead
// out of the destination is not restored either, nor one that a destination deeper than
// where it was backed up takes past the name parser's bound of levels: the parser names it
// (an error), and the entries after it, within the bound, are restored.
FpTarget fp_merge(const std::string& selection, const std::string& source, bool atOrigin) {
    if (nam_fmtmerge(selection.c_str(), outFileName.c_str(), source.c_str(), mrgFileName, -1) < 1) {
        if (rst_has_dot_level(source)) {
            // Only a damaged or crafted safeset holds such a name.
            fp_log(kFpMsgDotDot, source, std::string(rst_dot_level(source)));
            return FpTarget::Skipped;
        }
        // Too deep for the merge: named as the parser names the name it would have had.
        const std::string unbounded = rst_unbounded_target(selection, outFileName, source);
        if (!atOrigin && !unbounded.empty()) {
            auto parsed = std::make_unique<namblk>();
            if (nam_fmt2dsc(parsed.get(), unbounded.c_str(), -1, 0) != 1) return FpTarget::Skipped;
        }
        return FpTarget::Failed;
    }
    if (atOrigin) return FpTarget::Made;
    switch (rst_target_place(mrgFileName, outFileName)) {
        case RstTargetPlace::Inside:
            return FpTarget::Made;
        case RstTargetPlace::Unreadable:
            return FpTarget::Skipped;  // the parser said why
        case RstTargetPlace::Outside:
            break;
    }
    fp_log(kFpMsgOutside, mrgFileName, rst_destination_root(outFileName));
    return FpTarget::Skipped;
}

void fp_count_examined(rstreq& request) {
    Totals& counts = totptr != nullptr ? *totptr : request.totals;
    ++counts.examined;
}

// One name of the record, from its target name to its folders. 1 handled (the name may be
// left out of the lists), -1 failure.
// `entryTargets` holds the target names (as the record of names given keys them) the
// entry's names before this one took; `sameNames` counts the names that took one of them
// again.
int fp_name(sidf& record, rstreq& request, std::size_t index, bool& exchMapi,
            std::size_t& failedNames, std::vector<std::string>& entryTargets, std::size_t& sameNames) {
    const fnsblk& entry = record.flp.fnsent[index];
    const req::OverrideCallback callback = request.ovrproc;
    const bool atOrigin = request.rstopt.oriloc != 0;

    VFileName name(entry.path_name, static_cast<int>(entry.name_space), false);
    // A name the parser refuses (deeper than its bound of levels, say) is named by the parser
    // when it refuses it, and would be named again at each look that parses it anew (the
    // selection match, the special-object test): it is refused here, once, and passed over.
    if (name.Descriptorize() < 1) {
        fp_count_examined(request);
        return 1;
    }
    if (request.pSelList != nullptr &&
        !request.pSelList->IsSelected(name, nullptr, false, 0, false, false))
        return 1;
    const bool top = !atOrigin && fp_top_of_selected_tree(request, entry);
    auto matched = [&] {
        return request.pSelList != nullptr
                   ? ToStdString(request.pSelList->GetMatchedSelection(name).GetName())
                   : std::string();
    };

    gTopObj.clear();
    const bool object = IsObject(name, &gTopObj, nullptr);
    const bool sms = object && gTopObj == kFpSms;
    exchMapi = object && gTopObj == kFpExchMapi;

    FpTarget made = FpTarget::Made;
    std::string source;
    if (sms) {
        made = fp_merge(matched(), fp_from_seventh(entry.path_name), atOrigin);
    } else if (object) {
        mrgFileName = entry.path_name;
        if (index == 0) g_sCurrentFileName = VString(entry.path_name.c_str());
    } else if (top) {
        // The destination's folder: given the recorded owner, mode and times only where the
        // restore makes it.
        source = fp_local_text(entry);
        mrgFileName = rst_destination_root(outFileName);
        while (mrgFileName.size() > 1 && mrgFileName.back() == '/') mrgFileName.pop_back();
        made = source.empty() || mrgFileName.empty() ? FpTarget::Failed
               : fpDestinationStood                   ? FpTarget::Skipped
                                                      : FpTarget::Made;
    } else {
        const std::string selection = atOrigin ? std::string() : matched();
        source = fp_local_text(entry);
        made = source.empty() ? FpTarget::Failed : fp_merge(selection, source, atOrigin);
    }
    if (made == FpTarget::Failed) return -1;
    // One target name holds one name of the save set: a target this restore gave to an
    // earlier entry is not written over. The modes that keep both versions of a name keep
    // both here too (the entry's creation gives this one the mode's numbered name); the
    // others name the entry as not restored. A target that another name of this entry took
    // already (two selections over two names of one hard-link group) is that entry's name
    // once. The plug-ins decide where their objects go (their names are kept all the same).
    if (made == FpTarget::Made) {
        const std::string key = fp_given_key(fp_levels(mrgFileName));
        std::optional<std::string> earlier = rst_given_targets().give(key, source);
        const bool ownName = std::find(entryTargets.begin(), entryTargets.end(), key) != entryTargets.end();
        if (!ownName) entryTargets.push_back(key);
        if (ownName && !object) {
            ++sameNames;
            made = FpTarget::Skipped;
        } else if (earlier && !object) {
            const int mode = request.renameOverwrite;
            if (mode == kRstModeIncoming || mode == kRstModeExisting) {
                rst_entry_given_before().push_back(RstGivenBefore{mrgFileName, source, *earlier});
            } else {
                fp_log(kFpMsgTargetGiven, source, mrgFileName, *earlier);
                ++failedNames;
                made = FpTarget::Skipped;
            }
        }
    }
    if (made == FpTarget::Skipped) {
        fp_count_examined(request);
        return 1;
    }

    CatVecFileName.push_back(entry.path_name);
    fileOverRide = false;

    if (object) {
        if (callback != nullptr) {
            const int answer = callback(TSK_OVR_RST_GETTEMP, &mrgFileName, &tmpFileName, nullptr,
                                        &record.flp.fnsent);
            if (ovr_low16(answer) == 0) return -1;
            if (ovr_low16(answer) == 2) g_bSkipFile = true;
            callback(TSK_OVR_LOG_RUNTIME_MSG, &mrgFileName, nullptr, nullptr, nullptr);
        } else {
            tmpFileName = mrgFileName;
        }
        fileOverRide = true;
        // A "$SMS$" object's target was merged from its name without the prefix already: it
        // is the target as it stands (cut again, it would lose the head of the destination).
        if (sms) {
            mrgVecFileName.push_back(mrgFileName);
        } else {
            bool useTemp = false;
            if (callback != nullptr &&
                callback(kFpOvrUseTemp, &mrgFileName, nullptr, nullptr, &useTemp) < 1)
                return -1;
            const bool tempNamed = gTopObj == kFpSpp || gTopObj == kFpSs || useTemp;
            mrgVecFileName.push_back(tempNamed ? tmpFileName : mrgFileName);
            // The callback's temporary name is where the object's data goes (the job's own
            // folders for the catalog object), not a name from the save set: the device
            // layer lets it lie outside the destination.
            if (callback != nullptr) dsk_allow_restore_name(tmpFileName);
        }
    } else {
        mrgVecFileName.push_back(mrgFileName);
    }

    std::string device;
    if (nam_fmtextr(device, 6, mrgFileName.c_str(), -1) < 0) return -1;

    std::string channelName = mrgFileName;
    std::string folders = mrgFileName;
    // The destination's folder is made first, as the restore makes it for a name in it, and
    // held as its root from then on; its entry then gives it what was recorded, as to a folder
    // that stands (given to the root as it is made, another owner would have it refused as one
    // the restore did not make).
    if (top) {
        fpMadeDestination = true;
        RestorePlace root;
        (void)root.open(mrgFileName + "/entry", true);  // a failure is said by the entry's creation
    }
    if (object && !sms) {
        bool onTemp = false;
        if (callback != nullptr &&
            callback(kFpOvrChanOnTemp, &mrgFileName, nullptr, nullptr, &onTemp) < 1)
            return -1;
        if (onTemp) channelName = tmpFileName;
        folders = tmpFileName;
    }

    // Entries on one device share the channel.
    if (RstGbl::chan == nullptr || device != curDeviceName) {
        if (RstGbl::chan != nullptr) {
            if (dev_dassgn(RstGbl::chan) != nullptr) return -1;
            RstGbl::chan = nullptr;
        }
        fpLastFolder = FpFolderRules();
        fpFoldersPassedOver.clear();
        RstGbl::chan = dev_assign(channelName.c_str(), 4);
        if (RstGbl::chan == nullptr) return -1;
        kp_strcpy(curDeviceName, device.c_str(), kRstDeviceNameSize);
    }

    if (!g_bSkipFile) {
        if (!fp_can_restore(mrgFileName, record.flp.bNFS != 0)) {
            g_bSkipFile = true;
            fp_name_passed_over(mrgFileName, record.flp.bNFS != 0);
        } else {
            std::uint32_t flags = 0;
            if (object && callback != nullptr &&
                callback(kFpOvrDirFlags, &mrgFileName, nullptr, nullptr, &flags) < 1)
                return -1;
            // Where a restored folder replaces a file or link at its name, so do the folders
            // a name needs before its own folder's entry comes (a later name of a hard-link
            // group): the name is not lost to what the folder's entry replaces anyway.
            if (!object && rst_overwrites_directly(request.rstopt.filopt, request.renameOverwrite))
                flags |= kCredirReplace;
            // The folders of a later name may have entries of their own still to come: those
            // entries take them only as they were made or found now.
            if (!object && index > 0) flags |= kCredirLaterName;
            const DskWayJudge judge([&](const std::string& blocked) {
                return fp_folder_may_make_way(request, entry, mrgFileName, blocked);
            });
            if (dev_dcreate(RstGbl::chan, folders.c_str(), flags, nullptr, nullptr, 0) < 0) {
                // A name whose folders cannot be reached or made (a file or a link where a
                // folder must go, say) loses only itself, as a ".." name does: the device
                // layer said why, and the name is said here. The entry's other names (of a
                // hard-link group) go on without it. The system's own folders of an object
                // are another matter: without them the restore cannot go on.
                if (object && !sms) return -1;
                // A link on the way was refused naming this very name: said once.
                if (!dsk_credir_refused_as_link()) lostNames.push_back(mrgFileName);
                mrgVecFileName.pop_back();
                CatVecFileName.pop_back();
                ++failedNames;
            }
        }
    }

    fp_count_examined(request);

    if (request.progress != nullptr) {
        if (request.progress->IsCancelled()) {
            fp_trace(__LINE__, "cancel");
            return -1;
        }
        std::string shown = mrgFileName;
        if (fileOverRide && callback != nullptr &&
            callback(TSK_OVR_GET_ORIG_FILENAME, &shown, &shown, nullptr, nullptr) < 1)
            return -1;
        request.progress->SetFileInfo(shown.c_str(), 0, VBigInt(0));
    }
    return 1;
}

}  // namespace


bool rst_entry_is_made_destination() { return fpMadeDestination; }

void rst_note_destination(const rstreq& request) {
    struct stat st {};
    const std::string root = rst_destination_root(request.destination);
    fpDestinationStood = request.rstopt.oriloc == 0 && !root.empty() && ::stat(root.c_str(), &st) == 0;
}

void rst_make_target_folders(const rstreq& request) {
    std::vector<std::string> folders;
    if (request.rstopt.oriloc == 0)
        folders.push_back(rst_destination_root(request.destination));
    else if (request.pSelList != nullptr)
        folders = rst_selection_folders(*request.pSelList);
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        // As for an entry's name: the folders of the name, its last part empty here.
        void* channel = dev_assign(folder.c_str(), 4);
        if (channel == nullptr) continue;
        (void)dev_dcreate(channel, folder.c_str(), 0, nullptr, nullptr, 0);  // a failure is said there
        (void)dev_dassgn(channel);
    }
}

int rst_fullpth(sidf* record, logopt* log) {
    if (record == nullptr || log_full_pth(record, log) < 1) return -1;
    mrgVecFileName.clear();
    mrgRecordedNames = record->flp.fnsent.size();
    CatVecFileName.clear();
    lostNames.clear();
    rst_entry_given_before().clear();
    g_bSkipFile = false;
    fpMadeDestination = false;
    dsk_allow_restore_name(std::string());
    rstreq* request = RstGbl::pRestoreInfo;
    if (request == nullptr) return -1;

    bool exchMapi = false;
    std::size_t failedNames = 0;
    std::size_t sameNames = 0;
    std::vector<std::string> entryTargets;
    try {
        for (std::size_t i = 0; i < record->flp.fnsent.size(); ++i)
            if (fp_name(*record, *request, i, exchMapi, failedNames, entryTargets, sameNames) < 0) return -1;
    } catch (VError* error) {
        // The mount table behind the file-system check could not be read, or a name
        // service failed: the restore cannot go on, and a handler throws nothing.
        error->LogShow(nullptr, VString(""));
        delete error;
        return -1;
    } catch (...) {
        return -1;
    }

    const std::size_t collected = mrgVecFileName.size();
    if (!exchMapi && collected > 0 && collected + failedNames + sameNames < record->flp.fnsent.size())
        fp_log(kFpMsgNamesLeftOut, mrgVecFileName.front());
    if (collected == 0) g_bSkipFile = true;
    // The entry is made under a name it still has.
    else if (failedNames + sameNames > 0 && !fileOverRide) mrgFileName = mrgVecFileName.back();
    return 1;
}
