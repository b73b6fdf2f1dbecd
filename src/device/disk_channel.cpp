// File-system channel operations: assign and release, folder creation, delete, device
// information and the searches.
#include "device/disk_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "device/device_messages.h"
#include "device/directory_info.h"
#include "device/folder_making.h"
#include "device/entry_acl.h"
#include "device/folder_loan.h"
#include "device/disk_search_context.h"
#include "device/restore_holdings.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/full_path_record.h"
#include "formats/header_objects.h"
#include "names/vfilename.h"
#include "os/file_name_hooks.h"
#include "jobtable/object_names.h"
#include "plugins/plugin_manager.h"
#include "plugins/special_objects.h"
#include "xattr/acl_system.h"

namespace {

// Longest name the channel's 1,024-byte buffers hold with their terminator.
constexpr std::size_t kMaxName = 1023;

constexpr int kMsgAclNotSet = 4156;
constexpr int kMsgDeleteFailed = 4161;
constexpr int kMsgFolderNotMade = 4341;
constexpr int kMsgNameThroughLink = 4391;
constexpr int kMsgFolderOwnerNotSet = 4939;
constexpr int kMsgFolderTimesNotSet = 4940;
constexpr int kMsgOwnFolderAtName = 4390;  // the folder at the name was moved or replaced
constexpr int kMsgFolderModeNotSet = 5058;
// Sizes that allocation failures name: the records' bytes in their 32-bit layout, so that
// logs read the same on every platform.
constexpr unsigned kDiskChannelSize = 1036;
constexpr unsigned kSearchContextSize = 352;

// The information codes dsk_getinfo answers.
constexpr int kInfoMounted = 1;
constexpr int kInfoCode5 = 5;
constexpr int kInfoNameSpace = 7;
constexpr int kInfoCode10 = 10;

// Set by the start of the last full-path search, read by every step of any: one full-path
// search runs at a time.
bool g_objectSearch = false;

void trace_disk(const char* function, unsigned line, const char* text,
                const std::string& value = {})
{
    if (!motrace::tDSK)
        return;
    csl::MoTrace record(1);
    record.Message(__FILE__, function, line) << text << value;
}

void log_no_memory(unsigned bytes)
{
    I18NMessage::Message::LogMsg(kMsgNoMemory, msg_mod2str(kDiskModule),
                                 I18NMessage::SeverityFatal, I18NMessage::Parameter(bytes));
}

void log_path_error(int message, const char* path, int error)
{
    I18NMessage::Message::LogMsg(message, msg_mod2str(kDiskModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(path));
    I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(error));
}

// The name after sys_trans, or false when it does not fit the 1,024-byte buffer.
bool translate(const char* name, char (&translated)[1024])
{
    if (name == nullptr || std::strlen(name) > kMaxName)
        return false;
    sys_trans(translated, name);
    return true;
}

void copy_bounded(char* out, int size, const char* text)
{
    const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : kMaxName + 1;
    std::snprintf(out, room, "%s", text);
}

// The folder made (or reused) by the last folder creation with a header, held until the
// restore takes it (dsk_made_folder) or the next one replaces it, and where it was made: the
// folder it was opened in and its name there.
struct MadeFolder {
    std::string name;
    std::shared_ptr<const RestoreFolder> folder;
    std::weak_ptr<const RestoreFolder> parent;
    std::string leaf;
};

// Set by a dsk_credir that failed on a symbolic link, until dsk_credir_refused_as_link takes
// it. Per thread: the restore's folder creation and its caller run on one.
thread_local bool linkRefusal = false;

MadeFolder& made_folder()
{
    static MadeFolder made;
    return made;
}

// Set by the restore driver while it makes a folder it holds on its directory stack
// (dsk_defer_folder_modes).
bool deferModes = false;

// The folders whose own entries were named as not restored (dsk_folder_named_not_made), each
// until a folder creation at or below it succeeds; a restore starts and ends without them.
std::vector<std::string>& foldersNamed()
{
    static std::vector<std::string> named;
    return named;
}

// Forgets the folders of `named` that `path` is or lies below (by text): the creation of
// `path` succeeded, so they stand now.
void forget_folders_above(std::vector<std::string>& named, const std::string& path)
{
    std::erase_if(named, [&](const std::string& folder) {
        return path.compare(0, folder.size(), folder) == 0 &&
               (path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/');
    });
}

// The mode a restored folder has while its entries go in: the recorded one with owner read,
// write and search added, so that an ordinary user can fill a folder recorded read-only. Its
// set-group-id and sticky bits are kept: what is made inside takes its group from the first.
// The recorded mode is given when the restore leaves the folder (DirectoryInfo::RestoreInfo).
unsigned open_mode(unsigned recorded)
{
    return (recorded & 07777) | S_IRWXU;
}

// Gives the open folder `fd` (named `path` in messages) a folder header's owner; a failure
// is logged and named once. False when it failed.
bool give_folder_owner(int fd, const char* path, const nfs_fhdr& header)
{
    trace_disk("dsk_credir", __LINE__, "Setting permissions and timestamps on ", path);
    if (fchownat(fd, "", header.uid, header.gid, AT_EMPTY_PATH) == 0)
        return true;
    log_path_error(kMsgFolderOwnerNotSet, path, errno);
    return false;
}

// Gives the open folder `fd` (named `path` in messages) a folder header's mode and times. For
// a folder the restore driver holds (`deferred`), the mode is the one its entries need
// (open_mode) and the times wait: both are given, and a failure named, when the driver leaves
// the folder (its contents would move the times again). Each failed step is logged and named
// once; false when any failed.
bool give_folder_mode_and_times(int fd, const char* path, const nfs_fhdr& header, bool deferred)
{
    if (deferred)
        return dsk_folder_chmod(fd, open_mode(header.mode)) == 0;  // the end names a failure
    bool ok = true;
    if (dsk_folder_chmod(fd, header.mode & 07777) != 0) {
        log_path_error(kMsgFolderModeNotSet, path, errno);
        ok = false;
    }
    const struct timespec times[2] = {{header.atime.seconds, 0}, {header.mtime.seconds, 0}};
    if (dsk_folder_times(fd, times) != 0) {
        log_path_error(kMsgFolderTimesNotSet, path, errno);
        ok = false;
    }
    return ok;
}

// Whether the folder open on `fd`, found standing where a restored folder goes, belongs to a
// user other than root and the user restoring (`st` receives what the system says of it; see
// dsk_owner_is_restores for a file system that shows what the restore makes under another
// owner): the ACL entries it holds are that user's choice. True also when it cannot be told.
bool owned_by_another(int fd, struct stat& st)
{
    return fstat(fd, &st) != 0 || !dsk_owner_is_restores(st.st_dev, st.st_uid);
}

// Opens the folder at `place` without following a link: for reading where it may be read,
// else (a folder of the user without owner read, which the restore opens) for search only
// (`searchOnly`).
// -1 with errno when it cannot be opened or is not a folder.
int open_folder(const RestorePlace& place, bool& searchOnly)
{
    int fd =
        openat(place.dir(), place.leaf().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    searchOnly = fd < 0 && errno == EACCES;
    if (searchOnly)
        fd = openat(place.dir(), place.leaf().c_str(),
                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// Makes the folder `place` names (an existing one is reused) and opens it without following
// a link (see open_folder); -1 (logged) when it cannot be made or is not a folder. With
// `replace`, a file or a symbolic link standing there is removed first (unlinkat removes the
// link itself). A link left standing there is refused as a link on the way would be
// (`passed` set); so is a folder standing there that is not the one the restore made or
// reached at that name before (dsk_folder_as_reached): another put in its place. For the
// folder's `own` entry, the folder taken is the entry's from then on. `made` tells whether
// the folder was made now; `madeAhead`, whether it is the one the restore made there for a
// later name of a hard-link group (dsk_folder_made_ahead), found the same.
int make_folder(const RestorePlace& place, const char* path, unsigned mode, bool replace, bool own,
                bool& searchOnly, bool& passed, bool& made, bool& madeAhead)
{
    madeAhead = false;
    MadeFolderOpen making = dsk_make_folder(place.dir(), place.leaf().c_str(), mode, true);
    struct stat st {};
    if (making.how == FolderMaking::Stood && replace &&
        fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        if (unlinkat(place.dir(), place.leaf().c_str(), 0) == 0) {
            making = dsk_make_folder(place.dir(), place.leaf().c_str(), mode, true);
        } else {
            making.how = FolderMaking::Failed;
            making.error = errno;
        }
    }
    if (making.how == FolderMaking::Failed) {
        if (!making.said)
            I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(making.error));
        return -1;
    }
    // A folder the restore made at this name before (a destination, made on the way to its
    // own entry) that the name did not lead to after: what stands there now is not the one
    // made, and gets nothing.
    if (making.how == FolderMaking::Stood && dsk_folder_swapped_at(path)) {
        dsk_log_folder_swapped(path, path);
        passed = true;
        return -1;
    }
    made = making.how == FolderMaking::Made;
    // What the name leads to after the making is not the folder made (another user who may
    // rename in its folder exchanged it): nothing there is entered or given anything.
    if (making.how == FolderMaking::Swapped || making.how == FolderMaking::Own) {
        dsk_note_folder_swapped(path);
        dsk_log_folder_swapped(path, path);
        passed = true;
        return -1;
    }
    searchOnly = making.searchOnly;
    if (made && dsk_after_folder_made != nullptr)
        dsk_after_folder_made(place.dir(), place.leaf().c_str());
    const int fd = made ? making.fd : open_folder(place, searchOnly);
    const int error = errno;
    if (fd >= 0 && !made && !dsk_folder_as_reached(path, fd, true)) {
        close(fd);
        passed = true;  // its refusal named the entry
        return -1;
    }
    // A folder of the restore's own for links and pipes, moved to this name by another user
    // who may rename in its folder: never taken for the folder named, said as put in its place
    // (the folder made now is held from its making, never one found at its name).
    if (fd >= 0 && !made && dsk_is_restores_own_folder(fd)) {
        close(fd);
        I18NMessage::Message::LogMsg(kMsgOwnFolderAtName, msg_mod2str(kDiskModule), I18NMessage::SeverityError,
                                     I18NMessage::NameParameter(path), I18NMessage::NameParameter(path));
        passed = true;
        return -1;
    }
    if (fd >= 0 && own) {
        madeAhead = !made && dsk_folder_made_ahead(path);
        dsk_forget_folder_ahead(path);
        dsk_folder_has_entry(path);
    }
    if (fd < 0 && (error == ELOOP || error == ENOTDIR) &&
        fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        I18NMessage::Message::LogMsg(kMsgNameThroughLink, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityError, I18NMessage::NameParameter(path),
                                     I18NMessage::NameParameter(path));
        passed = true;
    } else if (fd < 0) {
        I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(error));
    }
    return fd;
}

// Whether a restored folder may take the place of a file or link at `folder`: only below the
// restore root, never the root itself, which the operator named.
bool may_replace(const std::string& folder)
{
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return dsk_below_restore_root(name) && name != dsk_restore_root();
}

// Whether a file or link standing where a folder on the way to a name must go may make way
// for it: below a target, never the target itself; at the original location only strictly
// below a folder a selection names that stood as named. A selection's own folder, and those
// on the way to it, are held only as far as the links on their way may be followed: a link
// or file found there is not the restore's to replace, and stays refused.
bool may_clear(const std::string& blocked)
{
    if (dsk_restore_root().empty())
        return dsk_below_held_selection(blocked);
    return may_replace(blocked);
}

// The judge of the folders on the way that lives on this thread (DskWayJudge), or null.
thread_local const DskWayJudge* wayJudge = nullptr;

// Resolves `folder` as RestorePlace::open does, making the missing folders on the way. With
// `replace`, a file or symbolic link that stands where one of those folders must go (see
// may_clear, and the restore's DskWayJudge) is removed (a link itself, never what it leads to) and a folder made in its
// place, as the restore makes a folder whose entry replaces what stands at its name; the
// folder that holds it is lent to its owner for that time. False with the refusal in `place`
// otherwise.
bool open_clearing_the_way(RestorePlace& place, const std::string& folder, bool replace)
{
    // Each pass clears one more folder of the name's way, or stops.
    for (std::size_t pass = 0; pass <= kMaxName; ++pass) {
        if (place.open(folder, true))
            return true;
        const bool inTheWay = place.refusal() == PlaceRefusal::Link ||
                              (place.refusal() == PlaceRefusal::System && place.error() == ENOTDIR);
        const std::string blocked = place.blocked();
        if (!replace || !inTheWay || blocked.empty() || blocked == folder || !may_clear(blocked) ||
            !DskWayJudge::mayClear(blocked))
            return false;
        RestorePlace at;
        struct stat st {};
        if (!at.open(blocked, true) ||
            fstatat(at.dir(), at.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(st.st_mode))
            return false;
        const FolderLoan loan(at.folder(), dsk_folder_of(blocked));
        if (unlinkat(at.dir(), at.leaf().c_str(), 0) != 0)
            return false;
        const MadeFolderOpen making = dsk_make_folder(at.dir(), at.leaf().c_str(), 0700, false);
        if (making.how == FolderMaking::Made) {
            dsk_note_folder_made(making.id);
            if (dsk_after_folder_made != nullptr)
                dsk_after_folder_made(at.dir(), at.leaf().c_str());
            // Made as a folder on the way is: opened to others at the end, unless its entry comes.
            dsk_note_made_folder(blocked, std::make_shared<const RestoreFolder>(making.fd), false, &making.id);
        } else if (making.how == FolderMaking::Swapped || making.how == FolderMaking::Own) {
            // Not the folder made: the name's walk is refused there from now on.
            dsk_note_folder_swapped(blocked);
        } else if (making.how == FolderMaking::Failed) {
            return false;
        }
    }
    return false;
}

// Folder creation for a restore: every folder is reached from the restore root without
// following a link and without "..". On failure `notMade` receives the folder on the way that
// could not be made or passed, when the walk stopped above the name; `entryNamed` is set when
// no folder failed and the caller names the entry (a name past the restore's limit, which is
// only a folder when the header says so); `passed` is set when a link stood on the way or at
// the folder's name: its refusal names the name and the link, and nothing was to be made.
bool restore_credir(const char* dirspec, unsigned opts, void* header, char* fullName,
                    int fullNameSize, std::string& notMade, bool& entryNamed, bool& passed)
{
    const std::string folder = dirspec;
    if (folder.empty())
        return false;
    if (folder.size() > kMaxName) {
        I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), ENAMETOOLONG);
        std::uint32_t mode = 0;
        entryNamed = header != nullptr ? hdr_nfs_getattr(header, 6, &mode, nullptr) < 1 ||
                                             !S_ISDIR(mode)
                                       : folder.back() != '/';
        return false;
    }
    RestorePlace place;
    // The folders on the way to a later name of a hard-link group are remembered for their own
    // entries, which may follow.
    struct Ahead {
        explicit Ahead(bool ahead) { dsk_walk_ahead(ahead); }
        ~Ahead() { dsk_walk_ahead(false); }
    };
    const bool opened = [&] {
        const Ahead ahead(header == nullptr && (opts & kCredirLaterName) != 0);
        return open_clearing_the_way(place, folder, (opts & kCredirReplace) != 0);
    }();
    if (!opened) {
        dsk_log_place_refusal(folder, place);
        // A name refused as a whole (".." or outside the root) keeps its own name; a link or
        // a folder replaced on the way is named with the entry by its refusal.
        if (place.refusal() == PlaceRefusal::Link || place.refusal() == PlaceRefusal::System)
            notMade = place.blocked();
        passed = place.refusal() == PlaceRefusal::Link || place.refusal() == PlaceRefusal::Replaced;
        return false;
    }
    std::uint32_t mode = 0700;
    if (header != nullptr) {
        if (hdr_nfs_getattr(header, 6, &mode, nullptr) < 1)
            return false;
        if (!S_ISDIR(mode)) {
            if (fullName != nullptr)
                copy_bounded(fullName, fullNameSize, dirspec);
            return true;
        }
    } else if (folder.back() != '/') {
        return true;  // only the folders leading to the name
    }
    // At the original location a selection's own folder is not the restore's to replace either
    // (a link standing where the folder backed up was stays, refused): only one below it.
    const bool replace = header != nullptr && (opts & kCredirReplace) != 0 && may_clear(folder);
    bool searchOnly = false;
    // Made owner-only: what a default ACL of its folder passes on stays masked until the
    // folder's mode is given, and goes before that where another user may have chosen it.
    bool made = false;
    bool madeAhead = false;
    const int fd =
        make_folder(place, dirspec, 0700, replace, header != nullptr, searchOnly, passed, made, madeAhead);
    if (fd < 0)
        return false;
    // A folder of another user's that stood at the name and is taken over by its own entry:
    // whatever folder holds it, its ACL entries are that user's choice, and what the restore
    // makes inside would inherit its default ACL. One the restore made there itself, for a
    // later name of a hard-link group, is its own.
    struct stat before {};
    const bool fromAnother = !made && !madeAhead && header != nullptr && owned_by_another(fd, before);
    // Only a folder made now or taken over by its own entry: one that stood on the way is
    // not the restore's to change.
    if ((made || header != nullptr) && !fromAnother &&
        dsk_clear_foreign_acl(fd, true, place.folder()) != 0)
        log_path_error(kMsgAclNotSet, dirspec, errno);
    if (header == nullptr) {
        // Made with nothing recorded for it (a destination before its entries): held until its
        // entry takes it over, or opened to others when the restore ends. Its own changes do not
        // make it another folder.
        if (made)
            dsk_note_folder_left(fd);
        if (made)
            dsk_note_made_folder(folder, std::make_shared<const RestoreFolder>(fd), true, nullptr, place.dir());
        else
            close(fd);
        return true;
    }
    // A folder that stands is restored as made even when its owner, times or mode could not
    // be given (each failed step is named): its entries, ACL and attributes still go in.
    const nfs_fhdr& recorded = *static_cast<const nfs_fhdr*>(header);
    bool whole = give_folder_owner(fd, dirspec, recorded);
    if (fromAnother) {
        // Cleared once that user no longer owns it (as its owner they could set the entries
        // again until then), owner-only until its mode is given. Where it stays theirs (the
        // record's owner, or the owner could not be given) the rule of the folder holding it
        // decides, as for any folder taken over.
        const int cleared = whole && recorded.uid != before.st_uid
                                ? csl::Unix::AclSystem::current().clear_to_mode(fd, before.st_mode & 0700, true)
                                : dsk_clear_foreign_acl(fd, true, place.folder());
        if (cleared < 0)
            log_path_error(kMsgAclNotSet, dirspec, errno);
    }
    whole = give_folder_mode_and_times(fd, dirspec, recorded, deferModes) && whole;
    // What it shows after the restore's own changes is what the restore left there: they do not
    // make it another folder when it is told again (see FolderIdentity::sameFolder).
    dsk_note_folder_left(fd);
    if (!deferModes) {
        // Nobody gives this folder its mode later: it has it, and nothing is kept for it.
        close(fd);
        made_folder() = MadeFolder();
    } else {
        int held = fd;
        if (searchOnly) {
            // Opened for search only, the folder may now be read: held readable, as the others.
            if (const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                readable >= 0) {
                close(fd);
                held = readable;
            }
        }
        made_folder() =
            MadeFolder{folder, std::make_shared<const RestoreFolder>(held), place.folder(), place.leaf()};
    }
    if (whole && fullName != nullptr) {
        copy_bounded(fullName, fullNameSize, dirspec);
        trace_disk("dsk_credir", __LINE__, "fullname is set: ", dirspec);
    }
    return true;
}

}  // namespace

DskWayJudge::DskWayJudge(Judge judge) : judge_(std::move(judge)), previous_(wayJudge)
{
    wayJudge = this;
}

DskWayJudge::~DskWayJudge()
{
    wayJudge = previous_;
}

bool DskWayJudge::mayClear(const std::string& folder)
{
    return wayJudge != nullptr && wayJudge->judge_ && wayJudge->judge_(folder);
}

bool dsk_credir_refused_as_link()
{
    return std::exchange(linkRefusal, false);
}

void dsk_defer_folder_modes(bool defer)
{
    deferModes = defer;
}

void dsk_folder_named_not_made(const std::string& folder)
{
    foldersNamed().push_back(folder);
}

std::shared_ptr<const RestoreFolder> dsk_made_folder(const std::string& name)
{
    const MadeFolder& made = made_folder();
    return made.name == name ? made.folder : nullptr;
}

std::shared_ptr<const RestoreFolder> dsk_made_folder_in(
    const std::shared_ptr<const RestoreFolder>& parent, const std::string& leaf)
{
    const MadeFolder& made = made_folder();
    if (!parent || made.leaf != leaf || made.parent.owner_before(parent) ||
        parent.owner_before(made.parent))
        return nullptr;
    return made.folder;
}

void dsk_reopen_made_folder(int entry, const char* name)
{
    const MadeFolder& made = made_folder();
    struct stat held {};
    struct stat st {};
    // The entry's mode first: a folder its ACL left open to its owner needs nothing more.
    if (!made.folder || fstat(entry, &st) != 0 || (st.st_mode & S_IRWXU) == S_IRWXU ||
        fstat(made.folder->fd, &held) != 0 || held.st_dev != st.st_dev ||
        held.st_ino != st.st_ino)
        return;
    if (dsk_folder_chmod(made.folder->fd, (st.st_mode & 07777) | S_IRWXU) != 0)
        log_path_error(kMsgFolderModeNotSet, name, errno);
}

void dsk_forget_made_folder()
{
    made_folder() = MadeFolder();
    foldersNamed().clear();
}

int dsk_assign(const char* name, void** context, int mode, std::string, std::string,
               std::string)
{
    char translated[1024];
    if (!translate(name, translated))
        return 0;
    VFileName fileName(translated, -1, false);
    auto channel = std::unique_ptr<DiskChannel>(new (std::nothrow) DiskChannel());
    if (!channel) {
        log_no_memory(kDiskChannelSize);
        return 0;
    }
    std::strcpy(channel->name, translated);
    channel->assignState = 2;
    DiskChannel* made = channel.release();
    *context = made;
    if (!IsObject(fileName))
        return 1;
    trace_disk("dsk_assign", __LINE__, "Have ",
               std::string(translated) + " Object. Checking Plugin for RawProcessing.");
    if (IPlugins::instance()->isRawProcessingNeeded(made, nullptr, mode)) {
        trace_disk("dsk_assign", __LINE__, "RawProcessing needed. Return 2");
        return 2;
    }
    trace_disk("dsk_assign", __LINE__, "RawProcessing NOT needed. Return 1");
    return 1;
}

int dsk_dassgn(void* context)
{
    const std::unique_ptr<DiskChannel> channel(static_cast<DiskChannel*>(context));
    if (channel && channel->fd != -1 && close(channel->fd) != 0) {
        I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(errno));
        return 0;
    }
    return 1;
}

