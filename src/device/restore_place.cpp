// The restore root and the resolution of a restored name below it, folder by folder.
#include "device/restore_place.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

#include "device/disk_channel.h"
#include "device/disk_file_common.h"

using namespace dskfile;

namespace {

constexpr int kMsgThroughLink = 4391;
constexpr int kMsgDotDot = 4392;
constexpr int kMsgOutsideRoot = 4393;
constexpr int kMsgRootThroughUsersLink = 4397;
constexpr int kMsgRootThroughOpenFolder = 4398;

// How many links one name may lead through, as the kernel bounds it.
constexpr int kMaxLinks = 40;

// A symbolic link on the way to a held folder that is not followed (see trusted_link).
struct UntrustedLink {
    std::string link;    // its name as walked; empty when none was met
    std::string folder;  // the name of the folder holding it
    uid_t owner = 0;     // the link's owner
    bool byFolder = false;  // the link's owner may be trusted, its folder may not
};

// A folder a restore's names are reached from: opened once, by its name as the operator gave
// it (a link in that name followed only where trusted_link allows it), and held for the rest
// of the restore. When the folder is not there yet, the nearest folder above it that is is
// held with the names still missing, which are made (and the folder held) from it without
// following a link, as every folder below is.
struct Anchor {
    std::string text;                              // its name, without trailing slashes
    std::shared_ptr<const RestoreFolder> held;     // the folder, or the nearest one above
    std::vector<std::string> missing;              // the names from `held` down to it
    int error = 0;                                 // why nothing of the name could be opened
    UntrustedLink untrusted;                       // the link its name would lead through
};

struct Roots {
    std::string target;  // a restore away from the original location writes only below it
    std::vector<Anchor> anchors;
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

// Whether a link met on the way to a held folder may be followed: only when no one but root
// and the user restoring could have put it there or chosen where it leads. The link is theirs,
// and so is the folder holding it, which no one else may write, or which is sticky (others may
// add names there, but not rename or remove a link that is not theirs). `byFolder` tells a
// link refused for its folder from one refused for its owner.
bool trusted_link(const struct stat& link, const struct stat& folder, bool& byFolder)
{
    const uid_t me = geteuid();
    const auto ours = [me](uid_t uid) { return uid == 0 || uid == me; };
    byFolder = ours(link.st_uid);
    return byFolder && ours(folder.st_uid) &&
           ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0);
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Where a name leads, resolved one component at a time from folders held open: a component
// that is a link is followed only where trusted_link allows it, both asked of the descriptor
// its text is then read from (and resolved from, or from the file system's root for an
// absolute one), so a rename meanwhile cannot change the answer; ".." goes back up the folders
// held. The resolution stops at the first component that cannot be taken.
struct Resolution {
    std::vector<std::string> parts;                // the name's components
    std::size_t whole = 0;                         // how many of them were resolved whole
    std::shared_ptr<const RestoreFolder> reached;  // the folder those lead to
    int error = 0;                                 // why the next one could not be
    UntrustedLink untrusted;                       // the link met that may not be followed
};

Resolution resolve_held(const std::string& text)
{
    constexpr int kHeld = O_PATH | O_DIRECTORY | O_CLOEXEC;
    constexpr int kWay = kHeld | O_NOFOLLOW;
    struct Level {
        std::shared_ptr<const RestoreFolder> folder;
        std::string path;  // its name as walked ("" for the working folder)
    };
    const auto open_level = [](const char* name, std::string path, Level& level) {
        const int fd = ::open(name, kHeld);
        if (fd < 0)
            return false;
        level = Level{std::make_shared<const RestoreFolder>(fd), std::move(path)};
        return true;
    };
    Resolution out;
    out.parts = components(text);
    const bool absolute = !text.empty() && text[0] == '/';
    std::vector<Level> held(1);
    if (!open_level(absolute ? "/" : ".", absolute ? "/" : "", held[0])) {
        out.error = errno;
        return out;
    }
    out.reached = held[0].folder;

    // Each step is one component, of the name or of a link's text; `completes` counts the
    // name's components done once the step is (0 inside a link's text).
    struct Step {
        std::string name;
        std::size_t completes;
    };
    std::deque<Step> steps;
    for (std::size_t i = 0; i < out.parts.size(); ++i)
        steps.push_back({out.parts[i], i + 1});
    int links = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.front());
        steps.pop_front();
        std::size_t completes = step.completes;
        const Level top = held.back();
        if (step.name == "..") {
            if (held.size() > 1) {
                held.pop_back();
            } else if (top.path != "/") {
                // Above the working folder: its parent, which the system names.
                const int up = openat(top.folder->fd, "..", kWay);
                if (up < 0) {
                    out.error = errno;
                    return out;
                }
                held.back() = Level{std::make_shared<const RestoreFolder>(up),
                                    top.path.empty() ? ".." : top.path + "/.."};
            }
        } else if (const int next = openat(top.folder->fd, step.name.c_str(), kWay); next >= 0) {
            held.push_back({std::make_shared<const RestoreFolder>(next), joined(top.path, step.name)});
        } else {
            const int error = errno;
            struct stat link {}, folder {};
            if ((error != ELOOP && error != ENOTDIR) ||
                fstatat(top.folder->fd, step.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(link.st_mode)) {
                out.error = error;
                return out;
            }
            if (fstat(top.folder->fd, &folder) != 0) {
                out.error = errno;
                return out;
            }
            bool byFolder = false;
            if (!trusted_link(link, folder, byFolder)) {
                out.error = EPERM;
                out.untrusted = {joined(top.path, step.name), top.path.empty() ? "." : top.path,
                                 byFolder ? folder.st_uid : link.st_uid, byFolder};
                return out;
            }
            char target[PATH_MAX];
            const ssize_t n = readlinkat(top.folder->fd, step.name.c_str(), target, sizeof target);
            if (++links > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
                out.error = n < 0 ? errno : links > kMaxLinks ? ELOOP : ENAMETOOLONG;
                return out;
            }
            const std::string text(target, static_cast<std::size_t>(n));
            if (text[0] == '/') {
                held.assign(1, Level{});
                if (!open_level("/", "/", held[0])) {
                    out.error = errno;
                    return out;
                }
            }
            const std::vector<std::string> inner = components(text);
            for (auto it = inner.rbegin(); it != inner.rend(); ++it)
                steps.push_front({*it, 0});
            if (!inner.empty()) {
                steps[inner.size() - 1].completes = completes;
                completes = 0;
            }
        }
        if (completes != 0) {
            out.whole = completes;
            out.reached = held.back().folder;
        }
    }
    return out;
}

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

KeptChain& kept_chain()
{
    static KeptChain kept;
    return kept;
}

}  // namespace

