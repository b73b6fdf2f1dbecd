// The name-space characteristics records: each file or folder of a safeset is created here,
// under the rename-or-overwrite rules when its target already exists.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "device/device_channel.h"
#include "device/disk_channel.h"
#include "device/folder_loan.h"
#include "device/name_if_free.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "names/name_matching.h"
#include "names/vfilename.h"
#include "os/operator_request.h"
#include "plugins/override_codes.h"
#include "records/merge_file_names.h"
#include "records/restore_request.h"
#include "restore/entry_attributes.h"
#include "restore/entry_records.h"
#include "restore/given_target_names.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"

namespace {

constexpr const char* kEcSms = "$SMS$";
constexpr const char* kEcVm30 = "$VM30$";

// An entry passed over, by what it is.
constexpr int kMsgRstFolderNotMade = 4341;
constexpr int kMsgRstNotRestored = 4451;
// A name the rename modes took that could not be given back.
constexpr int kMsgRstNotRenamed = 4160;
constexpr int kMsgRstNotDeleted = 4161;
// A numbered name that could not be made for the incoming entry.
constexpr int kMsgRstNotOpenedForWriting = 4145;
// A name this restore gave to an earlier entry: where it goes instead, or why not.
constexpr int kMsgRstBesideGiven = 4475;
constexpr int kMsgRstIntoGivenFolder = 4476;
constexpr int kMsgRstTargetGiven = 4389;
// A folder whose attributes only its owner (another user) or root may give.
constexpr int kMsgRstFolderOfAnother = 4479;

// Most numbered names tried beside an existing file.
constexpr int kEcNumberedNames = 9999;

void ec_trace(unsigned line, const std::string& text) {
    if (!motrace::tRST) return;
    csl::MoTrace record(1);
    record.Message(__FILE__, "_rstchar", line) << text;
}

void ec_log(int id, I18NMessage::MessageSeverity severity) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity);
}

void ec_log(int id, I18NMessage::MessageSeverity severity, const std::string& name) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kRestoreModule), severity,
                                 I18NMessage::NameParameter(name));
}

// The parent folder of a name, trailing separators ignored ("/t/a/b" and "/t/a/b/" give
// "/t/a/").
std::string ec_parent(const std::string& name) {
    std::string text = name;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    VFileName parsed(text, SIDF_LCL_NS, false);
    return ToStdString(parsed.GetParentPath(false));
}

// A name the rename modes took for an entry: the existing file moved to its numbered name
// ("Existing"), or an empty placeholder made there to hold it ("Incoming"). Kept so that all
// of them are given back when the entry is not restored: a group's names come back whole or
// stay as they were.
struct EcTakenName {
    std::string name;      // the existing name
    std::string numbered;  // the numbered name's last component, in the same folder
    bool moved = false;    // the existing file was moved there (else a placeholder)
    dev_t dev = 0;         // what was put at the numbered name
    ino_t ino = 0;
    mode_t type = 0;       // its kind: a node made where a placeholder was freed may get its inode
};

void ec_log_system(int error) {
    I18NMessage::Message::LogSysMsg(msg_mod2str(kRestoreModule), static_cast<unsigned>(error));
}

// Gives back the names taken, the last first: a file moved aside returns to its name, a
// placeholder goes. Each is reached as every restored name is, its folder lent to its owner
// for the time it takes; only what was put there is touched. With `unusedOnly`, only those the
// restored entry did not take: a name its data or a link to it does not hold again, a
// placeholder nothing replaced. A file returns only while its name is free, by a rename or,
// where the file system refuses such a rename (FUSE), a link and the removal of the numbered
// name. A failure is named with its reason, and with where the file stays.
void ec_give_back(std::vector<EcTakenName>& taken, bool unusedOnly = false) {
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        const std::string numbered = dsk_folder_of(it->name) + "/" + it->numbered;
        const int failed = it->moved ? kMsgRstNotRenamed : kMsgRstNotDeleted;
        RestorePlace place;
        if (!place.open(it->name, false)) {
            if (unusedOnly) continue;  // nothing tells whether the name was used
            dsk_log_place_refusal(it->name, place);
            ec_log(failed, I18NMessage::SeverityError, numbered);
            continue;
        }
        const FolderLoan loan(place.folder(), dsk_folder_of(it->name));
        struct stat st {};
        const bool there = fstatat(place.dir(), it->numbered.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int lookError = there ? ESTALE : errno;  // another object stands there, or none
        const bool same = there && st.st_dev == it->dev && st.st_ino == it->ino &&
                          (st.st_mode & S_IFMT) == it->type;
        if (unusedOnly && (it->moved ? fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                     : !same))
            continue;
        int rc = -1;
        FreeNaming how;
        if (!same)
            errno = lookError;  // left alone
        else if (it->moved)
            rc = dsk_place_if_free(place.dir(), it->numbered.c_str(), place.dir(), place.leaf().c_str(), how);
        else
            rc = unlinkat(place.dir(), it->numbered.c_str(), 0);
        if (rc != 0) {
            ec_log_system(errno);
            ec_log(failed, I18NMessage::SeverityError, numbered);
        } else if (how.oldNameError != 0) {
            // Back at its name, but linked there: the numbered name still holds it too.
            ec_log_system(how.oldNameError);
            ec_log(kMsgRstNotDeleted, I18NMessage::SeverityError, numbered);
        }
    }
    taken.clear();
}