int CreateUnixPath(const char* path)
{
    std::string stopped;
    int error = 0;
    return CreateUnixPath(path, stopped, error);
}

int CreateUnixPath(const char* path, std::string& stopped, int& error)
{
    stopped.clear();
    error = EINVAL;
    if (path == nullptr)
        return 0;
    struct stat st {};
    if (stat(path, &st) == 0)
        return 1;
    std::string work = path;
    error = ENAMETOOLONG;
    if (work.size() > kMaxName)
        return 0;
    for (std::size_t slash = work.find('/', 1); slash != std::string::npos;
         slash = work.find('/', slash + 1)) {
        const std::string prefix = work.substr(0, slash);
        if (stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            error = ENOTDIR;
        } else if (errno == ENOENT && mkdir(prefix.c_str(), 0700) == 0) {
            continue;
        } else {
            error = errno;
        }
        stopped = prefix;
        return 0;
    }
    return 1;
}

int dsk_credir(void* context, const char* dirspec, unsigned opts, void* header,
               char* fullName, int fullNameSize)
{
    if (fullName != nullptr)
        fullName[0] = '\0';
    auto* channel = static_cast<DiskChannel*>(context);
    bool ok = false;
    std::string notMade;
    bool entryNamed = false;
    bool passed = false;
    int error = 0;  // the system's reason a folder of its own was not made
    linkRefusal = false;
    if (dirspec == nullptr) {
        ok = false;
    } else if (header != nullptr || dsk_below_restore_root(dirspec)) {
        // A backed-up folder, or any folder below the restore's target.
        ok = restore_credir(dirspec, opts, header, fullName, fullNameSize, notMade, entryNamed,
                            passed);
    } else {
        // The system's own folders (job and save-set folders, files it writes).
        ok = CreateUnixPath(dirspec, notMade, error) == 1;
    }
    if (ok) {
        if (channel != nullptr)
            forget_folders_above(channel->foldersNotMade, dirspec);
        forget_folders_above(foldersNamed(), dirspec);
        return 1;
    }
    if (entryNamed)
        return -1;
    if (passed) {
        linkRefusal = true;  // a link on the way: its refusal says it all
        return -1;
    }
    if (notMade.empty())
        notMade = dirspec != nullptr ? dirspec : "";
    // The entries below a folder that could not be made follow it in a save set and fail
    // with it, each with its own reason: the folder is named once (by its own entry, when
    // that was made but could not be opened).
    const auto holds = [&](const std::vector<std::string>& folders) {
        // The latest first: the names below a folder follow it.
        return std::find(folders.rbegin(), folders.rend(), notMade) != folders.rend();
    };
    if (!holds(foldersNamed()) && (channel == nullptr || !holds(channel->foldersNotMade))) {
        I18NMessage::Message::LogMsg(kMsgFolderNotMade, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityError, I18NMessage::NameParameter(notMade));
        if (error != 0)
            I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(error));
        if (channel != nullptr)
            channel->foldersNotMade.push_back(notMade);
    }
    if (error != 0)
        errno = error;  // for the caller, past the messages
    return -1;
}

