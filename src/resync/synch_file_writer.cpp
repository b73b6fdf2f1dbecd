#include "resync/synch_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "diag/verror.h"
#include "formats/synch_set.h"
#include "resync/resync_module.h"

namespace {

// "The file {0} could not be renamed."
constexpr int kMsgRenameFailed = 4160;

std::atomic<unsigned> g_counter{0};

// A fresh work folder has no folder for the task yet: the folders on the way to `file` are
// made as a synch set opened to modify makes them, through the device layer. A failure has
// been logged (4341); the write that follows then names the file and the system's reason.
void make_folders_to(const std::string& file) {
    void* disk = dev_assign_to_disk(file.c_str());
    if (disk == nullptr) return;
    (void)dev_dcreate(disk, file.c_str(), 0, nullptr, nullptr, 0);
    dev_dassgn(disk);
}

// Logs that `from` could not be renamed, with the system's reason `error`.
void log_rename_failed(const std::string& from, int error) {
    VI18NError e(resync::kModule, kMsgRenameFailed, I18NMessage::SeverityError, I18NMessage::Parameter(from));
    e.SetChildError(new VI18NSystemError(msg_mod2str(static_cast<int>(resync::kModule)),
                                         static_cast<unsigned>(error)));
    e.LogShow(nullptr, VString());
}

// Creates a new file beside `target` under a name of its own (never one that exists) and
// writes the list into it; the name, or empty after logging the error with the file's name
// and the system's reason.
std::string write_beside(const std::string& target, const std::vector<VSynchEntry>& entries,
                         std::uint32_t journal) {
    constexpr int kNameTries = 100;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string temp = target + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(g_counter.fetch_add(1)) + ".tmp";
        // A name left by an earlier process of the same number: the next one. Any other
        // failure to create the file is the folder's, and another name would not mend it.
        struct stat st {};
        if (::lstat(temp.c_str(), &st) == 0) continue;
        VSynchStream stream;
        try {
            stream.OpenNewExclusive(temp.c_str(), VBinaryStream::WriteMode);
            stream.Save(entries, journal);
            stream.Close();
            return temp;
        } catch (VError* e) {
            e->LogShow(nullptr, VString());
            delete e;
            ::unlink(temp.c_str());
            return {};
        }
    }
    return {};
}

}  // namespace

bool resync_write_synch_files(const std::string& synchFile, const std::vector<VSynchEntry>& entries,
                              std::uint32_t journal) {
    make_folders_to(synchFile);
    const std::string mirrorFile = syn_mirror_file_name(synchFile);
    const std::string synchTemp = write_beside(synchFile, entries, journal);
    if (synchTemp.empty()) return false;
    const std::string mirrorTemp = write_beside(mirrorFile, entries, journal);
    if (mirrorTemp.empty()) {
        ::unlink(synchTemp.c_str());
        return false;
    }
    if (std::rename(synchTemp.c_str(), synchFile.c_str()) != 0) {
        log_rename_failed(synchTemp, errno);
        ::unlink(synchTemp.c_str());
        ::unlink(mirrorTemp.c_str());
        return false;
    }
    if (std::rename(mirrorTemp.c_str(), mirrorFile.c_str()) != 0) {
        log_rename_failed(mirrorTemp, errno);
        ::unlink(mirrorTemp.c_str());
        return false;
    }
    return true;
}
