// Tests of the delta processor on real delta files in a temporary folder: a first backup
// without input, a second one that finds, reads and copies the first one's entries, the
// choice of the input (refusals, encryption type 7, missing files and indexes), the identity
// test, the sequence number check and the stream order errors.
#include "formats/delta_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/module_table.h"
#include "formats/delta_test_support.h"
#include "formats/full_path_record.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace delta_test;
using qk::test::expected_error;
using qk::test::raised_by;

constexpr const char* kTask = "Nightly";

full_pth path_of(const std::vector<std::string>& names, std::uint32_t fileId = 0,
                 std::uint32_t nameSpace = 2) {
    full_pth p;
    for (const std::string& n : names) p.fnsent.emplace_back(nameSpace, n);
    p.file_id = fileId;
    return p;
}

std::array<unsigned char, 16> digest_of(unsigned char fill) {
    std::array<unsigned char, 16> d{};
    d.fill(fill);
    return d;
}

// Overwrites four bytes of a file, low byte first.
void patch_le32(const std::string& path, long at, std::uint32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(value >> (8 * i)));
}

// How many logged texts hold both pieces.
std::size_t logged_with(const qk::test::CapturedMessages& m, const std::string& a,
                        const std::string& b) {
    std::size_t n = 0;
    for (const std::string& t : m.texts)
        if (t.find(a) != std::string::npos && t.find(b) != std::string::npos) ++n;
    return n;
}

class DeltaProcessorTest : public ::testing::Test {
  protected:
    DeltaProcessorTest() {
        std::filesystem::create_directories(
            std::filesystem::path(VDeltaFileStream::FileName(folder(), kTask, 1)).parent_path());
    }

    const char* folder() const { return dir_.path().c_str(); }
    std::string dta(std::uint32_t synch) const { return VDeltaFileStream::FileName(folder(), kTask, synch); }
    std::string dtx(std::uint32_t synch) const {
        std::string n = dta(synch);
        return n.substr(0, n.size() - 3) + "DTX";
    }

    static dtaopt first_options() {
        dtaopt o;
        o.dta_backuptime.year = 2024;
        o.dta_backuptime.month = 3;
        o.dta_backuptime.day = 9;
        o.dta_synchnum = 1;
        o.dta_serialnum = 11;
        o.dta_blocksize = 4096;
        o.dta_enckeycrc = 0x1234;
        o.dta_enctype = 6;
        o.dta_comptype = 5;
        o.dta_backupoptions = 0x80000003;
        return o;
    }

    // The options of the backup after the first one, comparing with it.
    static dtaopt second_options() {
        dtaopt o = first_options();
        o.dta_backuptime.year = 2025;
        o.dta_synchcmp = 1;
        o.dta_prevserialnum = 11;
        o.dta_synchnum = 2;
        o.dta_serialnum = 12;
        o.dta_backupoptions = 3;
        return o;
    }

    void stream(VDeltaProcessor& p, const full_pth& path, int type, const char* name,
                std::uint64_t length, std::uint64_t nominal, unsigned char fill,
                std::uint32_t checksum) {
        p.BeginEntry(path, type, name, big_of(length), big_of(nominal), 5, nullptr, nullptr);
        const std::uint64_t blocks = (length + 32767) / 32768;
        for (std::uint64_t i = 0; i < blocks; ++i)
            p.RecreateHashes(digest_of(static_cast<unsigned char>(fill + i)).data(),
                             checksum + static_cast<std::uint32_t>(i));
    }

