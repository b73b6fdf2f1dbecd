// Device channels: the kinds' tables, assign and release, mount and dismount with their
// waits, the dispatchers, and the hooks lent to core code.
#include "device/device_channel.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/disk_device_hooks.h"
#include "device/device_messages.h"
#include "device/disk_channel.h"
#include "device/disk_file.h"
#include "device/disk_save_set.h"
#include "device/raw_backup_stream.h"
#include "device/raw_restore_stream.h"
#include "device/tape_channel.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "os/child_program.h"
#include "jobtable/vprogress.h"
#include "os/operator_request.h"

namespace {

// Opens device channels and routes every later call to the kind chosen on opening. An assign
// function makes the channel record, copies the kind's slot table into it and has the kind open
// the context; the dispatchers then call through that copy. Mounting adds retries and an operator
// dialogue, and for tapes closes and reopens the context. The dispatchers test neither the channel
// nor the slot for null, so a caller may use only operations that its kind fills. The sleeper, the
// operator request and the kind tables are shared by the whole process.
constexpr int kDeviceModule = 15;  // "DEVC"
constexpr int kMsgNotAssigned = 8299;
constexpr int kMsgTapeNotAssigned = 8302;
constexpr int kMsgMountWait = 7202;
constexpr int kMsgDismountWait = 7203;
// The size that an allocation failure of the channel record names: the record's bytes in its
// 32-bit layout (two words, the 1,025-byte name padded to a word, 22 slots), so that logs read
// the same on every platform.
constexpr unsigned kChanRecordSize = 1124;

constexpr int kShortWait = 10;  // seconds between mount tries
constexpr int kLongWait = 60;

// "OK,Cancel": the options of the media prompt.
constexpr char kOkCancel[] = "OK,Cancel";

// The switch is tested first, so no trace record is built while disk tracing is off. The name goes
// out three times: "Assigning disk device: " with "/data" gives "Assigning disk device: /data
// device [/data] translatedName [/data]".
void trace_device(const char* function, unsigned line, const char* text, const char* name = nullptr)
{
    if (!motrace::tDSK)
        return;
    csl::MoTrace record(1);
    std::ostream& out = record.Message(__FILE__, function, line);
    out << text;
    if (name != nullptr)
        out << name << " device [" << name << "] translatedName [" << name << "]";
}

// Returned by reference so that dev_set_sleeper can replace it. As a local static it is built on
// first use, whichever file calls first.
DeviceSleeper& sleeper()
{
    static DeviceSleeper fn;
    return fn;
}

DeviceOperatorRequest& operatorRequest()
{
    static DeviceOperatorRequest fn;
    return fn;
}

// An empty std::function tests false, which selects the system's sleep. Waiting in single seconds
// gives dev_sleep a chance to notice a cancelled job between them.
void sleep_one_second()
{
    if (sleeper())
        sleeper()(1);
    else
        sys_sleep(1);
}

// Hands the answer on unchanged; dev_mount reads 0 as OK, 1 as Cancel and anything else as a
// failed request. A replacement has to keep these values.
int ask_operator(const char* prompt)
{
    if (operatorRequest())
        return operatorRequest()(prompt, kOkCancel);
    return sys_operRequest(1, prompt, kOkCancel, 0, nullptr, 0, false, true);
}

// The nothrow form turns a lack of memory into a logged message and null instead of an exception.
// A new record has a null context and null slots, so the caller must fill in the operations before
// it hands the channel out.
chan* allocate_channel(int type)
{
    auto* channel = new (std::nothrow) chan();
    if (channel == nullptr) {
        I18NMessage::Message::LogMsg(kMsgNoMemory, msg_mod2str(kDeviceModule),
                                     I18NMessage::SeverityFatal,
                                     I18NMessage::Parameter(kChanRecordSize));
        return nullptr;
    }
    channel->type = type;
    return channel;
}

void log_not_assigned(int message, const char* name)
{
    I18NMessage::Message::LogMsg(message, msg_mod2str(kDeviceModule), I18NMessage::SeverityInfo,
                                 I18NMessage::NameParameter(name));
}

// Replaces the slots that a raw kind fills.
void swap_in_raw(chan& channel, DeviceKind kind)
{
    // The raw table holds only the slots it replaces. Copying it whole would null the others, such
    // as getinfo and del, so they are taken over one by one.
    const DeviceOps& raw = dev_kind_table(kind).ops;
    const bool backup = kind == DeviceKind::RawBackup;
    DeviceOps& ops = channel.ops;
    if (backup) {
        ops.sidf_search = raw.sidf_search;
        ops.search = raw.search;
        ops.access = raw.access;
        ops.read = raw.read;
        ops.error = raw.error;
    } else {
        ops.create = raw.create;
        ops.write = raw.write;
    }
    // Both raw kinds bring their own substream and close operations, as these must fit the handles
    // that the raw access or create gives out.
    ops.opensubstream = raw.opensubstream;
    ops.closesubstream = raw.closesubstream;
    ops.close = raw.close;
    // The new kind is still not Tape, so dev_dassgn goes on releasing the context with dsk_dassgn,
    // the partner of the dsk_assign that opened it.
    channel.kind = kind;
}

// strncpy writes no terminator when the name fills the space, hence the explicit one. A name of
// 1,100 characters keeps its first 1,024, with the terminator at index 1,024.
void copy_name(chan& channel, const char* name)
{
    std::strncpy(channel.name, name, sizeof channel.name - 1);
    channel.name[sizeof channel.name - 1] = '\0';
}

// Leaves init, mount, mount_any_dev and dismount null: a file-system channel has no medium to
// handle, so dev_init, dev_mount and dev_dismount must not be called on it.
DeviceKindTable make_file_system_table()
{
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.finish = _dev_nullop;
    ops.dcreate = dsk_credir;
    ops.sidf_search = dsk_sidf_search;
    ops.search = dsk_search;
    ops.dsearch = dsk_srchdir;
    ops.replaceonreboot = dsk_replaceonreboot;
    ops.del = dsk_delete;
    ops.getinfo = dsk_getinfo;
    // dev_creates_if_free recognises a channel by this very function, so another create here
    // changes its answer too.
    ops.create = dsk_bck_create;
    ops.access = dsk_bck_access;
    ops.opensubstream = dsk_bck_opensubstream;
    ops.closesubstream = dsk_bck_closesubstream;
    ops.seek = dsk_bck_seek;
    ops.write = dsk_bck_write;
    ops.read = dsk_bck_read;
    ops.close = dsk_bck_close;
    ops.error = dsk_error;
    ops.eom = dsk_eom;
    return table;
}

// Has no slots for opening, reading or writing files, nor for finish; such a channel serves only
// searches, folder creation, deletion and device information.
DeviceKindTable make_plain_disk_table()
{
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.dcreate = dsk_credir;
    ops.sidf_search = dsk_sidf_search;
    ops.search = dsk_search;
    ops.del = dsk_delete;
    ops.getinfo = dsk_getinfo;
    return table;
}

// Unlike the disk tables built here, this one also fills assign and dassgn, because a tape context
// is not opened by dsk_assign. mount_any_dev stays null; dev_mount calls mount for tapes.
DeviceKindTable make_tape_table()
{
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.init = unixtape_init;
    ops.mount = unixtape_mount;
    ops.dismount = unixtape_dismount;
    ops.finish = unixtape_finish;
    ops.search = unixtape_search;
    ops.create = unixtape_create;
    ops.access = unixtape_access;
    ops.read = unixtape_read;
    ops.write = unixtape_write;
    ops.close = unixtape_close;
    ops.error = unixtape_error;
    ops.eom = unixtape_eom;
    ops.getinfo = unixtape_getinfo;
    table.assign = unixtape_assign;
    table.dassgn = unixtape_dassgn;
    return table;
}

// Fills both mount and mount_any_dev, but dev_mount uses only the second for a channel that is not
// a tape. Deletion, substreams and the sidf_search slot stay null.
DeviceKindTable make_save_set_table()
{
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.init = dsk_ss_init;
    ops.mount = dsk_ss_mount;
    ops.mount_any_dev = dsk_ss_mount_any_dev;
    ops.dismount = dsk_ss_dismount;
    ops.finish = _dev_nullop;
    ops.dcreate = dsk_credir;
    ops.search = dsk_ss_search;
    ops.dsearch = dsk_ss_srchdir;
    ops.create = dsk_ss_create;
    ops.access = dsk_ss_access;
    ops.read = dsk_ss_read;
    ops.write = dsk_ss_write;
    ops.seek = dsk_ss_seek;
    ops.close = dsk_ss_close;
    ops.error = dsk_error;
    ops.eom = dsk_eom;
    ops.getinfo = dsk_getinfo;
    return table;
}

}  // namespace