// Takes the first free numbered name beside the existing `name` ("name.0001" ...) in the
// name's folder, reached from the restore root without following a link, so that neither
// the placeholder nor the rename can land outside the target: an empty owner-only file is
// made there, and with `move` the existing file is renamed over it. A folder of the user's
// that its owner may not write is lent to its owner for the time it takes. `numbered` gets
// the numbered name whole. False (the reason logged) when the folder may not be used, no
// name is free or a call fails.
bool ec_take_numbered_name(const std::string& name, bool move, std::vector<EcTakenName>& taken,
                           std::string& numbered) {
    RestorePlace place;
    if (!place.open(name, false)) {
        dsk_log_place_refusal(name, place);
        return false;
    }
    const FolderLoan loan(place.folder(), dsk_folder_of(name));
    // A folder is moved aside as a file is, with all it holds: it cannot move over a placeholder
    // file, so it takes the first numbered name that is free by a rename that replaces nothing.
    struct stat standing {};
    const bool folder = move && fstatat(place.dir(), place.leaf().c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(standing.st_mode);
    int error = EEXIST;  // when every numbered name is taken
    std::string tried = name;  // the numbered name that could not be made
    for (int i = 1; i <= kEcNumberedNames; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%.4d", i);
        const std::string candidate = place.leaf() + suffix;
        if (folder) {
            FreeNaming how;
            if (dsk_place_if_free(place.dir(), place.leaf().c_str(), place.dir(), candidate.c_str(), how) != 0) {
                if (errno == EEXIST) continue;
                error = errno;
                break;
            }
            taken.push_back(EcTakenName{name, candidate, true, standing.st_dev, standing.st_ino, S_IFDIR});
            numbered = name.substr(0, name.size() - place.leaf().size()) + candidate;
            return true;
        }
        const int fd = openat(place.dir(), candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = errno;
            tried = name.substr(0, name.size() - place.leaf().size()) + candidate;
            break;
        }
        struct stat st {};
        bool held = fstat(fd, &st) == 0;
        error = errno;
        close(fd);
        EcTakenName took{name, candidate, false, st.st_dev, st.st_ino, st.st_mode & S_IFMT};
        if (held && move) {
            // The existing file itself (a link as a link) takes the numbered name; a folder
            // put there since it was looked at cannot move over the placeholder.
            held = fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (held && S_ISDIR(st.st_mode)) {
                held = false;
                errno = EISDIR;
            }
            held = held && renameat(place.dir(), place.leaf().c_str(), place.dir(), candidate.c_str()) == 0;
            error = errno;
            if (held) took = EcTakenName{name, candidate, true, st.st_dev, st.st_ino, st.st_mode & S_IFMT};
        }
        if (!held) {
            unlinkat(place.dir(), candidate.c_str(), 0);
            break;
        }
        taken.push_back(std::move(took));
        numbered = name.substr(0, name.size() - place.leaf().size()) + candidate;
        if (!move) mrgNumberedNames.push_back({numbered, name});  // the entry goes there
        return true;
    }
    // What the reason concerns: the existing object that could not be moved aside, or the
    // numbered name that could not be made for the incoming entry.
    if (move || tried == name)
        ec_log(kMsgRstNotRenamed, I18NMessage::SeverityError, name);
    else
        ec_log(kMsgRstNotOpenedForWriting, I18NMessage::SeverityError, tried);
    ec_log_system(error);
    return false;
}

// What the rename modes took for the entry last created, given back when its data does not
// take its name after all (rst_give_back_names).
std::vector<EcTakenName>& ec_entry_taken() {
    static std::vector<EcTakenName> taken;
    return taken;
}

// Each name of the entry as not restored (an error), after the reason was said.
void ec_log_names_not_restored() {
    for (const std::string& target : mrgVecFileName) {
        std::string name = target;
        rst_original_name(name);
        ec_log(kMsgRstNotRestored, I18NMessage::SeverityError, name);
    }
}

// The outcome of the rename-or-overwrite scan.
struct EcScan {
    bool exists = false;
    bool failed = false;   // a name could not be freed: the entry is not restored (named)
    std::string existing;  // the name the scan stopped at
    std::size_t looked = 0;  // the names looked at: those before `existing` stand free
    // "Existing" could not move an object aside: what stands keeps its name (each name said),
    // and the entry is made at the names that hold nothing alone (`missing`, maybe none).
    bool keepOnly = false;
    std::vector<std::size_t> missing;
};

// What the look at a name found.
enum class EcLook { Absent, Present, Failed };

// Looks at `name` in its folder as the creation reaches it. A name whose folder the restore
// may not use (a link on the way, a folder replaced) has nothing the restore could replace:
// absent, and its creation is refused with the reason. A look that fails otherwise (the
// folder could not be opened, say) tells nothing of what stands there: failed, with the
// reason in `error`.
// `found`, when given, gets what stands there.
EcLook ec_look(const std::string& name, int& error, struct stat* found = nullptr) {
    error = 0;
    if (name.empty()) return EcLook::Absent;
    RestorePlace place;
    if (!place.open(name, false)) {
        error = place.error();
        return place.refusal() == PlaceRefusal::System && error != ENOENT ? EcLook::Failed
                                                                          : EcLook::Absent;
    }
    struct stat st {};
    if (fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (found != nullptr) *found = st;
        return EcLook::Present;
    }
    error = errno;
    return error == ENOENT ? EcLook::Absent : EcLook::Failed;
}

// Says that the entry's name `given` goes to `numbered` beside the earlier entry's (a warning:
// both are kept).
void ec_log_given_before(const RstGivenBefore& given, const std::string& numbered) {
    I18NMessage::Message message(kMsgRstBesideGiven, msg_mod2str(kRestoreModule), I18NMessage::SeverityWarning);
    for (const std::string& name : {given.source, numbered, given.target, given.earlier}) {
        I18NMessage::NameParameter parameter(name);
        message.AddParameter(&parameter);
    }
    I18NMessage::Message::LogMsg(message);
}

// All of the entry's names or none: what was taken for its names goes back, they are what
// the backup named again, and each is said as not restored.
void ec_fail_names(std::vector<EcTakenName>& taken, const std::vector<std::string>& names,
                   const std::string& dataName) {
    ec_give_back(taken);
    mrgVecFileName = names;
    mrgFileName = dataName;
    ec_log_names_not_restored();
}

// "Existing" where an object cannot be moved aside (the reason said): all of the entry's names
// or none are freed, so what was moved goes back, and each name where something stands keeps
// it and is said as not restored; the names that hold nothing are still made from the data,
// as where what exists is kept, so that no fewer names come back than keeping them brings.
void ec_keep_for_existing(EcScan& scan, std::vector<EcTakenName>& taken, const std::vector<std::string>& names,
                          const std::string& dataName) {
    ec_give_back(taken);
    mrgVecFileName = names;
    mrgFileName = dataName;
    scan.keepOnly = true;
    scan.exists = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        int error = 0;
        const EcLook look = ec_look(names[i], error);
        if (look == EcLook::Absent) {
            scan.missing.push_back(i);
            continue;
        }
        std::string name = names[i];
        rst_original_name(name);
        if (look == EcLook::Failed) ec_log_system(error);
        ec_log(kMsgRstNotRestored, I18NMessage::SeverityError, name);
    }
}

