// The restore root and the resolution of a restored name below it, folder by folder.
#include "device/restore_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "device/disk_channel.h"
#include "device/directory_info.h"
#include "device/disk_file_common.h"
#include "device/folder_making.h"
#include "device/entry_acl.h"
#include "device/restore_holdings.h"
#include "device/restoring_user.h"

using namespace dskfile;

namespace {

constexpr int kMsgFolderReplaced = 4390;
constexpr int kMsgNotRestored = 4451;
constexpr int kMsgThroughLink = 4391;
constexpr int kMsgDotDot = 4392;
constexpr int kMsgOutsideRoot = 4393;
constexpr int kMsgRootThroughUsersLink = 4397;
constexpr int kMsgRootThroughOpenFolder = 4398;

// How many links one name may lead through, as the kernel bounds it.
constexpr int kMaxLinks = 40;

// A symbolic link on the way to a held folder that is not followed (see resolve_held).
struct UntrustedLink {
    std::string link;    // its name as walked; empty when none was met
    std::string folder;  // the folder others may change: holding it, or above it
    uid_t owner = 0;     // the link's owner
    bool byFolder = false;  // the link's owner may be trusted, its folder may not
};

// A folder a restore's names are reached from: opened once, by its name as the operator gave
// it (a link in that name followed only where resolve_held allows it), and held for the rest
// of the restore. When the folder is not there yet, the nearest folder above it that is is
// held with the names still missing, which are made (and the folder held) from it without
// following a link, as every folder below is.
struct Anchor {
    std::string text;                              // its name, without trailing slashes
    std::shared_ptr<const RestoreFolder> held;     // the folder, or the nearest one above
    std::vector<std::string> missing;              // the names from `held` down to it
    int error = 0;                                 // why nothing of the name could be opened
    UntrustedLink untrusted;                       // the link its name would lead through
    // Where the system shows `held`, when no one but root and the user restoring may rename
    // it or any folder above it (see fixed_in): then it stays there, and a folder the restore
    // walks to from it by name, never through a link, is where that path and the names say.
    // Empty where another user could move it: it is asked of the system each time.
    std::string where;
};

struct Roots {
    std::string target;  // a restore away from the original location writes only below it
    std::vector<Anchor> anchors;
    // At the original location, the selections' folders that stood whole as named when the
    // restore began (none reached through a link it may not follow, none missing).
    std::vector<std::string> selected;
};

Roots& roots()
{
    static Roots all;
    return all;
}

std::string& allowed_name()
{
    static std::string name;
    return name;
}

std::string without_trailing_slashes(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The text after the root when `path` is the root or lies below it; false otherwise.
bool split_at_root(const std::string& root, const std::string& path, std::string& rest)
{
    if (root == "/") {
        if (path.empty() || path[0] != '/')
            return false;
        rest = path.substr(1);
        return true;
    }
    if (path.compare(0, root.size(), root) != 0)
        return false;
    if (path.size() == root.size()) {
        rest.clear();
        return true;
    }
    if (path[root.size()] != '/')
        return false;
    rest = path.substr(root.size() + 1);
    return true;
}

// The components of a name, empty ones and "." left out, ".." kept.
std::vector<std::string> components(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// The folder that holds `name` as its text gives it ("." for a name without a folder) and
// its last component.
std::pair<std::string, std::string> split_last(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return {".", name};
    return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

// Whether root or the user restoring owns an entry (as the system shows it: on a file system
// that shows what the restore makes under another owner, that owner too).
bool ours(const struct stat& st)
{
    return dsk_owner_is_restores(st.st_dev, st.st_uid);
}

// Whether no one but root and the user restoring may rename, remove or replace the entry
// `entry` of the folder `folder`: the folder is theirs and no one else may write it, or it is
// sticky (others may add names there, but not rename or remove an entry that is not theirs)
// and the entry is theirs too. The group's write right counts as others' (an ACL's named
// entries show in it as the mask).
bool fixed_in(const struct stat& folder, const struct stat& entry)
{
    return ours(folder) && ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 ||
                            ((folder.st_mode & S_ISVTX) != 0 && dsk_owner_is_restores(folder.st_dev, entry.st_uid)));
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// How many folders of a resolution stay open: the deepest few, for the ".." that a name or a
// link's text may hold; one above them is opened again from the one below it.
constexpr std::size_t kResolveHeld = 8;

// Where a name leads, resolved one component at a time from folders held open: a component
// that is a link is followed only when no one but root and the user restoring could have put
// it there or chosen where it leads. The link is theirs, the folder holding it is fixed for it
// (fixed_in), and so was every folder on the way from the file system's root to that folder:
// once the walk passes a folder whose entries someone else may rearrange, the folders below
// it are theirs to swap, whoever owns them, and no link there is followed. All of it is asked
// of the descriptors the link's text is then read from (and resolved from, or from the file
// system's root for an absolute one), so a rename meanwhile cannot change the answer; ".."
// goes back up the folders walked. A relative name is taken below the working folder as the
// system names it, walked from the file system's root like any other. The resolution stops at
// the first component that cannot be taken.
struct Resolution {
    std::vector<std::string> parts;                // the name's components
    std::size_t whole = 0;                         // how many of them were resolved whole
    std::shared_ptr<const RestoreFolder> reached;  // the folder those lead to
    int error = 0;                                 // why the next one could not be
    UntrustedLink untrusted;                       // the link met that may not be followed
    bool opened = false;  // others may rearrange a folder on the way to `reached`
};

// The walk of one resolution (resolve_held), a rule a step: where it starts (begin), a ".."
// (step_up), a folder entered (step_into), a link met (step_through_link, which asks
// link_may_be_followed). Each step takes one component, of the name or of a link's text, and
// returns false when the resolution stops there, with its error (and the link refused) in
// the result.
class HeldWalk {
public:
    explicit HeldWalk(Resolution& out) : out_(out) {}

    // Resolves `text` into the result given.
    void walk(const std::string& text)
    {
        out_.parts = components(text);
        if (!begin(text))
            return;
        for (std::size_t i = 0; i < out_.parts.size(); ++i)
            steps_.push_back({out_.parts[i], i + 1});
        while (!steps_.empty()) {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            std::size_t completes = step.completes;
            if (!take(step.name, completes))
                return;
            if (completes != kNone) {
                out_.whole = completes;
                out_.reached = held_.back().folder;
                out_.opened = !held_.back().opened.empty();
            }
        }
    }

private:
    static constexpr int kHeld = O_PATH | O_DIRECTORY | O_CLOEXEC;
    static constexpr int kWay = kHeld | O_NOFOLLOW;
    // A step done inside a link's text or the working folder's name completes none of the
    // name's components.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // A folder walked: open while among the deepest kResolveHeld, else known by what it was.
    struct Level {
        std::shared_ptr<const RestoreFolder> folder;
        struct stat st {};   // its identity, owner and mode when reached
        std::string path;    // its name as walked ("" for the working folder)
        std::string opened;  // the folder above it whose entries others may rearrange, if any
    };
    // One component to take, and how many of the name's components are done once it is.
    struct Step {
        std::string name;
        std::size_t completes;
    };

    bool fail(int error)
    {
        out_.error = error;
        return false;
    }

    // Takes a folder just opened as the deepest level; false (errno set) when it is not one.
    bool push(int fd, std::string path, std::string opened)
    {
        if (fd < 0)
            return false;
        Level level{std::make_shared<const RestoreFolder>(fd), {}, std::move(path), std::move(opened)};
        if (fstat(fd, &level.st) != 0)
            return false;
        held_.push_back(std::move(level));
        if (held_.size() > kResolveHeld)
            held_[held_.size() - 1 - kResolveHeld].folder.reset();
        return true;
    }

    // Back up one level: the folder above, opened again from the one below when it was let
    // go, and only when it is still the one walked through.
    bool back_up()
    {
        const std::shared_ptr<const RestoreFolder> below = held_.back().folder;
        held_.pop_back();
        Level& top = held_.back();
        if (top.folder)
            return true;
        const int up = openat(below->fd, "..", kWay);
        struct stat st {};
        if (up < 0 || fstat(up, &st) != 0 || st.st_dev != top.st.st_dev || st.st_ino != top.st.st_ino) {
            const int error = up < 0 ? errno : ESTALE;
            if (up >= 0)
                ::close(up);
            errno = error;
            return false;
        }
        top.folder = std::make_shared<const RestoreFolder>(up);
        return true;
    }

    bool from_root()
    {
        held_.clear();
        return push(::open("/", kHeld), "/", {});
    }

    // Where the walk starts: the file system's root for an absolute name; for a relative one
    // the working folder, walked to from the file system's root by the name the system gives
    // it, or, when the system cannot name it, the working folder itself, below which nothing
    // on the way is known (no link there is followed).
    bool begin(const std::string& text)
    {
        if (!text.empty() && text[0] == '/') {
            if (!from_root())
                return fail(errno);
            out_.reached = held_[0].folder;
        } else if (char cwd[PATH_MAX]; getcwd(cwd, sizeof cwd) != nullptr && cwd[0] == '/') {
            if (!from_root())
                return fail(errno);
            for (const std::string& part : components(cwd))
                steps_.push_back({part, kNone});
            if (steps_.empty())
                out_.reached = held_[0].folder;
            else
                steps_.back().completes = 0;
        } else {
            if (!push(::open(".", kHeld), "", "."))
                return fail(errno);
            out_.reached = held_[0].folder;
        }
        return true;
    }

    // One component: "..", a folder, or a link.
    bool take(const std::string& name, std::size_t& completes)
    {
        if (name == "..")
            return step_up();
        if (const int next = openat(held_.back().folder->fd, name.c_str(), kWay); next >= 0)
            return step_into(next, name);
        return step_through_link(name, completes);
    }

    // ".." goes back up the folders walked; above the file system's root it stays there, and
    // above a working folder the system could not name it is that folder's parent.
    bool step_up()
    {
        if (held_.size() > 1)
            return back_up() || fail(errno);
        const Level& top = held_.back();
        if (top.path == "/")
            return true;
        const std::shared_ptr<const RestoreFolder> at = top.folder;
        const int up = openat(at->fd, "..", kWay);
        const std::string path = top.path.empty() ? ".." : top.path + "/..";
        held_.clear();
        return push(up, path, path) || fail(errno);
    }

    // A folder entered (open on `next`): once the walk passes a folder whose entries others
    // may rearrange, that folder is remembered for every level below it.
    bool step_into(int next, const std::string& name)
    {
        const Level parent = held_.back();
        if (!push(next, joined(parent.path, name), parent.opened))
            return fail(errno);
        if (parent.opened.empty() && !fixed_in(parent.st, held_.back().st))
            held_.back().opened = parent.path;
        return true;
    }

    // Whether the link `link` in the deepest folder walked may be followed: it is root's or
    // the user restoring's, no folder on the way lets others rearrange its entries, and its
    // own folder is fixed for it. Otherwise the link refused is noted in the result: for its
    // owner first, then for the folder others may change (the highest on the way whose
    // entries they may rearrange, else the one holding the link).
    bool link_may_be_followed(const std::string& name, const struct stat& link)
    {
        const Level& top = held_.back();
        if (ours(link) && top.opened.empty() && fixed_in(top.st, link))
            return true;
        out_.untrusted.link = joined(top.path, name);
        out_.untrusted.owner = link.st_uid;
        out_.untrusted.byFolder = ours(link);
        out_.untrusted.folder = !top.opened.empty() ? top.opened : top.path.empty() ? "." : top.path;
        return false;
    }

    // A component that could not be opened as a folder: a link that may be followed is
    // replaced by its text's components (from the file system's root for an absolute text),
    // the last of them completing what the link did; anything else stops the walk.
    bool step_through_link(const std::string& name, std::size_t& completes)
    {
        const int error = errno;
        const std::shared_ptr<const RestoreFolder> at = held_.back().folder;
        struct stat link {};
        if ((error != ELOOP && error != ENOTDIR) ||
            fstatat(at->fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
            return fail(error);
        if (!link_may_be_followed(name, link))
            return fail(EPERM);
        char target[PATH_MAX];
        const ssize_t n = readlinkat(at->fd, name.c_str(), target, sizeof target);
        if (++links_ > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
            return fail(n < 0 ? errno : links_ > kMaxLinks ? ELOOP : ENAMETOOLONG);
        const std::string linkText(target, static_cast<std::size_t>(n));
        if (linkText[0] == '/' && !from_root())
            return fail(errno);
        const std::vector<std::string> inner = components(linkText);
        for (auto it = inner.rbegin(); it != inner.rend(); ++it)
            steps_.push_front({*it, kNone});
        if (!inner.empty()) {
            steps_[inner.size() - 1].completes = completes;
            completes = kNone;
        }
        return true;
    }

    Resolution& out_;
    std::vector<Level> held_;
    std::deque<Step> steps_;
    int links_ = 0;
};

Resolution resolve_held(const std::string& text)
{
    Resolution out;
    HeldWalk(out).walk(text);
    return out;
}

std::string where_is(int fd);

// Opens `text` as the operator named it, or the nearest folder above it that stands.
Anchor open_anchor(const std::string& text)
{
    Anchor anchor;
    anchor.text = text;
    Resolution way = resolve_held(text);
    anchor.untrusted = std::move(way.untrusted);
    if (way.error != 0 && way.error != ENOENT) {
        anchor.error = way.error;
        return anchor;
    }
    anchor.missing.assign(way.parts.begin() + static_cast<std::ptrdiff_t>(way.whole), way.parts.end());
    for (const std::string& part : anchor.missing) {
        if (part == "..") {
            // A folder not there has no folder above it to step back to.
            anchor.error = ENOENT;
            anchor.missing.clear();
            return anchor;
        }
    }
    anchor.held = std::move(way.reached);
    if (anchor.held && !way.opened && anchor.untrusted.link.empty())
        anchor.where = where_is(anchor.held->fd);
    return anchor;
}

// How many of the deepest folders of the chain stay open: a sibling, a cousin or a folder a
// few levels up is walked to from one of them, and a restore of any depth holds no more.
constexpr std::size_t kChainHeld = 8;

// The folders the last name was resolved through, the deepest kept open for the names that
// follow: where the walk started (a held folder, or a folder named by its text), the names
// walked from it, the folder each reached (null above the deepest kChainHeld, let go), and
// where the system showed the deepest when it was reached (the others are where that path's
// leading part says: each was walked to by its own name).
struct KeptChain {
    const void* origin = nullptr;  // the held folder walked from, or null
    std::string originText;        // or the text of the folder walked from
    std::vector<std::string> names;
    std::vector<std::shared_ptr<const RestoreFolder>> folders;
    std::vector<FolderIdentity> ids;  // what each folder let go was (see let_go)
    std::string where;
    std::string checkedFor;  // the name whose look at the folder serves its uses that follow

    // Where the folder at `depth` (1 up to names.size()) was shown: the path of the deepest
    // without the names below it.
    std::string where_at(std::size_t depth) const
    {
        std::size_t cut = 0;
        for (std::size_t i = depth; i < names.size(); ++i)
            cut += names[i].size() + 1;
        return cut < where.size() ? where.substr(0, where.size() - cut) : std::string();
    }
};

// Where the system says an open folder is now (its path without links, from the process's
// root), in `path`; its length, or 0 when it cannot tell. A folder moved or removed since, or
// any folder above it renamed, shows another path.
std::size_t where_is(int fd, char (&path)[PATH_MAX])
{
    constexpr char kPrefix[] = "/proc/self/fd/";
    char link[sizeof kPrefix + 12];
    std::memcpy(link, kPrefix, sizeof kPrefix - 1);
    const auto [end, failed] = std::to_chars(link + sizeof kPrefix - 1, link + sizeof link - 1, fd);
    if (failed != std::errc())
        return 0;
    *end = '\0';
    const ssize_t n = readlink(link, path, sizeof path);
    return n > 0 && static_cast<std::size_t>(n) < sizeof path ? static_cast<std::size_t>(n) : 0;
}

std::string where_is(int fd)
{
    char path[PATH_MAX];
    return std::string(path, where_is(fd, path));
}

// Whether an open folder is still where it was seen (`where`, not empty).
bool still_at(int fd, const std::string& where)
{
    char path[PATH_MAX];
    const std::size_t n = where_is(fd, path);
    return n != 0 && where.size() == n && where.compare(0, n, path, n) == 0;
}

// The folder the last RestorePlace::open reached and where the system showed it then, when
// that open asked (or walked to it by its names from a folder it asked about): a caller that
// wants the path of the folder just reached need not ask again. Empty otherwise.
struct SeenNow {
    const RestoreFolder* folder = nullptr;
    std::string where;
};
thread_local SeenNow seenNow;

KeptChain& kept_chain()
{
    static KeptChain kept;
    return kept;
}

// The deepest folders of a few chains walked before the kept one, the most recent first: the
// names of a hard-link group lie in folders of their own, and the restore goes back and forth
// between those and the folder of the entries it is in. One serves a name that lies directly in
// it, walked from the same start through the same folders, while the system still shows it
// where it was reached, as the kept chain's deepest folder serves one (kept_folder).
constexpr std::size_t kFoldersRecent = 8;

struct RecentFolder {
    const void* origin = nullptr;
    std::string originText;
    std::vector<std::string> names;
    std::shared_ptr<const RestoreFolder> folder;
    std::string where;
    std::string checkedFor;
};

std::deque<RecentFolder>& recent_folders()
{
    static std::deque<RecentFolder> recent;
    return recent;
}

// Keeps the deepest folder of the chain among the recent ones.
void keep_recent(const KeptChain& chain)
{
    if (chain.folders.empty() || !chain.folders.back() || chain.where.empty())
        return;
    std::deque<RecentFolder>& recent = recent_folders();
    std::erase_if(recent, [&](const RecentFolder& r) {
        return r.names == chain.names && r.origin == chain.origin && r.originText == chain.originText;
    });
    recent.push_front(RecentFolder{chain.origin, chain.originText, chain.names, chain.folders.back(), chain.where,
                                   chain.checkedFor});
    if (recent.size() > kFoldersRecent)
        recent.pop_back();
}

// The folders made or reached for a later name of a hard-link group (dsk_walk_ahead), by
// their names as name_key writes them, with what each was and whether the restore made it.
struct AheadFolder {
    FolderIdentity id;
    bool made = false;
};
using AheadFolders = std::map<std::string, AheadFolder>;

AheadFolders& ahead_folders()
{
    static AheadFolders ahead;
    return ahead;
}

// Set while the folder creation of such a name walks to it, on the thread that makes it.
thread_local bool walkingAhead = false;

// The folders the restore made that no entry took over yet (dsk_note_made_folder), by their
// names as name_key writes them, in the order made.
struct MadeUnrecorded {
    std::string path;
    FolderIdentity id;
    std::shared_ptr<const RestoreFolder> held;
    std::string where;  // where it was made, when noted with its folder (see dsk_note_made_folder)
};

std::vector<MadeUnrecorded>& made_unrecorded()
{
    static std::vector<MadeUnrecorded> made;
    return made;
}

// A name written one way whatever its text: its components joined by single slashes, with
// the leading one of an absolute name.
std::string name_key(const std::string& text)
{
    std::string key = !text.empty() && text[0] == '/' ? "/" : "";
    for (const std::string& part : components(text)) {
        if (!key.empty() && key.back() != '/')
            key += '/';
        key += part;
    }
    return key;
}

// The names at which the restore made a folder that its name did not lead to after
// (dsk_note_folder_swapped), as name_key writes them: nothing at them is entered again.
std::set<std::string>& swapped_folders()
{
    static std::set<std::string> swapped;
    return swapped;
}

std::mutex& swapped_lock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<bool> anySwapped{false};

// Whether `name` is one of them.
bool swapped_at(const std::string& name)
{
    if (!anySwapped.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> hold(swapped_lock());
    return swapped_folders().count(name_key(name)) != 0;
}

// Whether `name` or a folder above it is one of them.
bool swapped_at_or_above(const std::string& name)
{
    if (!anySwapped.load(std::memory_order_relaxed))
        return false;
    std::string key = name_key(name);
    std::lock_guard<std::mutex> hold(swapped_lock());
    const std::set<std::string>& swapped = swapped_folders();
    for (;;) {
        if (swapped.count(key) != 0)
            return true;
        const std::size_t slash = key.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        key.erase(slash);
    }
}

void forget_swapped()
{
    std::lock_guard<std::mutex> hold(swapped_lock());
    swapped_folders().clear();
    anySwapped = false;
}

// Whether the folder open on `fd` at `name` is the one remembered there, when one is.
bool same_as_ahead(const std::string& name, int fd)
{
    const AheadFolders& seen = ahead_folders();
    if (seen.empty())
        return true;
    const auto it = seen.find(name_key(name));
    FolderIdentity now;
    return it == seen.end() || (dsk_folder_identity(fd, now) && it->second.id.sameFolder(now));
}

// Remembers the folder open on `fd` at `name` for the names that follow, when the walk under
// way is for a later name and nothing is remembered there yet; `made`: the walk made it, and
// `known` is its identity as read then.
void remember_ahead(const std::string& name, int fd, bool made, const FolderIdentity* known = nullptr)
{
    if (!walkingAhead)
        return;
    std::string key = name_key(name);
    if (ahead_folders().count(key) != 0)
        return;
    FolderIdentity id;
    if (known != nullptr)
        id = *known;
    else if (!dsk_folder_identity(fd, id))
        return;
    ahead_folders().emplace(std::move(key), AheadFolder{std::move(id), made});
}

// The type of the file system the folder open on `fd` lies on, of the device `dev` and the
// mount `mount` (the mount's unique number where the system gives one, else 0): asked of the
// system once per device and mount while the restore root stays named (a device's number may
// be another mount's once the first is gone). 0 when it cannot be asked.
std::mutex g_typesLock;
std::map<std::pair<dev_t, std::uint64_t>, long> g_types;

long file_system_type(int fd, dev_t dev, std::uint64_t mount)
{
    const std::lock_guard<std::mutex> hold(g_typesLock);
    std::map<std::pair<dev_t, std::uint64_t>, long>& known = g_types;
    const auto found = known.find({dev, mount});
    if (found != known.end())
        return found->second;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0)
        return 0;
    const long type = static_cast<long>(fs.f_type);
    known.emplace(std::make_pair(dev, mount), type);
    return type;
}

constexpr long kOverlayMagic = 0x794c7630;
constexpr long kFuseMagic = 0x65735546;

// A handle asked for identification only (AT_HANDLE_FID, Linux 6.5 and later): an overlay
// gives one without being set up to open folders by handle.
constexpr int kHandleForIdOnly = 0x200;

// The handle the file system names the folder open on `fd` by (asked with `flags` beside
// AT_EMPTY_PATH), its type and bytes, into `out`. False where it gives none.
bool folder_handle(int fd, int flags, std::string& out)
{
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (name_to_handle_at(fd, "", handle, &mount, AT_EMPTY_PATH | flags) != 0)
        return false;
    const auto type = static_cast<std::uint32_t>(handle->handle_type);
    out.assign(reinterpret_cast<const char*>(&type), sizeof type);
    out.append(reinterpret_cast<const char*>(buffer + sizeof(struct file_handle)), handle->handle_bytes);
    return true;
}

// What the restore itself last left of the folders told by their last change (see
// FolderIdentity::sameFolder), and the folders it holds open now. Whatever the restore
// changes in a folder (an entry made, renamed or removed, an owner, mode or times given,
// a copy-up its writes there cause) it changes through a descriptor of that folder or of one
// below it that it holds: what that folder shows when the restore closes a descriptor of it
// is what the restore last left there, as far as its own work goes. A copy-up caused by a
// write further below, while the folder is not held, moves the last change too; it makes the
// folder a merged one, which the owner tells (FolderIdentity::merged). Noted only on the
// devices whose folders are told by their last change (one more look per folder closed
// there, none elsewhere), until the restore root is named again.
struct LastLeft {
    uid_t owner = 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

struct FolderBook {
    std::mutex lock;
    std::set<dev_t> byChange;  // the devices whose folders are told by their last change
    std::map<std::pair<dev_t, ino_t>, LastLeft> left;
    std::set<const RestoreFolder*> held;
};

FolderBook& folder_book()
{
    // Never destroyed: folders other statics keep open (the kept chain) are closed at exit,
    // after a book of static storage would be gone, and note it as they close.
    static FolderBook& book = *new FolderBook;
    return book;
}

// Notes that folders of `device` are told by their last change.
void told_by_change(dev_t device)
{
    FolderBook& book = folder_book();
    const std::lock_guard<std::mutex> hold(book.lock);
    book.byChange.insert(device);
}

// Notes what the folder open on `folder` shows as the restore closes it, where its device
// tells folders by their last change and the descriptor held the folder the restore knew
// there (a folder put in its place and opened by a walk that had nothing to judge it by
// does not stand for it).
// Notes what the folder open on `fd` shows now as what the restore last left there, where its
// device tells folders by their last change.
void note_state(int fd)
{
    FolderBook& book = folder_book();
    {
        const std::lock_guard<std::mutex> hold(book.lock);
        if (book.byChange.empty() || fd < 0)
            return;
    }
    // Asked of the file system itself, not a network or user-space one's cached copy, which
    // may be older than the change the restore just made (a local one ignores the flag).
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_INO | STATX_UID | STATX_CTIME, &st) != 0)
        return;
    const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    const std::lock_guard<std::mutex> hold(book.lock);
    if (book.byChange.count(device) != 0)
        book.left[{device, st.stx_ino}] = LastLeft{st.stx_uid, st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
}

void note_left(const RestoreFolder& folder)
{
    FolderBook& book = folder_book();
    {
        const std::lock_guard<std::mutex> hold(book.lock);
        book.held.erase(&folder);
        if (!folder.vouched)
            return;
    }
    note_state(folder.fd);
}

// Notes that the folder of `id`, just made and proven the one made, is what the restore last
// left at its inode (see dsk_note_folder_made).
void note_made(const FolderIdentity& id)
{
    if (id.born || !id.handle.empty() || id.layeredHandle || id.device == 0)
        return;
    FolderBook& book = folder_book();
    const std::lock_guard<std::mutex> hold(book.lock);
    if (book.byChange.count(id.device) != 0)
        book.left[{id.device, id.inode}] = LastLeft{id.owner, id.seconds, id.nanoseconds};
}

// What the restore last left of the folder of `device` and `inode`, when it noted any.
bool last_left(dev_t device, ino_t inode, LastLeft& out)
{
    FolderBook& book = folder_book();
    const std::lock_guard<std::mutex> hold(book.lock);
    const auto found = book.left.find({device, inode});
    if (found == book.left.end())
        return false;
    out = found->second;
    return true;
}

// Whether `later`, known by its owner and last change, fits a state the restore knew the
// folder in: that owner, and with it that last change, unless the owner alone tells (root's
// or the user restoring's folder, which no other user could have put there; not so on a
// user-space file system, whose inode numbers are those of the file system it passes through,
// where a folder of root's made elsewhere takes the number of one another user removed) or
// the folder is merged on an overlay (its inode is the lower layer's, which no other folder
// takes).
bool fits_state(const FolderIdentity& later, uid_t owner, std::int64_t seconds, std::uint32_t nanoseconds)
{
    return later.owner == owner &&
           (later.merged || (!later.userSpace && dsk_owner_is_restores(later.device, owner)) ||
            (later.seconds == seconds && later.nanoseconds == nanoseconds));
}

// What was learned of the file systems written to (see file_system_type, dsk_learn_made_owner, the
// folder book): a restore learns it again, the mounts may have changed since the last.
void forget_file_systems()
{
    {
        const std::lock_guard<std::mutex> hold(g_typesLock);
        g_types.clear();
    }
    {
        FolderBook& book = folder_book();
        const std::lock_guard<std::mutex> hold(book.lock);
        book.byChange.clear();
        book.left.clear();
    }
    dsk_forget_made_owners();
}

}  // namespace

namespace {

// The mount's number that no later mount takes (Linux 6.8 and later).
constexpr unsigned kMountUnique = 0x4000U;

// Reads what tells the folder open on `fd` (and its kind, mode, links and last modification),
// as the file system has it now (see note_left): a cached last change read once and a fresh
// one later would tell the same folder apart from itself.
bool read_folder(int fd, struct statx& st)
{
    return statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
                 STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID | STATX_MTIME | STATX_CTIME | STATX_BTIME |
                     STATX_NLINK | kMountUnique,
                 &st) == 0;
}

// The identity of the folder open on `fd` from what read_folder read of it.
bool identity_of(int fd, const struct statx& st, FolderIdentity& out)
{
    out = FolderIdentity();
    out.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    out.inode = st.stx_ino;
    const long type = file_system_type(fd, out.device, (st.stx_mask & kMountUnique) != 0 ? st.stx_mnt_id : 0);
    if (type == kOverlayMagic) {
        // A merged folder shows the birth time of the layer that holds it, which changes
        // when a write copies it from the lower layer up. Where its layers lie on different
        // file systems, the inode number a folder shows is the overlay's own, given anew when
        // the overlay lets the folder go from its cache and looks it up again. What stays is
        // the handle it gives for identification (the layer's own handle, with the inode's
        // generation: the upper layer's for a folder only there, the lower layer's for one
        // that stands there too, kept when a write copies it up).
        if (folder_handle(fd, kHandleForIdOnly, out.handle)) {
            out.layeredHandle = true;
            return true;
        }
        // A system that gives no such handle: the inode it shows stays (the lower one's,
        // never freed while the lower layer stands, or one of the overlay's own). Its owner
        // and last change tell it as on a file system that keeps no birth time (sameFolder).
        // A merged folder shows one link: the overlay does not count its subfolders across
        // the layers.
        out.owner = st.stx_uid;
        out.seconds = st.stx_ctime.tv_sec;
        out.nanoseconds = st.stx_ctime.tv_nsec;
        out.merged = (st.stx_mask & STATX_NLINK) != 0 && st.stx_nlink == 1;
        told_by_change(out.device);
        return true;
    }
    out.born = (st.stx_mask & STATX_BTIME) != 0;
    if (out.born) {
        out.seconds = st.stx_btime.tv_sec;
        out.nanoseconds = st.stx_btime.tv_nsec;
        return true;
    }
    // The handle holds the inode's generation: it tells a new folder that took a freed inode
    // where the last change would move with every entry the restore itself puts in. Not a
    // user-space file system's: its handle holds the number its program gave the inode while
    // the kernel kept it, and a folder the kernel forgot (let go from its cache under memory
    // pressure) is given a new one when it is looked up again.
    if (type != kFuseMagic && folder_handle(fd, 0, out.handle))
        return true;
    out.userSpace = type == kFuseMagic;
    out.owner = st.stx_uid;
    out.seconds = st.stx_ctime.tv_sec;
    out.nanoseconds = st.stx_ctime.tv_nsec;
    told_by_change(out.device);
    return true;
}

}  // namespace

bool dsk_folder_identity(int fd, FolderIdentity& out)
{
    struct statx st {};
    return read_folder(fd, st) && identity_of(fd, st, out);
}

void dsk_note_folder_made(const FolderIdentity& id)
{
    note_made(id);
}

void dsk_note_folder_left(int fd)
{
    note_state(fd);
}

void dsk_note_folder_swapped(const std::string& path)
{
    std::lock_guard<std::mutex> hold(swapped_lock());
    swapped_folders().insert(name_key(path));
    anySwapped = true;
}

void (*dsk_after_folder_made)(int dir, const char* name) = nullptr;

bool dsk_folder_swapped_at(const std::string& path)
{
    return swapped_at(path);
}

void dsk_log_folder_swapped(const std::string& path, const std::string& folder)
{
    log(kMsgFolderReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
        I18NMessage::NameParameter(folder));
}

bool FolderIdentity::sameFolder(const FolderIdentity& later) const
{
    if (device != later.device)
        return false;
    if (layeredHandle || later.layeredHandle)
        return layeredHandle == later.layeredHandle && handle == later.handle;
    if (inode != later.inode)
        return false;
    if (born || later.born)
        return born == later.born && seconds == later.seconds && nanoseconds == later.nanoseconds;
    if (!handle.empty() || !later.handle.empty())
        return handle == later.handle;
    LastLeft left;
    return fits_state(later, owner, seconds, nanoseconds) ||
           (last_left(device, inode, left) && fits_state(later, left.owner, left.seconds, left.nanoseconds)) ||
           dsk_folder_held(device, inode);
}

bool dsk_folder_held(dev_t device, ino_t inode)
{
    FolderBook& book = folder_book();
    const std::lock_guard<std::mutex> hold(book.lock);
    for (const RestoreFolder* folder : book.held) {
        if (!folder->vouched)
            continue;
        if (!folder->known) {
            struct stat st {};
            if (fstat(folder->fd, &st) != 0)
                continue;
            folder->device = st.st_dev;
            folder->inode = st.st_ino;
            folder->known = true;
        }
        if (folder->device == device && folder->inode == inode)
            return true;
    }
    return false;
}

void dsk_walk_ahead(bool ahead)
{
    walkingAhead = ahead;
}

RestoreFolder::RestoreFolder(int descriptor) : fd(descriptor)
{
    if (fd < 0)
        return;
    FolderBook& book = folder_book();
    bool judged = false;
    {
        const std::lock_guard<std::mutex> hold(book.lock);
        judged = !book.byChange.empty();
    }
    // Where folders are told by their last change, the folder opened is judged by what the
    // restore last left at its inode: a new folder that took a freed inode the restore knew
    // does not stand for the one it knew (its own judge, if any, names it).
    FolderIdentity now;
    if (judged && dsk_folder_identity(fd, now)) {
        device = now.device;
        inode = now.inode;
        known = true;
        LastLeft left;
        vouched = now.born || !now.handle.empty() || !last_left(now.device, now.inode, left) ||
                  fits_state(now, left.owner, left.seconds, left.nanoseconds) || dsk_folder_held(now.device, now.inode);
    }
    const std::lock_guard<std::mutex> hold(book.lock);
    book.held.insert(this);
}

RestoreFolder::~RestoreFolder()
{
    note_left(*this);
    if (fd >= 0)
        ::close(fd);
}

void dsk_set_restore_root(const std::string& root)
{
    Roots& all = roots();
    all = Roots();
    if (!root.empty()) {
        all.target = without_trailing_slashes(root);
        all.anchors.push_back(open_anchor(all.target));
    }
    allowed_name().clear();
    dsk_forget_kept_folder();
    dsk_forget_made_folder();
    ahead_folders().clear();
    made_unrecorded().clear();
    forget_swapped();
    forget_file_systems();
}

void dsk_set_restore_origins(const std::vector<std::string>& folders)
{
    Roots& all = roots();
    all = Roots();
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string text = without_trailing_slashes(folder);
        if (text == "/")
            continue;  // walked from the file system's root in any case
        bool known = false;
        for (const Anchor& a : all.anchors)
            known = known || a.text == text;
        if (known)
            continue;
        // Only what stands now is taken as named: a folder made by the restore is walked to,
        // and so is a folder reached through a link that may not be followed, which then
        // refuses the names below it as any link met below a held folder does.
        Resolution way = resolve_held(text);
        if (way.error != 0 && way.error != ENOENT && way.untrusted.link.empty())
            continue;
        if (way.error == 0 && way.whole == way.parts.size() && way.reached)
            all.selected.push_back(text);
        Anchor anchor;
        anchor.held = std::move(way.reached);
        anchor.text = text;
        if (way.whole < way.parts.size()) {
            anchor.text.clear();
            for (std::size_t i = 0; i < way.whole; ++i)
                anchor.text += "/" + way.parts[i];
            if (anchor.text.empty())
                continue;  // walked from the file system's root in any case
        }
        bool again = false;
        for (const Anchor& a : all.anchors)
            again = again || a.text == anchor.text;
        if (!again && anchor.text != "/")
            all.anchors.push_back(std::move(anchor));
    }
    allowed_name().clear();
    dsk_forget_kept_folder();
    ahead_folders().clear();
    made_unrecorded().clear();
    forget_swapped();
    forget_file_systems();
}

void dsk_forget_kept_folder()
{
    kept_chain() = KeptChain();
    recent_folders().clear();
}

void dsk_allow_restore_name(const std::string& path)
{
    allowed_name() = path;
}

const std::string& dsk_restore_root()
{
    return roots().target;
}

bool dsk_below_restore_root(const std::string& path)
{
    std::string rest;
    for (const Anchor& anchor : roots().anchors)
        if (split_at_root(anchor.text, path, rest))
            return true;
    return false;
}

bool dsk_below_held_selection(const std::string& path)
{
    std::string rest;
    for (const std::string& folder : roots().selected)
        if (split_at_root(folder, path, rest) && !components(rest).empty())
            return true;
    return false;
}

RestorePlace::~RestorePlace()
{
    close();
}

RestorePlace::RestorePlace(RestorePlace&& other) noexcept
    : folder_(std::move(other.folder_)),
      leaf_(std::move(other.leaf_)),
      refusal_(other.refusal_),
      error_(other.error_),
      blocked_(std::move(other.blocked_))
{
}

RestorePlace& RestorePlace::operator=(RestorePlace&& other) noexcept
{
    if (this != &other) {
        close();
        folder_ = std::move(other.folder_);
        leaf_ = std::move(other.leaf_);
        refusal_ = other.refusal_;
        error_ = other.error_;
        blocked_ = std::move(other.blocked_);
    }
    return *this;
}

void RestorePlace::close()
{
    folder_.reset();
}

bool RestorePlace::refuse(PlaceRefusal why, int error, std::string blocked, bool unseen)
{
    // A name refused may be refused for a folder moved or replaced since the looks made for
    // other names: none of them serves a use that follows. Not so a folder missing where the
    // restore never reached one (a name whose folders are still to be made).
    if (!unseen) {
        kept_chain().checkedFor.clear();
        for (RecentFolder& recent : recent_folders())
            recent.checkedFor.clear();
    }
    close();
    refusal_ = why;
    error_ = error;
    blocked_ = std::move(blocked);
    return false;
}

// The steps of RestorePlace::open. A name is resolved from the deepest held folder it lies in
// (or from the folder its text starts at); the folders the last name went through are kept,
// so the next name in the same folder, or near it, is not walked to from the top again.
namespace {

// Why a step refused the name. `unseen`: the name's folder is missing where the restore never
// reached one, nothing it looked at for other names was found moved.
struct Refused {
    PlaceRefusal why = PlaceRefusal::None;
    int error = 0;
    std::string blocked;
    bool unseen = false;
};

bool refused(Refused& out, PlaceRefusal why, int error, std::string blocked)
{
    out = Refused{why, error, std::move(blocked)};
    return false;
}

// One resolution of a name, as its steps fill it.
struct Walk {
    Anchor* anchor = nullptr;       // the deepest held folder the name lies in, or null
    std::string base;               // else the folder its text starts from
    std::vector<std::string> parts; // the names from there (the anchor's missing ones first)
    std::vector<std::string> way;   // the folders among them: all but the last
    std::size_t rootAt = 0;         // how many of them lead to the anchor's own folder
    bool keep = false;              // whether the chain walked may be kept for the next names
    const void* origin = nullptr;   // the held folder walked from, for the kept chain

    // Where the walk goes on from: the way's first `from` folders are reached, the last as
    // `walking`, named `walked`; `reached` holds them (null for those let go).
    std::size_t from = 0;
    std::size_t held = 0;           // the kept chain's folders taken over (at most `from`)
    std::string whereFrom;          // where the system showed `walking`
    std::string walked;
    std::shared_ptr<const RestoreFolder> walking;
    std::vector<std::shared_ptr<const RestoreFolder>> reached;
    std::vector<FolderIdentity> ids;  // beside `reached`: what each folder let go was
    std::size_t common = 0;         // the way's folders the kept chain reached before
    bool keepChain = true;          // false once the anchor's own folder was made on the way
};

// Closes the folder the walk reached at `index`, keeping what it was: a name walked to again
// later is written only into the folder the restore reached there, not into one put in its
// place meanwhile, nor into a new folder that took its freed inode.
void let_go(Walk& walk, std::size_t index)
{
    std::shared_ptr<const RestoreFolder>& folder = walk.reached[index];
    if (!folder)
        return;
    walk.ids.resize(walk.reached.size());
    // A folder whose identity cannot be had is not let go: its descriptor tells it.
    if (dsk_folder_identity(folder->fd, walk.ids[index]))
        folder.reset();
}

// Whether the folder just opened at the way's `index`, walked to again by its name, is the
// one the kept chain reached there (held, or let go with what it was).
bool same_as_kept(std::size_t index, int fd)
{
    const KeptChain& kept = kept_chain();
    FolderIdentity now, then;
    if (!dsk_folder_identity(fd, now))
        return false;
    if (kept.folders[index])
        return dsk_folder_identity(kept.folders[index]->fd, then) && then.sameFolder(now);
    return index < kept.ids.size() && kept.ids[index].device != 0 && kept.ids[index].sameFolder(now);
}

// Where the walk of `path` starts: the deepest held folder whose name the path lies below,
// else (with a restore root named) the one name the system chose outside it, else the file
// system's root or the working folder as the text says. A ".." anywhere after that start is
// refused: a name below a held folder must not climb out of it.
bool locate(const std::string& path, Walk& walk, Refused& why)
{
    Roots& all = roots();
    std::string rest;
    for (Anchor& a : all.anchors) {
        std::string below;
        if (split_at_root(a.text, path, below) &&
            (walk.anchor == nullptr || a.text.size() > walk.anchor->text.size())) {
            walk.anchor = &a;
            rest = std::move(below);
        }
    }
    if (walk.anchor == nullptr) {
        if (!all.target.empty()) {
            if (path.empty() || path != allowed_name())
                return refused(why, PlaceRefusal::Outside, 0, all.target);
            std::tie(walk.base, rest) = split_last(without_trailing_slashes(path));
        } else if (!path.empty() && path[0] == '/') {
            walk.base = "/";
            rest = path.substr(1);
        } else {
            walk.base = ".";
            rest = path;
        }
    }
    walk.parts = components(rest);
    for (const std::string& part : walk.parts)
        if (part == "..")
            return refused(why, PlaceRefusal::DotDot, 0, {});
    Anchor* anchor = walk.anchor;
    if (anchor != nullptr) {
        if (!anchor->held && !anchor->untrusted.link.empty())
            return refused(why, PlaceRefusal::Link, anchor->error, anchor->untrusted.link);
        if (!anchor->held)
            return refused(why, PlaceRefusal::System, anchor->error, anchor->text);
        // The names still missing down to the anchor's own folder come first.
        walk.rootAt = anchor->missing.size();
        walk.parts.insert(walk.parts.begin(), anchor->missing.begin(), anchor->missing.end());
    } else if (walk.parts.empty()) {
        return refused(why, PlaceRefusal::System, EINVAL, walk.base);
    }
    if (!walk.parts.empty())
        walk.way.assign(walk.parts.begin(), walk.parts.end() - 1);
    // Only a chain walked from a held folder or from the file system's root may be kept: a
    // relative name follows the working folder wherever it is.
    walk.keep = anchor != nullptr || walk.base[0] == '/';
    walk.origin = anchor != nullptr ? anchor->held.get() : nullptr;
    return true;
}

// The anchor's own folder, and a name directly in it, need no walk: the folder is held.
std::shared_ptr<const RestoreFolder> held_folder(const Walk& walk)
{
    if (walk.anchor == nullptr || !walk.anchor->missing.empty() || walk.parts.size() > 1)
        return nullptr;
    return walk.anchor->held;
}

// How many of the way's folders the kept chain shares: it was walked from the same start.
std::size_t shared_with_kept(const Walk& walk)
{
    const KeptChain& kept = kept_chain();
    if (!walk.keep || kept.folders.empty() || kept.origin != walk.origin ||
        (walk.anchor == nullptr && kept.originText != walk.base))
        return 0;
    std::size_t common = 0;
    while (common < walk.way.size() && common < kept.names.size() &&
           kept.names[common] == walk.way[common])
        ++common;
    return common;
}

// The kept chain's deepest folder, when the name lies directly in it and the folder is still
// where it was reached: a folder renamed away and a link planted in its place (at any depth)
// would show another path. The look made for a name serves the uses of that same name that
// follow it (its folders made, its existence asked, the entry made) while its chain is kept
// (the kept chain or a recent one), the names of the entry's hard-link group resolved between
// them; a use that asks for it (`recheck`) looks again.
std::shared_ptr<const RestoreFolder> kept_folder(const Walk& walk, std::size_t common,
                                                 const std::string& path, bool recheck)
{
    KeptChain& kept = kept_chain();
    if (common == 0 || common != walk.way.size() || common != kept.names.size())
        return nullptr;
    if (kept.checkedFor != path || recheck) {
        if (!still_at(kept.folders.back()->fd, kept.where))
            return nullptr;
        seenNow = SeenNow{kept.folders.back().get(), kept.where};
    }
    kept.checkedFor = path;
    return kept.folders.back();
}

// A recent folder (see keep_recent) that `path` lies directly in, walked to as the walk would
// go, while the system still shows it where it was reached (the look made for the name serves
// its uses that follow, as kept_folder's does); it becomes the most recent. Null otherwise.
// For a later name of a hard-link group, the folder is remembered (remember_ahead) as one
// the walk goes through.
std::shared_ptr<const RestoreFolder> recent_folder(const Walk& walk, const std::string& path, bool recheck)
{
    if (!walk.keep || walk.way.empty())
        return nullptr;
    const std::string originText = walk.anchor != nullptr ? std::string() : walk.base;
    std::deque<RecentFolder>& recent = recent_folders();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->names != walk.way || it->origin != walk.origin || it->originText != originText)
            continue;
        if (it->checkedFor != path || recheck) {
            if (!still_at(it->folder->fd, it->where)) {
                recent.erase(it);
                return nullptr;
            }
            seenNow = SeenNow{it->folder.get(), it->where};
        }
        it->checkedFor = path;
        RecentFolder found = std::move(*it);
        recent.erase(it);
        recent.push_front(std::move(found));
        if (walk.way.size() > walk.rootAt)
            remember_ahead(split_last(without_trailing_slashes(path)).first, recent.front().folder->fd, false);
        return recent.front().folder;
    }
    return nullptr;
}

// Climbs to the folder where the name leaves the kept chain from the shallowest folder the
// chain still holds below it, by "..", each folder on the way checked to be the one the chain
// reached there: a name a few levels up from a deep chain costs those levels, not a walk down
// from the held folder at the top. Only where that is the shorter way; false (the walk left as
// it was) when a folder on the way is not where or what the chain saw.
bool climb(Walk& walk, std::size_t common)
{
    constexpr int kWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const KeptChain& kept = kept_chain();
    std::size_t below = common;
    while (below < kept.folders.size() && !kept.folders[below])
        ++below;
    if (common == 0 || below >= kept.folders.size() || below + 1 - common >= common - walk.from ||
        !still_at(kept.folders[below]->fd, kept.where_at(below + 1)))
        return false;
    std::shared_ptr<const RestoreFolder> at = kept.folders[below];
    for (std::size_t i = below; i-- > common - 1;) {
        const int up = openat(at->fd, "..", kWay);
        if (up < 0)
            return false;
        if (!same_as_kept(i, up)) {
            ::close(up);
            return false;
        }
        at = std::make_shared<const RestoreFolder>(up);
    }
    walk.from = common;
    walk.walking = std::move(at);
    walk.whereFrom = kept.where_at(common);
    return true;
}

// The name of the folder the walk reaches after the way's first `depth` folders, as the
// refusals of the walk name it.
std::string walked_to(const Walk& walk, std::size_t depth)
{
    std::string walked;
    if (walk.anchor != nullptr) {
        walked = walk.anchor->text;
        for (std::size_t i = 0; i < walk.anchor->missing.size(); ++i)
            walked = split_last(walked).first;
        if (walked == "/")
            walked.clear();
    } else {
        walked = walk.base == "/" ? std::string() : walk.base;
    }
    for (std::size_t i = 0; i < depth; ++i)
        walked += "/" + walk.way[i];
    return walked;
}

// Where the walk goes on from: the deepest folder kept at or above the point where the name
// leaves the kept chain, while it is still where it was; and when the name goes on into (or
// below) the folder just made in it, that folder (the one the restore holds for its mode)
// serves the chain too, while the system shows it at its name: one found elsewhere is never
// followed by its name again, and the name is refused as lying in a folder moved or replaced
// (dsk_note_folder_swapped). Else the folder at that point climbed to from below (climb), or
// the held folder, or the folder the text starts from. False when that folder cannot be opened
// or the name is refused.
bool resume(Walk& walk, std::size_t common, Refused& why)
{
    KeptChain& kept = kept_chain();
    std::size_t held = common;
    while (held > 0 && !kept.folders[held - 1])
        --held;
    if (held > 0) {
        walk.whereFrom = kept.where_at(held);
        std::shared_ptr<const RestoreFolder> made;
        if (held == common && held < walk.way.size() && !walk.whereFrom.empty())
            made = dsk_made_folder_in(kept.folders[held - 1], walk.way[held]);
        std::string madeAt = made ? joined(walk.whereFrom, walk.way[held]) : std::string();
        if (made && !still_at(made->fd, madeAt)) {
            // Not where the chain saw its folder: a folder above may have moved with both (the
            // held root, say), which leaves it at its name in the folder it was made in.
            const std::string in = where_is(kept.folders[held - 1]->fd);
            madeAt = in.empty() ? std::string() : joined(in, walk.way[held]);
            if (madeAt.empty() || !still_at(made->fd, madeAt)) {
                // No longer at its name: whatever stands there now is not entered by the name,
                // nor anything below it, for the rest of the restore.
                const std::string lost = walked_to(walk, held + 1);
                dsk_note_folder_swapped(lost);
                return refused(why, PlaceRefusal::Replaced, 0, lost);
            }
        }
        if (made) {
            walk.whereFrom = std::move(madeAt);
            walk.from = held + 1;
            walk.walking = std::move(made);
        } else if (!walk.whereFrom.empty() && still_at(kept.folders[held - 1]->fd, walk.whereFrom)) {
            walk.from = held;
            walk.walking = kept.folders[held - 1];
        }
    }
    walk.held = std::min(walk.from, held);
    if (walk.from < common && climb(walk, common))
        walk.held = common - 1;
    if (walk.from == 0 && walk.anchor != nullptr) {
        walk.walking = walk.anchor->held;
    } else if (walk.from == 0 && (walk.base == "/" || walk.base == ".")) {
        const int dirFd = ::open(walk.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return refused(why, PlaceRefusal::System, errno, walk.base);
        walk.walking = std::make_shared<const RestoreFolder>(dirFd);
    } else if (walk.from == 0) {
        // The folder of the name the system chose: taken as the target's name is, a link in
        // it followed only where no one else could have put it there.
        Resolution way = resolve_held(walk.base);
        if (!way.untrusted.link.empty())
            return refused(why, PlaceRefusal::Link, way.error, way.untrusted.link);
        if (way.error != 0 || way.whole < way.parts.size())
            return refused(why, PlaceRefusal::System, way.error != 0 ? way.error : ENOENT, walk.base);
        walk.walking = std::move(way.reached);
    }

    // The name of the folder walked from, for the refusals of the walk below it.
    walk.walked = walked_to(walk, walk.from);

    walk.reached.reserve(walk.way.size());
    walk.common = common;
    if (walk.from > 0) {
        const auto taken = static_cast<std::ptrdiff_t>(walk.held);
        walk.reached.assign(kept.folders.begin(), kept.folders.begin() + taken);
        walk.ids.assign(kept.ids.begin(), kept.ids.begin() + std::min(taken, static_cast<std::ptrdiff_t>(kept.ids.size())));
        if (walk.from > walk.held)
            walk.reached.push_back(walk.walking);
    }
    return true;
}

// The folder the last walk found missing where the restore never reached one (see
// reached_before), in the folder it was looked for in: the next walk on this thread, when it
// makes that very folder, makes it without looking for it again. A folder that stands there by
// then was made meanwhile, as when it appears between the look and the making.
struct MissingSeen {
    std::weak_ptr<const RestoreFolder> in;
    std::string name;
};
thread_local MissingSeen missingSeen;

// Whether the restore reached a folder at the way's `index` before: the kept chain went
// through it, a recent chain ended in it, or it was remembered for a later name of a
// hard-link group (dsk_walk_ahead). One of those missing now was moved or removed meanwhile.
bool reached_before(const Walk& walk, std::size_t index)
{
    if (index < walk.common || ahead_folders().count(name_key(walk.walked)) != 0)
        return true;
    const std::string originText = walk.anchor != nullptr ? std::string() : walk.base;
    const auto upTo = walk.way.begin() + static_cast<std::ptrdiff_t>(index) + 1;
    for (const RecentFolder& recent : recent_folders())
        if (recent.origin == walk.origin && recent.originText == originText &&
            std::equal(walk.way.begin(), upTo, recent.names.begin(), recent.names.end()))
            return true;
    return false;
}

// Opens the way's folders below where the walk resumed, one name at a time, none through a
// link (a link met is refused as such), making a missing one when asked. The folders are
// opened for their names only: a folder the user may search but not read is passed through.
// The anchor's own folder, once made or found this way, is held from then on.
bool walk_down(Walk& walk, bool makeParents, Refused& why)
{
    constexpr int kWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const MissingSeen missing = std::exchange(missingSeen, MissingSeen());
    for (std::size_t i = walk.from; i < walk.way.size(); ++i) {
        const std::string& part = walk.way[i];
        walk.walked += "/" + part;
        const int at = walk.walking->fd;
        const bool seenMissing = makeParents && part == missing.name && missing.in.lock() == walk.walking;
        errno = ENOENT;
        int next = seenMissing ? -1 : openat(at, part.c_str(), kWay);
        // A folder the restore must make: one of the names missing down to the anchor's own
        // folder when it was named, or a folder missing now. Found made meanwhile by another
        // user, it is theirs, not the restore's to fill.
        bool mustMake = walk.anchor != nullptr && i < walk.rootAt;
        bool made = false;
        // A folder the restore made here that its name then did not lead to: nothing at that
        // name is entered again.
        if (swapped_at(walk.walked)) {
            if (next >= 0)
                ::close(next);
            return refused(why, PlaceRefusal::Replaced, 0, walk.walked);
        }
        MadeFolderOpen making;
        if (next < 0 && errno == ENOENT && makeParents) {
            making = dsk_make_folder(at, part.c_str(), 0700, false);
            made = making.how == FolderMaking::Made;
            if (making.how == FolderMaking::Failed)
                return refused(why, PlaceRefusal::System, making.error, walk.walked);
            if (making.how == FolderMaking::Swapped || making.how == FolderMaking::Own) {
                dsk_note_folder_swapped(walk.walked);
                return refused(why, PlaceRefusal::Replaced, 0, walk.walked);
            }
            mustMake = mustMake || !made;
            next = made ? making.fd : openat(at, part.c_str(), kWay);
            if (made && dsk_after_folder_made != nullptr)
                dsk_after_folder_made(at, part.c_str());
        }
        if (next < 0) {
            const int error = errno;
            if (error == ENOENT && !reached_before(walk, i)) {
                refused(why, PlaceRefusal::System, error, walk.walked);
                why.unseen = true;
                missingSeen = MissingSeen{walk.walking, part};
                return false;
            }
            struct stat st {};
            if ((error == ELOOP || error == ENOTDIR) &&
                fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return refused(why, PlaceRefusal::Link, error, walk.walked);
            return refused(why, PlaceRefusal::System, error, walk.walked);
        }
        struct stat st {};
        // Below the anchor's own folder, a folder made or reached for a later name of a
        // hard-link group is remembered, and must be the same whenever a name is walked
        // through it again.
        const bool named = i >= walk.rootAt;
        // A folder the restore made now is proven the one made (dsk_make_folder). One it had
        // to make and found standing is its own by its owner: root's, the restoring user's, or
        // the owner the file system shows for what the restore makes there. Judged before it
        // is held: a folder judged is not yet one the restore holds. Where the look or the
        // probe of the owner fails, the system's reason is said.
        int error = 0;
        errno = 0;
        if (mustMake && !made &&
            (fstat(next, &st) != 0 || !dsk_owner_is_restores_in(at, st.st_dev, st.st_uid)))
            error = errno != 0 ? errno : -1;
        // A folder of the restore's own for links and pipes, which another user moved here, is
        // never entered as the folder of this name.
        if (error != 0 || (i < walk.common && !same_as_kept(i, next)) ||
            (named && !same_as_ahead(walk.walked, next)) || (!made && dsk_is_restores_own_folder(next))) {
            ::close(next);
            return refused(why, error > 0 ? PlaceRefusal::System : PlaceRefusal::Replaced, error > 0 ? error : 0,
                           walk.walked);
        }
        // Known from its making on, whatever folder had its inode before (see note_made).
        if (made)
            note_made(making.id);
        walk.walking = std::make_shared<const RestoreFolder>(next);
        if (named)
            remember_ahead(walk.walked, next, made, made ? &making.id : nullptr);
        // Above the anchor's own folder, none of the walk's names reach it again.
        // Where a folder on the way to the anchor's own folder, or that folder itself, was made
        // is noted too: the end tells one another process moved away.
        if (made)
            dsk_note_made_folder(walk.walked, walk.walking, i + 1 < walk.rootAt, &making.id, i < walk.rootAt ? at : -1);
        walk.reached.push_back(walk.walking);
        // A deep walk lets the folders above the deepest go as it passes them.
        if (walk.reached.size() > kChainHeld)
            let_go(walk, walk.reached.size() - 1 - kChainHeld);
        if (walk.anchor != nullptr && i + 1 == walk.rootAt) {
            // The anchor's own folder, made or found below the nearest one without following
            // a link: held from now on (the chain walked from the nearest one is let go).
            walk.anchor->held = walk.walking;
            walk.anchor->missing.clear();
            walk.anchor->where.clear();
            walk.reached.clear();
            walk.ids.clear();
            walk.keepChain = false;
        }
    }
    return true;
}

// Keeps the folders walked for the names that follow, with where the system shows the
// deepest: below a folder just seen where it was, the folders walked by their own names are
// where its path and their names say. Only the deepest stay open: a restore holds a bounded
// number of folders whatever its depth.
void keep_chain(Walk& walk, const std::string& path)
{
    KeptChain& kept = kept_chain();
    if (!walk.keep || !walk.keepChain) {
        kept = KeptChain();
        return;
    }
    std::string where;
    if (walk.from > 0 || (walk.anchor != nullptr && !walk.anchor->where.empty() && walk.rootAt == 0)) {
        where = walk.from > 0 ? walk.whereFrom : walk.anchor->where;
        for (std::size_t i = walk.from; i < walk.way.size(); ++i)
            where = joined(where, walk.way[i]);
    } else {
        where = where_is(walk.walking->fd);
    }
    if (kept.names != walk.way)
        keep_recent(kept);
    kept = KeptChain();
    if (where.empty() || walk.way.empty())
        return;
    for (std::size_t i = 0; i + kChainHeld < walk.reached.size(); ++i)
        let_go(walk, i);
    kept.origin = walk.origin;
    kept.originText = walk.anchor != nullptr ? std::string() : walk.base;
    kept.names = walk.way;
    kept.folders = std::move(walk.reached);
    kept.ids = std::move(walk.ids);
    kept.where = std::move(where);
    kept.checkedFor = path;
    if (!kept.folders.empty() && kept.folders.back() == walk.walking && kept.where.find("//") == std::string::npos)
        seenNow = SeenNow{walk.walking.get(), kept.where};
}

// Remembers the folders on the way to `path` that the kept chain holds (held, or let go with
// what they were), when the walk under way is for a later name: those reached by earlier names
// are as much the ones the restore reached there as those opened now.
void remember_way(const Walk& walk, const std::string& path)
{
    AheadFolders& ahead = ahead_folders();
    const KeptChain& kept = kept_chain();
    if (!walkingAhead || kept.names != walk.way)
        return;
    std::string key = name_key(path);
    for (std::size_t i = walk.way.size(); i-- > walk.rootAt;) {
        const std::size_t slash = key.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return;
        key.erase(slash);
        if (ahead.count(key) != 0)
            continue;
        FolderIdentity id;
        if (kept.folders[i] ? dsk_folder_identity(kept.folders[i]->fd, id)
                            : i < kept.ids.size() && kept.ids[i].device != 0)
            ahead.emplace(key, AheadFolder{kept.folders[i] ? std::move(id) : kept.ids[i], false});
    }
}

}  // namespace

bool RestorePlace::open(const std::string& path, bool makeParents, bool recheck)
{
    close();
    leaf_.clear();
    refusal_ = PlaceRefusal::None;
    error_ = 0;
    blocked_.clear();
    seenNow = SeenNow();

    Walk walk;
    Refused why;
    if (!locate(path, walk, why))
        return refuse(why.why, why.error, std::move(why.blocked));
    if (auto folder = held_folder(walk)) {
        folder_ = std::move(folder);
        leaf_ = walk.parts.empty() ? "." : walk.parts.back();
        if (!walk.anchor->where.empty())
            seenNow = SeenNow{folder_.get(), walk.anchor->where};
        return true;
    }
    const std::size_t common = shared_with_kept(walk);
    if (auto folder = kept_folder(walk, common, path, recheck)) {
        folder_ = std::move(folder);
        leaf_ = walk.parts.back();
        remember_way(walk, path);
        return true;
    }
    if (auto folder = recent_folder(walk, path, recheck)) {
        folder_ = std::move(folder);
        leaf_ = walk.parts.back();
        return true;
    }
    if (!resume(walk, common, why) || !walk_down(walk, makeParents, why))
        return refuse(why.why, why.error, std::move(why.blocked), why.unseen);
    folder_ = walk.walking;
    leaf_ = walk.parts.back();
    keep_chain(walk, path);
    remember_way(walk, path);
    return true;
}

bool dsk_folder_as_reached(const std::string& path, int fd, bool say)
{
    // A folder the restore made there, or above it, that its name no longer leads to: what
    // stands there now is not the restore's, whatever identity is held or not.
    if (swapped_at_or_above(path)) {
        if (say)
            log(kMsgFolderReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
                I18NMessage::NameParameter(path));
        return false;
    }
    const AheadFolders& seen = ahead_folders();
    const auto found = seen.empty() ? seen.end() : seen.find(name_key(path));
    FolderIdentity then;
    bool known = found != seen.end();
    if (known) {
        then = found->second.id;
    } else if (!kept_chain().folders.empty()) {
        // The chain the last name went through, when it went through this folder: the folder's
        // own name is then on the way to its entries.
        const KeptChain& kept = kept_chain();
        Walk walk;
        Refused why;
        if (locate(path, walk, why) && !walk.parts.empty()) {
            walk.way = walk.parts;
            const std::size_t at = walk.parts.size() - 1;
            if (shared_with_kept(walk) == walk.parts.size()) {
                if (kept.folders[at]) {
                    // Held, but its identity cannot be read: nothing can pass for it (an
                    // identity of no folder is compared).
                    known = true;
                    if (!dsk_folder_identity(kept.folders[at]->fd, then))
                        then = FolderIdentity();
                } else if (at < kept.ids.size() && kept.ids[at].device != 0) {
                    known = true;
                    then = kept.ids[at];
                }
            }
        }
    }
    FolderIdentity now;
    if (!known)
        return true;
    if (!dsk_folder_identity(fd, now)) {
        // Not a move of another process's: the system's reason is said.
        const int error = errno;
        if (say) {
            log(kMsgNotRestored, I18NMessage::SeverityError, I18NMessage::NameParameter(path));
            log_sys(error);
        }
        return false;
    }
    if (then.sameFolder(now))
        return true;
    if (say) {
        // Said once: nothing at that name is the restore's for the rest of it.
        dsk_note_folder_swapped(path);
        log(kMsgFolderReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
            I18NMessage::NameParameter(path));
    }
    return false;
}

bool dsk_folder_made_ahead(const std::string& path)
{
    const AheadFolders& seen = ahead_folders();
    const auto found = seen.empty() ? seen.end() : seen.find(name_key(path));
    return found != seen.end() && found->second.made;
}

void dsk_forget_folder_ahead(const std::string& path)
{
    AheadFolders& seen = ahead_folders();
    if (!seen.empty())
        seen.erase(name_key(path));
}

void dsk_note_made_folder(const std::string& path, const std::shared_ptr<const RestoreFolder>& folder, bool hold,
                          const FolderIdentity* id, int madeIn)
{
    MadeUnrecorded made{name_key(path), {}, hold ? folder : nullptr, {}};
    if (id != nullptr && !hold)
        made.id = *id;
    else if (!folder || (!hold && !dsk_folder_identity(folder->fd, made.id)))
        return;  // not told again at the end: it stays as made
    if (madeIn >= 0) {
        // Where it was made: the folder it was made in, which the restore held then, and its name.
        if (std::string in = where_is(madeIn); !in.empty())
            made.where = joined(in, split_last(made.path).second);
    }
    std::vector<MadeUnrecorded>& all = made_unrecorded();
    std::erase_if(all, [&](const MadeUnrecorded& m) { return m.path == made.path; });
    all.push_back(std::move(made));
}

void dsk_folder_has_entry(const std::string& path)
{
    std::vector<MadeUnrecorded>& all = made_unrecorded();
    if (!all.empty())
        std::erase_if(all, [key = name_key(path)](const MadeUnrecorded& m) { return m.path == key; });
}

namespace {

// The restoring process's umask: read where the system shows it, else set and set back.
mode_t process_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask & 0777;
}

// Opens the folder noted as `made` again: the one held, or the one at its name reached from
// the held folders through no link, when it is the same. -1 otherwise, with `moved` set where the
// name's folder was reached and the name leads to another folder or to nothing now: another
// process moved the one made away (what stands there now is not the restore's to change).
int open_made_again(const MadeUnrecorded& made, bool& moved)
{
    moved = false;
    if (made.held)
        return dup(made.held->fd);
    RestorePlace place;
    if (!place.open(made.path, false))
        return -1;
    int fd = openat(place.dir(), place.leaf().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = openat(place.dir(), place.leaf().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    moved = fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP);
    FolderIdentity now;
    if (fd >= 0 && !(dsk_folder_identity(fd, now) && made.id.sameFolder(now))) {
        moved = now.device != 0;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void dsk_open_made_folders()
{
    constexpr int kMsgModeNotSet = 5058;
    std::vector<MadeUnrecorded> all = std::exchange(made_unrecorded(), {});
    if (all.empty())
        return;
    const mode_t open = 0777 & ~process_umask();
    for (const MadeUnrecorded& made : all) {
        bool moved = false;
        int fd = open_made_again(made, moved);
        // One no longer where it was made was moved by another process: what its name leads to
        // now is not the restore's, and the folder made stays as made, owner-only.
        if (fd >= 0 && !made.where.empty() && !still_at(fd, made.where)) {
            ::close(fd);
            fd = -1;
            moved = true;
        }
        // Said already where the restore found it so during the restore (dsk_note_folder_swapped).
        if (moved && !swapped_at_or_above(made.path))
            log(kMsgFolderReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(made.path),
                I18NMessage::NameParameter(made.path));
        if (fd < 0)
            continue;
        // Held while its mode is given: what it shows then is what the restore left there.
        const RestoreFolder folder(fd);
        struct stat st {};
        if (fstat(folder.fd, &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700 ||
            (st.st_mode & (S_ISUID | S_ISVTX)) != 0 || !dsk_owner_is_restores(st.st_dev, st.st_uid))
            continue;
        if (dsk_folder_chmod(folder.fd, (st.st_mode & S_ISGID) | dsk_mkdir_mode_of(folder.fd, open)) != 0) {
            const int error = errno;
            log(kMsgModeNotSet, I18NMessage::SeverityError, I18NMessage::NameParameter(made.path));
            log_sys(error);
        }
    }
}

bool dsk_lstat_restore_name(const std::string& path, struct stat& st)
{
    RestorePlace place;
    if (!place.open(path, false)) {
        errno = place.error() != 0 ? place.error() : EINVAL;
        return false;
    }
    return fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string dsk_restore_folder_where(const std::string& path)
{
    RestorePlace place;
    if (place.open(path, false))
        return seenNow.folder == place.folder().get() ? seenNow.where : where_is(place.dir());
    // A folder of the name not made yet: it will be made in the nearest one that stands.
    if (place.refusal() != PlaceRefusal::System || place.error() != ENOENT)
        return {};
    const std::string missing = place.blocked();
    const std::vector<std::string> below = components(path);
    const std::size_t standing = components(missing).size() - 1;
    if (below.size() <= standing + 1 || !place.open(missing, false))
        return {};
    std::string where = seenNow.folder == place.folder().get() ? seenNow.where : where_is(place.dir());
    if (where.empty())
        return {};
    for (std::size_t i = standing; i + 1 < below.size(); ++i)
        where = joined(where, below[i]);
    return where;
}

bool dsk_folder_open_to_others(int fd)
{
    // Asked of the folder the system shows at the descriptor's place, walked to from the file
    // system's root as a restore root is: it must be this very folder.
    struct stat st {};
    const std::string where = where_is(fd);
    if (where.empty() || where[0] != '/' || fstat(fd, &st) != 0)
        return true;
    const Resolution way = resolve_held(where);
    struct stat reached {};
    if (way.error != 0 || way.whole != way.parts.size() || !way.reached || way.opened ||
        fstat(way.reached->fd, &reached) != 0 || reached.st_dev != st.st_dev ||
        reached.st_ino != st.st_ino)
        return true;
    // An entry the restore makes there is root's or the restoring user's.
    struct stat entry {};
    entry.st_uid = dsk_restoring_user();
    return !fixed_in(st, entry);
}

bool dsk_entry_fixed_in(int dir, uid_t owner)
{
    struct stat folder {};
    struct stat entry {};
    entry.st_uid = owner;
    return fstat(dir, &folder) == 0 && fixed_in(folder, entry);
}

bool dsk_log_untrusted_root()
{
    const Roots& all = roots();
    if (all.target.empty() || all.anchors.empty() || all.anchors[0].untrusted.link.empty())
        return false;
    const UntrustedLink& link = all.anchors[0].untrusted;
    if (link.byFolder) {
        log(kMsgRootThroughOpenFolder, I18NMessage::SeverityError, I18NMessage::NameParameter(all.target),
            I18NMessage::NameParameter(link.link), I18NMessage::NameParameter(link.folder));
        return true;
    }
    // The owner by name where the system knows one.
    log(kMsgRootThroughUsersLink, I18NMessage::SeverityError, I18NMessage::NameParameter(all.target),
        I18NMessage::NameParameter(link.link), I18NMessage::Parameter(dsk_user_name(link.owner)));
    return true;
}

void dsk_log_place_refusal(const std::string& path, const RestorePlace& place)
{
    switch (place.refusal()) {
    case PlaceRefusal::Link:
        log(kMsgThroughLink, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
            I18NMessage::NameParameter(place.blocked()));
        break;
    case PlaceRefusal::DotDot:
        log(kMsgDotDot, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
            I18NMessage::Parameter(".."));
        break;
    case PlaceRefusal::Outside:
        log(kMsgOutsideRoot, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
            I18NMessage::NameParameter(place.blocked()));
        break;
    case PlaceRefusal::Replaced:
        log(kMsgFolderReplaced, I18NMessage::SeverityError, I18NMessage::NameParameter(path),
            I18NMessage::NameParameter(place.blocked()));
        break;
    case PlaceRefusal::System: log_sys(place.error()); break;
    case PlaceRefusal::None: break;
    }
}