// The first call builds all six tables, whichever kind is asked for. The reference is writable:
// changed slots reach only channels assigned afterwards, since each channel holds a copy, while
// the tape's assign and dassgn are read from here at every use.
DeviceKindTable& dev_kind_table(DeviceKind kind)
{
    static DeviceKindTable tape = make_tape_table();
    static DeviceKindTable saveSet = make_save_set_table();
    static DeviceKindTable fileSystem = make_file_system_table();
    static DeviceKindTable plainDisk = make_plain_disk_table();
    static DeviceKindTable rawBackup = make_raw_backup_table();
    static DeviceKindTable rawRestore = make_raw_restore_table();
    switch (kind) {
    case DeviceKind::Tape: return tape;
    case DeviceKind::DiskSaveSet: return saveSet;
    case DeviceKind::FileSystem: return fileSystem;
    case DeviceKind::PlainDisk: return plainDisk;
    case DeviceKind::RawBackup: return rawBackup;
    case DeviceKind::RawRestore: break;
    }
    // RawRestore leaves the switch to end here, so that every path returns a table.
    return rawRestore;
}

int _dev_nullop(void*, const char*, unsigned)
{
    return 1;
}

bool dev_is_tape_name(const char* name)
{
    if (name == nullptr)
        return false;
    const std::string_view n = name;
    // The index is checked before the character is read, so short names such as "Tape" simply
    // fail. The cast is needed because isdigit is undefined for negative char values.
    const auto digit = [&](std::size_t i) {
        return i < n.size() && std::isdigit(static_cast<unsigned char>(n[i])) != 0;
    };
    const auto endOrColon = [&](std::size_t i) { return i >= n.size() || n[i] == ':'; };
    if (n.starts_with("/dev/"))
        return n != "/dev/./*.*" && n != "/dev/*.*";
    if (n.starts_with("Tape"))
        return digit(4);
    // "STx1", "STx1:" and "STx12:" match. "ST0" is too short, and "STx123" fails because a third
    // digit stands where the end or the colon must be.
    if (n.starts_with("ST") && n.size() > 3 && digit(3))
        return endOrColon(4) || (digit(4) && endOrColon(5));
    return false;
}

