// The disk save-set channel.
#include "device/disk_save_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "device/device_messages.h"
#include "device/disk_channel.h"
#include "device/disk_file.h"
#include "device/disk_file_common.h"
#include "device/disk_search_context.h"
#include "os/file_name_hooks.h"

using namespace dskfile;

namespace {

constexpr int kMsgReadSize = 4194;
constexpr int kMsgNotRegular = 4394;

SaveSetWriter& writer()
{
    static SaveSetWriter w;
    return w;
}

SaveSetCloser& closer()
{
    static SaveSetCloser c;
    return c;
}

long do_write(int fd, const void* buffer, unsigned size)
{
    if (writer())
        return writer()(fd, buffer, size);
    return static_cast<long>(write(fd, buffer, size));
}

int do_close(int fd)
{
    return closer() ? closer()(fd) : close(fd);
}

DiskFile* new_handle()
{
    auto* file = new (std::nothrow) DiskFile;
    if (file == nullptr)
        log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kDiskFileSize));
    return file;
}

// A write refused for lack of room or of rights: the medium is full.
bool is_end_of_medium(int error)
{
    return error == EACCES || error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Opens a save-set file for writing from its start: never through a link at the name, only a
// regular file (a device or FIFO is not opened for writing at all: opening one may wait or
// act on it), emptied and private to its owner whatever mode an existing file had, since a
// save set holds a whole backup. -1 with `error` set (0 when the refusal is logged here).
int open_save_set(const char* path, int& error)
{
    struct stat st {};
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        log(kMsgNotRegular, I18NMessage::SeverityError, I18NMessage::NameParameter(path));
        error = 0;
        return -1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        log(kMsgNotRegular, I18NMessage::SeverityError, I18NMessage::NameParameter(path));
        error = 0;
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void dsk_ss_set_writer(SaveSetWriter w) { writer() = std::move(w); }
void dsk_ss_set_closer(SaveSetCloser c) { closer() = std::move(c); }

int dsk_ss_init(void*, const char*, unsigned) { return 1; }
int dsk_ss_mount(void*, const char*, char*, unsigned, bool) { return 1; }
int dsk_ss_mount_any_dev(chan*, const char*, char*, unsigned) { return 1; }
int dsk_ss_dismount(void*, int, int) { return 1; }

// A save set's folder is searched as any folder of the file system.
void* dsk_ss_search(void* context, void* s, const char* pattern, std::string* name, req* request)
{
    return dsk_search(context, s, pattern, name, request);
}

void* dsk_ss_srchdir(void* context, void* s, const char* pattern, std::string* name, req* request)
{
    return dsk_srchdir(context, s, pattern, name, request);
}

void* dsk_ss_create(void* context, const char* name, unsigned, void* header,
                    std::string* createdName)
{
    DiskFile* file = new_handle();
    if (file == nullptr)
        return nullptr;
    if (header != nullptr)
        file->fh = *static_cast<const nfs_fhdr*>(header);
    file->bForWrite = true;
    int error = 0;
    if (!dsk_set_file_name(*file, name)) {
        // The handle cannot hold the name: the message names it whole all the same.
        error = ENAMETOOLONG;
    } else if (dsk_credir(context, name, 0, nullptr, nullptr, 0) < 0) {
        error = 0;
    } else {
        char translated[1024] = {};
        if (std::strlen(name) >= sizeof translated) {
            error = ENAMETOOLONG;
        } else {
            sys_trans(translated, name);
            file->fd = open_save_set(translated, error);
            if (file->fd >= 0) {
                if (createdName != nullptr)
                    *createdName = name;
                return file;
            }
        }
    }
    log(kMsgOpenWrite, I18NMessage::SeverityFatal,
        I18NMessage::NameParameter(std::string(name != nullptr ? name : "")));
    log_sys_if(error);
    delete file;
    return nullptr;
}

void* dsk_ss_access(void* s, unsigned, void**, const FileHdrChecksum*, void*)
{
    DiskFile* file = new_handle();
    if (file == nullptr)
        return nullptr;
    assert(s != nullptr && "ctxt");
    const std::string& path = static_cast<DiskSearchContext*>(s)->entryFindData().filename;
    file->bForWrite = false;
    char translated[1024] = {};
    int error = ENAMETOOLONG;
    if (path.size() < sizeof translated && dsk_set_file_name(*file, path.c_str())) {
        sys_trans(translated, path.c_str());
        file->fd = open(translated, O_RDONLY | O_CLOEXEC);
        if (file->fd >= 0)
            return file;
        error = errno;
    }
    log(kMsgOpenRead, I18NMessage::SeverityFatal, I18NMessage::NameParameter(path));
    log_sys(error);
    delete file;
    return nullptr;
}

int dsk_ss_read(void* handle, void* buffer, unsigned size, unsigned* got, bool*)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    if (size > 0)
        static_cast<char*>(buffer)[0] = '\0';
    if (size % 512 != 0) {
        log(kMsgReadSize, I18NMessage::SeverityError, I18NMessage::Parameter(0));
        file.error = 1;
        return 0;
    }
    const ssize_t n = read(file.fd, buffer, size);
    if (n < 0) {
        const int error = errno;
        log(kMsgFileRead, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
        log_sys(error);
        file.error = 1;
        return 0;
    }
    *got = static_cast<unsigned>(n);
    return 1;
}

int dsk_ss_write(void* handle, const void* buffer, unsigned size, unsigned* written)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    assert(file.bForWrite && "dskfile->bOpenForWrite");
    // A write the system cuts short (the last blocks of a file system that is filling) is
    // continued with the rest: the next one says why it takes no more, or takes it.
    unsigned done = 0;
    long n = 0;
    while (done < size && (n = do_write(file.fd, static_cast<const char*>(buffer) + done, size - done)) > 0)
        done += static_cast<unsigned>(n);
    if (n >= 0) {
        *written = done;
        return 1;
    }
    const int error = errno;
    if (is_end_of_medium(error)) {
        file.eom = 1;
        file.eomError = error;
        // The medium ends before the buffer: what part of it went in is taken off again, so
        // that the medium holds whole buffers only (the buffer goes whole to the next volume).
        const off_t end = lseek(file.fd, 0, SEEK_CUR);
        if (done > 0 && end >= static_cast<off_t>(done) && ftruncate(file.fd, end - done) == 0 &&
            lseek(file.fd, end - done, SEEK_SET) >= 0)
            done = 0;
        *written = done;
        return 1;
    }
    log_sys(error);
    log(kMsgFileWrite, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys(error);
    file.error = 1;
    return 0;
}

int dsk_ss_seek(void* handle, std::int64_t offset, int origin)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    if (origin < 0 || origin > 2) {
        log(kMsgBadOrigin, I18NMessage::SeverityFatal);
        file.error = 1;
        return -1;
    }
    if (lseek(file.fd, offset, origin) < 0) {
        log_sys(errno);
        file.error = 1;
        return -1;
    }
    return 1;
}

int dsk_ss_close(void* handle, void*)
{
    auto* file = static_cast<DiskFile*>(handle);
    file->error = 0;
    if (file->fd != -1) {
        const int fd = file->fd;
        // The descriptor is gone whatever close answers: a second close must not close a
        // number the system may have handed out again.
        file->fd = -1;
        if (do_close(fd) != 0) {
            const int error = errno;
            log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file->fname));
            log_sys(error);
            file->error = 1;
            errno = error;  // for the caller, past the messages
            return 0;
        }
    }
    delete file;
    return 1;
}
