// The per-file handle and the backup side of the file streams.
#include "device/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "device/device_messages.h"
#include "device/disk_file_common.h"
#include "device/disk_search_context.h"
#include "xattr/acl.h"

using namespace dskfile;

namespace {

constexpr int kMsgAclNotRead = 4155;
constexpr int kMsgLocked = 4950;
constexpr int kMsgNoStatus = 5060;
constexpr int kMsgNoFindData = 5061;
constexpr int kMsgEaNoneRead = 8915;
constexpr int kMsgEaSomeRead = 8916;
constexpr int kMsgValuesCut = 4395;

// The attribute open modes of the iterator.
constexpr int kEaRead = 6;

}  // namespace

// Major 8, minor 1 packs to 8 * 262,144 + 1 = 2,097,153. Nothing is refused: the mask drops minor
// bits above the 18th, and the 32-bit shift drops major bits above the 14th, so major 16,384 packs
// as 0. report_cut_values logs such devices.
std::uint32_t dsk_encode_device(std::uint64_t device)
{
    return (static_cast<std::uint32_t>(major(device)) << 18) |
           (static_cast<std::uint32_t>(minor(device)) & 0x3FFFF);
}

// Undoes the packing: 2,097,153 gives 2,097,153 >> 18 = 8 and a low part of 1. The round trip is
// exact only for numbers that pass fits_device_word.
std::uint64_t dsk_decode_device(std::uint32_t word)
{
    return makedev(word >> 18, word & 0x3FFFF);
}

// Zero means that no sub-stream has been opened yet. dsk_bck_close treats it like kStreamNone and
// does not try to close a stream.
DiskFile::DiskFile() { streamInfo.seq = 0; }

// Only the entry's descriptor is released here. `fd` has to be closed before the delete, as
// fail_access and dsk_bck_close do, because a failing close there must still be reported.
DiskFile::~DiskFile()
{
    if (entryFd >= 0)
        close(entryFd);
}

bool dsk_set_file_name(DiskFile& file, const char* path)
{
    // The `>=` keeps room for the terminator: 2,047 characters fit the 2,048-byte array, 2,048 do
    // not. On refusal fname stays as it was, so a new handle's name is still empty and the caller
    // has to log the path from its own string.
    if (path == nullptr || std::strlen(path) >= sizeof file.fname)
        return false;
    std::strcpy(file.fname, path);
    return true;
}

int DiskFile::readACLs()
{
    if (!bDoACLsEAs)
        return 1;
    // Text left by an earlier read must not pass for this file's block.
    aclBuffer.clear();
    // By descriptor while the file is open, so a swapped path cannot redirect the read.
    return fd >= 0 ? csl::Unix::ACL::read(fd, aclBuffer) : csl::Unix::ACL::read(fname, aclBuffer);
}

// The target is picked in order: the open file, then the held entry, then the name. The path is
// used only when neither descriptor exists, since a name may lead to another file by then. `mode`
// and madeBare matter only for an open `fd`; with the default of -1 the plain descriptor form is
// called.
int DiskFile::writeACLs(int mode) const
{
    if (!bDoACLsEAs)
        return 1;
    if (fd >= 0 && mode >= 0)
        return csl::Unix::ACL::write(fd, aclBuffer, static_cast<unsigned>(mode), madeBare);
    if (fd >= 0)
        return csl::Unix::ACL::write(fd, aclBuffer);
    if (entryFd >= 0 && entryPathOnly)
        return csl::Unix::ACL::write(descriptor_path(entryFd), aclBuffer);
    return entryFd >= 0 ? csl::Unix::ACL::write(entryFd, aclBuffer)
                        : csl::Unix::ACL::write(fname, aclBuffer);
}

// The backup operations clear this flag on entry and set it to 1 on failure, so it speaks for the
// latest call only. After a close that returned 1 the handle is freed and must not be asked.
int dsk_error(void* handle)
{
    return static_cast<DiskFile*>(handle)->error;
}

int dsk_eom(void* handle)
{
    return static_cast<DiskFile*>(handle)->eom;
}

int dsk_eom_error(void* handle)
{
    return static_cast<DiskFile*>(handle)->eomError;
}

void* dsk_bck_create_restore_access(const UNIX_FIND_DATA& findData, unsigned flags, void** fh);