EcScan ec_scan_targets(int mode, std::vector<EcTakenName>& taken) {
    EcScan scan;
    const std::vector<std::string> names = mrgVecFileName;
    const std::string dataName = mrgFileName;
    for (std::string& name : mrgVecFileName) {
        int error = 0;
        ++scan.looked;
        const EcLook look = ec_look(name, error);
        if (look == EcLook::Failed) {
            // Whatever stands there could be replaced unseen: the name cannot be freed.
            ec_log_system(error);
            ec_fail_names(taken, names, dataName);
            scan.exists = false;
            scan.failed = true;
            break;
        }
        scan.exists = look == EcLook::Present;
        if (!scan.exists) continue;
        scan.existing = name;
        if (mode == kRstModeSkip) {
            gSkipExistFile = true;
            break;
        }
        if (mode == kRstModeOverwrite) {
            gSkipExistFile = false;
            break;
        }
        if (mode != kRstModeIncoming && mode != kRstModeExisting) continue;
        // What an earlier entry of this restore holds keeps its name (it was said as restored
        // there): in both modes this entry takes the numbered name.
        const RstGivenBefore* given = rst_given_before(name);
        std::string newName;
        if (!ec_take_numbered_name(name, mode == kRstModeExisting && given == nullptr, taken, newName)) {
            if (mode == kRstModeExisting) {
                ec_keep_for_existing(scan, taken, names, dataName);
                break;
            }
            ec_fail_names(taken, names, dataName);
            scan.failed = true;
            break;
        }
        if (given != nullptr) ec_log_given_before(*given, newName);
        if (mode == kRstModeIncoming || given != nullptr) {
            name = newName;
            // A "$SMS$" object's target has no prefix either: the full-path record merged
            // it from the name without one.
            mrgFileName = newName;
        }
        gSkipExistFile = false;
        scan.exists = false;
    }
    return scan;
}

