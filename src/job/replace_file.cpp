// Replacing a file through a temporary file and a rename, or in place where the folder
// allows no new file.
#include "job/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace job {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kPermissionBits = 07777;
constexpr int kNameAttempts = 16;
// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;
constexpr long kDefaultNameMax = 255;

constexpr std::size_t kDigits = 6;
constexpr char kSuffix[] = ".tmp";
constexpr std::size_t kHashDigits = 8;

// Closes a descriptor it owns.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd) {
        Close();
        m_fd = fd;
    }
    bool Close() {
        if (m_fd < 0) return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }

  private:
    int m_fd;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links followed, also when the last one names a
// file that does not exist (yet). Empty for a loop of links.
std::string followLinks(std::string path) {
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(
            static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative link is read from the folder that holds it.
        path = next.starts_with('/') ? next : folderOf(path) + next;
    }
    return std::string();
}

// The process's file-creation mask, read without changing it (other threads may be
// creating files).
mode_t processUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::uint32_t nameHash(const std::string& name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

// The part of the temporary names of a file that names the file: its name, or where the
// whole name would not fit the folder's name limit, its start and a hash of all of it.
std::string temporaryStem(const std::string& folder, const std::string& name) {
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = kDefaultNameMax;
    const std::size_t overhead = 2 + kDigits + sizeof kSuffix - 1;  // ".", ".", digits, suffix
    const std::size_t room = static_cast<std::size_t>(limit) > overhead ? limit - overhead : 0;
    if (name.size() <= room) return name;
    char hash[kHashDigits + 2];
    std::snprintf(hash, sizeof hash, "~%08x", nameHash(name));
    return name.substr(0, room > kHashDigits + 1 ? room - kHashDigits - 1 : 0) + hash;
}

// Whether a folder entry is a temporary file of the stem: "." stem "." digits ".tmp".
bool isTemporaryOf(const std::string& entry, const std::string& stem) {
    const std::string prefix = "." + stem + ".";
    if (entry.size() != prefix.size() + kDigits + sizeof kSuffix - 1) return false;
    if (!entry.starts_with(prefix) || !entry.ends_with(kSuffix)) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kDigits; ++i)
        if (entry[i] < '0' || entry[i] > '9') return false;
    return true;
}

// Removes the temporary files of the stem that no save holds any more: a live save keeps
// its file locked.
void removeLeftovers(const std::string& folder, const std::string& stem) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(
        ::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!isTemporaryOf(name, stem)) continue;
        const Descriptor file(::openat(::dirfd(listing.get()), name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(listing.get()), name.c_str(), 0);
    }
}

// A temporary file beside the target, removed unless it was renamed onto it.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { Discard(); }

    // Creates a new file of the stem in the folder, exclusively, readable by its owner only,
    // and locks it. False with errno set when none could be made.
    bool Create(const std::string& folder, const std::string& stem) {
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            char digits[kDigits + 1];
            std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(random() % 1000000));
            const std::string path = folder + "." + stem + "." + digits + kSuffix;
            m_file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly));
            if (m_file.get() < 0) {
                if (errno != EEXIST) return false;
                continue;
            }
            // Another save's clean-up may have taken the new file before it was locked.
            struct stat mine, named;
            if (::flock(m_file.get(), LOCK_EX | LOCK_NB) == 0 &&
                ::fstat(m_file.get(), &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
                m_path = path;
                return true;
            }
            m_file.reset(-1);
        }
        errno = EEXIST;
        return false;
    }

    int fd() const { return m_file.get(); }

    bool Finish(const std::string& target) {
        if (::fsync(m_file.get()) != 0 || !m_file.Close()) return false;
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

    void Discard() {
        m_file.Close();
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
    }

  private:
    Descriptor m_file;
    std::string m_path;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushes the folder's entry list so that the rename lasts; failures only lose durability.
void syncFolder(const std::string& folder) {
    const Descriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes an existing file in place: owner, group and permissions stay as they are.
ReplaceResult writeInPlace(const std::string& target, std::string_view bytes, bool ownerOnly) {
    Descriptor file(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return ReplaceResult::kCannotOpen;
    // Credentials are never written into a file that others may read.
    if (ownerOnly && (status.st_mode & kPermissionBits & ~kOwnerOnly) != 0 &&
        ::fchmod(file.get(), status.st_mode & kOwnerOnly) != 0)
        return ReplaceResult::kCannotOpen;
    if (::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), bytes) ||
        ::fsync(file.get()) != 0 || !file.Close())
        return ReplaceResult::kWriteFailed;
    return ReplaceResult::kReplaced;
}

// Gives the temporary file the owner and group of the file it replaces; where only the
// superuser may keep the owner, the group alone. False when not even the group can be kept.
bool takeOwnership(int fd, const struct stat& existing) {
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return false;
    if (mine.st_uid == existing.st_uid && mine.st_gid == existing.st_gid) return true;
    if (::fchown(fd, existing.st_uid, existing.st_gid) == 0) return true;
    return mine.st_gid == existing.st_gid ||
           ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes, bool ownerOnly) {
    if (path.empty()) return ReplaceResult::kCannotOpen;
    const std::string target = followLinks(path);
    if (target.empty()) return ReplaceResult::kCannotOpen;
    struct stat existing;
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    // Writing in place would be refused for a file we may not write; so is replacing it.
    if (exists && (!S_ISREG(existing.st_mode) ||
                   ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return ReplaceResult::kCannotOpen;

    const std::string folder = folderOf(target);
    const std::string stem = temporaryStem(folder, nameOf(target));
    removeLeftovers(folder, stem);

    TemporaryFile temporary;
    if (!temporary.Create(folder, stem)) {
        if (exists && (errno == EACCES || errno == EPERM))
            return writeInPlace(target, bytes, ownerOnly);
        return ReplaceResult::kCannotOpen;
    }
    mode_t mode = 0666 & ~processUmask();
    if (exists) {
        if (!takeOwnership(temporary.fd(), existing)) {
            temporary.Discard();
            return writeInPlace(target, bytes, ownerOnly);
        }
        mode = existing.st_mode & kPermissionBits;
    }
    if (ownerOnly) mode &= kOwnerOnly;
    // The permissions come last: changing the owner may clear some of them.
    if (!writeAll(temporary.fd(), bytes) || ::fchmod(temporary.fd(), mode) != 0 ||
        !temporary.Finish(target))
        return ReplaceResult::kWriteFailed;
    syncFolder(folder);
    return ReplaceResult::kReplaced;
}

}  // namespace job