namespace {

// Closes a backup handle's descriptor and frees it after a failed access, naming the file
// (by `name` where the handle could not hold it whole).
void* fail_access(DiskFile* file, int error, const std::string* name = nullptr)
{
    log(kMsgOpenRead, I18NMessage::SeverityFatal,
        name != nullptr ? I18NMessage::NameParameter(*name) : I18NMessage::NameParameter(file->fname));
    // The callers pass errno by value, so the logging above cannot change the reason. They pass 0
    // where the file was refused by a comparison and no system call failed.
    log_sys_if(error);
    if (file->fd >= 0)
        close(file->fd);
    delete file;
    return nullptr;
}

// Whether another process holds a lock that keeps us from writing the file: a write lock
// over the whole file asked of the kernel. True also when the question fails.
bool locked_by_other(int fd)
{
    // A write lock conflicts with read and write locks alike, so asking for one finds both kinds;
    // asking for a read lock would miss shared readers. Start 0 with length 0 covers the file to
    // its end, however far it grows. F_GETLK places no lock, so a read-only descriptor is enough.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_GETLK, &lock) != 0)
        return true;
    // The kernel sets the type to F_UNLCK when nothing stands in the way; otherwise it fills in
    // the conflicting lock. Locks of this process itself do not conflict.
    return lock.l_type != F_UNLCK;
}

// Leaves lastSeq alone, because the next open reads from it which stream comes next.
void reset_stream(DiskFile& file)
{
    file.streamInfo.seq = kStreamNone;
    file.streamInfo.type = 0;
    file.streamInfo.len = VBigInt();
    file.streamInfo.name.clear();
}

}  // namespace

namespace {

// The last second that fits is 2,147,483,647, in January 2038; one more would turn negative in the
// header's signed word.
bool fits_time_word(std::int64_t seconds)
{
    return seconds >= INT32_MIN && seconds <= INT32_MAX;
}

// The limits are the 14 and 18 bits of dsk_encode_device, 32 together. The two must change
// together, or cut numbers would go unreported.
bool fits_device_word(std::uint64_t device)
{
    return major(device) < (1u << 14) && minor(device) < (1u << 18);
}

// Logs once for the file the values of its status that the header's 32-bit words cannot
// hold (times outside 1901 to 2038, device numbers beyond major 16,383 or minor 262,143, a
// block count beyond 32 bits); the header keeps what its words hold.
void report_cut_values(const char* name, const struct stat& st)
{
    std::string cut;
    // Builds one list for a single message, such as "atime 4102444800, dev 20000:5"; the separator
    // is put in only from the second entry on.
    const auto add = [&cut](const std::string& text) {
        cut += (cut.empty() ? "" : ", ") + text;
    };
    const auto device = [](std::uint64_t d) {
        return std::to_string(major(d)) + ":" + std::to_string(minor(d));
    };
    if (!fits_time_word(st.st_atim.tv_sec))
        add("atime " + std::to_string(st.st_atim.tv_sec));
    if (!fits_time_word(st.st_mtim.tv_sec))
        add("mtime " + std::to_string(st.st_mtim.tv_sec));
    if (!fits_device_word(st.st_dev))
        add("dev " + device(st.st_dev));
    // st_rdev has a meaning only for block and character devices, so other types are not tested.
    if ((S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) && !fits_device_word(st.st_rdev))
        add("rdev " + device(st.st_rdev));
    if (static_cast<std::uint64_t>(st.st_blocks) > UINT32_MAX)
        add("blocks " + std::to_string(st.st_blocks));
    if (!cut.empty())
        log(kMsgValuesCut, I18NMessage::SeverityWarning, I18NMessage::NameParameter(name),
            I18NMessage::Parameter(cut));
}

}  // namespace

bool dsk_locked_by_other(int fd)
{
    return locked_by_other(fd);
}