// The first name of the entry as its record gave it, where the entry is made under only
// some of its names (ec_keep_standing), beside the first of those: the folders the entry
// finishes are those the record's first name lies outside (rst_entry_walked_name).
struct EcWalked {
    std::string made;     // the first of the names the entry is made under
    std::string walked;   // the first name the record gave
};

EcWalked& ec_walked() {
    static EcWalked walked;
    return walked;
}

// Makes the entry's names those of mrgVecFileName whose indices `made` holds (with their
// original names), the data going to one of them. False, the names left as they were, when
// there is none.
bool ec_make_only(const std::vector<std::size_t>& made) {
    if (made.empty()) return false;
    const std::vector<std::string> names = mrgVecFileName;
    const bool paired = CatVecFileName.size() == names.size();
    std::vector<std::string> kept, keptOriginals;
    for (const std::size_t i : made) {
        kept.push_back(names[i]);
        if (paired) keptOriginals.push_back(CatVecFileName[i]);
    }
    if (std::find(kept.begin(), kept.end(), mrgFileName) == kept.end()) mrgFileName = kept.back();
    ec_walked() = EcWalked{kept.front(), names.front()};
    mrgVecFileName = std::move(kept);
    if (paired) CatVecFileName = std::move(keptOriginals);
    return true;
}

// Where the mode or the operator's answer keeps what exists, it keeps it name by name: a name
// where something stands keeps it and is said as skipped (4732); the names of the entry's
// hard-link group that are missing are made all the same, from the recorded data, as one new
// file among themselves (its data goes to one of them, the others are linked to it). They are
// not linked to a name that stands: what stands there may no longer hold the recorded bytes
// (the user changed it, which is why it is kept), or may be another user's file put at the
// name, which the restore would then give more names; and the kept file would change under
// names it never had. A name whose look failed is named with the reason, as not restored.
// The scan looked at the names up to the first that stands (`scan.looked`); the rest are looked
// at here. True when some name is to be made: the entry's names are then those alone.
bool ec_keep_standing(const EcScan& scan) {
    const std::vector<std::string> names = mrgVecFileName;
    std::vector<std::string> standing;
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < names.size(); ++i) {
        int error = 0;
        const EcLook look = i + 1 < scan.looked ? EcLook::Absent
                            : i + 1 == scan.looked ? EcLook::Present
                                                   : ec_look(names[i], error);
        if (look == EcLook::Present) {
            standing.push_back(names[i]);
        } else if (look == EcLook::Failed) {
            std::string name = names[i];
            rst_original_name(name);
            ec_log_system(error);
            ec_log(kMsgRstNotRestored, I18NMessage::SeverityError, name);
        } else {
            missing.push_back(i);
        }
    }
    mrgVecFileName = std::move(standing);
    csl::RstGlobalHelper::LogSkippedFiles();
    mrgVecFileName = names;
    return ec_make_only(missing);
}

// The engine callback of the request, or null.
rstreq* ec_request() { return RstGbl::pRestoreInfo; }

void ec_count_error() {
    if (totptr != nullptr) totptr->errors += 1u;
}

// The operator's answer to "overwrite the existing file?": 0 Yes, 1 Yes to All, 2 No, 3 No
// to All, 4 Cancel.
int ec_ask_operator(const std::string& existing) {
    return I18N_operRequest(1, kMsgRstOverwritePrompt, I18NMessage::NameParameter(existing),
                            OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL, 2, nullptr, 0, false);
}

