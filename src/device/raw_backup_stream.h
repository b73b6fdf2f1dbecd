// The raw backup streams: the operations a file-system channel gets in place of its own for
// a backup (assign type 3) of a device name whose plug-in produces the data itself. Each asks
// the plug-in manager's raw operations (device/raw_plugin_streams.h) first; a call that no
// plug-in object takes over goes to the file-system operation with the same arguments, except
// a handle the raw search gave out that is no longer the current object, which fails.
#pragma once

#include <string>

#include "device/device_channel.h"

// The full-path search: the plug-in's next object (its handle, its record and name), or null
// at the end; null without a search when no backup object claims the channel's name. `out`
// receives the found name (empty when none).
void* raw_bck_sidf_search(void* channel, void* previous, const char* spec, std::string* out,
                          full_pth* record, req* request);
// The plain search of the file system. The text of `out` on entry decides whether drive
// mapping is switched off for the search (names of mailbox-level objects); it is put back as
// it was afterwards. With a handle and no `out`, a channel whose name a plug-in processes raw
// answers null without searching.
void* raw_bck_dsk_search(void* channel, void* handle, const char* spec, std::string* out,
                         req* request);
// Access: the plug-in's header (72 or 56 bytes) in *header and the handle; null for a header
// of another kind. A null handle or header pointer logs message 4729 and answers null.
void* raw_bck_access(void* handle, unsigned flags, void** header, const FileHdrChecksum* previous,
                     void* newChecksum);
// 1 when a sub-stream was opened, 0 when the file has no more (or for a null handle).
int raw_bck_opensubstream(void* handle, subStreamInfo* info);
// 1 when the plug-in was asked, whatever it answered: a failed read shows in raw_bck_dsk_error.
// 0 for a null handle.
int raw_bck_read(void* handle, void* buffer, unsigned size, unsigned* bytesRead, bool* end);
int raw_bck_closesubstream(void* handle);
int raw_bck_close(void* handle, void* flags);
// Whether the file met an error: the plug-in's answer (true after a failed read); 1 for a
// null handle.
int raw_bck_dsk_error(void* handle);

// The slots a raw backup channel replaces: sidf_search, search, access, opensubstream, read,
// closesubstream, close and error.
DeviceKindTable make_raw_backup_table();
