// Where a restore may put a name: the restore root, and the folder that holds a name's last
// component reached from that root one folder at a time, never through a symbolic link or a
// ".." element. Everything a restore makes (files, folders, links) is made relative to that
// folder's descriptor, so a link planted or swapped into the target cannot lead outside it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The folder the restore writes into. It is opened here, once, by its name as the operator
// gave it, and held until the root is named again; every name below it is reached from that
// descriptor, never from the root's name again, and below it no link is followed. A link in
// the root's own name is followed only when no one but root and the user restoring could have
// put it there or chosen which folder holds it: it is theirs, and so is its folder, which no
// one else may write (or which is sticky), and so is every folder on the way to it from the
// file system's root; below a folder whose entries another user may rearrange no link is
// followed, whoever owns it. Any other leaves the root unused (dsk_log_untrusted_root). The
// name is resolved one folder at a time from the file system's root (a relative name below
// the working folder as the system names it), ".." by going back up the folders walked, of
// which only the deepest few stay open. A root not there yet is made when the first name
// needs it, from the nearest folder above it that stood when it was named, the same way.
// Naming it closes the folder kept open (see RestorePlace::open) and lets the folder last
// made go (dsk_forget_made_folder: it belongs to the restore that made it). Empty (the start) means the
// file system's root for an absolute name and the working folder for a relative one. The
// restore names it before its first file.
void dsk_set_restore_root(const std::string& root);
// The text of the root named, empty when none is.
const std::string& dsk_restore_root();

// A restore to the original location: the folders its selections name, each taken as far as
// it stands now and held as the root of the names below it, as dsk_set_restore_root holds its
// one (the links in that part that it follows, once); nothing below one is followed. A folder
// whose name leads through a link that may not be followed is held only down to the folder
// holding that link, which then refuses the names below it as any link met below a held
// folder does. A name below none of them is reached from the file system's root without
// following a link.
void dsk_set_restore_origins(const std::vector<std::string>& folders);

// Whether a user other than root and the user restoring owns the folder open on `fd`, may
// write it, or may rearrange a folder on the way to it from the file system's root (the rule
// that decides which links are followed): what that folder passes on to an entry made in it,
// or left on one found there, may then be theirs. True also where that cannot be told (the
// system shows the folder nowhere it can be walked to again).
bool dsk_folder_open_to_others(int fd);

// Whether no one but root and the user restoring may rename, remove or replace an entry owned
// by `owner` in the folder open on `dir`: the folder is theirs and no one else may write it, or
// it is sticky and the entry is theirs too. False also when the folder cannot be looked at.
bool dsk_entry_fixed_in(int dir, uid_t owner);

// Whether the root named leads through a link that may not be followed (see
// dsk_set_restore_root); when it does, says so, naming the root, the link and its owner (or
// the folder holding it, when that is what may not be trusted): the restore does not start.
bool dsk_log_untrusted_root();

// Closes the folder kept open for the names that follow (see RestorePlace::open), which
// otherwise stays open after the last name until the root is named again. A restore ends with
// it; so does a caller that made entries through the channel without the restore driver.
void dsk_forget_kept_folder();

// Whether a root is held (dsk_set_restore_root, dsk_set_restore_origins) that `path` names or
// lies below (by text).
bool dsk_below_restore_root(const std::string& path);

// Whether `path` lies strictly below a folder a selection names at the original location
// (dsk_set_restore_origins) that stood as named when the restore began: not that folder
// itself, nor a folder on the way to it, nor anything below a selection's folder that was
// held only down to a link it may not follow or that was not there yet. What stands there is
// within what the operator chose to restore, and may make way for a restored folder.
bool dsk_below_held_selection(const std::string& path);

// A name the system itself chose for the entry being restored (the engine callback's
// temporary name for an object's data, in the job's folders), never a name read from the save
// set: it may lie outside the restore root. Its folder is taken as the system names it, as the
// root's own name is (a link in it followed only as one in the root's name is; any other
// refuses the name as a link on the way); the name's last part is resolved in it like any
// other. One name at a
// time: the next call replaces it, an empty name forgets it, and so does naming the root.
void dsk_allow_restore_name(const std::string& path);

