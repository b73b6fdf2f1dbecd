// The raw restore streams over the plug-in manager's raw operations; no fall-back.
#include "device/raw_restore_stream.h"

#include "device/raw_plugin_streams.h"

// Adapts a channel's restore slots to the plug-in manager's raw restore calls and keeps no state
// of its own. The handle that create answers is the claiming restore object itself; the caller
// passes it back to open, write and close each sub-stream, then to close the file.
void* raw_rst_create(void* /*channel*/, const char* path, unsigned /*flags*/, void* /*header*/,
                     std::string* name)
{
    if (name == nullptr)
        return nullptr;  // the object's name is the one thing a plug-in can claim
    void* handle = nullptr;
    return rawrst_openFile(path != nullptr ? path : "", name->c_str(), &handle) ? handle
                                                                                 : nullptr;
}

int raw_rst_opensubstream(void* handle, subStreamInfo* info)
{
    bool handled = false;
    // A refusal is -1 here, not 0 as in write and the closes. Dropping `handled` makes the
    // object's own failure and a handle it does not own look alike.
    return rawrst_openStream(handle, info, &handled) ? 1 : -1;
}

int raw_rst_write(void* handle, const void* buffer, unsigned size, unsigned* bytesWritten)
{
    bool handled = false;
    return rawrst_writeStream(handle, static_cast<const char*>(buffer), size, bytesWritten,
                              &handled)
               ? 1
               : 0;
}

int raw_rst_closesubstream(void* handle)
{
    bool handled = false;
    return rawrst_closeStream(handle, &handled) ? 1 : 0;
}

int raw_rst_close(void* handle, void* /*flags*/)
{
    bool handled = false;
    return rawrst_closeFile(handle, &handled) ? 1 : 0;
}

DeviceKindTable make_raw_restore_table()
{
    // Slots not set below are the ones a raw restore channel keeps from the file system.
    DeviceKindTable table;
    DeviceOps& ops = table.ops;
    ops.create = raw_rst_create;
    ops.opensubstream = raw_rst_opensubstream;
    ops.write = raw_rst_write;
    ops.closesubstream = raw_rst_closesubstream;
    ops.close = raw_rst_close;
    return table;
}