RestoreFolder::~RestoreFolder()
{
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
}

void dsk_forget_kept_folder()
{
    kept_chain() = KeptChain();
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

bool RestorePlace::refuse(PlaceRefusal why, int error, std::string blocked)
{
    close();
    refusal_ = why;
    error_ = error;
    blocked_ = std::move(blocked);
    return false;
}

bool RestorePlace::open(const std::string& path, bool makeParents)
{
    close();
    leaf_.clear();
    refusal_ = PlaceRefusal::None;
    error_ = 0;
    blocked_.clear();

    // A look made for another name serves this one no more, whether that name was resolved
    // or refused.
    if (kept_chain().checkedFor != path)
        kept_chain().checkedFor.clear();

    // The deepest held folder the name lies in, else the folder its text starts from.
    Roots& all = roots();
    Anchor* anchor = nullptr;
    std::string rest;
    for (Anchor& a : all.anchors) {
        std::string below;
        if (split_at_root(a.text, path, below) &&
            (anchor == nullptr || a.text.size() > anchor->text.size())) {
            anchor = &a;
            rest = std::move(below);
        }
    }
    std::string base;
    if (anchor == nullptr) {
        if (!all.target.empty()) {
            if (path.empty() || path != allowed_name())
                return refuse(PlaceRefusal::Outside, 0, all.target);
            std::tie(base, rest) = split_last(without_trailing_slashes(path));
        } else if (!path.empty() && path[0] == '/') {
            base = "/";
            rest = path.substr(1);
        } else {
            base = ".";
            rest = path;
        }
    }
    std::vector<std::string> parts = components(rest);
    for (const std::string& part : parts)
        if (part == "..")
            return refuse(PlaceRefusal::DotDot, 0, {});

    std::shared_ptr<const RestoreFolder> walking;
    std::string walked;
    std::size_t rootAt = 0;  // the parts that lead from the held folder to the anchor's own
    bool keepChain = true;
    if (anchor != nullptr) {
        if (!anchor->held && !anchor->untrusted.link.empty())
            return refuse(PlaceRefusal::Link, anchor->error, anchor->untrusted.link);
        if (!anchor->held)
            return refuse(PlaceRefusal::System, anchor->error, anchor->text);
        if (parts.empty() && anchor->missing.empty()) {
            // The held folder itself.
            folder_ = anchor->held;
            leaf_ = ".";
            return true;
        }
        if (parts.size() == 1 && anchor->missing.empty()) {
            folder_ = anchor->held;
            leaf_ = parts.back();
            return true;
        }
        walked = anchor->text;
        for (std::size_t i = 0; i < anchor->missing.size(); ++i)
            walked = split_last(walked).first;
        if (walked == "/")
            walked.clear();
        rootAt = anchor->missing.size();
        parts.insert(parts.begin(), anchor->missing.begin(), anchor->missing.end());
    } else if (parts.empty()) {
        return refuse(PlaceRefusal::System, EINVAL, base);
    }

    // The folders the name's folder is reached through, and whether they may be kept: only
    // those walked from a held folder or the file system's root (a relative name follows the
    // working folder).
    const std::vector<std::string> way(parts.begin(), parts.end() - 1);
    const bool keep = anchor != nullptr || base[0] == '/';
    const void* origin = anchor != nullptr ? anchor->held.get() : nullptr;
    KeptChain& kept = kept_chain();
    const bool sameOrigin = keep && !kept.folders.empty() && kept.origin == origin &&
                            (anchor != nullptr || kept.originText == base);
    std::size_t common = 0;
    if (sameOrigin)
        while (common < way.size() && common < kept.names.size() && kept.names[common] == way[common])
            ++common;
    // A folder kept is used while it is still where it was reached: a folder renamed away and
    // a link planted in its place (at any depth) would show another path. The look made for a
    // name serves the uses of that same name that follow it (its folders made, its existence
    // asked, the entry made), until another name is resolved.
    if (common == way.size() && common == kept.names.size() && common > 0 &&
        (kept.checkedFor == path || still_at(kept.folders.back()->fd, kept.where))) {
        kept.checkedFor = path;
        folder_ = kept.folders.back();
        leaf_ = parts.back();
        return true;
    }
    std::size_t from = 0;  // the folders of the way already reached
    std::string whereFrom;
    // The deepest folder kept at or above the point where the names part: still where it
    // was, it is walked from; and when the name goes on into the folder just made in it, that
    // folder (the one the restore holds for its mode) serves the chain too, once the system
    // shows it there.
    std::size_t held = common;
    while (held > 0 && !kept.folders[held - 1])
        --held;
    if (held > 0) {
        whereFrom = kept.where_at(held);
        std::shared_ptr<const RestoreFolder> made;
        if (held == common && held + 1 == way.size() && !whereFrom.empty())
            made = dsk_made_folder_in(kept.folders[held - 1], way[held]);
        if (made && still_at(made->fd, whereFrom + "/" + way[held])) {
            whereFrom += "/" + way[held];
            from = held + 1;
            walking = std::move(made);
        } else if (!whereFrom.empty() && still_at(kept.folders[held - 1]->fd, whereFrom)) {
            from = held;
            walking = kept.folders[held - 1];
        }
    }
    if (from == 0 && anchor != nullptr) {
        walking = anchor->held;
    } else if (from == 0) {
        const int dirFd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return refuse(PlaceRefusal::System, errno, base);
        walking = std::make_shared<const RestoreFolder>(dirFd);
    }
    if (anchor == nullptr)
        walked = base == "/" ? std::string() : base;
    for (std::size_t i = 0; i < from; ++i)
        walked += "/" + way[i];

    // The folders on the way are opened for their names only: a folder the user may search
    // but not read is passed through.
    constexpr int kWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    std::vector<std::shared_ptr<const RestoreFolder>> reached;
    reached.reserve(way.size());
    if (from > 0) {
        reached.assign(kept.folders.begin(), kept.folders.begin() + std::min(from, held));
        if (from > held)
            reached.push_back(walking);
    }
    for (std::size_t i = from; i < way.size(); ++i) {
        const std::string& part = way[i];
        walked += "/" + part;
        const int at = walking->fd;
        int next = openat(at, part.c_str(), kWay);
        if (next < 0 && errno == ENOENT && makeParents) {
            if (mkdirat(at, part.c_str(), 0700) != 0 && errno != EEXIST)
                return refuse(PlaceRefusal::System, errno, walked);
            next = openat(at, part.c_str(), kWay);
        }
        if (next < 0) {
            const int error = errno;
            struct stat st {};
            if (error == ELOOP || error == ENOTDIR) {
                if (fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode))
                    return refuse(PlaceRefusal::Link, error, walked);
            }
            return refuse(PlaceRefusal::System, error, walked);
        }
        walking = std::make_shared<const RestoreFolder>(next);
        reached.push_back(walking);
        // A deep walk lets the folders above the deepest go as it passes them.
        if (reached.size() > kChainHeld)
            reached[reached.size() - 1 - kChainHeld].reset();
        if (anchor != nullptr && i + 1 == rootAt) {
            // The anchor's own folder, made or found below the nearest one without following
            // a link: held from now on (the chain walked from the nearest one is let go).
            anchor->held = walking;
            anchor->missing.clear();
            reached.clear();
            keepChain = false;
        }
    }
    folder_ = std::move(walking);
    leaf_ = parts.back();
    if (!keep || !keepChain) {
        kept = KeptChain();
        return true;
    }
    // Below a folder just seen where it was, the folders walked by their own names are where
    // its path and their names say.
    std::string where;
    if (from > 0) {
        where = whereFrom;
        for (std::size_t i = from; i < way.size(); ++i)
            where += "/" + way[i];
    } else {
        where = where_is(folder_->fd);
    }
    kept = KeptChain();
    if (!where.empty() && !way.empty()) {
        // Only the deepest stay open: a restore holds a bounded number of folders whatever
        // its depth.
        for (std::size_t i = 0; i + kChainHeld < reached.size(); ++i)
            reached[i].reset();
        kept.origin = origin;
        kept.originText = anchor != nullptr ? std::string() : base;
        kept.names = way;
        kept.folders = std::move(reached);
        kept.where = std::move(where);
        kept.checkedFor = path;
    }
    return true;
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
        return where_is(place.dir());
    // A folder of the name not made yet: it will be made in the nearest one that stands.
    if (place.refusal() != PlaceRefusal::System || place.error() != ENOENT)
        return {};
    const std::string missing = place.blocked();
    const std::vector<std::string> below = components(path);
    const std::size_t standing = components(missing).size() - 1;
    if (below.size() <= standing + 1 || !place.open(missing, false))
        return {};
    std::string where = where_is(place.dir());
    if (where.empty())
        return {};
    for (std::size_t i = standing; i + 1 < below.size(); ++i)
        where = joined(where, below[i]);
    return where;
}