// Create: the entry is made; Missing: only at its names that hold nothing (ec_keep_standing),
// never over what stands at one.
enum class EcStep { Create, Missing, Skip, Fail };

// Whether a file is created without the rename-or-overwrite rules' look: a plug-in object's
// data, or an entry that replaces what stands there directly.
bool ec_creates_directly(unsigned options, int mode) {
    return (fileOverRide && gTopObj != kEcSms && gTopObj != kEcVm30) ||
           rst_overwrites_directly(options, mode);
}

// Whether the rules' look at a file's name is left to its creation (ec_create_file with
// kCreateIfFree): a lone name (no hard-link group, not an object's) that the channel makes
// only where nothing stands. Most names hold nothing, and for them the exclusive making
// answers the look; only a name that holds something is looked at.
bool ec_look_by_creation(unsigned options) {
    rstreq* rq = ec_request();
    const int mode = rq != nullptr ? rq->renameOverwrite : kRstModeIncoming;
    return !fileOverRide && !ec_creates_directly(options, mode) && mrgVecFileName.size() == 1 &&
           mrgVecFileName.front() == mrgFileName && dev_creates_if_free(RstGbl::chan);
}

// Steps 1 to 3 of a file: whether and how it is created under the rename-or-overwrite
// rules; `exists` tells whether the creation replaces an existing file, `taken` what the
// rename modes took to free its names.
EcStep ec_decide(unsigned options, bool& exists, std::vector<EcTakenName>& taken) {
    rstreq* rq = ec_request();
    const int mode = rq != nullptr ? rq->renameOverwrite : kRstModeIncoming;
    exists = false;
    if (ec_creates_directly(options, mode)) return EcStep::Create;

    const EcScan scan = ec_scan_targets(mode, taken);
    exists = scan.exists;
    if (scan.failed) {
        gSkipExistFile = false;
        return EcStep::Skip;
    }
    if (scan.keepOnly) {
        exists = false;
        return ec_make_only(scan.missing) ? EcStep::Missing : EcStep::Skip;
    }
    const auto keep = [&] {
        exists = false;
        return ec_keep_standing(scan) ? EcStep::Missing : EcStep::Skip;
    };
    if (gSkipExistFile) {
        gSkipExistFile = false;
        return keep();
    }
    if (!exists || (options & kRestoreOverwrite) != 0) return EcStep::Create;
    if (neverOverwriteFiles) return keep();
    switch (ec_ask_operator(scan.existing)) {
        case 0: return EcStep::Create;
        case 1: overwriteAllFiles = true; return EcStep::Create;
        case 2: return keep();
        case 3:
            neverOverwriteFiles = true;
            return keep();
        case 4:
            // The job ends here, and says why: the operator cancelled it.
            operatorCancelled = true;
            ec_log(kMsgRstOperatorCancelled, I18NMessage::SeverityFatal, scan.existing);
            return EcStep::Fail;
        default: return EcStep::Fail;  // an answer that is none of the five
    }
}

// Whether a regular file (not a link to one) stands at `name`, asked of its folder as the
// creation reaches it.
bool ec_regular_file(const std::string& name) {
    struct stat st {};
    return dsk_lstat_restore_name(name, st) && S_ISREG(st.st_mode);
}

// Starts the channel's search for the entry at `name`, held in `context` until the entry is
// done, and tells whether it found that entry: the name as it is written (a "*", "?" or "\"
// in it is no wildcard) and the name found the same, byte for byte, so that what an entry
// gives its name never goes to another whose name its name matches as a pattern.
bool ec_search_name(const std::string& name, int nameSpace, std::string& found) {
    context = dev_fsearch(RstGbl::chan, nullptr, qk::names::literal_pattern(name).c_str(), &found, nullptr);
    if (context == nullptr || context == reinterpret_cast<void*>(-1)) {
        context = nullptr;
        return false;
    }
    return nam_fmtcomp(name.c_str(), nameSpace, found.c_str(), nameSpace, NAM_COMP_RAW) == 0;
}

// Opens the file at `name` as it stands, through the channel's search and open-existing
// access; its search stays in `context` until the entry is done. Delta data rebuilds a file
// from its previous version: the sub-blocks a record leaves out are the old file's bytes,
// which a created file would not hold. Null when it cannot be found or opened.
void* ec_open_existing(const std::string& name, unsigned options, void* header) {
    std::string found;
    if (!ec_search_name(name, SIDF_LCL_NS, found)) return nullptr;
    void* access = header;
    return dev_access(RstGbl::chan, context, (options & ~kRstOptCreate) | kRstOptAccess, &access,
                      nullptr, nullptr);
}