// Example: "1: POSIX ADVISORY WRITE 1234 08:01:5678 0 EOF" splits into words whose fifth is the
// process and sixth the file. It holds for major 8, minor 1, inode 5678, unless `self` is 1234. A
// line that cannot be parsed counts as no lock.
bool dsk_lock_line_holds(std::string_view line, dev_t device, ino_t inode, pid_t self)
{
    // "<id>: [-> ]<class> <mode> <READ|WRITE> <pid> <major>:<minor>:<inode> <start> <end>",
    // the device's numbers in hexadecimal; a line with "->" is a request still waiting.
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        // With no blank after the last word, find_first_of gives npos, the largest size; the
        // minimum turns that into the end of the line.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    // The file is named by the sixth word, so a shorter line cannot be matched. A waiting request
    // has "->" as its second word, which would also shift the words after it.
    if (words.size() < 6 || words[1] == "->")
        return false;
    if ((words[1] != "POSIX" && words[1] != "OFDLCK") ||
        (words[3] != "READ" && words[3] != "WRITE"))
        return false;
    long long pid = 0;
    const std::string_view pidText = words[4];
    if (std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid).ec != std::errc())
        return false;
    // An open-file lock names no process (-1): any one conflicts with a new writer.
    if (words[1] == "POSIX" && pid == self)
        return false;
    const std::string_view id = words[5];
    unsigned long majorNumber = 0;
    unsigned long minorNumber = 0;
    unsigned long long number = 0;
    const char* p = id.data();
    const char* const end = id.data() + id.size();
    // Parses one number at `p` and moves `p` past it, so the calls must run in the order of the
    // text; the && chain below ensures that. The first two numbers need a colon after them and the
    // last must reach the end of the word: "08:01:5678" passes, "08:01:5678x" does not.
    auto field = [&](auto& value, int base, bool colon) {
        const auto [next, ec] = std::from_chars(p, end, value, base);
        if (ec != std::errc() || (colon && (next == end || *next != ':')) ||
            (!colon && next != end))
            return false;
        p = colon ? next + 1 : next;
        return true;
    };
    // Each number compared whole: one too wide for a device number names another device,
    // even where its low bits would make this one.
    return field(majorNumber, 16, true) && field(minorNumber, 16, true) &&
           field(number, 10, false) && majorNumber == major(device) &&
           minorNumber == minor(device) && number == inode;
}

bool dsk_locked_by_other(dev_t device, ino_t inode)
{
    std::ifstream table("/proc/locks");
    if (!table)
        return true;
    const pid_t self = getpid();
    for (std::string line; std::getline(table, line);)
        if (dsk_lock_line_holds(line, device, inode, self))
            return true;
    // The loop normally stops at the end of the table, which leaves bad() false. A real read error
    // sets it, and the answer is then "locked", since the lines not seen may have named the file.
    return table.bad();
}

void* dsk_bck_access(void* search, unsigned flags, void** fh, const FileHdrChecksum* prev,
                     void* out)
{
    // A null search becomes a null entry, which dsk_bck_access_entry logs and refuses.
    const UNIX_FIND_DATA* entry =
        search != nullptr ? &static_cast<DiskSearchContext*>(search)->entryFindData() : nullptr;
    return dsk_bck_access_entry(entry, flags, fh, prev, out);
}