void* dev_assign(const char* name, int type, std::string s1, std::string s2, std::string s3)
{
    if (name == nullptr)
        return nullptr;
    // Owns the record until the end, so each early return frees it; only release() at the bottom
    // passes it to the caller.
    std::unique_ptr<chan> channel(allocate_channel(type));
    if (!channel)
        return nullptr;
    const bool tape = dev_is_tape_name(name);
    if (tape && type == 0) {
        const DeviceKindTable& table = dev_kind_table(DeviceKind::Tape);
        channel->ops = table.ops;
        channel->kind = DeviceKind::Tape;
        // A table without an assign function counts as a failed open and gives the same message.
        if (table.assign == nullptr || table.assign(name, &channel->context) != 1) {
            log_not_assigned(kMsgTapeNotAssigned, name);
            return nullptr;
        }
    } else if (tape) {
        // A tape name with a nonzero type, such as "/dev/sda" with type 3, is opened as a file
        // system. dsk_assign gets 1 instead of the caller's type, and the raw slots are never
        // swapped in here, though the record keeps type 3.
        channel->ops = dev_kind_table(DeviceKind::FileSystem).ops;
        channel->kind = DeviceKind::FileSystem;
        trace_device("dev_assign", __LINE__, "Assigning disk device: ", name);
        if (dsk_assign(name, &channel->context, 1, "", "", "") != 1) {
            dsk_dassgn(channel->context);
            log_not_assigned(kMsgTapeNotAssigned, name);
            return nullptr;
        }
    } else if (type == 0) {
        channel->ops = dev_kind_table(DeviceKind::DiskSaveSet).ops;
        channel->kind = DeviceKind::DiskSaveSet;
        // Traced before the open, so that a failing attempt leaves its name in the trace as well.
        trace_device("dev_assign", __LINE__, "Assigning disk device for safeset: ", name);
        if (dsk_assign(name, &channel->context, 1, "", "", "") != 1) {
            dsk_dassgn(channel->context);
            log_not_assigned(kMsgNotAssigned, name);
            return nullptr;
        }
    } else {
        channel->ops = dev_kind_table(DeviceKind::FileSystem).ops;
        channel->kind = DeviceKind::FileSystem;
        trace_device("dev_assign", __LINE__, "Assigning disk device for fileset: ", name);
        const int answer = dsk_assign(name, &channel->context, type, std::move(s1),
                                      std::move(s2), std::move(s3));
        // Answer 2 with type 3 or 4 selects the raw slots. With another type, say 5, it counts as
        // success and the file-system slots stay. An answer such as 0 is logged as 8299 and gives
        // null.
        if (answer == 2 && (type == 3 || type == 4)) {
            swap_in_raw(*channel, type == 3 ? DeviceKind::RawBackup : DeviceKind::RawRestore);
        } else if (answer != 1 && answer != 2) {
            log_not_assigned(kMsgNotAssigned, name);
            return nullptr;
        }
    }
    // The kind has been opened with the full name; the record keeps the shortened copy, which is
    // also the name dev_mount reopens a tape with.
    copy_name(*channel, name);
    return channel.release();
}

