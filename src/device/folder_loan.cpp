// An ordinary user's read-only folder opened to its owner while a restored name is written.
#include "device/folder_loan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "device/directory_info.h"
#include "device/disk_file_common.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"

namespace {

constexpr int kMsgLentFolderTimes = 4940;
constexpr int kMsgLentFolderMode = 5058;

// Callers pass errno as an argument, so its value is fixed before the first log call could change
// it.
void log_lent_folder(int id, const std::string& name, int error)
{
    dskfile::log(id, I18NMessage::SeverityError, I18NMessage::NameParameter(name));
    dskfile::log_sys(error);
}

}  // namespace

FolderLoan::FolderLoan(std::shared_ptr<const RestoreFolder> folder, std::string name)
{
    // Root writes in any folder; a folder of another owner cannot be lent.
    if (!folder || dsk_restoring_user() == 0)
        return;
    struct stat st {};
    // Only write and search together count as open: 0500 and 0600 are lent, 0300 is not, though it
    // lacks read.
    if (fstat(folder->fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != dsk_restoring_user() ||
        (st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR))
        return;
    // The mask drops the file type but keeps set-id and sticky bits: 02550 becomes 02750.
    if (dsk_folder_chmod(folder->fd, (st.st_mode & 07777) | S_IRWXU) != 0)
        return;
    // Set only once the mode has changed, since a non-empty folder_ is what makes giveBack act.
    folder_ = std::move(folder);
    name_ = std::move(name);
    found_ = st;
}

FolderLoan::~FolderLoan()
{
    giveBack();
}

FolderLoan::FolderLoan(FolderLoan&& other) noexcept
    : folder_(std::move(other.folder_)), name_(std::move(other.name_)), found_(other.found_)
{
    other.folder_.reset();
}

FolderLoan& FolderLoan::operator=(FolderLoan&& other) noexcept
{
    if (this != &other) {
        // A loan already held here must end first, or its folder would stay open to its owner.
        giveBack();
        folder_ = std::move(other.folder_);
        other.folder_.reset();
        name_ = std::move(other.name_);
        found_ = other.found_;
    }
    return *this;
}

void FolderLoan::giveBack()
{
    if (!folder_)
        return;
    // Emptying the member first makes a later call, such as the destructor's, do nothing.
    const std::shared_ptr<const RestoreFolder> folder = std::move(folder_);
    folder_.reset();
    // The mode before the times: a change of mode leaves the times as they are.
    if (dsk_folder_chmod(folder->fd, found_.st_mode & 07777) != 0)
        log_lent_folder(kMsgLentFolderMode, name_, errno);
    const struct timespec times[2] = {found_.st_atim, found_.st_mtim};
    // Tried even if the mode could not be given back.
    if (dsk_folder_times(folder->fd, times) != 0)
        log_lent_folder(kMsgLentFolderTimes, name_, errno);
}

std::string dsk_folder_of(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a" the slash is at 0 and substr would give an empty name.
    return slash == 0 ? "/" : name.substr(0, slash);
}
