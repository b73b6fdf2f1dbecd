// The restore root and the resolution of a restored name below it, folder by folder.
#include "device/restore_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "device/disk_file_common.h"

using namespace dskfile;

namespace {

constexpr int kMsgThroughLink = 4391;
constexpr int kMsgDotDot = 4392;
constexpr int kMsgOutsideRoot = 4393;

std::string& root_setting()
{
    static std::string root;
    return root;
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

// Makes the missing folders of the root's own name (0700), as the operator named it.
bool make_root(const std::string& root)
{
    const std::string whole = root + "/";
    for (std::size_t slash = whole.find('/', 1); slash != std::string::npos;
         slash = whole.find('/', slash + 1)) {
        const std::string prefix = whole.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The last folder a name was resolved in: where it was reached from and the folders walked,
// and its descriptor.
struct LastFolder {
    std::string key;
    std::shared_ptr<const RestoreFolder> folder;
    std::string where;  // where the system says the folder is, when it was reached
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

LastFolder& last_folder()
{
    static LastFolder last;
    return last;
}

std::string folder_key(const std::string& base, const std::vector<std::string>& parts)
{
    std::string key = base;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        key += '/';
        key += parts[i];
    }
    return key;
}

}  // namespace

RestoreFolder::~RestoreFolder()
{
    if (fd >= 0)
        ::close(fd);
}

void dsk_set_restore_root(const std::string& root)
{
    root_setting() = root.empty() ? std::string() : without_trailing_slashes(root);
    allowed_name().clear();
    dsk_forget_kept_folder();
}

void dsk_forget_kept_folder()
{
    last_folder() = LastFolder();
}

void dsk_allow_restore_name(const std::string& path)
{
    allowed_name() = path;
}

const std::string& dsk_restore_root()
{
    return root_setting();
}

bool dsk_below_restore_root(const std::string& path)
{
    std::string rest;
    return !root_setting().empty() && split_at_root(root_setting(), path, rest);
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

    const std::string& setting = root_setting();
    std::string root;
    std::string rest;
    if (!setting.empty()) {
        root = setting;
        if (!split_at_root(root, path, rest)) {
            if (path.empty() || path != allowed_name())
                return refuse(PlaceRefusal::Outside, 0, root);
            const std::string whole = without_trailing_slashes(path);
            const std::size_t slash = whole.rfind('/');
            root = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
            rest = whole.substr(slash == std::string::npos ? 0 : slash + 1);
        }
    } else if (!path.empty() && path[0] == '/') {
        root = "/";
        rest = path.substr(1);
    } else {
        root = ".";
        rest = path;
    }
    std::vector<std::string> parts = components(rest);
    for (const std::string& part : parts)
        if (part == "..")
            return refuse(PlaceRefusal::DotDot, 0, {});

    std::string base = root;
    if (parts.empty()) {
        // The root itself: the folder that holds it, as its name gives it.
        const std::string whole = without_trailing_slashes(root);
        const std::size_t slash = whole.rfind('/');
        if (whole == "/" || whole == ".")
            return refuse(PlaceRefusal::System, EINVAL, whole);
        base = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
        parts.push_back(whole.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    const std::string key = folder_key(base, parts);
    LastFolder& last = last_folder();
    // Only a folder named from the file system's root is kept: a relative one follows the
    // working folder.
    const bool keep = !base.empty() && base[0] == '/';
    // The folder kept is used while it is still where it was reached: a folder renamed away
    // and a link planted in its place (at any depth) would show another path.
    if (keep && last.folder && last.key == key && still_at(last.folder->fd, last.where)) {
        folder_ = last.folder;
        leaf_ = parts.back();
        return true;
    }
    int dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 && errno == ENOENT && makeParents && make_root(base))
        dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return refuse(PlaceRefusal::System, errno, base);
    auto walking = std::make_shared<const RestoreFolder>(dirFd);

    std::string walked = base == "/" ? std::string() : base;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        walked += "/" + part;
        const int at = walking->fd;
        int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && makeParents) {
            if (mkdirat(at, part.c_str(), 0700) != 0 && errno != EEXIST)
                return refuse(PlaceRefusal::System, errno, walked);
            next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    }
    folder_ = std::move(walking);
    last = LastFolder();
    if (keep) {
        last.where = where_is(folder_->fd);
        if (!last.where.empty()) {
            last.key = key;
            last.folder = folder_;
        }
    }
    leaf_ = parts.back();
    return true;
}

bool dsk_lstat_restore_name(const std::string& path, struct stat& st)
{
    RestorePlace place;
    return place.open(path, false) &&
           fstatat(place.dir(), place.leaf().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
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