void* dev_assign_to_disk(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::unique_ptr<chan> channel(allocate_channel(0));
    if (!channel)
        return nullptr;
    channel->ops = dev_kind_table(DeviceKind::PlainDisk).ops;
    channel->kind = DeviceKind::PlainDisk;
    // Answers 1 and 2 are equally good here, as this channel never takes raw slots. The type
    // passed is 1, while the record's own type stays 0.
    const int answer = dsk_assign(name, &channel->context, 1, "", "", "");
    if (answer != 1 && answer != 2) {
        log_not_assigned(kMsgNotAssigned, name);
        return nullptr;
    }
    copy_name(*channel, name);
    return channel.release();
}

void* dev_dassgn(void* device)
{
    // Frees the record when the function returns, thus after the context it points to has been
    // released below.
    const std::unique_ptr<chan> channel(static_cast<chan*>(device));
    if (!channel)
        return nullptr;
    if (channel->kind == DeviceKind::Tape) {
        // The context of a tape can be null here, when dev_mount closed it and could not open it
        // again.
        if (channel->context != nullptr && dev_kind_table(DeviceKind::Tape).dassgn != nullptr)
            dev_kind_table(DeviceKind::Tape).dassgn(channel->context);
    } else {
        dsk_dassgn(channel->context);
    }
    return nullptr;
}

// The pointer leads into the record and ends with it at dev_dassgn. The device must not be null.
const char* dev_name(void* device)
{
    return static_cast<chan*>(device)->name;
}

void dev_set_sleeper(DeviceSleeper fn)
{
    sleeper() = std::move(fn);
}

void dev_set_operator_request(DeviceOperatorRequest fn)
{
    operatorRequest() = std::move(fn);
}