int dsk_delete(const char* name)
{
    char translated[1024];
    const bool fits = translate(name, translated);
    if (fits && std::remove(translated) == 0)
        return 1;
    const int error = fits ? errno : ENAMETOOLONG;
    I18NMessage::Message::LogMsg(kMsgDeleteFailed, msg_mod2str(kDiskModule),
                                 I18NMessage::SeverityInfo,
                                 I18NMessage::NameParameter(name != nullptr ? name : ""));
    I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(error));
    return 0;
}

int dsk_getinfo(void* context, int code, void* out)
{
    int answer = 0;
    switch (code) {
    case kInfoMounted: answer = static_cast<const DiskChannel*>(context)->mounted; break;
    case kInfoCode5: answer = 1; break;
    case kInfoNameSpace: answer = SIDF_LCL_NS; break;
    case kInfoCode10: answer = 2; break;
    default: return 0;
    }
    *static_cast<int*>(out) = answer;
    return 1;
}

std::vector<std::pair<std::string, std::string>>& dsk_replace_on_reboot_requests()
{
    static std::vector<std::pair<std::string, std::string>> requests;
    return requests;
}

int dsk_replaceonreboot(const char* name, const char* newName, bool)
{
    dsk_replace_on_reboot_requests().emplace_back(name != nullptr ? name : "",
                                                  newName != nullptr ? newName : "");
    return 1;
}

