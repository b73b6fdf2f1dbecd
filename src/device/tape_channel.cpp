// The tape channel.
#include "device/tape_channel.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "device/device_messages.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"

namespace {

// Carries save-set data to and from tape drives through a fixed slot table and a replaceable
// driver. Assign opens the device read-only and hands out a heap-allocated slot index, the context
// later calls take; mount loads the tape and reopens the device when writing is wanted. Search or
// create then positions the tape, and the handle from access or create serves the record reads and
// writes. The slot's end-of-medium flag stops those transfers, and its after-mark flag tells the
// next search whether a mark still lies ahead. No lock guards the table or the driver pointer.
constexpr int kTapeModule = 33;  // "TAPE"
constexpr int kMsgEndOfMedium = 4376;
constexpr int kMsgRewind = 4800;
constexpr int kMsgMarks = 4801;
constexpr int kMsgTapeRead = 4802;
constexpr int kMsgTapeWrite = 4803;
constexpr int kMsgRelease = 4805;
constexpr int kMsgLoad = 4806;
constexpr int kMsgRecordSize = 4808;
constexpr int kMsgCloseForReopen = 5066;
constexpr int kMsgReopen = 5067;
constexpr int kMsgOpen = 5068;
// The handles' bytes in their 32-bit layout, so that logs read the same everywhere.
constexpr unsigned kFileHandleSize = 16;
constexpr unsigned kSearchHandleSize = 516;
// Create tests this bit: when clear it goes to the end of the recorded data, when set it steps
// back over one file mark and writes from there.
constexpr unsigned kCreateAppend = 0x80000;

class SystemDriver final : public TapeDriver {
public:
    // Close-on-exec keeps a program started by this process from inheriting the drive's
    // descriptor.
    int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    long read(int fd, void* buffer, unsigned size) override { return ::read(fd, buffer, size); }
    long write(int fd, const void* buffer, unsigned size) override
    {
        return ::write(fd, buffer, size);
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        return ::ioctl(fd, request, argument);
    }
};

SystemDriver g_system;
TapeDriver* g_driver = &g_system;
devChan g_slots[kTapeSlots];

struct TapeFile {
    int* context = nullptr;
    int mode = 0;  // 1 made by create for writing, 0 by access for reading
    // The errno of the latest read or write on this handle, 0 when that call met no error. Those
    // calls log only their own message, so the system's text waits here for unixtape_error.
    int lastError = 0;
    // Set at a file mark or at the end of the medium, and not cleared again during the handle's
    // life.
    int eom = 0;
};

struct TapeSearch {
    int* context = nullptr;
};

void tape_log(int id, I18NMessage::MessageSeverity severity)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kTapeModule), severity);
}

void tape_log(int id, I18NMessage::MessageSeverity severity, I18NMessage::Parameter p)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kTapeModule), severity, std::move(p));
}

void tape_log_sys(int error)
{
    I18NMessage::Message::LogSysMsg(msg_mod2str(kTapeModule), static_cast<unsigned>(error));
}

// The context must come from unixtape_assign and not yet be released: neither the pointer nor the
// index is checked.
devChan& slot_of(void* context)
{
    return g_slots[*static_cast<int*>(context)];
}

// afterMark drops before the drive answers, so a failed move also leaves it false. The driver call
// comes last, so a caller can read errno straight after.
int request(devChan& slot, std::int16_t op, std::int32_t count)
{
    mtop record;
    record.mt_op = op;
    record.mt_count = count;
    // Every request that moves the head leaves the position a file mark gave.
    if (op != kMtNop && op != kMtSrsz && !(op == kMtWeof && count == 0))
        slot.afterMark = false;
    return g_driver->ioctl(slot.fd, kMtIocTop, &record);
}

void ask_status(devChan& slot)
{
    // The drive's answer is thrown away, but the call needs room to write it.
    unsigned char status[64] = {};
    (void)g_driver->ioctl(slot.fd, kMtIocGet, status);
}

