// The plug-in manager's raw operations: the steps by which the raw device functions reach
// the plug-in object that produces (backup) or takes (restore) the data of a file itself.
// Each acts on the manager's current object (IPlugins::currentBackup, currentRestore) and
// takes a call over only when the handle it is given is that object, which the raw search
// and the raw create hand to the device layer as the file handle; `handled` tells the
// caller whether it did. They live with the device layer, their only caller, and keep the
// state of the one raw file open at a time: the first-stream flag, the two file-header
// buffers of the raw access, and the handles the raw search gave out.
//
// The backup side lets a plug-in's exceptions pass to its caller; every call of the restore
// side into a plug-in object converts them (a plug-in exception into a VError* of message
// 6196, anything else into a VI18NError of message 4495 naming the operation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct full_pth;
struct subStreamInfo;
class FileHdrChecksum;

// The longest name a plug-in may give from its next raw file (the supported path length
// less one); longer names end the search with message 4798.
inline constexpr int kRawLongestName = 262143;

// Sizes of the header bodies a plug-in's current file information carries after its two
// 32-bit words: kind 0 the NFS file header, kind 1 the WIN32 file header.
inline constexpr std::size_t kRawHeaderWords = 8;
inline constexpr std::size_t kRawNfsHeaderSize = 72;
inline constexpr std::size_t kRawWin32HeaderSize = 56;
inline constexpr std::uint32_t kRawHeaderNfs = 0;
inline constexpr std::uint32_t kRawHeaderWin32 = 1;

// ---- backup ----

// The next object of the plug-in that claims the channel's device name (`channel` is a
// DiskChannel, whose name is read): the current backup object, which is the file handle, or
// null at the end (handled) or when no backup object is current (not handled). `first` is
// told to the object as `previous` == null. On a find the object's full-path record is copied
// into `record` and its name into `name`; its record goes back to its release operation.
void* rawbck_getNextFile(void* channel, void* previous, const char* spec, std::string* name,
                         full_pth* record, bool* handled);
// The current file's header: *header points into one of two process-wide buffers (72 bytes
// for kind 0, 56 for kind 1), valid until the next raw access; the handle, or null for a
// header of another kind. Sets the first-stream flag.
void* rawbck_getCurrentFileInfo(void* handle, unsigned flags, void** header,
                                const FileHdrChecksum* previous, void* newChecksum,
                                bool* handled);
// 1 when the object described a sub-stream in `info`, 0 when the file has no more; the
// first sub-stream after an access is asked for with the first-stream flag set.
int rawbck_getCurrentStreamInfo(void* handle, subStreamInfo* info, bool* handled);
// The object fills the buffer, the bytes read and the end flag; true when handled, whatever
// the object answered. A read the object answers false is remembered until the next raw
// access, and rawbck_isErrorSoFar reports it.
bool rawbck_readStream(void* handle, char* buffer, unsigned size, unsigned* bytesRead,
                       bool* end, bool* handled);
void rawbck_closeStream(void* handle, bool* handled);
void rawbck_closeFile(void* handle, bool* handled);
// The object's error-so-far answer, or true after a read it answered false.
bool rawbck_isErrorSoFar(void* handle, bool* handled);

// Whether `handle` is a raw file handle the raw search gave out and the raw close has not
// ended, although it is no longer the current backup object: such a handle must not reach
// the file-system operations, which would take the plug-in object for a file of theirs.
bool rawbck_isStaleHandle(void* handle);

// ---- restore ----

// Routes `objectName` to a restore object; when one claims it in a restore (operation kind
// 1), tells it the path and the name, sets *handle to it and answers true; false otherwise.
// Sets the first-stream flag.
bool rawrst_openFile(const char* path, const char* objectName, void** handle);
// In a restore, when the handle is the current restore object: the object's answer (handled
// set); false otherwise. Every sub-stream is opened with the first-stream flag set.
bool rawrst_openStream(void* handle, subStreamInfo* info, bool* handled);
bool rawrst_writeStream(void* handle, const char* buffer, unsigned size, unsigned* bytesWritten,
                        bool* handled);
bool rawrst_closeStream(void* handle, bool* handled);
bool rawrst_closeFile(void* handle, bool* handled);
