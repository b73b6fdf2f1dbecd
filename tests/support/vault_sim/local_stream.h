// A safeset stream for the vault simulator to serve, made the way a backup makes one: the
// tables and data are written through a local session's write path onto a disk save set in
// a temporary folder, and the file's buffers after the file-set header (the data buffers,
// each beginning with its buffer header, then the buffer of the file-set trailer) are what
// the vault sends after a one-way restore. Header-only: only programs that link the session
// library include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "session/local_media.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"

namespace qk::test::vault {

struct LocalStream {
    std::string bytes;      // whole buffers, empty when writing failed
    std::string head;       // the file's first buffer (the file-set header), which the vault keeps
    WireFsetHeader header;  // the file-set header of the written set, as the open reply sends it
};

inline WireTime wire_time(const isotime& t) {
    WireTime w;
    w.bias = t.tzbias;
    w.flags = t.flags;
    w.year = t.year;
    w.month = t.month;
    w.day = t.day;
    w.hour = t.hour;
    w.minute = t.minute;
    w.second = t.second;
    w.hundredths = t.hundredths;
    w.tenthousandths = t.tenthousandths;
    w.millionths = t.millionths;
    w.last = t.reserved;
    return w;
}

inline WireFsetHeader wire_fset_header(const fset_hdr& h) {
    WireFsetHeader w;
    w.word0 = h.prev_object_location;
    w.word1 = h.next_object_location;
    w.fileSetId = h.file_set_id;
    w.fileSetTime = wire_time(h.file_set_time);
    w.indexPresent = h.file_set_index_present;
    w.label = h.file_set_label;
    w.bufferSize = h.buffer_size;
    w.sourceNameType = h.source_name_type;
    w.sourceName = h.source_name;
    w.sourceNameAlias = h.source_name_alias;
    w.sourceOs = h.source_os;
    w.sourceOsVersion = h.source_os_version;
    w.resourceNameSpace = h.resource_name_space;
    w.resourceName = h.resource_name;
    w.resourceType = h.resource_type;
    w.softwareName = h.software_name;
    w.softwareType = h.software_type;
    w.softwareVersion = h.software_version;
    w.formatVersion = h.format_version;
    w.authentication = h.authentication;
    w.comment = h.file_set_comment;
    w.synchnum = h.synchnum;
    w.synchcmp = h.synchcmp;
    w.category = h.category;
    w.serial = h.serialnum;
    w.onGeneration = h.on_generation;
    w.onRetention = h.on_retention;
    w.nrGeneration = h.nr_generation;
    w.nrRetention = h.nr_retention;
    w.ofGeneration = h.of_generation;
    w.ofRetention = h.of_retention;
    w.peripheral = h.peripheral;
    w.backupTime = wire_time(h.backuptime);
    w.encryptionType = h.file_enc_type;
    w.encryptionKey = h.file_enc_key;
    w.taskName = h.task_name;
    return w;
}

// Writes a safeset with file-set header `header` into `folder` (which must exist) in
// buffers of `blksize` bytes: `write` puts its tables and data on the open session and
// answers false to give up. The session's SIDF state is the caller's to fill through
// `s->sidf` before each table. The local session is released piece by piece rather than by
// the session's own clean-up, which would also let a connected vault session's transport go.
inline LocalStream local_safeset_stream(const std::string& folder, std::uint32_t blksize, fset_hdr header,
                                        const std::function<bool(ss*)>& write) {
    LocalStream out;
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->sidf = sidf_create(false);
    s->devopt.bufsize = blksize;
    s->devopt.blksize = blksize;
    s->devopt.flags = kDevoptWrite;
    const std::string set = folder + "/set";
    const std::string path = folder + "/stream.dat";
    s->dev = dev_assign(set.c_str(), 0);
    bool ok = s->dev != nullptr && dev_getinfo(s->dev, 5, &s->devclass) == 1 &&
              dev_getinfo(s->dev, 10, &s->devkind) == 1 && ss_open(s, path.c_str(), nullptr, &header) == 1;
    if (ok) {
        out.header = wire_fset_header(s->sidf->fsethdr);
        ok = write(s);
        ok = ss_close(s, 0, false, true) == 1 && ok;
    }
    if (s->dev != nullptr) {
        if (s->handle != nullptr) (void)dev_close(s->dev, s->handle, nullptr);
        dev_dassgn(s->dev);
    }
    sidf_destroy(s->sidf);
    buf_remove(s->buf);
    delete s;
    if (!ok) return {};
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    if (file.size() <= blksize || file.size() % blksize != 0) return {};
    out.head = file.substr(0, blksize);
    out.bytes = file.substr(blksize);
    return out;
}

}  // namespace qk::test::vault