    // The first backup: "/a" with streams 10, 20 (two blocks) and 30 named "x", then "/b"
    // with one data stream.
    void first_backup(dtaopt o = first_options()) {
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        const full_pth a = path_of({"/a"});
        const FileHdrChecksum hdr(1, 2, 3, 4, 5, 6, 0x1F);
        p.BeginEntry(a, -1, "", VBigInt(), VBigInt(), 0, &hdr, nullptr);
        stream(p, a, 10, "", 10, 10, 0x10, 0x100);
        stream(p, a, 20, "", 40000, 50000, 0x20, 0x200);
        stream(p, a, 30, "x", 5, 5, 0x30, 0x300);
        const full_pth b = path_of({"/b"});
        p.BeginEntry(b, -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
        stream(p, b, 20, "", 100, 100, 0x40, 0x400);
        p.Commit();
    }

    qk::test::TempDir dir_;
};

TEST_F(DeltaProcessorTest, FirstBackupWithoutInputWritesCommitsAndIndexes) {
    dtaopt o = first_options();
    o.dta_blocksize = 1000;  // not a block size: becomes 4096
    o.dta_enctype = 7;       // no input to follow: becomes 4
    first_backup(o);
    EXPECT_FALSE(std::filesystem::exists(dta(0)));

    VDeltaFileStream r;
    r.Open(dta(1), VBinaryStream::ReadMode);
    EXPECT_EQ(r.m_fileversion, 23u);
    EXPECT_EQ(r.m_serialnumber, 11u);
    EXPECT_EQ(r.m_synchcmp, 0u);
    EXPECT_EQ(r.m_synchnum, 1u);
    EXPECT_EQ(r.m_blocksize, 4096u);
    EXPECT_EQ(r.m_enctype, 4u);
    EXPECT_EQ(r.m_comptype, 5u);
    EXPECT_EQ(r.m_backupoptions, 0x80000003u);
    EXPECT_EQ(r.m_backuptime.year, 2024);

    // Walk the file: the data stream of "/a" holds two records with their digests and
    // checksums as given.
    VDeltaFileStream w;
    w.Open(dta(1), VBinaryStream::ReadMode);
    std::vector<std::pair<int, std::uint32_t>> records;
    while (w.ReadEntry()) {
        if (w.m_currentEntry.m_streamType == -1) continue;
        while (w.SignatureBytesLeft() != 0) {
            unsigned char d[16];
            std::uint32_t c = 0;
            w.ReadHashRecord(d, c);
            EXPECT_EQ(d[0], static_cast<unsigned char>(((c >> 4) & 0xF0) | (c & 0x0F))) << c;
            records.emplace_back(w.m_currentEntry.m_streamType, c);
        }
    }
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {10, 0x100}, {20, 0x200}, {20, 0x201}, {30, 0x300}, {20, 0x400}};
    EXPECT_EQ(records, expected);

    // The index was built at the end.
    VDeltaHashStream index;
    index.Open(dtx(1), VBinaryStream::ReadMode);
    EXPECT_EQ(index.m_serialnumber, 11u);
    EXPECT_EQ(index.m_synchnum, 1u);
}

