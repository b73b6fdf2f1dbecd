// A delta file as its readers give it, one line of text per item, for tests that compare two
// files whatever their versions: the header's fields but the version, then each entry with
// every field and the bytes of its signature records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/delta_file_stream.h"

namespace delta_test {

struct ListingOptions {
    // The numbers a writer counts again (the entries' sequence numbers and the header's name
    // count): a file written from another one that numbered its entries well keeps them.
    bool counted = true;
    // Each file entry as it reads with a null header checksum.
    bool nullChecksums = false;
};

inline std::string hex_of(const void* bytes, std::size_t n) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(bytes)[i]);
        out += two;
    }
    return out;
}

inline std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

inline std::vector<std::string> delta_listing(const std::string& path, ListingOptions options = {}) {
    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    std::vector<std::string> lines;
    const isotime& t = r.m_backuptime;
    char time[96];
    std::snprintf(time, sizeof time, "%d-%u-%u %u:%u:%u.%u.%u.%u zone %d/%u reserved %u", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.hundredths, t.tenthousandths, t.millionths,
                  static_cast<int>(t.tzbias), static_cast<unsigned>(t.flags), t.reserved);
    lines.push_back("serial " + std::to_string(r.m_serialnumber) + " synch " + std::to_string(r.m_synchcmp) +
                    ">" + std::to_string(r.m_synchnum) + " time " + time + " block " + std::to_string(r.m_blocksize) + " key " +
                    std::to_string(r.m_enckeycrc) + " enc " + std::to_string(r.m_enctype) + " comp " +
                    std::to_string(r.m_comptype) + " options " + std::to_string(r.m_backupoptions) +
                    (options.counted ? " names " + std::to_string(r.m_namecount) : std::string()) +
                    " percent " + std::to_string(r.m_bdeltapercent) + "/" + std::to_string(r.m_deltapercent) +
                    " supported " + std::to_string(r.m_supportedoptions));
    while (r.ReadEntry()) {
        const VDeltaEntry& e = r.m_currentEntry;
        std::string line;
        if (e.m_streamType == VDeltaEntry::kFileEntry) {
            line = "file";
            if (options.counted) line += " #" + std::to_string(e.m_ulBackupSeqNo);
            for (const VFileName& n : e.m_sourceFileNames)
                line += " " + std::to_string(n.GetNameSpace()) + ":" + text_of(n.GetName());
            std::string checksum;
            (options.nullChecksums ? FileHdrChecksum() : e.m_fileHdrChecksum).Dump(checksum);
            const auto& package = e.m_richAttribute.Package();
            line += " id " + std::to_string(e.m_fileId) + " " + checksum + " deferred " +
                    std::to_string(e.m_bDeferred) + " rich " + hex_of(package.data(), package.size());
        } else {
            // The nominal size belongs to the data stream (type 20); for other streams it is
            // only what a reader of the oldest versions leaves there.
            line = "stream " + std::to_string(e.m_streamType) + " '" + text_of(e.m_streamName) + "' " +
                   std::to_string(big_value(e.m_streamLength)) +
                   (e.m_streamType == 20 ? "/" + std::to_string(big_value(e.m_nominalDataStreamSize)) : "") + " comp " +
                   std::to_string(e.m_compressionType) + " signatures ";
            unsigned char chunk[4096];
            while (r.SignatureBytesLeft() != 0) {
                const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(sizeof chunk, r.SignatureBytesLeft()));
                r.ReadSignatureBytes(chunk, n);
                line += hex_of(chunk, n);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace delta_test
