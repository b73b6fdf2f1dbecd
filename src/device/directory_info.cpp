// Folder times after a restore, and the disk channel's path helpers.
#include "device/directory_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "device/disk_file_common.h"
#include "device/restore_place.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/header_objects.h"
#include "os/file_name_hooks.h"

namespace {

constexpr std::size_t kMountPointBuffer = 512;
constexpr int kMsgLeftFolderTimes = 4940;
constexpr int kMsgLeftFolderMode = 5058;
constexpr int kMsgFolderNotSame = 4399;

void log_folder_error(int message, const std::string& path, int error)
{
    I18NMessage::Message::LogMsg(message, msg_mod2str(kDiskModule), I18NMessage::SeverityError,
                                 I18NMessage::NameParameter(path));
    dskfile::log_sys(error);
}

void trace_times(unsigned line, const std::string& text)
{
    if (!motrace::tRST)
        return;
    csl::MoTrace record(1);
    record.Message(__FILE__, "RestoreInfo", line) << text;
}

// Gives an open folder its recorded mode, then its times: neither moves the other, and a
// mode that fails leaves the folder open to its owner rather than half given.
void give_mode_and_times(int fd, unsigned mode, const struct timespec (&times)[2],
                         const std::string& name)
{
    if (dsk_folder_chmod(fd, mode & 07777) != 0)
        log_folder_error(kMsgLeftFolderMode, name, errno);
    if (dsk_folder_times(fd, times) != 0)
        log_folder_error(kMsgLeftFolderTimes, name, errno);
}

// Opens the folder at `place` without following a link: for reading where it may be read,
// else for search only. -1 with `error` set when it cannot be opened.
int open_made(const RestorePlace& place, int& error)
{
    int fd = openat(place.dir(), place.leaf().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = openat(place.dir(), place.leaf().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

}  // namespace

namespace csl {

DirectoryInfo::DirectoryInfo(const std::string& directoryName, const void* fileHeader,
                             std::uint32_t options, int nameSpace)
    : m_directoryName(directoryName), m_options(options), m_dirNameSpace(nameSpace)
{
    copyFHeader(fileHeader);
}

DirectoryInfo::DirectoryInfo(const DirectoryInfo& other)
    : m_directoryName(other.m_directoryName),
      m_options(other.m_options),
      m_dirNameSpace(other.m_dirNameSpace),
      m_folder(other.m_folder),
      m_released(other.m_released),
      m_identity(other.m_identity)
{
    copyFHeader(other.m_fileHeader);
}

DirectoryInfo& DirectoryInfo::operator=(const DirectoryInfo& other)
{
    if (this == &other)
        return *this;
    m_directoryName = other.m_directoryName;
    m_options = other.m_options;
    m_dirNameSpace = other.m_dirNameSpace;
    m_folder = other.m_folder;
    m_released = other.m_released;
    m_identity = other.m_identity;
    std::free(m_fileHeader);
    m_fileHeader = nullptr;
    copyFHeader(other.m_fileHeader);
    return *this;
}

DirectoryInfo::~DirectoryInfo()
{
    std::free(m_fileHeader);
}

void DirectoryInfo::copyFHeader(const void* header)
{
    m_fileHeader = header != nullptr ? hdr_clone(const_cast<void*>(header), m_dirNameSpace)
                                     : nullptr;
}

void DirectoryInfo::releaseFolder()
{
    if (!m_folder || !dsk_folder_identity(m_folder->fd, m_identity))
        return;
    m_released = true;
    m_folder.reset();
}

void DirectoryInfo::RestoreInfo()
{
    if (motrace::tRST || motrace::tENTER)
        trace_times(__LINE__, "m_directoryName [" + m_directoryName + "] m_dirNameSpace [" +
                                  std::to_string(m_dirNameSpace) + "]");
    if (m_fileHeader == nullptr ||
        (m_dirNameSpace != HDR_NS_NFS && m_dirNameSpace != HDR_NS_AS400))
        return;  // only the 72-byte header carries the times
    const auto* header = static_cast<const nfs_fhdr*>(m_fileHeader);
    trace_times(__LINE__, "Restore directory time: " + m_directoryName);
    const struct timespec times[2] = {{header->atime.seconds, 0}, {header->mtime.seconds, 0}};
    if (m_folder) {
        give_mode_and_times(m_folder->fd, header->mode, times, m_directoryName);
        return;
    }
    if (m_released) {
        // Reached again as the restore made it, from the restore root through no link; only
        // the folder let go gets what it was due (not another put at its name, nor a new one
        // that took its freed inode), wherever the name leads now.
        RestorePlace place;
        int error = 0;
        int fd = -1;
        if (place.open(m_directoryName, false))
            fd = open_made(place, error);
        else
            error = place.refusal() == PlaceRefusal::System ? place.error()
                    : place.refusal() == PlaceRefusal::Replaced ? ENOENT
                                                                : ELOOP;
        // The one comparison of every check (FolderIdentity::sameFolder): what the restore
        // itself did there since it let the folder go (entries put in after, a copy-up) does
        // not make it another folder.
        FolderIdentity now;
        if (fd >= 0 && !dsk_folder_identity(fd, now)) {
            // The folder could not be looked at: the system's reason is said, not a move.
            error = errno;
            close(fd);
            fd = -1;
        }
        if (fd >= 0 && m_identity.sameFolder(now)) {
            // Held while its mode and times are given: what it shows then is what the restore
            // left there (RestoreFolder).
            const RestoreFolder folder(fd);
            fd = -1;
            give_mode_and_times(folder.fd, header->mode, times, m_directoryName);
        } else if (fd >= 0 || error == ENOENT || error == ELOOP || error == ENOTDIR) {
            I18NMessage::Message::LogMsg(kMsgFolderNotSame, msg_mod2str(kDiskModule),
                                         I18NMessage::SeverityError,
                                         I18NMessage::NameParameter(m_directoryName));
        } else {
            log_folder_error(kMsgLeftFolderMode, m_directoryName, error);
            log_folder_error(kMsgLeftFolderTimes, m_directoryName, error);
        }
        if (fd >= 0)
            close(fd);
        return;
    }
    // Reached as the restore made it: from the restore root, through no link; and not another
    // folder put where the restore made or reached one (its entry was refused for it).
    RestorePlace place;
    const int fd = place.open(m_directoryName, false)
                       ? openat(place.dir(), place.leaf().c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
    if (fd < 0 || !dsk_folder_as_reached(m_directoryName, fd, false)) {
        trace_times(__LINE__, "Failed to update file times");
        if (fd >= 0)
            close(fd);
        return;
    }
    const RestoreFolder folder(fd);
    if (futimens(folder.fd, times) != 0)
        trace_times(__LINE__, "Failed to update file times");
}

}  // namespace csl

int dsk_folder_chmod(int fd, unsigned mode)
{
    // A folder held for search only answers EBADF to the descriptor's own call.
    if (fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return -1;
    return fchmodat(AT_FDCWD, dskfile::descriptor_path(fd).c_str(), mode, 0);
}

int dsk_folder_times(int fd, const struct timespec (&times)[2])
{
    if (futimens(fd, times) == 0)
        return 0;
    if (errno != EBADF)
        return -1;
    return utimensat(AT_FDCWD, dskfile::descriptor_path(fd).c_str(), times, 0);
}

bool FileLockCheck(const char* path)
{
    if (path == nullptr || std::strlen(path) > 1023)
        return false;
    char translated[1024];
    sys_trans(translated, path);
    const int fd = open(translated, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void moveupToParent(char* path)
{
    std::size_t length = std::strlen(path);
    if (length <= 1)
        return;
    if (path[length - 1] == '/')
        path[--length] = '\0';
    char* last = std::strrchr(path, '/');
    if (last == nullptr)
        return;
    if (last == path)
        path[1] = '\0';
    else
        *last = '\0';
}

int getMountPoint(const char* path, char* out)
{
    if (path == nullptr || std::strlen(path) >= kMountPointBuffer)
        return 0;
    char work[kMountPointBuffer];
    std::strcpy(work, path);
    struct stat st {};
    if (stat(work, &st) != 0) {
        if (errno != ENOENT)
            return 0;
        moveupToParent(work);
        if (stat(work, &st) != 0) {
            errno = 0;
            return 0;
        }
    }
    const dev_t device = st.st_dev;
    for (;;) {
        std::strcpy(out, work);
        const std::size_t before = std::strlen(work);
        moveupToParent(work);
        if (std::strlen(work) == before || stat(work, &st) != 0 || std::strlen(out) <= 1 ||
            st.st_dev != device)
            break;
    }
    return 1;
}

int GetShiftLevel(const char*, bool)
{
    return 0;
}