TEST_F(DeltaProcessorTest, SecondBackupFindsReadsCopiesAndWritesNewSignatures) {
    first_backup();
    dtaopt o = second_options();
    {
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        ASSERT_TRUE(p.HasInput());
        EXPECT_EQ(o.dta_synchcmp, 1u);
        EXPECT_EQ(o.dta_backuptime.year, 2024);  // the input's backup time is handed back
        EXPECT_TRUE(p.IsSameOptions());          // bit 31 is not compared
        EXPECT_TRUE(p.IsQFSSupported());

        // "/a": found, its header checksum handed over, all three streams copied.
        const full_pth a = path_of({"/a"});
        FileHdrChecksum hdr;
        p.FindEntry(a, -1, "", &hdr);
        ASSERT_TRUE(p.IsMatchMode());
        EXPECT_TRUE(hdr.DataHeaderMatch(FileHdrChecksum(1, 2, 3, 4, 5, 6, 0x1F)));
        p.BeginEntry(a, -1, "", VBigInt(), VBigInt(), 0, &hdr, nullptr);
        VBigInt dataSize, all;
        p.CopyEntry(dataSize, all, -1);
        EXPECT_EQ(big_value(dataSize), 50000u);
        EXPECT_EQ(big_value(all), 10u + 50000u + 5u);
        EXPECT_EQ(p.GetProcessedFileCRC(), 0x100u ^ 0x200u ^ 0x201u ^ 0x300u);
        p.EndEntry();

        // "/b": found by file and stream; the previous digest and checksum are handed over and
        // the new ones computed from the sub-blocks.
        const full_pth b = path_of({"/b"});
        p.FindEntry(b, -1, "", nullptr);
        ASSERT_TRUE(p.IsMatchMode());
        p.BeginEntry(b, -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
        p.FindEntry(b, 20, "", nullptr);
        ASSERT_TRUE(p.IsMatchMode());
        EXPECT_EQ(p.GetInputEntryCompressionType(), 5);
        p.BeginEntry(b, 20, "", big_of(5000), big_of(5000), 5, nullptr, nullptr);
        const std::vector<unsigned char> data(5000, 0x77);
        csl::StreamBlock block;
        block.length = 5000;
        p.GetHashes(block);
        EXPECT_EQ(block.subBlockCount, 2u);
        EXPECT_EQ(block.prevDigest[0], 0x40);
        EXPECT_EQ(block.prevBlockChecksum, 0x400u);
        block.subBlockMap = 3;
        const auto md5 = md5_of(data.data(), data.size());
        std::copy(md5.begin(), md5.end(), block.newDigest);
        const unsigned char* pieces[] = {data.data(), data.data() + 4096};
        const std::uint16_t lengths[] = {4096, 904};
        p.SaveHashes(pieces, lengths, block);
        const std::uint32_t expected = zlib_crc(data.data(), 4096) ^ zlib_crc(data.data(), 904);
        EXPECT_EQ(block.newBlockChecksum, expected);
        EXPECT_EQ(p.GetProcessedFileCRC(), expected);
        p.EndEntry();

        // "/c" is not in the input: neither the file nor a stream of it is found.
        p.FindEntry(path_of({"/c"}), -1, "", nullptr);
        EXPECT_FALSE(p.IsMatchMode());
        EXPECT_TRUE(p.AllowIntraDefer());
        p.FindEntry(path_of({"/c"}), 20, "", nullptr);
        EXPECT_FALSE(p.IsMatchMode());
        EXPECT_EQ(raised_by([&] { p.GetInputEntryCompressionType(); }).id, 4457);
        p.SetDeltaPercentage(40);
        p.Commit();
    }

    VDeltaFileStream r;
    r.Open(dta(2), VBinaryStream::ReadMode);
    EXPECT_EQ(r.m_synchcmp, 1u);
    EXPECT_EQ(r.m_serialnumber, 12u);
    EXPECT_EQ(r.m_backuptime.year, 2025);
    EXPECT_EQ(r.m_deltapercent, 40);
    std::vector<std::string> seen;
    while (r.ReadEntry()) {
        const VDeltaEntry& e = r.m_currentEntry;
        if (e.m_streamType == -1) {
            seen.push_back(ToStdString(e.m_sourceFileNames.at(0).GetName()));
            continue;
        }
        std::string item = std::to_string(e.m_streamType) + ToStdString(e.m_streamName) + "=" +
                           std::to_string(big_value(e.m_streamLength));
        while (r.SignatureBytesLeft() != 0) {
            unsigned char d[16];
            std::uint32_t c = 0;
            r.ReadHashRecord(d, c);
            char hex[16];
            std::snprintf(hex, sizeof hex, ":%x", c);
            item += hex;
        }
        seen.push_back(item);
    }
    const std::uint32_t newSum = zlib_crc(std::vector<unsigned char>(4096, 0x77).data(), 4096) ^
                                 zlib_crc(std::vector<unsigned char>(904, 0x77).data(), 904);
    char hex[16];
    std::snprintf(hex, sizeof hex, ":%x", newSum);
    const std::vector<std::string> expected = {
        "/a", "10=10:100", "20=40000:200:201", "30x=5:300", "/b", std::string("20=5000") + hex};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(std::filesystem::exists(dtx(2)));
}

// The signatures of one block come from each sub-block's own bytes. The data never repeats,
// so a sub-block read at another offset than its own gives another CRC; the expected CRCs are
// zlib's over each sub-block where it stands.
TEST_F(DeltaProcessorTest, SavedSignaturesComeFromEachSubBlocksOwnBytes) {
    std::vector<unsigned char> data(32768);
    std::uint32_t x = 0x9E3779B9u;  // xorshift32
    for (unsigned char& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<unsigned char>(x >> 24);
    }
    auto at = [&](std::size_t subBlock) { return data.data() + 4096 * subBlock; };
    ASSERT_NE(zlib_crc(at(1), 4096), zlib_crc(at(0), 4096));

    // CRC records: five sub-blocks (60 signature bytes, as three 32 KB blocks' hash records
    // take), of which 1, 3 and 4 changed and are computed from their pieces in order.
    csl::StreamBlock crcs;
    crcs.length = 5 * 4096;
    crcs.subBlockCount = 5;
    crcs.subBlockMap = 0b11010;
    for (std::uint32_t i = 0; i < 5; ++i) {
        crcs.crc1_values[i] = 0x1000 + i;
        crcs.crc2_values[i] = 0x2000 + i;
        crcs.crc3_values[i] = (crcs.subBlockMap >> i & 1) != 0 ? 0 : 0x3000 + i;
    }
    const std::uint32_t third[5] = {0x3000, zlib_crc(at(1), 4096), 0x3002, zlib_crc(at(3), 4096),
                                    zlib_crc(at(4), 4096)};
    const std::uint32_t crcSum = third[0] ^ third[1] ^ third[2] ^ third[3] ^ third[4];

    // A hash record: the eight sub-blocks of a 30000-byte block, the last one short.
    csl::StreamBlock hashes;
    hashes.length = 30000;
    hashes.subBlockCount = 8;
    hashes.subBlockMap = 0x80;
    const auto digest = md5_of(data.data(), hashes.length);
    std::copy(digest.begin(), digest.end(), hashes.newDigest);
    const unsigned char* pieces[8];
    std::uint16_t lengths[8];
    std::uint32_t blockSum = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        pieces[i] = at(i);
        lengths[i] = static_cast<std::uint16_t>(i < 7 ? 4096 : 30000 - 7 * 4096);
        blockSum ^= zlib_crc(at(i), lengths[i]);
    }
    {
        VDeltaProcessor p;
        dtaopt o = first_options();
        p.Init(o, folder(), kTask);
        const full_pth a = path_of({"/a"});
        p.BeginEntry(a, -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
        p.BeginEntry(a, 10, "", big_of(3 * 32768), big_of(3 * 32768), 5, nullptr, nullptr);
        const unsigned char* changed[] = {at(1), at(3), at(4)};
        const std::uint16_t changedLengths[] = {4096, 4096, 4096};
        p.SaveCRCs(changed, changedLengths, crcs);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(crcs.crc3_values[i], third[i]) << i;
        EXPECT_EQ(p.GetProcessedFileCRC(), crcSum);

        p.BeginEntry(a, 20, "", big_of(30000), big_of(30000), 5, nullptr, nullptr);
        p.SaveHashes(pieces, lengths, hashes);
        EXPECT_EQ(hashes.newBlockChecksum, blockSum);
        EXPECT_EQ(p.GetProcessedFileCRC(), crcSum ^ blockSum);
        p.Commit();
    }

    // The file holds each sub-block's three words, most significant byte first, and the
    // hash record.
    VDeltaFileStream r;
    r.Open(dta(1), VBinaryStream::ReadMode);
    ASSERT_TRUE(r.ReadEntry());  // "/a"
    ASSERT_TRUE(r.ReadEntry());
    ASSERT_EQ(r.m_currentEntry.m_streamType, 10);
    ASSERT_EQ(r.SignatureBytesLeft(), 60u);
    unsigned char words[60];
    r.ReadSignatureBytes(words, 60);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dta_get_signature_word(words + 12 * i), 0x1000 + i);
        EXPECT_EQ(dta_get_signature_word(words + 12 * i + 4), 0x2000 + i);
        EXPECT_EQ(words[12 * i + 8], third[i] >> 24);
        EXPECT_EQ(dta_get_signature_word(words + 12 * i + 8), third[i]);
    }
    ASSERT_TRUE(r.ReadEntry());
    ASSERT_EQ(r.m_currentEntry.m_streamType, 20);
    unsigned char stored[16];
    std::uint32_t checksum = 0;
    r.ReadHashRecord(stored, checksum);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), stored));
    EXPECT_EQ(checksum, blockSum);
}

