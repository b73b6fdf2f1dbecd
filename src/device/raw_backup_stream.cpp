// The raw backup streams over the plug-in manager's raw operations, with the file system's
// operations as their fall-back.
#include "device/raw_backup_stream.h"

#include "device/disk_file_common.h"
#include "device/raw_plugin_streams.h"
#include "selection/drive_mapping.h"
#include "plugins/plugin_manager.h"

namespace {

constexpr int kMsgNoHandle = 4729;

// The fall-backs are the file-system kind's own slots.
const DeviceOps& file_system()
{
    return dev_kind_table(DeviceKind::FileSystem).ops;
}

// Puts drive mapping back as it was when the guard was made.
class DriveMappingRestorer {
public:
    DriveMappingRestorer() : m_wasOn(kp_isdrivemappingsenabled()) {}
    ~DriveMappingRestorer() { kp_enabledrivemappings(m_wasOn); }
    DriveMappingRestorer(const DriveMappingRestorer&) = delete;
    DriveMappingRestorer& operator=(const DriveMappingRestorer&) = delete;

private:
    bool m_wasOn;
};

// The answer of a per-file operation: `failure` for a null handle; the manager's answer when
// it took the call over (`ask` gets the handled flag); `failure` again for a raw handle that
// is no longer the current object; else the file system's answer.
template <class Ask, class FileSystem>
int ask_or_fall_back(void* handle, int failure, Ask&& ask, FileSystem&& fileSystem)
{
    if (handle == nullptr)
        return failure;
    bool handled = false;
    const int answer = ask(&handled);
    if (handled)
        return answer;
    if (rawbck_isStaleHandle(handle))
        return failure;
    return fileSystem();
}

}  // namespace

void* raw_bck_sidf_search(void* channel, void* previous, const char* spec, std::string* out,
                          full_pth* record, req* /*request*/)
{
    std::string name;
    bool handled = false;
    void* next = rawbck_getNextFile(channel, previous, spec, &name, record, &handled);
    if (out != nullptr)
        *out = name;
    return handled ? next : nullptr;
}

void* raw_bck_dsk_search(void* channel, void* handle, const char* spec, std::string* out,
                         req* request)
{
    std::string text;
    if (handle == nullptr) {
        if (spec == nullptr || out == nullptr)
            return nullptr;
        text = *out;
    } else if (rawbck_isStaleHandle(handle)) {
        return nullptr;  // a plug-in object is no search context of the file system
    } else if (out == nullptr) {
        if (IPlugins::instance()->isRawProcessingNeeded(channel, nullptr, 0))
            return nullptr;
    } else {
        text = *out;
    }
    DriveMappingRestorer restorer;
    if (IPlugins::instance()->rawbck_isFlmDisabled(text.c_str()))
        kp_enabledrivemappings(false);
    return file_system().search(channel, handle, spec, out, request);
}

void* raw_bck_access(void* handle, unsigned flags, void** header, const FileHdrChecksum* previous,
                     void* newChecksum)
{
    if (handle == nullptr || header == nullptr) {
        dskfile::log(kMsgNoHandle, I18NMessage::SeverityFatal);
        return nullptr;
    }
    bool handled = false;
    void* file = rawbck_getCurrentFileInfo(handle, flags, header, previous, newChecksum, &handled);
    if (handled)
        return file;
    if (rawbck_isStaleHandle(handle))
        return nullptr;
    return file_system().access(handle, flags, header, previous, newChecksum);
}

int raw_bck_opensubstream(void* handle, subStreamInfo* info)
{
    return ask_or_fall_back(
        handle, 0, [&](bool* handled) { return rawbck_getCurrentStreamInfo(handle, info, handled); },
        [&] { return file_system().opensubstream(handle, info); });
}

int raw_bck_read(void* handle, void* buffer, unsigned size, unsigned* bytesRead, bool* end)
{
    return ask_or_fall_back(
        handle, 0,
        [&](bool* handled) {
            rawbck_readStream(handle, static_cast<char*>(buffer), size, bytesRead, end, handled);
            return 1;
        },
        [&] { return file_system().read(handle, buffer, size, bytesRead, end); });
}

int raw_bck_closesubstream(void* handle)
{
    return ask_or_fall_back(
        handle, 0,
        [&](bool* handled) {
            rawbck_closeStream(handle, handled);
            return 1;
        },
        [&] { return file_system().closesubstream(handle); });
}

int raw_bck_close(void* handle, void* flags)
{
    return ask_or_fall_back(
        handle, 0,
        [&](bool* handled) {
            rawbck_closeFile(handle, handled);
            return 1;
        },
        [&] { return file_system().close(handle, flags); });
}

int raw_bck_dsk_error(void* handle)
{
    return ask_or_fall_back(
        handle, 1, [&](bool* handled) { return rawbck_isErrorSoFar(handle, handled) ? 1 : 0; },
        [&] { return file_system().error(handle); });
}

DeviceKindTable make_raw_backup_table()
{
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.sidf_search = raw_bck_sidf_search;
    ops.search = raw_bck_dsk_search;
    ops.access = raw_bck_access;
    ops.opensubstream = raw_bck_opensubstream;
    ops.read = raw_bck_read;
    ops.closesubstream = raw_bck_closesubstream;
    ops.close = raw_bck_close;
    ops.error = raw_bck_dsk_error;
    return table;
}