// An open folder descriptor, shared by the places that name it and closed with the last.
// While one is open the folder's inode cannot be freed, so no other folder shows its device
// and inode; when it closes, what the restore leaves of a folder told by its last change is
// noted (see FolderIdentity::sameFolder).
struct RestoreFolder {
    explicit RestoreFolder(int descriptor);
    ~RestoreFolder();
    RestoreFolder(const RestoreFolder&) = delete;
    RestoreFolder& operator=(const RestoreFolder&) = delete;
    const int fd;
    // The folder's device and inode, read once when needed (see dsk_folder_held), and whether
    // it was the folder the restore knew at that inode when opened (see RestoreFolder's
    // constructor): only then does what it shows at its close count as the restore's.
    mutable dev_t device = 0;
    mutable ino_t inode = 0;
    mutable bool known = false;
    bool vouched = true;
};

// What tells a folder the restore made or reached from another that later stands at its name
// or takes its freed inode: its device and inode, and with them its birth time. Where the
// file system keeps no birth time: the handle the file system names the inode by, which
// holds its generation number (a new inode that takes a freed number gets another one), and
// which neither the folder's new entries nor its owner, mode or times change. On an overlay,
// whose birth time is the layer's and moves when a write copies the folder up, and whose
// folders show inode numbers of its own where its layers lie on different file systems (given
// anew whenever it looks a folder up again after letting it go from its cache): its device and
// the handle it gives for identification, the layer's own. Where it gives no handle either
// (an older system), its owner and the time its inode last changed: see sameFolder.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool born = false;       // the times are the birth time
    std::int64_t seconds = 0;  // the birth time, or the last change when there is no handle
    std::uint32_t nanoseconds = 0;
    uid_t owner = 0;         // without a birth time or a handle
    std::string handle;      // without a birth time: the handle's type and bytes, if any
    // On an overlay: the folder shows the lower layer's entries merged with its own (it was
    // copied up, or stood in both layers). Its inode is then the lower layer's, which no other
    // folder takes while that layer stands.
    bool merged = false;
    // On an overlay: `handle` is the one it gives for identification, which tells the folder
    // without its inode number.
    bool layeredHandle = false;
    // On a user-space file system, which shows the inode numbers of the file system it passes
    // through: a folder another user removed gives its number to the next folder made there,
    // whoever's, so the owner alone never tells it (see sameFolder).
    bool userSpace = false;
    bool operator==(const FolderIdentity& other) const = default;
    // Whether `later` is this folder, taken again after the restore may have changed it. The
    // device and inode must be the same, and the birth time, or the handle (on an overlay the
    // device and the handle it gives for identification alone). Where only the
    // last change could tell, the restore's own work moves it (the entries it makes, the
    // owner, mode and times it gives, a copy-up its writes below cause), so the last change
    // counts only as the restore itself last left it: the folder shows an owner the restore
    // knew it by (when identified, or when the restore last closed it) and, with that owner,
    // the last change the restore knew with it. A folder of root's or of the user restoring
    // (another user cannot put one there) and a merged folder of an overlay (whose inode no
    // other folder takes) need the owner only. A folder the restore holds open now is the one
    // at any name that shows its device and inode (dsk_folder_held). The one comparison of
    // every check: the walk's, the hard-link group's folders', the folder's own entry's and
    // the mode and times given at the end.
    bool sameFolder(const FolderIdentity& later) const;
};
// The identity of the folder open on `fd` into `out`; false (errno set) when it cannot be had.
bool dsk_folder_identity(int fd, FolderIdentity& out);
// A folder the restore has just made, proven the one made, with its identity as read at the
// making (`id`): where folders of its device are told by their last change, that is what the
// restore last left at its inode from now on (FolderIdentity::sameFolder), whatever an earlier
// folder that had the same inode number left there (a user-space file system shows the numbers of
// the file system it passes through, which gives a freed one to the next folder made).
void dsk_note_folder_made(const FolderIdentity& id);
// The restore has just changed the folder open on `fd` (a plain descriptor, not a RestoreFolder,
// whose close notes it), which it made or proved the one it reached there (owner, mode, times,
// ACL given, entries made): what it shows now is what the restore last left there, as a
// RestoreFolder's close notes it. Nothing where folders of its device are not told by their
// last change.
void dsk_note_folder_left(int fd);
// Notes that the folder the restore made at `path` was not the one its name led to after
// (FolderMaking::Swapped or Own): whatever stands at that name is never entered or given
// anything for the rest of the restore, and each name below it is refused as lying in a folder
// moved or replaced (PlaceRefusal::Replaced). Forgotten when the restore root is named again.
void dsk_note_folder_swapped(const std::string& path);
// Whether `path` is such a name.
bool dsk_folder_swapped_at(const std::string& path);
// Test seam: where set, called on the restoring thread right after each folder the restore made
// is held as the one made (FolderMaking::Made), with the folder it was made in and its name
// there, before anything else is done to it or in it. Null in a restore.
extern void (*dsk_after_folder_made)(int dir, const char* name);
// Says that `path` is not restored: the folder at `folder` is not the one the restore made or
// reached there (4390).
void dsk_log_folder_swapped(const std::string& path, const std::string& folder);