// For a backup the steps build on each other: header from the walk, open and identity check, ACL,
// then the checksum over all of them. The handle returned belongs to the caller until
// dsk_bck_close frees it, and *fh points into it, so the header lives no longer than the handle.
void* dsk_bck_access_entry(const UNIX_FIND_DATA* findData, unsigned flags, void** fh,
                           const FileHdrChecksum* prev, void* out)
{
    if (findData == nullptr) {
        log(kMsgNoFindData, I18NMessage::SeverityFatal);
        return nullptr;
    }
    // A real entry has its type bits set in the mode, so a mode of 0 means the status was never
    // filled in.
    if (findData->filename.empty() || findData->status.st_mode == 0) {
        log(kMsgNoStatus, I18NMessage::SeverityFatal);
        return nullptr;
    }
    // Without the backup bit this is a restore, which takes neither `prev` nor `out`.
    if ((flags & kAccessForBackup) == 0)
        return dsk_bck_create_restore_access(*findData, flags, fh);

    auto* file = new (std::nothrow) DiskFile;
    if (file == nullptr) {
        log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kDiskFileSize));
        return nullptr;
    }
    // Either of the two bits in the mask is enough to turn off ACLs and attributes together.
    file->bDoACLsEAs = (flags & kAccessNoAclsEas) == 0;
    file->bForWrite = false;
    if (!dsk_set_file_name(*file, findData->filename.c_str())) {
        errno = ENAMETOOLONG;
        return fail_access(file, ENAMETOOLONG, &findData->filename);
    }
    const struct stat& st = findData->status;
    nfs_fhdr& h = file->fh;
    h.mode = findData->mode;
    h.atime.seconds = static_cast<std::int32_t>(findData->atime);
    h.mtime.seconds = static_cast<std::int32_t>(findData->mtime);
    h.uid = findData->uid;
    h.gid = findData->gid;
    h.nlink = findData->nlink;
    h.ino = static_cast<std::uint32_t>(findData->ino);
    h.dev = dsk_encode_device(st.st_dev);
    h.rdev = dsk_encode_device(st.st_rdev);
    h.blksize = findData->blksize;
    h.blocks = findData->blocks;
    report_cut_values(file->fname, st);
    // The whole status is kept beside the header, because the close needs the full access time and
    // not the 32-bit word.
    file->old = st;
    const mode_t type = findData->mode & S_IFMT;
    if (type == S_IFDIR || type == S_IFREG || type == S_IFLNK) {
        // The size travels in two words: 5,368,709,120 bytes (5 GiB) become high 1 and low
        // 1,073,741,824. dsk_bck_opensubstream joins them again for the data stream's length.
        // Devices, pipes and sockets keep the zeros the header started with.
        h.sizeLow = static_cast<std::uint32_t>(findData->size);
        h.sizeHigh = static_cast<std::uint32_t>(findData->size >> 32);
    }

    // The descriptor is opened before the ACL is read, so both describe the file the walk
    // saw: the open follows no link and waits for nothing, and the file it reaches must be
    // the walk's (same device, inode and type).
    if (type == S_IFDIR) {
        h.flags |= kFhNoData;
        h.sizeLow = h.sizeHigh = 0;
    } else if (type == S_IFLNK) {
        // A link is not opened. Its target is its data, and dsk_bck_read fetches it by name.
        file->bSymLink = true;
        file->bHasData = true;
    } else if (type == S_IFREG) {
        file->bHasData = true;
        // The name may hold something else by now: O_NOFOLLOW makes the open fail on a link, and
        // O_NONBLOCK keeps a pipe put there from blocking until a writer comes.
        file->fd = open(file->fname, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file->fd < 0)
            return fail_access(file, errno);
        struct stat now {};
        if (fstat(file->fd, &now) != 0)
            return fail_access(file, errno);
        // Only identity is compared, not size or times. A file that grew since the walk is still
        // accepted, and the header keeps the size the walk saw.
        if (now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
            (now.st_mode & S_IFMT) != (st.st_mode & S_IFMT))
            return fail_access(file, 0);
        if ((flags & kAccessNoLockTest) == 0 && locked_by_other(file->fd)) {
            log(kMsgLocked, I18NMessage::SeverityInfo, I18NMessage::NameParameter(file->fname));
            return fail_access(file, 0);
        }
    } else {
        file->bSpecial = true;
    }

    bool aclRead = false;
    if (file->bDoACLsEAs && !findData->isNFS && type != S_IFLNK && csl::DoACLs) {
        // Cleared so that the ENOENT test below sees the reason of this read and not one left by
        // an earlier call.
        errno = 0;
        const int result = file->readACLs();
        if (result < 0) {
            if (errno != ENOENT)
                log(kMsgAclNotRead, I18NMessage::SeverityWarning,
                    I18NMessage::NameParameter(file->fname));
            // Whatever a failed read left behind must enter neither the checksum nor a security
            // stream. ENOENT is not logged, but it counts as a failed read all the same.
            file->aclBuffer.clear();
        } else {
            aclRead = true;
        }
    }
    // Besides marking the header, this flag blocks the security comparison below, so a block that
    // was not read is never reported as unchanged.
    if (!aclRead)
        h.flags |= kFhSecurityExcluded;

    if (out != nullptr) {
        auto* record = static_cast<AccessChecksumRecord*>(out);
        file->eaInfo.Initialize(file->fname, kEaRead, file->fd);
        std::string summary;
        file->eaInfo.SummarizeForQFS(summary);
        // The data part covers modification time and size, not content, so no file data is read to
        // decide whether the data is unchanged.
        const auto data =
            hdr_checksum_data_header(static_cast<std::uint32_t>(h.mtime.seconds), h.mtime.spare,
                                     h.sizeLow, h.sizeHigh);
        const FileHdrChecksum checksum(file->aclBuffer.data(),
                                       static_cast<unsigned>(file->aclBuffer.size()),
                                       data.data(), static_cast<unsigned>(data.size()), nullptr,
                                       0, summary.data(), static_cast<unsigned>(summary.size()),
                                       nullptr, 0, false);
        // Folders and special files have bHasData false, so they get none of the unchanged flags.
        // For the others each part is compared only if the header does not mark it as absent or
        // excluded.
        if (prev != nullptr && file->bHasData) {
            if ((h.flags & kFhNoData) == 0 && prev->DataHeaderMatch(checksum))
                h.flags |= kFhDataUnchanged;
            if ((h.flags & kFhSecurityExcluded) == 0 && prev->SecurityMatch(checksum))
                h.flags |= kFhSecurityUnchanged;
            if ((h.flags & kFhAltDataExcluded) == 0 && prev->AltDataHeaderMatch(checksum))
                h.flags |= kFhAltDataUnchanged;
        }
        // Stored after the comparisons, so they hold even where `prev` points into this same
        // record.
        record->checksum = checksum;
    }
    h.flags |= kFhBackupAccess;
    if (fh != nullptr)
        *fh = &file->fh;
    return file;
}

