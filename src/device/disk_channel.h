// The file-system channel: its context `DiskChannel`, assign and release, folder creation with
// a backed-up folder's mode, owner and times, delete, device information and the three
// searches (paths, folders only, full-path records). The disk save-set and plain disk
// channels reuse these operations.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct req;
struct full_pth;
struct RestoreFolder;

// Channel context of the disk kinds.
struct DiskChannel {
    char name[1024] = {};  // the device name after sys_trans
    int fd = -1;           // descriptor held by the channel, -1 when none
    int assignState = 0;   // 2 once dsk_assign has filled the context
    unsigned char mounted = 1;
    // The folders failed dsk_credir calls named (message 4341), each until a folder creation
    // at or below it succeeds: the names below a folder that could not be made fail with it,
    // and it is named once, whatever succeeded elsewhere in between (another name of a
    // hard-link group, say).
    std::vector<std::string> foldersNotMade;
};

// Makes a DiskChannel for the name and stores it in *context: 1, or 2 for a plug-in object
// whose plug-in processes its data raw (the caller swaps in the raw streams); 0 when the
// name is too long or memory runs out. The three strings are not used.
int dsk_assign(const char* name, void** context, int mode, std::string, std::string,
               std::string);
// Closes the channel's descriptor and frees the context; 0 when closing failed, else 1.
int dsk_dassgn(void* context);

// Creates the missing folders on the way to path (mode 0700), not its last component: a
// path that ends in "/" has all its folders made. 1 when they exist or were made, 0 when one
// could not be made, a component is not a folder or the path is too long.
int CreateUnixPath(const char* path);
// The same; on failure `stopped` receives the folder that could not be made or passed (empty
// when the path is too long) and `error` the system's reason (ENOTDIR where something else
// than a folder stands on the way, as `mkdir -p` says).
int CreateUnixPath(const char* path, std::string& stopped, int& error);

// The restore's overwrite bit of its file options: in dsk_credir's opts, a file or link that
// stands where a restored folder (or a folder on the way to it) must go is replaced.
inline constexpr unsigned kCredirReplace = 0x1000;
// In dsk_credir's opts without a header: the name is a later name of a hard-link group, whose
// folders may come as entries of their own after it (see dsk_walk_ahead).
inline constexpr unsigned kCredirLaterName = 0x10000000;

// Whether a file or symbolic link that stands at `folder`, where a folder on the way to a
// restored name must go, may make way for that folder: the restore answers for its own
// entries (the folder's own entry is in the restore, and nothing the restore wrote stands
// there). While one lives, the folder creations of this thread with kCredirReplace ask it;
// without one nothing on the way is replaced and the name below is refused.
class DskWayJudge {
public:
    using Judge = std::function<bool(const std::string& folder)>;
    explicit DskWayJudge(Judge judge);
    ~DskWayJudge();
    DskWayJudge(const DskWayJudge&) = delete;
    DskWayJudge& operator=(const DskWayJudge&) = delete;
    // The judge living on this thread answers for `folder`; false without one.
    static bool mayClear(const std::string& folder);

private:
    Judge judge_;
    const DskWayJudge* previous_;
};

// Creates a folder as a backup recorded it. Without a header only the parents are made (a
// dirspec ending in "/" makes the folder itself) and fullName stays empty. With the 72-byte
// file header of a folder, the folder is made (or an existing one reused) and gets the
// header's owner, mode and times; while the restore driver defers folder modes
// (dsk_defer_folder_modes), its recorded mode with owner read, write and search added and no
// times yet (both are given, and a failure named, when the restore leaves the folder: see
// dsk_made_folder); a symbolic link or anything else that is not a folder at the path fails.
// A folder of a user other than root and the user restoring that stands at the name and is
// given another owner loses its ACL entries and its default ACL as soon as that owner is
// given, wherever it stands: what is made inside inherits nothing of that user's. A folder that stands
// but whose owner, times or mode could not be given is restored as made: each failed step is
// named (4939, 4940, 5058) and the answer is 1. With a header for a non-folder only the
// parents are made. fullName (when given) receives dirspec when every step passed. 1 on
// success, -1 on failure (message 4341, naming the folder on the way that could not be made
// or passed, else dirspec; a channel names a folder once while the names below it fail with
// it). A restored name longer than 1,023 bytes is refused with the system's text for
// ENAMETOOLONG, and 4341 only when it is a folder's own. A symbolic link on the way or at
// the folder's own name is refused with 4391 alone, which names the entry and the link
// (dsk_credir_refused_as_link); so is a folder standing at the name that is not the one the
// restore made or reached there before (dsk_folder_as_reached), with 4390 alone.
// With a header, and for any name below the restore root (device/restore_place.h), every
// folder is reached from the root without following a symbolic link, and a name holding a
// ".." element is refused; the system's own folders (no header, outside the root) are made
// as their names say. With `kCredirReplace` in opts, a folder with a header replaces a file
// or symbolic link that stands at its name (the link itself, never what it leads to), when
// the name lies below the restore root and is not the root itself; and so does each folder
// made on the way to the name, with or without a header (a later name of a hard-link group,
// recorded before its folder's entry), below a restore target or, at the original location,
// strictly below a folder a selection names that stood as named (dsk_below_held_selection):
// never a selection's own folder nor one on the way to it; and on the way only where the
// restore's DskWayJudge allows it. A folder of the system's own that could not be made is
// named (4341) with the system's reason after it (4101), which errno holds on return too.
int dsk_credir(void* context, const char* dirspec, unsigned opts, void* header, char* fullName,
               int fullNameSize);

