// The plug-in manager's raw operations over its current backup and restore objects.
#include "device/raw_plugin_streams.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "device/device_messages.h"
#include "device/disk_channel.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "formats/full_path_record.h"
#include "formats/header_objects.h"
#include "names/vfilename.h"
#include "plugins/manager_guard.h"
#include "plugins/plugin_manager.h"

// Runs backup and restore calls against the plug-in manager's current object, whose own address
// serves as the handle callers pass back. In a backup the search hands out the object, access
// copies its file header into a shared buffer, and stream calls follow until the close; in a
// restore an open call hands out the object and the later calls go through one guarded helper. An
// operation that finds its handle is not the current object leaves the work undone, and in a
// backup the cleared handled flag lets the caller fall back to the file system. One process-wide
// state carries the first-stream flag, the read failure, the header buffers and the list of open
// handles between calls.
static_assert(sizeof(nfs_fhdr) == kRawNfsHeaderSize && sizeof(win32_fhdr) == kRawWin32HeaderSize,
              "the header buffers hold exactly the bodies a plug-in hands over");

namespace {

using Edge = csl::TraceRecordKind;


// The line comes in as an argument because __LINE__ written in here would give this helper's own
// line for every record. The operations that go through restore_call share its lines and are told
// apart by the function name.
template <class Write>
void trace_raw(Edge edge, const char* func, unsigned line, Write&& write)
{
    csl::TraceCategoryRecord(motrace::tPLUGIN, edge, gl_TraceSourceFile, func, line,
                             std::forward<Write>(write));
}

void trace_enter(const char* func, unsigned line)
{
    trace_raw(Edge::Enter, func, line, [](std::ostream&) {});
}

const char* returned(bool result)
{
    return result ? " returned true" : " returned false";
}

// The state of the one raw file open at a time.
struct RawState {
    // Passed to the plug-in object when a stream is asked for, so that it can tell a file's first
    // stream from a later one. Backup and restore share this one flag, and both
    // rawbck_getCurrentFileInfo and rawrst_openFile set it to true.
    bool firstStream = true;
    // A read the backup object answered false since the last raw access.
    bool readFailed = false;
    // The backup objects the raw search answered as handles and the raw close has not ended.
    std::vector<void*> openHandles;
    // Access hands out pointers to these two buffers, so a header a caller still holds is
    // overwritten by the next access that yields the same kind. Copy it out if it must last
    // longer.
    nfs_fhdr nfsHeader{};
    win32_fhdr win32Header{};
};

// Built on first use and kept until the process ends, which keeps the header pointers given to
// callers pointing at live memory. The fields are read and written without a lock.
RawState& state()
{
    static RawState s;
    return s;
}

// An object is its own handle for every file it finds, so the same address comes here once per
// find. It is listed once: three finds by one object leave one entry.
void note_open(void* handle)
{
    std::vector<void*>& open = state().openHandles;
    if (std::find(open.begin(), open.end(), handle) == open.end())
        open.push_back(handle);
}

// Removing a handle that is not listed changes nothing, so a second close does no harm to the
// list.
void note_closed(void* handle)
{
    std::vector<void*>& open = state().openHandles;
    open.erase(std::remove(open.begin(), open.end(), handle), open.end());
}

// The current backup object when `handle` is it, else null.
Plugins::IBackup* current_backup(void* handle)
{
    Plugins::IBackup* object = IPlugins::instance()->currentBackup();
    // The handle was made by converting this same pointer type to void*, so comparing addresses is
    // exact. A handle made from a pointer to a derived class could carry a different address and
    // fail to match.
    return object != nullptr && handle == object ? object : nullptr;
}

// The current restore object when a restore runs and `handle` is it, else null.
Plugins::IRestore* current_restore(void* handle)
{
    IPlugins* manager = IPlugins::instance();
    Plugins::IRestore* object = manager->currentRestore();
    // The kind of operation is tested as well as the object, so a restore object that is still set
    // while another operation runs is not called.
    if (manager->operationKind() != Plugins::kOperationRestore || object == nullptr ||
        handle != object)
        return nullptr;
    return object;
}

// One call of a raw restore operation into the current restore object, when a restore runs
// and `handle` is that object: under the exception guard that names the operation, with
// `handled` set; false otherwise, `handled` untouched.
template <class Call>
bool restore_call(const char* operation, void* handle, bool* handled, Call&& call)
{
    trace_enter(operation, __LINE__);
    Plugins::IRestore* object = current_restore(handle);
    if (object == nullptr)
        return false;
    const bool rv = plugins_detail::guarded_call(operation, [&] { return call(*object); });
    *handled = true;
    trace_raw(Edge::Exit, operation, __LINE__,
              [rv](std::ostream& out) { out << " rv [" << rv << "]"; });
    return rv;
}

// The second 32-bit word of a header record, as the plug-in stored it (the record is
// memory shared with a plug-in built by the same compiler, not stored or sent bytes).
std::uint32_t header_kind(const unsigned char* record)
{
    // Reads bytes 4 to 7 of the record, so at least 8 bytes must be there. Copying them avoids any
    // demand on the record's alignment.
    std::uint32_t kind = 0;
    std::memcpy(&kind, record + 4, sizeof kind);
    return kind;
}

}  // namespace