struct InitCase {
    const char* name;
    std::uint32_t inputEncType;
    void (*change)(dtaopt&);
    int message;       // logged, 0 none
    char severity;
    bool used;
    std::uint32_t encType;  // dta_enctype afterwards
    int chosen;             // m_encType afterwards
};

TEST_F(DeltaProcessorTest, InitChoosesOrRefusesTheInput) {
    const InitCase cases[] = {
        {"serial", 6, [](dtaopt& o) { o.dta_prevserialnum = 99; }, 4347, 'E', false, 6, -1},
        {"block size", 6, [](dtaopt& o) { o.dta_blocksize = 8192; }, 4346, 'W', false, 6, -1},
        {"key", 6, [](dtaopt& o) { o.dta_enckeycrc = 0x9999; }, 4345, 'W', false, 6, -1},
        {"type", 6, [](dtaopt& o) { o.dta_enctype = 4; }, 4345, 'W', false, 4, -1},
        {"7 adopts 6", 6, [](dtaopt& o) { o.dta_enctype = 7; o.dta_enckeycrc = 1; }, 0, ' ', true, 6, 6},
        {"7 adopts 4", 4, [](dtaopt& o) { o.dta_enctype = 7; }, 0, ' ', true, 4, 4},
        {"7 and 5", 5, [](dtaopt& o) { o.dta_enctype = 7; }, 4345, 'W', false, 4, 4},
        {"same", 6, [](dtaopt&) {}, 0, ' ', true, 6, -1},
    };
    const std::string module = msg_mod2str(DTA_MODULE);
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dta(1));
        std::filesystem::remove(dtx(1));
        dtaopt first = first_options();
        first.dta_enctype = c.inputEncType;
        first_backup(first);

        dtaopt o = second_options();
        c.change(o);
        qk::test::CapturedMessages messages;
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        EXPECT_EQ(p.HasInput(), c.used);
        EXPECT_EQ(o.dta_synchcmp, c.used ? 1u : 0u);
        EXPECT_EQ(o.dta_enctype, c.encType);
        EXPECT_EQ(p.ChosenEncryptionType(), c.chosen);
        if (c.message != 0) {
            EXPECT_EQ(messages.count(c.message, module, c.severity, dta(1)), 1u);
        }
        EXPECT_EQ(messages.count(4716, module, 'W'), c.inputEncType == 5 ? 1u : 0u);
        EXPECT_EQ(p.Output().m_synchcmp, c.used ? 1u : 0u);
        EXPECT_EQ(p.Output().m_enctype, c.encType);
    }
}