// Whether the folders dsk_credir makes with a header wait for their recorded mode and times:
// set by the restore driver around the creation of a folder it holds on its directory stack
// and gives them when it leaves it. Off (the start), a folder gets them at once and nothing is
// kept of it.
void dsk_defer_folder_modes(bool defer);

// The restore's handle of the folder `folder` (made, or standing) could not be had, and said
// so (4341): the entries below it that fail to reach it do not name it again, until a folder
// creation at or below it succeeds or the restore ends (dsk_forget_made_folder).
void dsk_folder_named_not_made(const std::string& folder);

// Whether the last dsk_credir on this thread failed on a symbolic link, whose refusal (4391)
// already named the entry; the answer is given once (the next call says false).
bool dsk_credir_refused_as_link();

// The folder the last dsk_credir with a folder's header made or reused at `name`, held open
// (null for another name): the restore keeps it to give the folder its recorded mode and
// times when it leaves it (csl::DirectoryInfo::holdFolder).
std::shared_ptr<const RestoreFolder> dsk_made_folder(const std::string& name);
// The same folder when it was made as `leaf` in the folder `parent` (the very descriptor a
// restore's walk reached it from), else null: a walk that goes on into it takes it rather
// than opening it again.
std::shared_ptr<const RestoreFolder> dsk_made_folder_in(
    const std::shared_ptr<const RestoreFolder>& parent, const std::string& leaf);
// The folder handle open on `entry` has just been given its ACL, whose owner entry may close
// the folder to its owner: when it is the folder last made, its owner's read, write and
// search are added again until the restore leaves it (a failure is logged, 5058 naming
// `name`). The recorded mode given then gives back the ACL's owner, mask and other entries.
void dsk_reopen_made_folder(int entry, const char* name);
// Lets the last made folder go (a restore ends with it).
void dsk_forget_made_folder();

// Removes a file or an empty folder; 1, or 0 (message 4161 and the system's text).
int dsk_delete(const char* name);

// Device information: code 1 the mounted flag, 5 one, 7 the local name space, 10 two; the
// answer (an int) goes to *out. 1 for a known code, 0 (out untouched) otherwise.
int dsk_getinfo(void* context, int code, void* out);

// The per-file handle's error and end-of-medium state; the handle belongs to the file
// streams, which fill these slots when they land.

// Replacing a file in use when the system restarts has no mechanism here: the request is
// recorded (dsk_replace_on_reboot_requests) and answered 1.
int dsk_replaceonreboot(const char* name, const char* newName, bool flag);
// The replace-at-restart requests recorded since the start (or the last clear): (name, new
// name) pairs in order.
std::vector<std::pair<std::string, std::string>>& dsk_replace_on_reboot_requests();

// Always false: the system keeps no archive flag on files.
bool IsFileMarkedForArchive(void* handle);

// File search: starts a search (no search context, a name pattern and out given), steps it
// (search and out given) or ends it (search given, out null). Answers the search context
// with the match's path in *out, or null at the end.
void* dsk_search(void* context, void* search, const char* spec, std::string* out,
                 req* request);
// As dsk_search, but skips every match that is not a folder.
void* dsk_srchdir(void* context, void* search, const char* spec, std::string* out,
                  req* request);
// Full-path search: each step fills `record` (with the job request's selections deciding
// which folders are entered) and `outspec` with the record's first name. A plug-in object's
// name pattern is walked under its undecorated name and the names are decorated back.
void* dsk_sidf_search(void* context, void* search, const char* spec, std::string* outspec,
                      full_pth* record, req* request);

// The plug-in manager reads a channel's name through the context pointer itself.
static_assert(std::is_standard_layout_v<DiskChannel> && offsetof(DiskChannel, name) == 0);