// What ec_create_file answers, with kCreateIfFree, for a name where something stands.
constexpr int kEcNameTaken = 2;

// Steps 4 to 6 of a file: the delta rule, then the creation. 1, 0 or -1; with `ifFree`
// (kCreateIfFree, see ec_look_by_creation) kEcNameTaken where the name holds something.
int ec_create_file(unsigned options, void* header, bool exists, const VBigInt& size, unsigned ifFree = 0) {
    rstreq* rq = ec_request();
    if (exists && (options & kRstOptDelta) != 0) {
        // Delta data rebuilds a file from its previous version; it is never written over a
        // file the restore did not make.
        ec_count_error();
        std::string name = mrgFileName;
        rst_original_name(name);
        ec_log(kMsgRstDeltaOverExisting, I18NMessage::SeverityFatal, name);
        return -1;
    }
    const unsigned flags = (options & ~kRstOptAccess) | kRstOptCreate;
    std::string created;
    if (fileOverRide) {
        std::string target = gTopObj == kEcSms ? mrgFileName : tmpFileName;
        RstGbl::strm = (options & kRstOptDelta) != 0 && ec_regular_file(target)
                           ? ec_open_existing(target, options, header)
                           : dev_create(RstGbl::chan, target.c_str(), flags, header, &created);
        if (RstGbl::strm == nullptr) {
            if (rq != nullptr && rq->ovrproc != nullptr) {
                std::string current = ToStdString(g_sCurrentFileName);
                if (rq->ovrproc(TSK_OVR_STREAM_ERROR, &current, &target, rq->ovrInfoList.get(),
                                rq) == 0)
                    return -1;
            }
            ec_count_error();
            return 0;
        }
    } else {
        RstGbl::strm = dev_create(RstGbl::chan, mrgFileName.c_str(), flags | ifFree, header, &created);
        if (RstGbl::strm == nullptr && ifFree != 0 && created == mrgFileName) return kEcNameTaken;
        // Made under another name than the one asked for, byte for byte: the name asked for is
        // no pattern, and a name that holds wildcard characters or escapes is still its own.
        if (created != mrgFileName) {
            repFileName = created;
            oldFileName = mrgFileName;
        }
        if (RstGbl::strm == nullptr) {
            ec_count_error();
            return 0;
        }
    }
    if (rq != nullptr && rq->progress != nullptr) rq->progress->SetFileInfo(nullptr, 0, size);
    return 1;
}

// Whether the folder of the entry in progress stood before its entry came (see
// rst_folder_stood_before).
bool& ec_folder_stood() {
    static bool stood = false;
    return stood;
}

// Step 7: the folder is made (with the directory-creation switch), kept on the directory
// stack for its times, found and opened. 1 or 0. With `look`, whether the folder stood
// before is looked at first (for the log's line on it).
int ec_create_directory(unsigned options, void* header, int nameSpace, bool look) {
    const std::string name = fileOverRide && gTopObj != kEcSms ? tmpFileName : mrgFileName;
    ec_trace(__LINE__, "Restoring directory: " + name);
    rstreq* rq = ec_request();
    ec_folder_stood() = false;
    if (look && !fileOverRide) {
        int error = 0;
        struct stat st {};
        // A folder this restore made a moment before, for a later name of a hard-link group
        // recorded before the folder's own entry, was made, not found.
        ec_folder_stood() = ec_look(name, error, &st) == EcLook::Present && S_ISDIR(st.st_mode) &&
                            !dsk_folder_made_ahead(name);
    }
    if (rq != nullptr && rq->dirCreate != 0) {
        // A file or link where the folder must go is replaced only where a file would be
        // overwritten without a question; otherwise the folder is not made and its entry is
        // passed over.
        const unsigned folderOptions = rst_overwrites_directly(options, rq->renameOverwrite)
                                           ? options | kCredirReplace
                                           : options & ~kCredirReplace;
        // The folder waits for its recorded mode and times until it leaves the stack.
        struct Deferred {
            Deferred() { dsk_defer_folder_modes(true); }
            ~Deferred() { dsk_defer_folder_modes(false); }
        };
        const int made = [&] {
            const Deferred deferred;
            return dev_dcreate(RstGbl::chan, name.c_str(), folderOptions, header, nullptr, 0);
        }();
        // A sibling of the folder on top ends it: everything of the sibling's tree is in.
        if (!directoryStack.empty() &&
            ec_parent(name) == ec_parent(directoryStack.top().directoryName()))
            rst_finish_top_directory();
        // Kept even when it could not be made: its times are set when it leaves the stack.
        // The folder made is held with it, for its recorded mode and times then.
        directoryStack.push(csl::DirectoryInfo(name, header, options, nameSpace));
        if (made < 0) return 0;
        directoryStack.top().holdFolder(dsk_made_folder(name));
    }
    std::string found;
    if (!ec_search_name(name, nameSpace, found)) return 0;
    void* access = header;
    RstGbl::strm = dev_access(RstGbl::chan, context, (options & ~kRstOptCreate) | kRstOptAccess,
                              &access, nullptr, nullptr);
    return RstGbl::strm != nullptr ? 1 : 0;
}

