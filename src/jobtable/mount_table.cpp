// Reading the mount table through getmntent.
#include "jobtable/mount_table.h"

#include <linux/magic.h>
#include <mntent.h>
#include <stdio.h>
#include <sys/vfs.h>

#include <cerrno>
#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "os/message_texts.h"

namespace csl::Unix {

namespace {

constexpr int kMountTableUnreadable = 7651;
// Room for one line of the table. Lines of overlay mounts name every layer and run long;
// a line that does not fit is cut by getmntent and its options would be lost.
constexpr int kLineSize = 64 * 1024;

struct FileCloser {
    void operator()(FILE* file) const { endmntent(file); }
};

// The value of the first option that begins with "zone" ("zone=name" gives "name").
std::string zone_option(const char* options) {
    std::vector<std::string> fields;
    moccl::string::split(options != nullptr ? options : "", ',', fields);
    for (const std::string& option : fields) {
        if (option.starts_with("zone")) return option.size() > 5 ? option.substr(5) : "";
    }
    return "";
}

// Why the table `file` could not be opened: the system's text of `error`, and, for a file
// under /proc that is missing, that no proc file system is mounted there (a rescue system or
// a chroot), which is what the administrator has to mend.
std::string unreadable_reason(const std::string& file, int error) {
    char text[256];
    sys_getmsg(static_cast<unsigned long>(error), text, sizeof text, nullptr);
    std::string reason = text;
    struct statfs proc {};
    if (error == ENOENT && file.starts_with("/proc/") &&
        (statfs("/proc", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC))
        reason += " (/proc is not mounted)";
    return reason;
}

MountTable entry_of(mntent& line) {
    MountTable entry;
    entry.type = line.mnt_type != nullptr ? line.mnt_type : "";
    if (line.mnt_fsname != nullptr) entry.name = line.mnt_fsname;
    if (line.mnt_dir != nullptr) {
        entry.mount_point = line.mnt_dir;
        entry.parts = pathComponents(entry.mount_point);
        entry.part_count = static_cast<int>(entry.parts.size());
    }
    if (isNFSType(entry.type) && entry.mount_point != VOLD_MOUNTPOINT) {
        entry.is_nfs = true;
        if (motrace::tFILE_DETAIL) {
            MoTrace trace(1);
            trace.Message(gl_TraceSourceFile, "load", __LINE__)
                << "NFS MOUNT: " << entry.mount_point;
        }
    }
    entry.read_only = hasmntopt(&line, "ro") != nullptr;
    if (hasmntopt(&line, "zone") != nullptr) {
        entry.global_zone = false;
        entry.zone_name = zone_option(line.mnt_opts);
    } else {
        entry.zone_name = GLOBAL_ZONE_NAME;
        entry.global_zone = true;
    }
    return entry;
}

}  // namespace

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    moccl::string::split(path, '/', parts);
    // The split gives an empty field after a trailing "/", which names no component.
    if (parts.size() > 1 && path.ends_with('/')) parts.pop_back();
    return parts;
}

bool isNFSType(const std::string& type) {
    return type == "nfs" || type == "nfs3" || type == "nfs4";
}

std::list<MountTable> MountTable::load() {
    return load(MOUNT_TABLE_FILE);
}

std::list<MountTable> MountTable::load(const std::string& file) {
    std::unique_ptr<FILE, FileCloser> table(setmntent(file.c_str(), "r"));
    if (!table) {
        const int error = errno;
        throw new VI18NError(kUtilModule, kMountTableUnreadable, I18NMessage::Parameter(file),
                             I18NMessage::Parameter(unreadable_reason(file, error)));
    }
    std::list<MountTable> entries;
    auto buffer = std::make_unique<char[]>(kLineSize);
    mntent line{};
    while (getmntent_r(table.get(), &line, buffer.get(), kLineSize) != nullptr) {
        entries.push_back(entry_of(line));
    }
    return entries;
}

}  // namespace csl::Unix