int dsk_bck_restore_opensubstream(DiskFile& file, subStreamInfo* info);
int dsk_bck_restore_write(DiskFile& file, const void* buffer, unsigned size, unsigned* written);
int dsk_bck_restore_closesubstream(DiskFile& file);
int dsk_bck_restore_close(DiskFile* file);

namespace {

// Returns -1, which callers can tell from the 0 that dsk_bck_opensubstream gives when no stream is
// left.
int fail_backup_stream(DiskFile& file, int message, int error, short seq)
{
    log(message, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    LogStreamInfo(seq);
    file.error = 1;
    return -1;
}

}  // namespace

// Walks the streams in a fixed order, with lastSeq as its memory: security, data, then one stream
// per attribute. A regular file with a 40-byte ACL block and one attribute gives security (length
// 40), data, attribute, and then 0. Returns 1 for an opened stream and -1 on failure.
int dsk_bck_opensubstream(void* handle, subStreamInfo* info)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    if (file.bForWrite)
        return dsk_bck_restore_opensubstream(file, info);
    file.streamInfo = *info;
    file.streamInfo.name.clear();
    file.bFakeStreamIO = false;
    file.bSkipStream = false;
    // Streams can only be taken in turn. A successful open overwrites *info with the stream it
    // chose, so the caller must set kStreamNext again before each call.
    if (info->seq != kStreamNext)
        return fail_backup_stream(file, kMsgOpenRead, 0, info->seq);

    short seq = file.lastSeq;
    if (seq == 0) {
        if (file.bDoACLsEAs && !file.aclBuffer.empty()) {
            file.streamInfo.seq = kStreamSecurity;
            file.streamInfo.type = 12;
            file.streamInfo.len = VBigInt(static_cast<std::uint64_t>(file.aclBuffer.size()));
        } else {
            // With no ACL text, the local `seq` acts as if security had already been delivered,
            // and the next test goes on to the data. When a stream is chosen, `seq` keeps its
            // value and the later tests do not match.
            seq = kStreamSecurity;
        }
    }
    if (seq == kStreamSecurity) {
        // A folder has no descriptor and neither flag, so it goes straight on to its attributes.
        if (file.fd >= 0 || file.bSymLink || file.bSpecial) {
            file.streamInfo.seq = kStreamData;
            file.streamInfo.type = 0;
            file.streamInfo.len = VBigInt((static_cast<std::uint64_t>(file.fh.sizeHigh) << 32) |
                                          file.fh.sizeLow);
        } else {
            seq = kStreamData;
        }
    }
    if (seq == kStreamData || seq == kStreamEa || seq == kStreamAltData) {
        if (file.bDoACLsEAs && file.eaInfo.PositionToNextAttribute(file.fd) &&
            file.eaInfo.attribute() != nullptr) {
            file.streamInfo.seq = kStreamAltData;
            file.streamInfo.type = 11;
            file.streamInfo.len = VBigInt(file.eaInfo.attribute()->StreamedSize());
            file.streamInfo.name = file.eaInfo.attribute()->name();
        } else {
            // The end of the file's streams. lastSeq and the caller's *info stay as they were.
            reset_stream(file);
            file.error = 0;
            return 0;
        }
    } else if (seq != 0 && seq != kStreamSecurity) {
        return fail_backup_stream(file, kMsgOpenRead, 0, seq);
    }
    if (file.streamInfo.seq == kStreamData) {
        if (file.fd >= 0) {
            // The data stream starts at the first byte, wherever the descriptor's offset stands.
            if (lseek(file.fd, 0, SEEK_SET) < 0)
                return fail_backup_stream(file, kMsgSeek, errno, kStreamData);
        } else if (!file.bSymLink && !file.bSpecial) {
            file.bFakeStreamIO = true;
        }
    }
    // Recorded only once the open has succeeded, so a failed one does not advance the order.
    file.lastSeq = file.streamInfo.seq;
    *info = file.streamInfo;
    return 1;
}

