// What the directory walk would hand the backup access for one path, made from its lstat
// (for tests and fixtures that back up a file they name themselves).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "device/disk_file.h"
#include "device/disk_search_context.h"
#include "device/sub_stream.h"

// A file header of `mode` owned by the running user, for a test whose point is not the owner:
// only root may give a file to another user.
inline nfs_fhdr dsk_test_header(std::uint32_t mode) {
    nfs_fhdr h{};
    h.mode = mode;
    h.uid = getuid();
    h.gid = getgid();
    return h;
}

// The walk's entry of `path` into `out`; false when lstat fails (`out` untouched).
inline bool dsk_test_find_data(const std::string& path, UNIX_FIND_DATA& out) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    UNIX_FIND_DATA d;
    d.mode = st.st_mode;
    d.ctime = static_cast<std::uint32_t>(st.st_ctime);
    d.atime = static_cast<std::uint32_t>(st.st_atime);
    d.mtime = static_cast<std::uint32_t>(st.st_mtime);
    d.size = static_cast<std::uint64_t>(st.st_size);
    d.uid = st.st_uid;
    d.gid = st.st_gid;
    d.nlink = static_cast<std::uint32_t>(st.st_nlink);
    d.ino = st.st_ino;
    d.dev = static_cast<std::uint32_t>(st.st_dev);
    d.rdev = static_cast<std::uint32_t>(st.st_rdev);
    d.blksize = static_cast<std::uint32_t>(st.st_blksize);
    d.blocks = static_cast<std::uint32_t>(st.st_blocks);
    d.filename = path;
    d.status = st;
    out = d;
    return true;
}

// Opens the data stream of a restore handle for `length` bytes; the channel's answer.
inline int dsk_test_open_data(void* handle, std::uint64_t length) {
    subStreamInfo info;
    info.seq = kStreamData;
    info.len = VBigInt(length);
    return dsk_bck_opensubstream(handle, &info);
}