// Whether a folder's entry whose name this restore gave to an earlier entry (in the modes
// that keep both versions) is made: a folder has no numbered name (the entries below it are
// named through its name), so it goes into the earlier entry's folder, said with both names;
// where that entry is no folder, this one is not restored (an error naming both).
bool ec_folder_given_before() {
    const RstGivenBefore* given = rst_given_before(mrgFileName);
    if (given == nullptr) return true;
    int error = 0;
    struct stat st {};
    // Nothing there (the earlier entry was not restored), or a look that failed: the folder is
    // made as any other, or its making says why not.
    if (ec_look(mrgFileName, error, &st) != EcLook::Present) return true;
    if (S_ISDIR(st.st_mode)) {
        I18NMessage::Message::LogMsg(kMsgRstIntoGivenFolder, msg_mod2str(kRestoreModule),
                                     I18NMessage::SeverityWarning, I18NMessage::NameParameter(given->source),
                                     I18NMessage::NameParameter(mrgFileName),
                                     I18NMessage::NameParameter(given->earlier));
        return true;
    }
    I18NMessage::Message::LogMsg(kMsgRstTargetGiven, msg_mod2str(kRestoreModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(given->source), I18NMessage::NameParameter(mrgFileName),
                                 I18NMessage::NameParameter(given->earlier));
    return false;
}

// Whether the folder of a folder's entry stands and belongs to another user while the restore
// runs as a user other than root: only its owner or root may give it an owner, permissions,
// times or an ACL, so none of them is tried; the folder is named once (the entries below it
// are restored into it all the same). Where the drive shows every entry, the restore's own
// too, under that owner and open to all, the owner says nothing of whose the folder is: its
// attributes are given as far as the drive takes them.
bool ec_folder_of_another_user() {
    const uid_t self = dsk_restoring_user();
    if (self == 0 || fileOverRide) return false;
    RestorePlace place;
    struct stat st {};
    if (!place.open(mrgFileName, false) ||
        fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid == self || dsk_made_shown_open_as(place.dir(), st.st_dev, st.st_uid))
        return false;
    I18NMessage::Message::LogMsg(kMsgRstFolderOfAnother, msg_mod2str(kRestoreModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(mrgFileName), I18NMessage::Parameter(dsk_user_name(st.st_uid)));
    return true;
}

// Steps 9 and 10: the open search ended, the header freed.
int ec_finish(int result, void* header) {
    if (context != nullptr) {
        dev_fsearch(RstGbl::chan, context, nullptr, nullptr, nullptr);
        context = nullptr;
    }
    hdr_destroy(header);
    return result;
}

int ec_char(sidf* record, logopt* log, unsigned options, int nameSpace) {
    return rst_without_throw("_rstchar", log,
                             [&] { return _rstchar(record, log, options, nameSpace); });
}

}  // namespace

int _rstchar(sidf* record, logopt* log, unsigned options, int nameSpace) {
    repFileName.clear();
    ec_walked() = EcWalked();
    ec_entry_taken().clear();  // the entry before stands as restored
    mrgNumberedNames.clear();
    mrgNamesNotGiven.clear();
    const void* area = record != nullptr ? rst_characteristics_area(record, nameSpace) : nullptr;
    if (area == nullptr) {
        ec_trace(__LINE__, "UNKNOWN style namespace");
        return -1;
    }
    void* header = hdr_create(nameSpace, area);
    if (header == nullptr) return -1;
    RstEntryAttributes a;
    if (!rst_read_attributes(nameSpace, header, a)) {
        hdr_destroy(header);
        return -1;
    }
    const bool directory = hdr_isdir(nameSpace, a.attributes);
    // The names the full-path record could not place are said as what they are.
    for (const std::string& lost : lostNames)
        ec_log(directory ? kMsgRstFolderNotMade : kMsgRstNotRestored, I18NMessage::SeverityError,
               lost);
    lostNames.clear();
    if (g_bSkipFile) return ec_finish(0, header);

    if (nameSpace != SIDF_LCL_NS) {
        // A foreign folder is made from its full path; a foreign file keeps only its times
        // and size, without its security and alternate data.
        if (directory) return ec_finish(0, header);
        options |= kRestoreIgnoreSecurity | kRestoreIgnoreAltData;
        hdr_destroy(header);
        header = rst_local_header(a, true);
        if (header == nullptr) return -1;
    }

    if (firstFileOrDir) {
        const unsigned ignored = kRestoreIgnoreData | kRestoreIgnoreAltData;
        if ((options & ignored) == ignored && (exclusion_option & 0x4) != 0) {
            ec_log(kMsgRstNothingToRestore, I18NMessage::SeverityWarning);
            return ec_finish(-1, header);
        }
        firstFileOrDir = false;
    }

    if (directory) {
        if (!ec_folder_given_before() || ec_folder_of_another_user()) return ec_finish(0, header);
        // The log's line on a folder says whether it was made or stood already.
        const bool look = log != nullptr && (log->detail & kRstLogDetailNames) != 0;
        return ec_finish(ec_create_directory(options, header, nameSpace, look), header);
    }

    ec_trace(__LINE__, "Restoring file: " + mrgFileName);
    if (ec_look_by_creation(options)) {
        const int made = ec_create_file(options, header, false, a.size64, kCreateIfFree);
        if (made != kEcNameTaken) return ec_finish(made, header);
    }
    bool exists = false;
    std::vector<EcTakenName> taken;
    int result = -1;
    switch (ec_decide(options, exists, taken)) {
        case EcStep::Skip: result = 0; break;
        case EcStep::Fail: result = -1; break;
        case EcStep::Create: result = ec_create_file(options, header, exists, a.size64); break;
        case EcStep::Missing:
            result = ec_create_file(options, header, false, a.size64, kCreateIfFree);
            if (result == kEcNameTaken) {
                // Something came to the data's name since it was looked at: it is kept too (the
                // group's other names were named as not restored by the creation).
                std::string name = mrgFileName;
                rst_original_name(name);
                ec_log(kMsgRstSkippedExisting, I18NMessage::SeverityInfo, name);
                result = 0;
            }
            break;
    }
    // Names freed for an entry that is not created go back to what they held; for one that
    // is, once its data has taken its name.
    if (result != 1)
        ec_give_back(taken);
    else
        ec_entry_taken() = std::move(taken);
    return ec_finish(result, header);
}

int rst_fatchar(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_FAT);
}
int rst_hpfschar(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_HPFS);
}
int rst_win32char(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_WIN32);
}
int rst_nwfschar(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_NWFS);
}
int rst_nfschar(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_NFS);
}
int rst_as400char(sidf* record, logopt* log, unsigned options) {
    return ec_char(record, log, options, HDR_NS_AS400);
}