void dev_sleep(int seconds, VProgress* progress, int statusMsgId)
{
    if (seconds <= 0)
        return;
    if (progress == nullptr) {
        for (int left = seconds; left > 0; --left)
            sleep_one_second();
        return;
    }
    // With 3 seconds the status shows 3, 2 and 1. Cancelling is looked at before each second, so
    // it takes effect after at most one more.
    for (int left = seconds; left > 0 && !progress->IsCancelled(); --left) {
        progress->I18N_SetStatusMsg(statusMsgId, I18NMessage::Parameter(left), false);
        sleep_one_second();
    }
}

int dev_mount(void* device, const char* label, char* out, unsigned outSize, bool tryFirst,
              bool longWait, bool readOnly, VProgress* progress)
{
    auto* channel = static_cast<chan*>(device);
    const bool tape = channel->kind == DeviceKind::Tape;
    // Only the first round obeys tryFirst; a later round is reached by the operator's OK and so
    // always tries. The number of rounds has no limit.
    for (bool tryNow = tryFirst;; tryNow = true) {
        if (tryNow) {
            int answer = 0;
            for (int attempt = 0; attempt < 3; ++attempt) {
                answer = tape ? channel->ops.mount(channel->context, label, out, outSize, readOnly)
                              : channel->ops.mount_any_dev(channel, label, out, outSize);
                if (answer == 1 || answer == 2)
                    return answer;
                // The wait follows the third try too, so three failures with the short wait take
                // 30 seconds before the operator is asked.
                dev_sleep(longWait ? kLongWait : kShortWait, progress, kMsgMountWait);
            }
            // An answer such as 3 does not stop the tries but is returned after the last one. Zero
            // or a negative answer leads to the operator.
            if (answer >= 1)
                return answer;
        }
        const int choice = ask_operator(label);
        if (choice == 1)
            return 0;
        if (choice != 0)
            return -1;
        if (tape) {
            const DeviceKindTable& table = dev_kind_table(DeviceKind::Tape);
            if (table.dassgn != nullptr && channel->context != nullptr)
                table.dassgn(channel->context);
            // Cleared before reopening, so that a failed assign leaves null and not a pointer to
            // the released context, which dev_dassgn would release a second time.
            channel->context = nullptr;
            if (table.assign != nullptr)
                table.assign(channel->name, &channel->context);
        }
    }
}

int dev_dismount(void* device, bool first, bool second, bool wait, VProgress* progress)
{
    auto* channel = static_cast<chan*>(device);
    const int answer = channel->ops.dismount(channel->context, first, second);
    // The wait does not depend on second and leaves the answer as it is; with a progress object,
    // cancelling ends it early.
    if (answer > 0 && first && wait)
        dev_sleep(kLongWait, progress, kMsgDismountWait);
    return answer;
}

// Start with null and pass back each result until null comes. The null answer brings no disk and
// blanks the entry, so use an entry before the next call.
void* dev_getdisks(void* position, _devInfoEntry* entry, int)
{
    if (entry == nullptr)
        return nullptr;
    entry->word = 0;
    entry->size = VBigInt();
    if (position == nullptr) {
        entry->name = "/";
        entry->description = "Root Device";
        // Merely a non-null mark for "root delivered"; it must never be dereferenced.
        return reinterpret_cast<void*>(1);
    }
    entry->name = "";
    entry->description = "";
    return nullptr;
}

namespace {
chan& as_chan(void* device)
{
    return *static_cast<chan*>(device);
}
}  // namespace

// Only the tape and save-set tables fill this slot.
int dev_init(void* device, const char* label, unsigned size)
{
    return as_chan(device).ops.init(as_chan(device).context, label, size);
}

int dev_finish(void* device, const char* label, unsigned size)
{
    return as_chan(device).ops.finish(as_chan(device).context, label, size);
}

int dev_dcreate(void* device, const char* name, unsigned mode, void* header, char* out,
                int outSize)
{
    return as_chan(device).ops.dcreate(as_chan(device).context, name, mode, header, out, outSize);
}

// The record parameter tells the two overloads apart: with it the call goes to sidf_search,
// without it to search.
void* dev_fsearch(void* device, void* search, const char* spec, std::string* out,
                  full_pth* record, req* request)
{
    return as_chan(device).ops.sidf_search(as_chan(device).context, search, spec, out, record,
                                           request);
}

