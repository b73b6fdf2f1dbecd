// The raw restore streams: the operations a file-system channel gets in place of its own for
// a restore (assign type 4) of a device name whose plug-in takes the data itself. Each asks the
// plug-in manager's raw operations (device/raw_plugin_streams.h); a call that no restore
// object takes over fails, with no file-system fall-back. Plug-in exceptions reach the caller
// converted: a VError* (message 6196) or a VI18NError of message 4495 thrown by value.
#pragma once

#include <string>

#include "device/device_channel.h"

// Creates the raw file of the object that `name` holds on entry (null `name`: none): the
// handle of the restore object that claims it, or null.
void* raw_rst_create(void* channel, const char* path, unsigned flags, void* header,
                     std::string* name);
// 1 when the restore object opened the sub-stream, -1 otherwise.
int raw_rst_opensubstream(void* handle, subStreamInfo* info);
// 1 when the restore object took the bytes, 0 otherwise.
int raw_rst_write(void* handle, const void* buffer, unsigned size, unsigned* bytesWritten);
int raw_rst_closesubstream(void* handle);
int raw_rst_close(void* handle, void* flags);

// The slots a raw restore channel replaces: create, opensubstream, write, closesubstream and
// close.
DeviceKindTable make_raw_restore_table();