// Whether a folder of `device` and `inode` is open on a descriptor the restore holds
// (RestoreFolder): then no other folder shows them.
bool dsk_folder_held(dev_t device, ino_t inode);

// Folders the restore made or reached for a later name of a hard-link group, whose own
// entries may come later: while `ahead` is set on this thread (by the folder creation of such
// a name), each folder below a held one on the way to the name a RestorePlace resolves, made
// or found now or kept from an earlier name, is remembered by its name with its identity
// until the restore root is named again. A remembered folder that is not the same when a
// name is walked to through it refuses that name (PlaceRefusal::Replaced).
void dsk_walk_ahead(bool ahead);

// Whether the folder open on `fd`, which stands at `path`, may be used as the folder of that
// name: it is the folder the restore made or reached there before (remembered by
// dsk_walk_ahead, or in the chain the last name was walked through, see RestorePlace::open),
// or the restore made or reached none there (a folder that stood before the restore, say).
// Never where the restore made a folder at `path` or above it that its name did not lead to
// after (dsk_note_folder_swapped): whatever stands there now gets nothing, its times included.
// Otherwise false, and with `say` logged (4390, naming `path` as the entry and the folder).
bool dsk_folder_as_reached(const std::string& path, int fd, bool say);
// Whether the folder remembered at `path` (dsk_walk_ahead) is one the restore made there, not
// one it found: its own entry, when it comes, finds the restore's folder, not one that stood.
bool dsk_folder_made_ahead(const std::string& path);
// The folder's own entry has come and holds the folder at `path` from now on: what was
// remembered there (dsk_walk_ahead) is forgotten.
void dsk_forget_folder_ahead(const std::string& path);

// Folders the restore made that the save set may not record: on the way to a name (above the
// folder backed up at the original location, a destination's missing parents, the folders of
// a later name of a hard-link group) and a destination made before its entries. Each is made
// owner-only and stays so while the restore runs; the entry of a folder the save set records
// takes it over (dsk_folder_has_entry). With `hold`, the folder is kept open until the restore
// ends (one the walk of a name cannot reach again from a held folder: a destination's missing
// parents, a few), else known by its identity, until the restore root is named again.
// `id`, where given, is the folder's identity as read at its making (dsk_make_folder); `madeIn`,
// where given, the folder it was made in, still held: where the system shows that folder, with
// the name's last part, is where the folder made must still be at the end (dsk_open_made_folders).
void dsk_note_made_folder(const std::string& path, const std::shared_ptr<const RestoreFolder>& folder,
                          bool hold, const FolderIdentity* id = nullptr, int madeIn = -1);
// The folder at `path` is taken over by its own entry, which gives it its recorded mode.
void dsk_folder_has_entry(const std::string& path);
// At the end of a restore: each folder noted that no entry took over is given what `mkdir -p`
// and tar give a missing folder, 0777 less the restoring process's umask, or under a default ACL
// the mode that ACL gives (dsk_mkdir_mode_of), and the set-group-ID bit the folder holding it
// passed on, so that others may pass it to what is restored below:
// only while it is still the folder made there, the restore's and owner-only as made. Given
// through the folder held, or one reached again from the held folders through no link and
// found the same (FolderIdentity::sameFolder); never through a name another user could swap.
// A folder no longer where it was made (another process moved it) gets nothing and is said
// (4390). A failure is said (5058, naming the folder, with the system's text). The notes are let go.
void dsk_open_made_folders();