TEST_F(DeltaProcessorTest, MissingInputIsShownAndMissingIndexRebuilt) {
    {
        // No input at all: shown once, the backup goes on without it.
        qk::test::CapturedMessages messages;
        dtaopt o = second_options();
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        EXPECT_FALSE(p.HasInput());
        EXPECT_EQ(o.dta_synchcmp, 0u);
        EXPECT_EQ(logged_with(messages, "ID=\"4166\"", dta(1)), 1u);
        p.FindEntry(path_of({"/a"}), -1, "", nullptr);
        EXPECT_TRUE(p.IsEndOfFile());
        EXPECT_TRUE(p.AllowIntraDefer());
        p.Commit();
    }
    std::filesystem::remove(dta(2));
    std::filesystem::remove(dtx(2));

    first_backup();
    ASSERT_TRUE(std::filesystem::remove(dtx(1)));
    qk::test::CapturedMessages messages;
    dtaopt o = second_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    EXPECT_TRUE(p.HasInput());
    // The file-not-found error is a message error (plain error value 0), so it is shown as
    // it is rather than as 4462.
    EXPECT_EQ(logged_with(messages, "ID=\"4166\"", dtx(1)), 1u);
    EXPECT_TRUE(std::filesystem::exists(dtx(1)));
    p.FindEntry(path_of({"/b"}), -1, "", nullptr);
    EXPECT_TRUE(p.IsMatchMode());
}

TEST_F(DeltaProcessorTest, StaleIndexIsRebuilt) {
    first_backup();
    patch_le32(dtx(1), 4, 12345);  // another serial number
    dtaopt o = second_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    ASSERT_TRUE(p.HasInput());
    VDeltaHashStream index;
    index.Open(dtx(1), VBinaryStream::ReadMode);
    EXPECT_EQ(index.m_serialnumber, 11u);
}

TEST_F(DeltaProcessorTest, OldInputVersions) {
    first_backup();
    patch_le32(dta(1), 0, 12);
    dtaopt o = second_options();
    {
        VDeltaProcessor p;
        EXPECT_EQ(raised_by([&] { p.Init(o, folder(), kTask); }),
                  expected_error(DTA_MODULE, 5117, {dta(1)}));
    }
    // Versions 13 to 19 hold CRC records, which the new file cannot carry: dropped.
    patch_le32(dta(1), 0, 16);
    qk::test::CapturedMessages messages;
    o = second_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    EXPECT_FALSE(p.HasInput());
    EXPECT_EQ(o.dta_synchcmp, 0u);
    EXPECT_EQ(messages.count(5117, msg_mod2str(DTA_MODULE), 'W', dta(1)), 1u);
}

