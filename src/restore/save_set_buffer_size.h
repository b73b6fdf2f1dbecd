// The buffer size a save set on this machine was written with, read before the session reads
// it: a local save set is read in buffers of one size, and a reader whose size differs from
// the writer's takes the middle of a buffer for the start of a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct devopt;

// What the head of a save-set file tells of its buffers: the size its file-set header records
// (0: none), and the size its layout shows (0: unknown), the file-set header's buffer being
// padded to one buffer and the next table (a buffer header, or the file-set trailer of an
// empty save set) starting the next.
struct SaveSetBuffers {
    std::uint32_t recorded = 0;
    std::uint32_t laidOut = 0;
};

// Reads the head of the save-set file `path`. Nothing when it is not a regular file that can
// be read or does not start with a file-set header: the session says what it finds there.
std::optional<SaveSetBuffers> rst_save_set_buffers(const std::string& path);

// Before a local save set is read: where its file-set header records the size it was written
// with, `options` (the request's input options) read buffers of that size. Where it records
// none and its layout shows a size other than the one `options` read, the save set is refused
// (message 4478, naming it and both sizes): false. True otherwise.
bool rst_take_save_set_buffer_size(const std::string& path, devopt& options);
