// Replacing a file through a temporary file and a rename.
#include "job/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace job {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr int kNameAttempts = 16;

// Closes a descriptor and removes the temporary file unless it was renamed.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        Close();
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    // Creates a new file beside `target`, exclusively, with `mode` under the umask.
    bool Create(const std::string& target, mode_t mode) {
        const auto slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string path =
                folder + "." + base + "." + std::to_string(random() % 1000000) + ".tmp";
            m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_path = path;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    int fd() const { return m_fd; }

    bool Close() {
        if (m_fd < 0) return true;
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0;
    }

    bool RenameTo(const std::string& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_path;
};

// Flushes the folder's entry list so that the rename lasts; failures only lose durability.
void syncFolder(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes,
                                  bool ownerOnly) {
    if (path.empty()) return ReplaceResult::kCannotOpen;
    std::string target = path;
    struct stat existing;
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists) {
        // Writing in place would be refused for a file we may not write; so is replacing it.
        if (!S_ISREG(existing.st_mode) || ::access(path.c_str(), W_OK) != 0)
            return ReplaceResult::kCannotOpen;
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return ReplaceResult::kCannotOpen;
        target = resolved;
    }

    TemporaryFile temporary;
    if (!temporary.Create(target, ownerOnly ? kOwnerOnly : 0666))
        return ReplaceResult::kCannotOpen;
    if (exists) {
        // Best effort: only a privileged process may give the file to another owner.
        const bool sameOwner = ::fchown(temporary.fd(), existing.st_uid, existing.st_gid) == 0;
        static_cast<void>(sameOwner);
        mode_t mode = existing.st_mode & 0777;
        if (ownerOnly) mode &= kOwnerOnly;
        if (::fchmod(temporary.fd(), mode) != 0) return ReplaceResult::kWriteFailed;
    }
    if (!temporary.WriteAll(bytes) || ::fsync(temporary.fd()) != 0 || !temporary.Close() ||
        !temporary.RenameTo(target))
        return ReplaceResult::kWriteFailed;
    syncFolder(target);
    return ReplaceResult::kReplaced;
}

}  // namespace job