// ---- backup ----

void* rawbck_getNextFile(void* channel, void* previous, const char* spec, std::string* name,
                         full_pth* record, bool* handled)
{
    trace_enter("rawbck_getNextFile", __LINE__);
    *handled = false;
    IPlugins* manager = IPlugins::instance();
    // The channel must be a DiskChannel or null, as the cast checks nothing; null gives a device
    // with an empty name.
    VFileName device(channel != nullptr ? static_cast<const DiskChannel*>(channel)->name : "",
                     VFileName::kLocalNameSpace, false);
    // The answer is not used here: what decides is whether currentBackup, read after this call,
    // gives an object. Keep the two in this order.
    manager->isYours(device, nullptr, nullptr, nullptr);
    trace_raw(Edge::Detail, "rawbck_getNextFile", __LINE__, [&](std::ostream& out) {
        out << "Requesting next file" << " " << "inpspec" << " [" << (spec != nullptr ? spec : "")
            << "]";
    });
    Plugins::IBackup* object = manager->currentBackup();
    if (object == nullptr) {
        trace_raw(Edge::Exit, "rawbck_getNextFile", __LINE__,
                  [](std::ostream& out) { out << " returned NULL"; });
        return nullptr;
    }

    std::string* pluginName = nullptr;
    // Goes in as the longest name accepted and is compared after the call, so a value the plug-in
    // writes here becomes the limit.
    int longest = kRawLongestName;
    full_pth* pluginRecord = nullptr;
    // Only whether `previous` is null matters: null asks for the first file, anything else for the
    // next one, whichever handle it is.
    const bool found =
        object->getNextRawFile(previous == nullptr, spec, &pluginName, &longest, &pluginRecord);
    *handled = true;
    if (found) {
        // A copy of the text, because the log, the trace and the fall-back name may need it after
        // the record has gone back to the plug-in.
        const std::string recordName =
            pluginRecord != nullptr && !pluginRecord->fnsent.empty()
                ? pluginRecord->fnsent.front().path_name
                : std::string();
        // The size is made signed so that a negative limit refuses the name. With a limit of -1
        // and 5 characters, 5 <= -1 is false; compared as unsigned, -1 would become the largest
        // value and the name would pass.
        if (static_cast<long long>(recordName.size()) <= longest) {
            trace_raw(Edge::Detail, "rawbck_getNextFile", __LINE__, [&](std::ostream& out) {
                out << "Found next object. Will return curbackup" << " " << "currentFileName"
                    << " [" << recordName << "]";
            });
            if (pluginRecord != nullptr) {
                // The record is copied before freeRawFile, after which it belongs to the plug-in
                // again.
                if (record != nullptr)
                    *record = *pluginRecord;
                object->freeRawFile(pluginRecord);
            } else if (record != nullptr) {
                record->Init();  // nothing of an earlier file may pass for this one's
            }
            // A plug-in must give its name string with every find; without one the found
            // object is named by its record.
            if (name != nullptr)
                *name = pluginName != nullptr ? *pluginName : recordName;
            // From here until the raw close, rawbck_isStaleHandle can recognise this address even
            // when another object has become current.
            note_open(object);
            trace_raw(Edge::Exit, "rawbck_getNextFile", __LINE__,
                      [](std::ostream& out) { out << " returned currBackup"; });
            return object;
        }
        I18NMessage::Message::LogMsg(
            kMsgPathTooLong, msg_mod2str(kPluginModule), I18NMessage::SeverityWarning,
            I18NMessage::NameParameter(recordName),
            I18NMessage::Parameter(static_cast<unsigned long>(recordName.size())),
            I18NMessage::Parameter(kRawLongestName));
    }
    // Whatever record the plug-in handed over goes back to it, used or not.
    if (pluginRecord != nullptr)
        object->freeRawFile(pluginRecord);
    trace_raw(Edge::Exit, "rawbck_getNextFile", __LINE__,
              [](std::ostream& out) { out << " returned NULL"; });
    return nullptr;
}