bool rst_folder_stood_before() { return ec_folder_stood(); }

bool rst_overwrites_directly(unsigned options, int mode) {
    return (options & kRstOptDelta) == 0 &&
           (overwriteAllFiles || (mode == kRstModeOverwrite && (options & kRestoreOverwrite) != 0));
}

void rst_give_back_names() {
    ec_give_back(ec_entry_taken());
}

void rst_give_back_unused_names() {
    ec_give_back(ec_entry_taken(), true);
}

void rst_entry_not_restored() {
    std::vector<std::string> names = mrgVecFileName;
    // "Incoming" gave the entry numbered names: each is said by the name it stood for.
    for (std::string& name : names)
        for (const EcTakenName& took : ec_entry_taken())
            if (!took.moved && name == took.name.substr(0, took.name.rfind('/') + 1) + took.numbered)
                name = took.name;
    rst_give_back_names();
    for (std::string& name : names) {
        rst_original_name(name);
        ec_log(kMsgRstNotRestored, I18NMessage::SeverityError, name);
    }
}

const std::string& rst_entry_walked_name() {
    static const std::string none;
    if (mrgVecFileName.empty()) return none;
    const EcWalked& walked = ec_walked();
    return !walked.made.empty() && walked.made == mrgVecFileName.front() ? walked.walked : mrgVecFileName.front();
}

void csl::RstGlobalHelper::LogSkippedFiles() {
    for (const std::string& target : mrgVecFileName) {
        std::string name = target;
        rst_original_name(name);
        ec_log(kMsgRstSkippedExisting, I18NMessage::SeverityInfo, name);
    }
}
