// A safeset that a local session wrote onto a disk save set, made ready for the vault
// simulator to serve in both ways a vault sends a safeset: the file's buffers after the
// file-set header as the stream of a one-way restore (read by a client's reader thread with
// read-block calls), and the same records as tables and data (read by a client without a
// reader thread with procedures 12 and 13). The records are read back from the file with a
// local session and written as the vault sends them from their wire layouts; the open reply
// carries the file's file-set header. Header-only: only programs that link the session
// library include it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"

namespace qk::test::vault {

struct ServedSaveSet {
    ServedStream stream;              // the buffers after the file-set header
    std::vector<ServedTable> tables;  // the records, the file-set trailer last
    WireFsetHeader header;            // what the open reply sends
};

namespace served_detail {

inline void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("served save set: " + what);
}

inline std::vector<std::uint16_t> block_values(std::uint32_t count, const std::uint8_t (&bytes)[32]) {
    std::vector<std::uint16_t> out;
    for (std::uint32_t i = 0; i < count && i < 16; ++i)
        out.push_back(static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
    return out;
}

// The record of table `id`, as the codec of the local reader holds it, in its wire layout.
inline std::string table_record(unsigned id, const ::sidf& c, std::uint32_t version) {
    XdrOut out;
    switch (id) {
        case SIDF_SOURCE_DIRECTORY_HEADER: write_entry_header(out, c.sdirhdr.exclusion_options); break;
        case SIDF_SOURCE_FILE_HEADER: write_entry_header(out, c.sfilhdr.exclusion_options); break;
        case SIDF_SOURCE_DIRECTORY_TRAILER:
        case SIDF_SOURCE_FILE_TRAILER: {
            const sdir_tlr& t = id == SIDF_SOURCE_FILE_TRAILER ? static_cast<const sdir_tlr&>(c.sfiltlr) : c.sdirtlr;
            WireEntryTrailer w;
            for (int k = 0; k < SIDF_STREAM_CRC_SLOTS; ++k) w.crc[k] = t.stream_crc[k];
            w.postProcessing = t.post_proc_crc;
            write_entry_trailer(out, w, version);
            break;
        }
        case SIDF_FULL_PATHS: {
            std::vector<WirePathBlock> blocks;
            for (const fnsblk& b : c.flp.fnsent)
                blocks.push_back({b.name_space, block_values(b.spare_word_1, b.spare_bytes_1),
                                  block_values(b.spare_word_2, b.spare_bytes_2), b.path_name});
            write_full_path(out, c.flp.fully_qualified, blocks);
            break;
        }
        case SIDF_CHARACTERISTICS: {
            const nfs_char& n = c.nfs;
            write_nfs_char(out, {n.mode, n.rdev, n.nfs_size_low, n.nfs_size_high, n.group_id, n.owner_id,
                                 wire_time(n.access_time), wire_time(n.modify_time)});
            break;
        }
        case SIDF_WIN32_CHAR: {
            const win32_char& w = c.win32char;
            write_win32_char(out,
                             {w.attributes, wire_time(w.create_time), wire_time(w.access_time),
                              wire_time(w.modify_time), w.size_low, w.size_high,
                              std::string(w.short_name, std::min<std::size_t>(w.short_name_length, 14))},
                             version);
            break;
        }
        case SIDF_STREAM_HEADER: {
            const strm_hdr& h = c.smh;
            WireStreamHeader w;
            w.type = h.stream_type;
            w.format = h.stream_format;
            w.typeSequence = h.stream_type_sequence;
            w.size = h.stream_size;
            w.compression = h.stream_compression;
            w.expandedSize = h.stream_expanded_size;
            w.blockSize = h.block_size;
            w.blockMap = h.block_map;
            w.eaKey = h.extended_attr_key;
            w.preDeltaSize = h.stream_original_size;
            w.name = h.stream_name;
            w.lengthLow = h.stream_length.GetLow();
            w.lengthHigh = h.stream_length.GetHigh();
            for (int i = 0, k = 0; i < SIDF_MAX_BLOCKS; ++i)
                if ((h.block_map & (1u << i)) != 0) w.blockLengths.push_back(h.block_lengths[k++]);
            write_stream_header(out, w);
            break;
        }
        case SIDF_STREAM_TRAILER: write_stream_trailer(out, c.smt.stream_invalid, c.smt.stream_crc); break;
        case SIDF_FILE_SET_TRAILER: {
            const fset_tlr& t = c.fsettlr;
            WireFsetTrailer w;
            w.word0 = t.value_80802a;
            w.word1 = t.value_808029;
            w.word2 = t.value_808039;
            w.fileSetId = t.file_set_id;
            w.fileSetTime = wire_time(t.file_set_time);
            w.label = t.file_set_label;
            w.word24 = t.source_name_type;
            w.shortText = t.source_name;
            w.word28 = t.source_os;
            w.text1 = t.source_os_version;
            w.word37 = t.resource_name_space;
            w.text2 = t.resource_name;
            w.word38 = t.resource_type;
            w.softwareName = t.software_name;
            w.softwareType = t.software_type;
            w.softwareVersion = t.software_version;
            write_fset_trailer(out, w);
            break;
        }
        default: require(false, "no wire layout for table " + std::to_string(id));
    }
    return out.bytes();
}

}  // namespace served_detail

// Reads the safeset at `path` (written in buffers of `blksize` bytes into `folder`) with a
// local session: its file-set header, then every record up to the file-set trailer with the
// stored bytes after each stream header (none with `withData` false: a metadata-only
// safeset has none). Throws std::runtime_error when the safeset does not read.
inline void read_save_set(const std::string& folder, const std::string& path, std::uint32_t blksize,
                          bool withData, const std::function<void(const fset_hdr&)>& onHeader,
                          const std::function<void(unsigned id, const ::sidf&, const std::string& data)>& onTable) {
    using served_detail::require;
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->sidf = sidf_create(false);
    s->devopt.bufsize = blksize;
    s->devopt.blksize = blksize;
    s->devopt.flags = kDevoptRead;
    s->dev = dev_assign((folder + "/set").c_str(), 0);
    bool ok = s->dev != nullptr && dev_getinfo(s->dev, 5, &s->devclass) == 1 &&
              dev_getinfo(s->dev, 10, &s->devkind) == 1 && ss_open(s, path.c_str(), nullptr, nullptr) == 1;
    std::string failure = "open";
    try {
        if (ok) onHeader(s->sidf->fsethdr);
        for (unsigned id = 0; ok && id != SIDF_FILE_SET_TRAILER;) {
            if (ss_get_sidftbl(s, 0, &id) != 1) {
                ok = false;
                failure = "table";
                break;
            }
            std::string data;
            const unsigned size = s->sidf->smh.stream_size;
            if (id == SIDF_STREAM_HEADER && withData && size > 0) {
                data.assign(size, '\0');
                unsigned got = 0;
                if (ss_get_sidfdata(s, data.data(), size, &got) != 1 || got != size) {
                    ok = false;
                    failure = "data";
                    break;
                }
            }
            onTable(id, *s->sidf, data);
        }
    } catch (const std::exception& e) {
        ok = false;
        failure = e.what();
    }
    _ss_cleanup(s);
    require(ok, failure + " of " + path);
}

// The safeset at `path` served in pieces of at most `maxdata` bytes to a client of XDR
// version `version` (see read_save_set).
inline ServedSaveSet served_save_set(const std::string& folder, const std::string& path, std::uint32_t blksize,
                                     std::int32_t maxdata, bool withData = true, std::uint32_t version = 3100) {
    using served_detail::require;
    ServedSaveSet out;
    {
        std::ifstream in(path, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        require(file.size() > blksize && file.size() % blksize == 0, "whole buffers in " + path);
        out.stream.bytes = file.substr(blksize);
        out.stream.blksize = blksize;
        out.stream.maxdata = maxdata;
    }
    read_save_set(
        folder, path, blksize, withData, [&](const fset_hdr& h) { out.header = wire_fset_header(h); },
        [&](unsigned id, const ::sidf& codec, const std::string& data) {
            out.tables.push_back({id, served_detail::table_record(id, codec, version), data});
        });
    return out;
}

}  // namespace qk::test::vault