// Starts a file: it must come before the stream calls, since it resets the first-stream flag and
// the read failure. For the current object `handled` is true even when null is returned, so a
// missing or unknown header ends in a refusal and not in the file system's access.
void* rawbck_getCurrentFileInfo(void* handle, unsigned /*flags*/, void** header,
                                const FileHdrChecksum* previous, void* newChecksum,
                                bool* handled)
{
    trace_enter("rawbck_getCurrentFileInfo", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return nullptr;
    RawState& s = state();
    s.firstStream = true;
    s.readFailed = false;
    *handled = true;
    Plugins::RawFileHeader* record = nullptr;
    object->getCurrentFileInfo(&record, previous, newChecksum);
    if (record == nullptr)
        return nullptr;  // no header: nothing to hand on
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    void* answer = handle;
    switch (header_kind(bytes)) {
    case kRawHeaderWin32:
        // The body is copied into the shared buffer because the record is freed below, while the
        // caller goes on using *header.
        std::memcpy(&s.win32Header, bytes + kRawHeaderWords, kRawWin32HeaderSize);
        *header = &s.win32Header;
        break;
    case kRawHeaderNfs:
        std::memcpy(&s.nfsHeader, bytes + kRawHeaderWords, kRawNfsHeaderSize);
        *header = &s.nfsHeader;
        break;
    default:
        answer = nullptr;  // a kind without a buffer; the header pointer stays as it was
        break;
    }
    object->freeFileInfo(record);
    trace_raw(Edge::Exit, "rawbck_getCurrentFileInfo", __LINE__, [&](std::ostream& out) {
        out << (answer != nullptr ? " returned currBackup" : " returned NULL");
    });
    return answer;
}

// Zero has two meanings, told apart by `handled`: true means the object has no further stream,
// false means it was not asked. After an access, three calls pass true, false, false as the
// first-stream flag.
int rawbck_getCurrentStreamInfo(void* handle, subStreamInfo* info, bool* handled)
{
    trace_enter("rawbck_getCurrentStreamInfo", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return 0;
    *handled = true;
    RawState& s = state();
    const int rv = object->getCurrentStreamInfo(s.firstStream, info) ? 1 : 0;
    s.firstStream = false;
    trace_raw(Edge::Exit, "rawbck_getCurrentStreamInfo", __LINE__,
              [rv](std::ostream& out) { out << " rv [" << rv << "]"; });
    return rv;
}

bool rawbck_readStream(void* handle, char* buffer, unsigned size, unsigned* bytesRead,
                       bool* end, bool* handled)
{
    trace_enter("rawbck_readStream", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return false;
    *handled = true;
    const bool read = object->readStream(buffer, size, bytesRead, end);
    // The result below says only that the object was asked, so a failed read is remembered here
    // for rawbck_isErrorSoFar. A later good read does not clear it; the next access does.
    if (!read)
        state().readFailed = true;
    trace_raw(Edge::Exit, "rawbck_readStream", __LINE__,
              [read](std::ostream& out) { out << " read" << returned(read); });
    return true;
}

// Leaves the first-stream flag alone, so the next rawbck_getCurrentStreamInfo asks for a following
// stream and not for the first one again.
void rawbck_closeStream(void* handle, bool* handled)
{
    trace_enter("rawbck_closeStream", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return;
    *handled = true;
    object->closeStream();
}

void rawbck_closeFile(void* handle, bool* handled)
{
    trace_enter("rawbck_closeFile", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return;
    *handled = true;
    // Taken off the list before the object is called, so the entry is gone even if closeFile
    // leaves by an exception. A handle that is no longer current returns above and stays listed,
    // which is how it remains recognisable as stale.
    note_closed(handle);
    object->closeFile();
}

bool rawbck_isErrorSoFar(void* handle, bool* handled)
{
    trace_enter("rawbck_isErrorSoFar", __LINE__);
    *handled = false;
    Plugins::IBackup* object = current_backup(handle);
    if (object == nullptr)
        return false;
    *handled = true;
    // Either source is enough: an object that reports no error still counts as failed once one of
    // its reads has answered false.
    const bool error = object->isErrorSoFar() || state().readFailed;
    trace_raw(Edge::Exit, "rawbck_isErrorSoFar", __LINE__,
              [error](std::ostream& out) { out << returned(error); });
    return error;
}

// True only for an address the raw search gave out, not yet closed, that is not the current
// object. A file-system handle is not on the list, so it answers false and its call may go on to
// the file system.
bool rawbck_isStaleHandle(void* handle)
{
    const std::vector<void*>& open = state().openHandles;
    return handle != nullptr && current_backup(handle) == nullptr &&
           std::find(open.begin(), open.end(), handle) != open.end();
}

// ---- restore ----

bool rawrst_openFile(const char* path, const char* objectName, void** handle)
{
    // On every refusal *handle stays null. It is set only when the name is claimed, a restore is
    // running and a restore object exists; that object is then the handle the other rawrst calls
    // must be given.
    trace_enter("rawrst_openFile", __LINE__);
    IPlugins* manager = IPlugins::instance();
    state().firstStream = true;
    *handle = nullptr;
    VFileName name(objectName != nullptr ? objectName : "", VFileName::kLocalNameSpace, false);
    const bool claimed = manager->isYours(name, nullptr, nullptr, nullptr);
    Plugins::IRestore* object = manager->currentRestore();
    const bool taken =
        claimed && manager->operationKind() == Plugins::kOperationRestore && object != nullptr;
    if (taken) {
        plugins_detail::guarded_call("rawrst_openFile",
                                     [&] { object->openFile(path, objectName); });
        *handle = object;
    }
    trace_raw(Edge::Exit, "rawrst_openFile", __LINE__,
              [taken](std::ostream& out) { out << returned(taken); });
    return taken;
}

bool rawrst_openStream(void* handle, subStreamInfo* info, bool* handled)
{
    return restore_call("rawrst_openStream", handle, handled, [info](Plugins::IRestore& object) {
        RawState& s = state();
        const bool rv = object.openStream(s.firstStream, info);
        s.firstStream = true;
        return rv;
    });
}

bool rawrst_writeStream(void* handle, const char* buffer, unsigned size, unsigned* bytesWritten,
                        bool* handled)
{
    // The lambda may capture by reference because restore_call runs it before returning and does
    // not keep it.
    return restore_call("rawrst_writeStream", handle, handled, [&](Plugins::IRestore& object) {
        return object.writeStream(buffer, size, bytesWritten);
    });
}

bool rawrst_closeStream(void* handle, bool* handled)
{
    return restore_call("rawrst_closeStream", handle, handled,
                        [](Plugins::IRestore& object) { return object.closeStream(); });
}

bool rawrst_closeFile(void* handle, bool* handled)
{
    return restore_call("rawrst_closeFile", handle, handled,
                        [](Plugins::IRestore& object) { return object.closeFile(); });
}
