// Delta signature files ("%08d.DTA") and their hash index (".DTX") as read from any bytes.
//
// Input: a selector byte, then the file's bytes.
// - Selector even: the bytes are a delta file. Every entry is read (with its rich attribute
//   package printed and its signatures read or skipped); a file that reads to its end is
//   indexed, and every name of its file entries must then be found through the index. With
//   bit 2 of the selector it is also copied into version 16 + (selector >> 3) % 8: the copy
//   must either be refused or fail and leave nothing, or read back with the same header
//   fields, entries and signature records.
// - Selector odd: the bytes are a hash index over a small delta file written here; every
//   probe must either find the name it asks for or come back to where it started.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_hash_stream.h"
#include "formats/delta_listing_test_support.h"
#include "formats/delta_processor.h"
#include "formats/full_path_record.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

constexpr int kMaxEntries = 4096;

using delta_test::text_of;

// A name the index can find: one that compares equal to itself.
bool findable(const VFileName& name) {
    VFileName a(name), b(name);
    return a.Compare(b, 1) == 0;
}

void read_delta(const std::string& path, std::uint8_t selector) {
    std::vector<VFileName> names;
    VDeltaFileStream delta;
    VDeltaFileStream::Position first;
    try {
        delta.Open(path, VBinaryStream::ReadMode);
        first = delta.Tell();
        int entries = 0;
        while (delta.ReadEntry() && ++entries < kMaxEntries) {
            VDeltaEntry& e = delta.m_currentEntry;
            if (e.m_streamType == VDeltaEntry::kFileEntry) {
                std::string text;
                e.m_richAttribute.Dump(text);
                e.m_fileHdrChecksum.Dump(text);
                for (const VFileName& n : e.m_sourceFileNames) names.push_back(n);
                continue;
            }
            // Read one record when the selector asks, else skip the stream's signatures.
            if ((selector & 2) && delta.SignatureBytesLeft() >= 12) {
                if (delta.HasHashRecords() && delta.SignatureBytesLeft() >= 20) {
                    unsigned char digest[16];
                    std::uint32_t checksum = 0;
                    delta.ReadHashRecord(digest, checksum);
                } else if (!delta.HasHashRecords()) {
                    std::uint32_t a = 0, b = 0, c = 0;
                    delta.ReadCRCRecord(a, b, c);
                }
            }
            delta.SkipCRCs();
        }
        if (entries >= kMaxEntries) return;
    } catch (VError* e) {
        delete e;
        return;
    }
    // The whole file read: index it from its first entry and find every name.
    VDeltaHashStream index;
    try {
        delta.Seek(first);
        index.create(delta, qk::fuzz::scratch_dir() + "/fuzz.DTX");
    } catch (VError* e) {
        delete e;
        return;
    }
    for (const VFileName& n : names) {
        if (!findable(n)) continue;
        const VString& text = n.GetName();
        try {
            check(index.probe(n, VDeltaHashStream::hash(std::string_view(text, static_cast<std::size_t>(text.GetLength()))),
                              delta),
                  "every indexed name is found", text_of(text));
        } catch (VError* e) {
            delete e;
            qk::fuzz::fail("probing an index just built failed", text_of(text));
        }
    }
}

// Whether anything of a copy to `target` is in the scratch folder: the file or its draft.
bool copy_left(const std::string& target) {
    const std::string name = std::filesystem::path(target).filename().string();
    for (const auto& e : std::filesystem::directory_iterator(qk::fuzz::scratch_dir()))
        if (e.path().filename().string().rfind(name, 0) == 0) return true;
    return false;
}

void copy_delta(const std::string& path, std::uint8_t selector) {
    const std::uint32_t version = 16 + (selector >> 3) % 8;
    const std::string target = qk::fuzz::scratch_dir() + "/copy.DTA";
    std::filesystem::remove(target);
    std::filesystem::remove(qk::fuzz::scratch_dir() + "/copy.DTX");
    std::vector<std::string> expected;
    try {
        VDeltaFileStream source;
        source.Open(path, VBinaryStream::ReadMode);
        delta_test::ListingOptions as;
        // The copy numbers its entries and names itself, and checksums of a layout before
        // 17 are not carried.
        as.counted = false;
        as.nullChecksums = source.m_fileversion < 17;
        expected = delta_test::delta_listing(path, as);
    } catch (VError* e) {
        delete e;
        return;
    }
    try {
        VDeltaProcessor p;
        p.CopyDeltaFile(path, target, false, version);
    } catch (VError* e) {
        delete e;
        check(!copy_left(target), "a copy that failed leaves nothing", target);
        return;
    }
    std::vector<std::string> copied;
    try {
        delta_test::ListingOptions as;
        as.counted = false;
        copied = delta_test::delta_listing(target, as);
    } catch (VError* e) {
        delete e;
        qk::fuzz::fail("a copy reads back", std::to_string(version));
    }
    check(copied == expected, "a copy reads back the same", std::to_string(version));
}

// A small committed delta file whose names the index under test is probed with.
std::string small_delta() {
    const std::string path = qk::fuzz::scratch_dir() + "/small.DTA";
    VDeltaFileStream s;
    s.m_synchnum = 1;
    s.Open(path, VBinaryStream::WriteMode);
    s.m_serialnumber = 1;
    for (const char* n : {"/a", "/b/c", "/d"}) {
        full_pth p;
        p.fnsent.emplace_back(2u, n);
        s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
        s.WriteEntry();
    }
    s.CommitDeltaFile();
    return path;
}

void read_index(const std::string& path) {
    static const std::string deltaPath = small_delta();
    VDeltaFileStream delta;
    VDeltaHashStream index;
    try {
        delta.Open(deltaPath, VBinaryStream::ReadMode);
        index.Open(path, VBinaryStream::ReadMode);
    } catch (VError* e) {
        delete e;
        return;
    }
    for (const char* n : {"/a", "/b/c", "/d", "/none"}) {
        const VDeltaFileStream::Position before = delta.Tell();
        try {
            if (index.probe(VFileName(n, 2, false), VDeltaHashStream::hash(n), delta)) {
                check(text_of(delta.m_currentEntry.m_sourceFileNames.at(0).GetName()) == n,
                      "a probe that answers yes stands on the name's entry", n);
            } else {
                check(delta.Tell().at == before.at, "a probe that answers no leaves the file", n);
            }
        } catch (VError* e) {
            delete e;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const std::string path = qk::fuzz::write_scratch_file("fuzz.DTA", bytes);
        read_delta(path, data[0]);
        if (data[0] & 4) copy_delta(path, data[0]);
    } else {
        read_index(qk::fuzz::write_scratch_file("fuzz-index.DTX", bytes));
    }
    return 0;
}