bool IsFileMarkedForArchive(void*)
{
    return false;
}

void* dsk_search(void* /*context*/, void* search, const char* spec, std::string* out,
                 req* /*request*/)
{
    std::unique_ptr<DiskSearchContext> walk(static_cast<DiskSearchContext*>(search));
    if (!walk) {
        char translated[1024];
        if (spec == nullptr || out == nullptr || !translate(spec, translated))
            return nullptr;
        trace_disk("dsk_search", __LINE__, "Creating search context");
        walk.reset(new (std::nothrow) DiskSearchContext(
            translated, moccl::Encoding::CodePageDefault, false, false));
        if (!walk) {
            log_no_memory(kSearchContextSize);
            return nullptr;
        }
    } else if (out == nullptr) {
        trace_disk("dsk_search", __LINE__, "Search context removed");
        return nullptr;  // ends the search early
    }
    if (walk->GetNextFile(*out))
        return walk.release();
    return nullptr;
}

void* dsk_srchdir(void* context, void* search, const char* spec, std::string* out,
                  req* request)
{
    for (;;) {
        search = dsk_search(context, search, spec, out, request);
        if (search == nullptr ||
            S_ISDIR(static_cast<DiskSearchContext*>(search)->entryFindData().mode))
            return search;
    }
}

void* dsk_sidf_search(void* /*context*/, void* search, const char* spec, std::string* outspec,
                      full_pth* record, req* request)
{
    std::unique_ptr<DiskSearchContext> walk(static_cast<DiskSearchContext*>(search));
    if (walk && record == nullptr)
        return nullptr;
    if (!walk) {
        if (spec == nullptr || record == nullptr)
            return nullptr;
        g_objectSearch = false;
        VFileName fileName(spec, -1, false);
        std::string name = spec;
        if (IsObject(fileName)) {
            trace_disk("dsk_sidf_search", __LINE__, "Doing object: ", spec);
            g_objectSearch = true;
            name = ToStdString(ObjUndecorate(spec, 0));
        } else {
            trace_disk("dsk_sidf_search", __LINE__, "Non-object. Using name: ", spec);
        }
        walk.reset(new (std::nothrow) DiskSearchContext(
            name.c_str(), moccl::Encoding::CodePageDefault, false, false, request));
        if (!walk) {
            log_no_memory(kSearchContextSize);
            return nullptr;
        }
    }
    const bool found = walk->GetNextFile(record);
    if (outspec != nullptr) {
        if (record->fnsent.empty()) {
            outspec->clear();
            trace_disk("dsk_sidf_search", __LINE__, "outspec cleared");
        } else {
            *outspec = record->fnsent.front().path_name;
            if (g_objectSearch && spec != nullptr) {
                *outspec = ToStdString(ObjDecorate(spec, outspec->c_str(), nullptr));
                record->fnsent.front().path_name = *outspec;
                trace_disk("dsk_sidf_search", __LINE__, "filename decorated: ", *outspec);
            }
        }
    }
    return found ? walk.release() : nullptr;
}
