// Helpers of the delta recreation's tests: a rebuilt delta file read back entry by entry
// through the delta file reader, with every hash record as stored; the hash records a
// stream's bytes should give, from the save-set fixture's own digest and CRC chain; and a
// progress object that records its statuses, tells each cancel test and can cancel once the
// safeset is open.
//
// Header-only, for the test programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "formats/delta_file_stream.h"
#include "jobtable/vprogress.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "session/safeset_input.h"

namespace qk::test::delta_recreation {

namespace fx = qk::test::restore_fixture;

// One hash record: the digest and the block checksum.
struct HashRecord {
    std::string digest;
    std::uint32_t checksum = 0;
    bool operator==(const HashRecord&) const = default;
};

struct StreamEntry {
    int type = 0;
    std::string name;
    std::uint64_t length = 0;
    std::uint64_t nominal = 0;
    int compression = 0;
    std::vector<HashRecord> records;
};

struct FileEntry {
    std::vector<std::string> names;
    std::vector<signed char> rich;  // the rich attribute package
    std::string richText;           // its dump; empty for none
    std::vector<StreamEntry> streams;
};

// A delta file as its reader sees it.
struct DeltaFile {
    std::uint32_t version = 0, serial = 0, synchcmp = 0, synchnum = 0, blocksize = 0;
    std::uint32_t enckeycrc = 0, enctype = 0, comptype = 0, backupoptions = 0, supported = 0;
    std::uint8_t percentSet = 0;
    std::uint16_t percent = 0;
    isotime backuptime{};
    std::vector<FileEntry> files;

    const FileEntry* find(const std::string& name) const {
        for (const FileEntry& f : files)
            for (const std::string& n : f.names)
                if (n == name) return &f;
        return nullptr;
    }
};

inline std::string text_of(const VString& s) { return std::string(s, static_cast<std::size_t>(s.GetLength())); }

inline DeltaFile read_delta_file(const std::string& path) {
    VDeltaFileStream in;
    in.Open(path, VBinaryStream::ReadMode);
    DeltaFile out;
    out.version = in.m_fileversion;
    out.serial = in.m_serialnumber;
    out.synchcmp = in.m_synchcmp;
    out.synchnum = in.m_synchnum;
    out.blocksize = in.m_blocksize;
    out.enckeycrc = in.m_enckeycrc;
    out.enctype = in.m_enctype;
    out.comptype = in.m_comptype;
    out.backupoptions = in.m_backupoptions;
    out.supported = in.m_supportedoptions;
    out.percentSet = in.m_bdeltapercent;
    out.percent = in.m_deltapercent;
    out.backuptime = in.m_backuptime;
    while (in.ReadEntry()) {
        VDeltaEntry& e = in.m_currentEntry;
        if (e.m_streamType == VDeltaEntry::kFileEntry) {
            FileEntry f;
            for (const VFileName& n : e.m_sourceFileNames) f.names.push_back(text_of(n.GetName()));
            f.rich = e.m_richAttribute.Package();
            if (!f.rich.empty()) (void)e.m_richAttribute.Dump(f.richText);
            out.files.push_back(std::move(f));
            continue;
        }
        StreamEntry s;
        s.type = e.m_streamType;
        s.name = text_of(e.m_streamName);
        s.length = big_value(e.m_streamLength);
        s.nominal = big_value(e.m_nominalDataStreamSize);
        s.compression = e.m_compressionType;
        while (in.DeltaBytesLeft() >= VDeltaFileStream::kHashRecord) {
            unsigned char digest[16];
            HashRecord r;
            in.ReadHashRecord(digest, r.checksum);
            r.digest.assign(reinterpret_cast<const char*>(digest), 16);
            s.records.push_back(r);
        }
        if (!out.files.empty()) out.files.back().streams.push_back(std::move(s));
    }
    in.Close();
    return out;
}

// The hash records of a stream stored in records of `span` bytes: each record's digest as
// the fixture's trailers carry it, and the stream CRC chained over the records so far.
inline std::vector<HashRecord> expected_records(const fx::Bytes& bytes, std::size_t span = 32768) {
    std::vector<HashRecord> out;
    fx::StreamCrc crc;
    for (std::size_t at = 0; at < bytes.size(); at += span) {
        const fx::Bytes piece = bytes.substr(at, span);
        crc.add(piece);
        out.push_back({fx::block_digest(piece), crc.value()});
    }
    return out;
}

// Records the statuses shown; cancels once the interpreter has opened the safeset, when
// asked to.
class RecordingProgress : public VProgress {
  public:
    bool IsCancelled() override {
        if (onCancelTest) onCancelTest();
        return cancelOnceOpen && rst::ssi != nullptr && rst::ssi->state == kSsiStart;
    }
    void I18N_SetStatusMsg(int id, bool) override { shown.push_back(id); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, bool) override { shown.push_back(id); }
    void SetStatusMsg(const char*, bool) override {}
    void SetFileInfo(const char*, unsigned, VBigInt) override {}
    bool AddBytes(unsigned) override { return false; }
    void AddTotalBytes(VBigInt) override {}
    void AddTotalFiles(unsigned) override {}
    void AddSafesetBytes(unsigned) override {}
    bool cancelOnceOpen = false;
    std::vector<int> shown;
    std::function<void()> onCancelTest;  // called at each cancel test, before it is answered
};

}  // namespace qk::test::delta_recreation