// The end of a stream shows as a return of 1 with *got at 0; a return of 0 means a logged failure.
// The last parameter is not written.
int dsk_bck_read(void* handle, void* buffer, unsigned size, unsigned* got, bool*)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    file.knownPos = -1;
    auto* buf = static_cast<char*>(buffer);
    if (size > 0)
        buf[0] = '\0';
    *got = 0;
    if (file.bFakeStreamIO || (file.streamInfo.len.GetHigh() == 0 && file.streamInfo.len.GetLow() == 0)) {
        *got = size;
        return 1;
    }
    int error = 0;
    switch (file.streamInfo.seq) {
    case kStreamData:
        if (file.bSymLink) {
            // readlink adds no terminator and gives no sign of cutting. With a buffer of 100, a
            // target of 99 characters is accepted and ended at buf[99], while a count of 100 is
            // refused.
            const ssize_t n = readlink(file.fname, buf, size);
            // A target that fills the buffer may have been cut: refuse it rather than
            // deliver a different link.
            if (n < 0 || static_cast<std::size_t>(n) >= size) {
                error = n < 0 ? errno : ENAMETOOLONG;
                break;
            }
            buf[n] = '\0';
            *got = static_cast<unsigned>(n);
            return 1;
        }
        if (file.bSpecial)
            return 1;
        {
            const ssize_t n = read(file.fd, buf, size);
            if (n < 0) {
                error = errno;
                break;
            }
            *got = static_cast<unsigned>(n);
            return 1;
        }
    case kStreamEa:
    case kStreamAltData: {
        // An attribute whose value could not be read must not go out as a stream that
        // looks whole: the read fails.
        const int n = file.eaInfo.CaptureStream(buf, size);
        int number = 0;
        std::string text;
        const csl::ExtendedAttribute::Base* attribute = file.eaInfo.attribute();
        if (n < 0 || attribute == nullptr || attribute->GetError(number, text)) {
            error = number;
            break;
        }
        *got = static_cast<unsigned>(n);
        return 1;
    }
    case kStreamSecurity: {
        // The block is consumed as it is delivered: 10,000 bytes read through a 4,096-byte buffer
        // come as 4,096, 4,096, 1,808 and then 0. The checksum therefore has to be taken in the
        // access, and the stream's length at its open, before the first read.
        const std::size_t n = std::min<std::size_t>(size, file.aclBuffer.size());
        std::memcpy(buf, file.aclBuffer.data(), n);
        file.aclBuffer.erase(0, n);
        *got = static_cast<unsigned>(n);
        return 1;
    }
    default: break;
    }
    log(kMsgFileRead, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    LogStreamInfo(file.streamInfo.seq);
    file.error = 1;
    return 0;
}