// Why a name was refused.
enum class PlaceRefusal {
    None,
    DotDot,   // a ".." element below the root
    Link,     // a folder of the name is a symbolic link (or not a folder at all), or the
              // root's own name leads through one that may not be followed
    Outside,  // the name is not below the restore root
    Replaced, // a folder of the name is not the one the restore made or reached there: it was
              // moved or replaced meanwhile, or made by another user when the restore had to
              // make it
    System,   // a system call failed (`error` holds its errno)
};

// The folder holding a name's last component, open as a descriptor, and that component.
class RestorePlace {
public:
    RestorePlace() = default;
    ~RestorePlace();
    RestorePlace(RestorePlace&& other) noexcept;
    RestorePlace& operator=(RestorePlace&& other) noexcept;
    RestorePlace(const RestorePlace&) = delete;
    RestorePlace& operator=(const RestorePlace&) = delete;

    // Resolves `path`. With `makeParents` the missing folders on the way are made (mode 0700,
    // as the restore makes the folders it has no header for). False with `refusal` and
    // `error` set (and `blocked`, the part of the name that was refused) when the name may
    // not be used. A held root itself is its own folder with the leaf ".". The folders on the
    // way are opened for search only (O_PATH), so the descriptor serves the *at calls. The
    // last folder reached stays open for the names that follow in it (a save set holds a
    // folder's entries together): it is walked to from the root once, not once per name,
    // while the system still shows it where it was reached (a folder moved away, or a link
    // put in the place of one of the folders above, is walked again); so do a few chains
    // walked before it, each holding only its deepest folder, for a name that lies directly
    // in one (the names of a hard-link group lie in folders of their own). The look made for
    // a name serves the uses of that name that follow (its folders made, its existence asked,
    // the entry made) while its chain is kept, other names of the entry resolved between
    // them; with `recheck`, the folder is looked at again all the same. Of the folders above
    // it only the few deepest stay open, so a name of any depth holds a bounded number of
    // descriptors; a folder the restore has just made (dsk_made_folder) is taken as it is
    // held, not opened again, when the next name goes on into it.
    bool open(const std::string& path, bool makeParents, bool recheck = false);

    int dir() const { return folder_ ? folder_->fd : -1; }
    // The folder's descriptor, for a handle that goes on using it after this place is gone.
    const std::shared_ptr<const RestoreFolder>& folder() const { return folder_; }
    const std::string& leaf() const { return leaf_; }
    PlaceRefusal refusal() const { return refusal_; }
    int error() const { return error_; }
    const std::string& blocked() const { return blocked_; }
    void close();

private:
    bool refuse(PlaceRefusal why, int error, std::string blocked, bool unseen = false);

    std::shared_ptr<const RestoreFolder> folder_;
    std::string leaf_;
    PlaceRefusal refusal_ = PlaceRefusal::None;
    int error_ = 0;
    std::string blocked_;
};

// What stands at `path` (a link itself, not what it leads to), asked of the folder that holds
// it as a RestorePlace reaches it (nothing made, nothing logged). False when nothing stands
// there or that folder cannot be reached so: no link another process swapped in for one of the
// name's folders makes it answer for an entry outside the target.
// False with errno set (the call that failed, or EINVAL for a name refused as such).
bool dsk_lstat_restore_name(const std::string& path, struct stat& st);

// Where the folder that holds `path` is (its path without links, as the system shows the
// descriptor) when a RestorePlace reaches it; for a folder of the name not made yet, where the
// nearest one that stands is, with the names still to be made below it. Empty when it cannot
// be reached so. The file-system rules judge a restored name by it: the folder its entry goes
// to, not whatever its text leads to now.
std::string dsk_restore_folder_where(const std::string& path);

// Logs why `path` was refused (the refusal's message with the name, and the system's text
// for a failed call).
void dsk_log_place_refusal(const std::string& path, const RestorePlace& place);