// A mark request with count 0 writes no mark; if the drive refuses it, a no-operation request is
// tried instead. Neither failure reaches the caller.
void flush(devChan& slot)
{
    if (request(slot, kMtWeof, 0) != 0)
        (void)request(slot, kMtNop, 1);
}

// These errors mean that no device answers at the path, so callers log only their own message. The
// 0 covers a driver that failed without setting errno.
bool quiet_open_error(int error)
{
    return error == ENOENT || error == ENXIO || error == ENODEV || error == 0;
}

void log_end_of_medium()
{
    tape_log(kMsgEndOfMedium, I18NMessage::SeverityInfo, I18NMessage::Parameter(0));
}

}  // namespace

// Descriptors already open in the slots came from the previous driver and would be passed to the
// new one, so switch while no slot is open.
void unixtape_set_driver(TapeDriver* driver)
{
    g_driver = driver != nullptr ? driver : &g_system;
}

devChan* unixtape_slots()
{
    return g_slots;
}

// Takes the lowest free slot. A full table returns 0 without a message, and a failed open leaves
// the slot free because inUse is set only afterwards.
int unixtape_assign(const char* path, void** context)
{
    int index = 0;
    while (index < kTapeSlots && g_slots[index].inUse)
        ++index;
    if (index == kTapeSlots)
        return 0;
    devChan& slot = g_slots[index];
    errno = 0;
    const int fd = g_driver->open(path, O_RDONLY);
    if (fd < 0) {
        const int error = errno;
        if (!quiet_open_error(error))
            tape_log_sys(error);
        slot.fd = -1;
        tape_log(kMsgOpen, I18NMessage::SeverityError);
        return 0;
    }
    slot.inUse = true;
    slot.fd = fd;
    slot.mounted = false;
    slot.eom = false;
    slot.assigned = true;
    // Matches the read-only open above; mount reads this flag to decide whether a reopen is needed
    // before writing.
    slot.readOnly = true;
    slot.fileNumber = 0;
    slot.path = path;
    *context = new int(index);
    return 1;
}

// Frees the context only on success. After a failed close the slot stays in use and the context
// stays valid; as fd is already -1, a second call skips the close and releases both. File and
// search handles borrow the context pointer, so finish with them first.
int unixtape_dassgn(void* context)
{
    devChan& slot = slot_of(context);
    if (slot.fd != -1) {
        const int fd = slot.fd;
        slot.fd = -1;
        if (g_driver->close(fd) != 0) {
            const int error = errno;
            tape_log(kMsgRelease, I18NMessage::SeverityError);
            tape_log_sys(error);
            return 0;
        }
    }
    slot.inUse = false;
    slot.mounted = false;
    slot.assigned = false;
    slot.eom = false;
    slot.fileNumber = 0;
    delete static_cast<int*>(context);
    return 1;
}