int dsk_bck_seek(void* handle, std::int64_t offset, int whence)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    // The offset is about to move, so the position remembered for restore writes no longer holds.
    file.knownPos = -1;
    int error = 0;
    // Only moves relative to the current position are taken; other origins are logged and end in
    // the failure below with no system error.
    if (whence != SEEK_CUR) {
        log(kMsgBadOrigin, I18NMessage::SeverityFatal);
    } else if (file.streamInfo.seq == kStreamData && file.fd >= 0) {
        if (lseek(file.fd, offset, SEEK_CUR) >= 0)
            return 1;
        error = errno;
    }
    // A restored file whose position was lost is not complete: its close discards it.
    if (file.bForWrite)
        file.failed = true;
    return fail_backup_stream(file, kMsgSeek, error, file.streamInfo.seq);
}

int dsk_bck_closesubstream(void* handle)
{
    auto& file = *static_cast<DiskFile*>(handle);
    file.error = 0;
    if (file.bForWrite)
        return dsk_bck_restore_closesubstream(file);
    const short seq = file.streamInfo.seq;
    bool ok = false;
    if (seq == kStreamSecurity) {
        ok = true;
    } else if (seq == kStreamEa || seq == kStreamAltData) {
        // Ends the current attribute in the reader before the next open positions it on another
        // one.
        file.eaInfo.CloseStream();
        ok = true;
    } else if (seq == kStreamData) {
        ok = !file.bFakeStreamIO;
    }
    // Also reached when no stream is open, which is why dsk_bck_close tests the number before it
    // calls this.
    if (!ok) {
        log(kMsgCloseStream, I18NMessage::SeverityError, I18NMessage::Parameter(int{seq}));
        log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
        LogStreamInfo(seq);
        file.error = 1;
        return -1;
    }
    reset_stream(file);
    return 1;
}

namespace {

// Does not free the handle: it stays with its error flag set, and the 0 returned here is what
// dsk_bck_close passes on.
int fail_close(DiskFile& file, int error)
{
    file.eaInfo.Clear();
    log(kMsgClose, I18NMessage::SeverityFatal, I18NMessage::NameParameter(file.fname));
    log_sys_if(error);
    file.error = 1;
    return 0;
}

}  // namespace

int dsk_bck_close(void* handle, void*)
{
    auto* file = static_cast<DiskFile*>(handle);
    file->error = 0;
    if (file->bForWrite)
        return dsk_bck_restore_close(file);
    const short seq = file->streamInfo.seq;
    // The stream has to end before the descriptor goes. Its own failure is logged there already,
    // hence the 0 for the system error.
    if (seq != 0 && seq != kStreamNone && dsk_bck_closesubstream(file) != 1)
        return fail_close(*file, 0);
    // A file whose data was flagged unchanged is left out of the time reset. The result of
    // futimens is ignored, so failing to put the time back does not fail the backup.
    if (file->fd >= 0) {
        // Reading moved the access time; put it back, and only it: the modification time
        // is the file's own, and setting it would hide a change made during the read.
        if (file->bHasData && (file->fh.flags & kFhDataUnchanged) == 0) {
            // The walk's own value: the header's word cannot hold every time.
            const struct timespec times[2] = {file->old.st_atim, {0, UTIME_OMIT}};
            (void)futimens(file->fd, times);
        }
        if (close(file->fd) != 0) {
            const int error = errno;
            // Linux releases the descriptor even when close reports an error. Keeping the number
            // could make a later close hit a file opened since.
            file->fd = -1;
            return fail_close(*file, error);
        }
        file->fd = -1;
    }
    auto& ea = file->eaInfo;
    if (!ea.names_.empty()) {
        // Skipped attributes count as handled. Of 5 names, 3 captured and 1 skipped make 4, so the
        // partial warning is logged; 0 handled gives the other one, and 5 gives none.
        const std::size_t handled = ea.captured_.size() + ea.skipped_.size();
        const std::string failures = csl::ExtendedAttribute::File::list_map(ea.capture_failures_);
        if (handled == 0)
            log(kMsgEaNoneRead, I18NMessage::SeverityWarning, I18NMessage::NameParameter(file->fname),
                I18NMessage::Parameter(failures));
        else if (handled != ea.names_.size())
            log(kMsgEaSomeRead, I18NMessage::SeverityWarning, I18NMessage::NameParameter(file->fname),
                I18NMessage::Parameter(failures));
    }
    // Must follow the report above, which reads the lists this empties.
    ea.Clear();
    delete file;
    return 1;
}