void* dev_fsearch(void* device, void* search, const char* spec, std::string* found,
                  req* request)
{
    return as_chan(device).ops.search(as_chan(device).context, search, spec, found, request);
}

void* dev_dsearch(void* device, void* search, const char* spec, std::string* out, req* request)
{
    return as_chan(device).ops.dsearch(as_chan(device).context, search, spec, out, request);
}

void* dev_dsearch(void* device, void* search)
{
    return dev_dsearch(device, search, nullptr, nullptr, nullptr);
}

void* dev_create(void* device, const char* name, unsigned flags, void* header, std::string* out)
{
    return as_chan(device).ops.create(as_chan(device).context, name, flags, header, out);
}

// Gives no way to receive the name. With kCreateIfFree use the longer form, since there a filled
// out is what marks an occupied name.
void* dev_create(void* device, const char* name, unsigned flags, void* header)
{
    return dev_create(device, name, flags, header, nullptr);
}

// Compares the function, not the kind: a raw backup channel keeps the file system's create and
// gives true, while a raw restore channel carries the create of its own table.
bool dev_creates_if_free(void* device)
{
    return as_chan(device).ops.create == dsk_bck_create;
}

// Works on the search and not on the context; the channel only supplies the slot. The same holds
// for the handle in the calls below.
void* dev_access(void* device, void* search, unsigned flags, void** header,
                 const FileHdrChecksum* prev, void* out)
{
    return as_chan(device).ops.access(search, flags, header, prev, out);
}

int dev_opensubstream(void* device, void* handle, subStreamInfo* info)
{
    return as_chan(device).ops.opensubstream(handle, info);
}

int dev_closesubstream(void* device, void* handle)
{
    return as_chan(device).ops.closesubstream(handle);
}

int dev_seek(void* device, void* handle, std::int64_t offset, int whence)
{
    return as_chan(device).ops.seek(handle, offset, whence);
}

int dev_write(void* device, void* handle, const void* buffer, unsigned size, unsigned* written)
{
    return as_chan(device).ops.write(handle, buffer, size, written);
}

int dev_read(void* device, void* handle, void* buffer, unsigned size, unsigned* got, bool* end)
{
    return as_chan(device).ops.read(handle, buffer, size, got, end);
}

int dev_close(void* device, void* handle, void* extra)
{
    return as_chan(device).ops.close(handle, extra);
}

int dev_replaceonreboot(void* device, const char* name, const char* newName)
{
    // The slot's flag is fixed to true; callers of the dispatcher cannot choose it.
    return as_chan(device).ops.replaceonreboot(name, newName, true);
}

int dev_delete(void* device, const char* name)
{
    // No context is passed, so the name alone must lead to the file.
    return as_chan(device).ops.del(name);
}

int dev_error(void* device, void* handle)
{
    return as_chan(device).ops.error(handle);
}

int dev_eom(void* device, void* handle)
{
    return as_chan(device).ops.eom(handle);
}

int dev_getinfo(void* device, int code, void* out)
{
    // Taken before the trace test, so the answer is the same with tracing on or off.
    const int answer = as_chan(device).ops.getinfo(as_chan(device).context, code, out);
    if (motrace::tDSK) {
        csl::MoTrace record(1);
        record.Message(__FILE__, "dev_getinfo", __LINE__)
            << "code [" << code << "] rc [" << answer << "]";
    }
    return answer;
}

void dev_register_disk_hooks()
{
    // Static because core code gets a pointer to it and uses it after this function has returned.
    // A second call writes the same values again.
    static qk::DiskDeviceHooks hooks{};
    hooks = {dev_assign_to_disk, dev_dassgn,
             [](void* device, void* search, const char* spec, std::string* found, req* request) {
                 return dev_fsearch(device, search, spec, found, request);
             },
             dev_dcreate, SIDF_LCL_NS};
    qk::set_disk_device_hooks(&hooks);
}