// The old descriptor is closed before the new open, so a failed open leaves the slot in use with
// fd -1.
int unixtape_reopen_readwrite(int index)
{
    devChan& slot = g_slots[index];
    if (g_driver->close(slot.fd) != 0) {
        const int error = errno;
        tape_log(kMsgCloseForReopen, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    slot.fd = -1;
    errno = 0;
    const int fd = g_driver->open(slot.path.c_str(), O_RDWR);
    if (fd < 0) {
        const int error = errno;
        if (!quiet_open_error(error))
            tape_log_sys(error);
        tape_log(kMsgReopen, I18NMessage::SeverityError);
        return 0;
    }
    slot.fd = fd;
    slot.readOnly = false;
    return 1;
}

// Reads one block outside any file handle. An empty read counts as success with *got 0, and unlike
// unixtape_read it does not set afterMark.
int unixtape_readblk(void* context, void* buffer, unsigned size, unsigned* got)
{
    devChan& slot = slot_of(context);
    *got = 0;
    errno = 0;
    slot.afterMark = false;
    const long n = g_driver->read(slot.fd, buffer, size);
    if (n < 0) {
        // Saved first, because the status request and the logging below may change errno.
        const int error = errno;
        ask_status(slot);
        tape_log(kMsgTapeRead, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    *got = static_cast<unsigned>(n);
    return 1;
}

int unixtape_writeblk(void* context, const void* buffer, unsigned size, unsigned* written)
{
    devChan& slot = slot_of(context);
    if (written != nullptr)
        *written = 0;
    slot.afterMark = false;
    const long n = g_driver->write(slot.fd, buffer, size);
    if (n < 0) {
        const int error = errno;
        tape_log(kMsgTapeWrite, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    if (static_cast<unsigned long>(n) == size) {
        if (written != nullptr)
            *written = size;
        return 1;
    }
    // The drive took part of the block: say how much, so nothing is written twice.
    if (written != nullptr)
        *written = static_cast<unsigned>(n);
    ask_status(slot);
    log_end_of_medium();
    // From here unixtape_read and unixtape_write refuse to reach the drive until a rewind, a fresh
    // mount or a release clears the flag.
    slot.eom = true;
    return 0;
}

// Returns 1 with the first record in the buffer, 2 when that record is empty, and 0 on failure. A
// slot already mounted returns 1 at once and leaves the buffer untouched.
int unixtape_mount(void* context, const char*, char* buffer, unsigned size, bool readOnly)
{
    const int index = *static_cast<int*>(context);
    devChan& slot = g_slots[index];
    // Comes before the mounted test so that a tape mounted for reading can still be switched to
    // writing.
    if (!readOnly && slot.readOnly && unixtape_reopen_readwrite(index) != 1)
        return 0;
    if (slot.mounted)
        return 1;
    slot.fileNumber = 0;
    slot.eom = false;
    if (request(slot, kMtLoad, 1) != 0) {
        const int error = errno;
        tape_log(kMsgLoad, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    slot.posType = 0;
    if (request(slot, kMtSrsz, static_cast<std::int32_t>(kTapeRecordSize)) != 0) {
        const int error = errno;
        tape_log(kMsgRecordSize, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    slot.mounted = true;
    unsigned got = 0;
    if (unixtape_readblk(context, buffer, size, &got) != 1)
        return 0;
    if (got > 0)
        return 1;
    // The read delivered nothing, so the buffer is cleared to keep the caller from taking its old
    // contents for a label.
    if (size > 0)
        std::memset(buffer, 0, size);
    return 2;
}

int unixtape_rewind(void* context, int)
{
    devChan& slot = slot_of(context);
    slot.fileNumber = 0;
    slot.eom = false;
    flush(slot);
    // Reset after the flush, whose own failure could otherwise be taken for the rewind's.
    errno = 0;
    if (request(slot, kMtRew, 1) != 0) {
        const int error = errno;
        tape_log(kMsgRewind, I18NMessage::SeverityError);
        // A refusal with errno 0 is logged but still counts as a completed rewind.
        if (error != 0) {
            tape_log_sys(error);
            return 0;
        }
    }
    return 1;
}

// The slot counts as dismounted even if the drive then fails. With unload 0 the tape is only
// rewound and stays in the drive; otherwise it is rewound and unloaded.
int unixtape_dismount(void* context, int unload, int)
{
    devChan& slot = slot_of(context);
    slot.fileNumber = 0;
    slot.mounted = false;
    if (unload == 0)
        return unixtape_rewind(context, 0);
    errno = 0;
    if (request(slot, kMtOffl, 1) == 0 || errno == 0)
        return 1;
    tape_log_sys(errno);
    return 0;
}

// Writes the label from the start of the tape, so the rewind has to succeed first. The slot must
// already be open for writing, which mount arranges.
int unixtape_init(void* context, const char* label, unsigned size)
{
    if (unixtape_rewind(context, 0) != 1)
        return 0;
    unsigned written = 0;
    if (unixtape_writeblk(context, label, size, &written) != 1)
        return 0;
    flush(slot_of(context));
    return 1;
}

// Count 0 only flushes and returns 1 whatever the drive answers.
int unixtape_writemark(void* context, int count)
{
    devChan& slot = slot_of(context);
    if (count == 0) {
        flush(slot);
        return 1;
    }
    if (request(slot, kMtWeof, count) != 0) {
        const int error = errno;
        tape_log(kMsgMarks, I18NMessage::SeverityError);
        tape_log_sys(error);
        return 0;
    }
    return 1;
}

// With a label, one file mark separates the trailer from the data before it. A null label writes
// neither and only flushes.
int unixtape_finish(void* context, const char* label, unsigned size)
{
    devChan& slot = slot_of(context);
    if (label != nullptr) {
        if (request(slot, kMtWeof, 1) != 0) {
            const int error = errno;
            tape_log(kMsgMarks, I18NMessage::SeverityError);
            tape_log_sys(error);
            return 0;
        }
        unsigned written = 0;
        if (unixtape_writeblk(context, label, size, &written) != 1)
            return 0;
    }
    flush(slot);
    return 1;
}

// Kind 1 moves over records and kind 2 over file marks; a negative count moves back. Kind 2 with
// count -2 asks the drive for kMtBsf with 2.
int unixtape_skip(void* context, int kind, int count)
{
    devChan& slot = slot_of(context);
    std::int16_t op = 0;
    if (kind == 1)
        op = count >= 0 ? kMtFsr : kMtBsr;
    else if (kind == 2)
        op = count >= 0 ? kMtFsf : kMtBsf;
    else
        return 0;
    const std::int32_t amount = count >= 0 ? count : -count;
    // Cleared so that a refusal which sets no errno can be told from a real error; the test below
    // accepts it as success.
    errno = 0;
    const int rc = request(slot, op, amount);
    const int error = errno;
    if (kind == 2)
        slot.fileNumber += count;
    if (rc == 0 || error == 0)
        return 1;
    tape_log_sys(error);
    return 0;
}

namespace {

// Moves to the start of the next tape file: over one mark, unless a read just met the mark
// that ends the current file (the drive then stands after it already).
int next_tape_file(void* context)
{
    devChan& slot = slot_of(context);
    // If the last file was read to its end mark, the drive already stands at the next one and only
    // the count moves. If reading stopped midway, the skip passes the mark still ahead.
    if (!slot.afterMark)
        return unixtape_skip(context, 2, 1);
    slot.afterMark = false;
    ++slot.fileNumber;
    return 1;
}

}  // namespace

// A null search starts a new search; a later call passes the returned handle back and advances one
// more tape file. The pattern is not compared with anything on the tape: it is itself the name
// answered. When null is returned, a handle passed in has been freed and must not be used again.
void* unixtape_search(void* context, void* search, const char* pattern, std::string* name, req*)
{
    auto* handle = static_cast<TapeSearch*>(search);
    if (pattern == nullptr) {
        if (name == nullptr) {
            delete handle;
            return nullptr;
        }
        name->clear();
        // Without a pattern there is no name to answer: the search ends.
        delete handle;
        return nullptr;
    }
    if (name == nullptr) {
        delete handle;
        return nullptr;
    }
    name->clear();
    if (handle == nullptr) {
        handle = new (std::nothrow) TapeSearch;
        if (handle == nullptr) {
            tape_log(kMsgNoMemory, I18NMessage::SeverityFatal,
                     I18NMessage::Parameter(kSearchHandleSize));
            return nullptr;
        }
        handle->context = static_cast<int*>(context);
    }
    std::string part;
    // Only the result code matters here; the extracted text is dropped. A pattern that fails the
    // extraction ends the search before the tape moves.
    if (nam_fmtextr(part, NAM_CODE_LAST_LEVEL, pattern, SIDF_LCL_NS) >= 0 &&
        next_tape_file(handle->context) == 1) {
        *name = pattern;
        return handle;
    }
    delete handle;
    return nullptr;
}

// Leaves the tape just behind a file mark, ready for the first record, and returns a handle the
// caller ends with unixtape_close. If positioning fails, the handle is freed and null returned.
void* unixtape_create(void* context, const char* name, unsigned flags, void*,
                      std::string* createdName)
{
    devChan& slot = slot_of(context);
    // Kept because the step back and the rewind below both change fileNumber.
    const int noted = slot.fileNumber;
    auto* handle = new (std::nothrow) TapeFile;
    if (handle == nullptr) {
        tape_log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kFileHandleSize));
        return nullptr;
    }
    bool ok = false;
    if ((flags & kCreateAppend) == 0) {
        errno = 0;
        if (request(slot, kMtEom, 1) != 0) {
            if (errno != 0)
                tape_log_sys(errno);
        } else {
            ok = unixtape_writemark(context, 1) == 1;
        }
    } else {
        errno = 0;
        const int rc = request(slot, kMtBsf, 1);
        const int error = errno;
        slot.fileNumber -= 1;
        if (rc == 0 || error == 0) {
            // Stepping back puts the head before the mark, so the mark is written anew; if that
            // fails, skipping over the existing one reaches the same place.
            ok = unixtape_writemark(context, 1) == 1 || unixtape_skip(context, 2, 1) == 1;
        } else {
            tape_log_sys(error);
            // Without the step back, the old place is found from the start: with 3 noted, the
            // rewind sets fileNumber to 0 and the skip passes 3 marks, bringing it back to 3.
            ok = unixtape_rewind(context, 0) == 1 && unixtape_skip(context, 2, noted) == 1;
        }
    }
    if (!ok) {
        delete handle;
        return nullptr;
    }
    handle->context = static_cast<int*>(context);
    handle->mode = 1;
    if (createdName != nullptr && name != nullptr)
        *createdName = name;
    return handle;
}

// Moves nothing, as the search already stands at the file. The search must not be null; its
// context pointer is copied, so the handle outlives the search.
void* unixtape_access(void* search, unsigned, void**, const FileHdrChecksum*, void*)
{
    auto* handle = new (std::nothrow) TapeFile;
    if (handle == nullptr) {
        tape_log(kMsgNoMemory, I18NMessage::SeverityFatal, I18NMessage::Parameter(kFileHandleSize));
        return nullptr;
    }
    handle->context = static_cast<TapeSearch*>(search)->context;
    handle->mode = 0;
    return handle;
}

// A return of 0 means either the end or a failure: at the end eom is 1 and lastError 0, on a
// failure lastError holds errno. Ask for more than 0 bytes, since an empty result is taken as a
// file mark.
int unixtape_read(void* h, void* buffer, unsigned size, unsigned* got, bool*)
{
    auto& handle = *static_cast<TapeFile*>(h);
    devChan& slot = slot_of(handle.context);
    handle.lastError = 0;
    *got = 0;
    errno = 0;
    if (slot.eom) {
        log_end_of_medium();
        handle.eom = 1;
        return 0;
    }
    slot.afterMark = false;
    const long n = g_driver->read(slot.fd, buffer, size);
    if (n < 0) {
        handle.lastError = errno;
        tape_log(kMsgTapeRead, I18NMessage::SeverityError);
        return 0;
    }
    if (n > 0) {
        // A record shorter than asked is still data: the part of a record a drive took at the
        // end of its medium (the write reported those bytes), or the last record of a set
        // written by another program. Only an empty read ends the tape file.
        *got = static_cast<unsigned>(n);
        return 1;
    }
    // An empty read is the tape file's end mark, and the drive now stands after it: the next
    // search must not pass over another mark.
    slot.afterMark = true;
    log_end_of_medium();
    handle.eom = 1;
    return 0;
}

// A result of 0 can come with bytes written. If the drive takes 20,000 of 32,768, *written is
// 20,000 and eom is 1, and the caller continues with the remaining 12,768.
int unixtape_write(void* h, const void* buffer, unsigned size, unsigned* written)
{
    auto& handle = *static_cast<TapeFile*>(h);
    devChan& slot = slot_of(handle.context);
    handle.lastError = 0;
    *written = 0;
    errno = 0;
    if (slot.eom) {
        log_end_of_medium();
        handle.eom = 1;
        return 0;
    }
    slot.afterMark = false;
    const long n = g_driver->write(slot.fd, buffer, size);
    if (n < 0) {
        handle.lastError = errno;
        tape_log(kMsgTapeWrite, I18NMessage::SeverityError);
        return 0;
    }
    if (static_cast<unsigned long>(n) == size) {
        *written = size;
        return 1;
    }
    // The drive took part of the record at the end of its medium; that part reads back as
    // data, so the caller is told how much it took and goes on from there.
    *written = static_cast<unsigned>(n);
    log_end_of_medium();
    // Only the handle is marked here, whereas unixtape_writeblk marks the whole slot.
    handle.eom = 1;
    return 0;
}

// Frees the handle without touching the drive: no file mark is written and nothing is flushed.
int unixtape_close(void* handle, void*)
{
    if (handle == nullptr) {
        tape_log(kMsgClose, I18NMessage::SeverityFatal);
        return 0;
    }
    delete static_cast<TapeFile*>(handle);
    return 1;
}

// Does not clear the error, so asking twice logs it twice; the next read or write resets it.
int unixtape_error(void* h)
{
    const auto& handle = *static_cast<TapeFile*>(h);
    if (handle.lastError != 0)
        tape_log_sys(handle.lastError);
    return handle.lastError;
}

int unixtape_eom(void* h)
{
    return static_cast<TapeFile*>(h)->eom;
}

// The code decides what out must point to: a deviceNode for code 9, an int for the others. An
// unlisted code returns 0 and writes nothing.
int unixtape_getinfo(void* context, int code, void* out)
{
    devChan& slot = slot_of(context);
    int* value = static_cast<int*>(out);
    switch (code) {
    case 1: *value = slot.mounted ? 1 : 0; return 1;
    case 5: *value = 2; return 1;
    case 8: *value = 0; return 1;
    case 9: std::memset(static_cast<deviceNode*>(out)->mode, 0, 12); return 1;
    case 10: *value = 8; return 1;
    case 11: *value = slot.posType; return 1;
    default: return 0;
    }
}

std::vector<std::string> unixtape_enumerate()
{
    std::vector<std::string> names;
    // Together the patterns cover drive numbers 0 to 127: one digit, two digits, 100 to 119, then
    // 120 to 127.
    for (const char* pattern : {"/dev/rmt/[0-9]n", "/dev/rmt/[0-9][0-9]n",
                                "/dev/rmt/1[0-1][0-9]n", "/dev/rmt/12[0-7]n"}) {
        glob_t found{};
        if (glob(pattern, 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                struct stat st {};
                // stat follows symbolic links, so a link counts when it leads to a character
                // device.
                if (stat(found.gl_pathv[i], &st) == 0 && S_ISCHR(st.st_mode))
                    names.emplace_back(found.gl_pathv[i]);
            }
        }
        globfree(&found);
    }
    return names;
}

// Looks only at the first item, which must carry code 2; a null buffer there still returns 1.
int unixtape_getdviw(int, void* context, const char*, itmlst* items, ...)
{
    if (items == nullptr || items->code != 2)
        return 0;
    const devChan& slot = slot_of(context);
    // An assigned and mounted drive gives 5, an assigned one without a mounted tape 4.
    const int value = (slot.mounted ? 1 : 0) + (slot.assigned ? 4 : 2);
    if (items->buffer != nullptr)
        *static_cast<int*>(items->buffer) = value;
    return 1;
}

// Code 9 is accepted but its value is not stored or sent to the drive.
int unixtape_setinfo(void*, int code, int) { return code == 9 ? 1 : 0; }

int unixtape_position(void*, unsigned* out)
{
    *out = 0;
    return 1;
}

int unixtape_postype(void* context, unsigned* out)
{
    *out = static_cast<unsigned>(slot_of(context).posType);
    return 1;
}

int unixtape_sense_mode(void*, deviceNode* node)
{
    std::memset(node->mode, 0, sizeof node->mode);
    return 1;
}

// These four return success without a request to the drive.
int unixtape_select_mode(void*) { return 1; }
int unixtape_alloc(void*) { return 1; }
int unixtape_dealloc(void*) { return 1; }
int unixtape_erase(void*) { return 1; }