TEST_F(DeltaProcessorTest, IdentityTestUsesTheFileIdOnlyWithSeveralNames) {
    {
        dtaopt o = first_options();
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        p.BeginEntry(path_of({"/x"}, 7), -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
        p.BeginEntry(path_of({"/y", "/y2"}, 5), -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
        p.Commit();
    }
    struct Case {
        std::vector<std::string> names;
        std::uint32_t id;
        bool found;
    };
    const Case cases[] = {
        {{"/x", "/other"}, 0, true},   // no id: the name decides
        {{"/x", "/other"}, 5, false},  // two names and an id: it must be the entry's
        {{"/x", "/other"}, 7, true},
        {{"/x"}, 9, true},             // one name and an entry with one name
        {{"/y"}, 0, false},            // the entry has two names and an id
        {{"/y"}, 5, true},
        {{"/y2"}, 5, true},            // found by its second name through the index
    };
    for (const Case& c : cases) {
        dtaopt o = second_options();
        VDeltaProcessor p;
        p.Init(o, folder(), kTask);
        p.FindEntry(path_of(c.names, c.id), -1, "", nullptr);
        EXPECT_EQ(p.IsMatchMode(), c.found) << c.names[0] << " " << c.id;
        std::filesystem::remove(dta(2));
    }
}

TEST_F(DeltaProcessorTest, SequenceNumberAboveTheNameCountIsFatal) {
    first_backup();
    patch_le32(dta(1), 52, 0);  // the header's name count
    qk::test::CapturedMessages messages;
    dtaopt o = second_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    bool thrown = false;
    try {
        p.FindEntry(path_of({"/a"}), -1, "", nullptr);
    } catch (const VI18NError& e) {
        thrown = true;
        EXPECT_EQ(e.Module(), 11);
        EXPECT_EQ(e.MessageId(), 8196);
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(messages.count(8643, msg_mod2str(DTA_MODULE), 'E', dta(1)), 1u);
}

TEST_F(DeltaProcessorTest, StreamSearchesAndCopiesFollowTheStreamOrder) {
    first_backup();
    dtaopt o = second_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    const full_pth a = path_of({"/a"});
    p.FindEntry(a, -1, "", nullptr);
    ASSERT_TRUE(p.IsMatchMode());
    // A stream the input lacks: the search stops at the first stream after it.
    p.FindEntry(a, 25, "", nullptr);
    EXPECT_FALSE(p.IsMatchMode());
    p.FindEntry(a, 30, "x", nullptr);
    EXPECT_TRUE(p.IsMatchMode());
    p.EndEntry();

    // Copying a stream that the input passed over is fatal.
    const full_pth b = path_of({"/b"});
    p.FindEntry(b, -1, "", nullptr);
    ASSERT_TRUE(p.IsMatchMode());
    p.BeginEntry(b, -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
    VBigInt size, all;
    EXPECT_EQ(raised_by([&] { p.CopyEntry(size, all, 15, "ea"); }),
              expected_error(DTA_MODULE, 5118, {dta(1)}));
}

TEST_F(DeltaProcessorTest, BlocksOutsideMatchModeCarryNoPreviousSignatures) {
    dtaopt o = first_options();
    VDeltaProcessor p;
    p.Init(o, folder(), kTask);
    csl::StreamBlock block;
    block.length = 32768;
    block.subBlockMap = 0xFF;
    block.prevCrcRecordSize = 99;
    p.GetCRCs(block);
    EXPECT_EQ(block.subBlockCount, 8u);
    EXPECT_EQ(block.prevCrcRecordSize, 0u);
    EXPECT_EQ(block.subBlockMap, 0u);
    // More signatures than the stream announces: the internal error.
    const full_pth a = path_of({"/a"});
    p.BeginEntry(a, -1, "", VBigInt(), VBigInt(), 0, nullptr, nullptr);
    p.BeginEntry(a, 20, "", big_of(10), big_of(10), 0, nullptr, nullptr);
    const auto d = digest_of(1);
    p.RecreateHashes(d.data(), 1);
    EXPECT_EQ(raised_by([&] { p.RecreateHashes(d.data(), 2); }).id, 4457);
}

}  // namespace