bool dsk_log_untrusted_root()
{
    const Roots& all = roots();
    if (all.target.empty() || all.anchors.empty() || all.anchors[0].untrusted.link.empty())
        return false;
    const UntrustedLink& link = all.anchors[0].untrusted;
    if (link.byFolder) {
        log(kMsgRootThroughOpenFolder, I18NMessage::SeverityError, I18NMessage::Parameter(all.target),
            I18NMessage::Parameter(link.link), I18NMessage::Parameter(link.folder));
        return true;
    }
    // The owner by name where the system knows one.
    std::string owner = std::to_string(link.owner);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(link.owner, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        owner = found->pw_name;
    log(kMsgRootThroughUsersLink, I18NMessage::SeverityError, I18NMessage::Parameter(all.target),
        I18NMessage::Parameter(link.link), I18NMessage::Parameter(owner));
    return true;
}

void dsk_log_place_refusal(const std::string& path, const RestorePlace& place)
{
    switch (place.refusal()) {
    case PlaceRefusal::Link:
        log(kMsgThroughLink, I18NMessage::SeverityError, I18NMessage::Parameter(path),
            I18NMessage::Parameter(place.blocked()));
        break;
    case PlaceRefusal::DotDot:
        log(kMsgDotDot, I18NMessage::SeverityError, I18NMessage::Parameter(path));
        break;
    case PlaceRefusal::Outside:
        log(kMsgOutsideRoot, I18NMessage::SeverityError, I18NMessage::Parameter(path),
            I18NMessage::Parameter(place.blocked()));
        break;
    case PlaceRefusal::System: log_sys(place.error()); break;
    case PlaceRefusal::None: break;
    }
}
