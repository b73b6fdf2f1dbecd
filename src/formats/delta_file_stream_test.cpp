// Tests of the delta signature file: the bytes of a written file against a byte table, the
// reading of every version's layout, the signature counts, the cut-short entries, commit and
// the errors of damaged files.
#include "formats/delta_file_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/precondition.h"
#include "formats/delta_test_support.h"
#include "formats/full_path_record.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace delta_test;
using qk::test::expected_error;
using qk::test::raised_by;

// Returns the whole file rather than a prefix, so a comparison with it also fails on stray bytes
// after the end marker.
Bytes file_bytes(const std::string& path) {
    const std::string s = qk::test::TempDir::read(path);
    return Bytes(s.begin(), s.end());
}

// An empty list gives a record without names, which the tests use to write a file entry whose name
// count is 0.
full_pth path_of(std::initializer_list<std::pair<int, std::string>> names, std::uint32_t id = 0) {
    full_pth p;
    for (const auto& [ns, name] : names) p.fnsent.emplace_back(static_cast<std::uint32_t>(ns), name);
    p.file_id = id;
    return p;
}

// The header bytes of the layout table for the fields a test sets.
Bytes header_bytes(std::uint32_t version, std::uint32_t serial, std::uint32_t synchnum,
                   std::uint32_t blocksize, std::uint32_t comptype, std::uint32_t namecount,
                   std::uint32_t options) {
    // Fields are only appended, so their order here fixes their offsets and each version test
    // shifts what follows. The first 48 bytes are common; version 10 ends at 52, versions 11 to 19
    // at 56, version 23 at 48 + 4 + 4 + 3 + 4 = 63.
    Bytes b;
    put_le32(b, version);
    put_le32(b, serial);
    put_le32(b, 0);  // synch number compared
    put_le32(b, synchnum);
    b.insert(b.end(), 16, 0);  // null backup time
    put_le32(b, blocksize);
    put_le32(b, 0);  // key check value
    put_le32(b, 0);  // encryption type
    put_le32(b, comptype);
    if (version >= 4) put_le32(b, 0);
    if (version >= 11) put_le32(b, namecount);
    if (version >= 20) {
        // One byte for the percentage flag, then the 16-bit percentage 100 low byte first. Both
        // match the defaults of VDeltaFileStream, as the byte comparisons require.
        b.push_back(0);
        b.push_back(100);
        b.push_back(0);
    }
    if (version >= 22) put_le32(b, options);
    return b;
}

// GoogleTest builds a new fixture for each test, so files in dir_ are not shared between tests. A
// typical writer test calls open_writer, begin_file, begin_stream with its signature records, and
// then CommitDeltaFile.
class DeltaFileTest : public ::testing::Test {
  protected:
    // The string is built from the byte range, not from a C string, so the many zero bytes of a
    // header survive.
    std::string write(std::string_view name, const Bytes& bytes) {
        return dir_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A writer with the header fields every committed file needs.
    void open_writer(VDeltaFileStream& s, const std::string& path) {
        // The header written by Open carries serial number 0, which readers refuse. The real
        // number is set only afterwards, so a file that reads back with 0x1234 proves that the
        // commit wrote the header again.
        s.m_serialnumber = 0;
        s.m_synchnum = 7;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 0x1234;
    }
    // Replaces the whole current entry, so names and checksum of an earlier file do not carry
    // over. Streams begun afterwards belong to this file.
    void begin_file(VDeltaFileStream& s, const full_pth& p, const FileHdrChecksum* c = nullptr) {
        s.m_currentEntry = VDeltaEntry(p, c, nullptr);
        s.WriteEntry();
    }
    // Changes the current entry in place and writes it. A type 20 stream then owes its signature
    // records before the next entry or the commit: length 1 owes one record of 20 bytes, length
    // 32769 owes two, length 0 none.
    void begin_stream(VDeltaFileStream& s, int type, const char* name, std::uint64_t length,
                      std::uint64_t nominal = 0, int compression = 0) {
        s.m_currentEntry.SetStreamInfo(type, name, big_of(length), big_of(nominal), compression);
        s.WriteEntry();
    }

    qk::test::TempDir dir_;
};

TEST_F(DeltaFileTest, CommittedEmptyFileIsTheHeaderAndTheEndMarker) {
    const std::string path = dir_.file("00000007.DTA");
    VDeltaFileStream s;
    open_writer(s, path);
    s.CommitDeltaFile();
    // Closed first, so that the comparison sees the finished file.
    s.Close();
    Bytes expected = header_bytes(23, 0x1234, 7, 4096, 0, 0, 0);
    ASSERT_EQ(expected.size(), 63u);
    expected.insert(expected.end(), {0x55, 0xA5, 0x00, 0x00});
    EXPECT_EQ(file_bytes(path), expected);

    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    // The second call must give false as well, because reading the end marker leaves the position
    // before it. The entry keeps type 0, as none was ever delivered.
    EXPECT_FALSE(r.ReadEntry());
    EXPECT_FALSE(r.ReadEntry());
    EXPECT_EQ(r.m_currentEntry.m_streamType, 0);
}

TEST_F(DeltaFileTest, WrittenEntriesHaveTheBytesOfTheLayout) {
    const std::string path = dir_.file("00000007.DTA");
    // 10000 bytes fit in one 32768-byte hash block, so the stream below owes exactly one record.
    const Bytes block(10000, 0x5A);
    const auto digest = md5_of(block.data(), block.size());
    // The block checksum: XOR of the CRC-32 of the block's 4096-byte pieces.
    std::uint32_t checksum = 0;
    // The pieces are 4096, 4096 and 1808 bytes; the minimum keeps the last one inside the block.
    // The two full pieces hold equal bytes, so their CRCs cancel and the result is the CRC of the
    // last 1808 bytes.
    for (std::size_t at = 0; at < block.size(); at += 4096)
        checksum ^= zlib_crc(block.data() + at, std::min<std::size_t>(4096, block.size() - at));
    const FileHdrChecksum hdr(1, 2, 3, 4, 5, 6, 0x1F);
    {
        // The enclosing block destroys the writer before the file's bytes are read back.
        VDeltaFileStream s;
        open_writer(s, path);
        begin_file(s, path_of({{2, "/a/b"}, {2, "/a/c"}}, 9), &hdr);
        begin_stream(s, 20, "", 10000, 12000, 5);
        s.WriteHashRecord(digest.data(), checksum);
        begin_stream(s, 30, "rsrc", 0);
        s.CommitDeltaFile();
    }
    // The name count 2 is known only after the entries are written, so it gets into the header
    // through the commit.
    Bytes expected = header_bytes(23, 0x1234, 7, 4096, 0, 2, 0);
    // After marker and type -1 (FF) come the 32-bit sequence number 1, the name space 2, the
    // 16-bit name count 2, each name behind its length byte, and the 32-bit file id 9.
    const Bytes file = {0x5A, 0xA5, 0xFF, 1, 0, 0, 0, 2, 2, 0, 4, '/', 'a', '/', 'b',
                        4, '/', 'a', '/', 'c', 9, 0, 0, 0};
    expected.insert(expected.end(), file.begin(), file.end());
    // The checksum's words are not stored in the order of the constructor's arguments: the third
    // argument comes last, just before the flag byte 0x1F.
    for (std::uint32_t w : {1u, 2u, 4u, 5u, 6u, 3u}) put_le32(expected, w);
    expected.push_back(0x1F);
    expected.push_back(0);  // not deferred
    // Type 20 has no name, so the compression 5 follows the type at once. Then come two counted
    // lengths: 10000 is 2, 27 10 and 12000 is 2, 2E E0.
    const Bytes data = {0x5A, 0xA5, 20, 5, 2, 0x27, 0x10, 2, 0x2E, 0xE0};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.insert(expected.end(), digest.begin(), digest.end());
    // The checksum of a signature record has its high byte first, unlike the low-byte-first
    // integers of the entries around it.
    put_be32(expected, checksum);
    // A named stream puts the name's length and the name right after the type. Its length is 0, so
    // no record follows and the end marker comes directly after the entry.
    const Bytes rsrc = {0x5A, 0xA5, 30, 4, 'r', 's', 'r', 'c', 0, 0, 0x55, 0xA5, 0, 0};
    expected.insert(expected.end(), rsrc.begin(), rsrc.end());
    EXPECT_EQ(file_bytes(path), expected);

    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    EXPECT_EQ(r.m_namecount, 2u);
    ASSERT_TRUE(r.ReadEntry());
    // A reference to the reader's current entry, so the checks after each ReadEntry see the newly
    // read one.
    const VDeltaEntry& e = r.m_currentEntry;
    EXPECT_EQ(e.m_streamType, -1);
    ASSERT_EQ(e.m_sourceFileNames.size(), 2u);
    EXPECT_EQ(ToStdString(e.m_sourceFileNames[1].GetName()), "/a/c");
    EXPECT_EQ(e.m_fileId, 9u);
    EXPECT_EQ(e.m_ulBackupSeqNo, 1u);
    EXPECT_EQ(e.m_fileHdrChecksum, hdr);
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(e.m_streamType, 20);
    EXPECT_EQ(big_value(e.m_streamLength), 10000u);
    EXPECT_EQ(big_value(e.m_nominalDataStreamSize), 12000u);
    EXPECT_EQ(e.m_compressionType, 5);
    EXPECT_EQ(r.DeltaBytesLeft(), 20u);
    unsigned char readDigest[16];
    std::uint32_t readChecksum = 0;
    // The record has to be consumed here, since the next ReadEntry requires that no signature
    // bytes are owed.
    r.ReadHashRecord(readDigest, readChecksum);
    EXPECT_EQ(readChecksum, checksum);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), readDigest));
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(ToStdString(e.m_streamName), "rsrc");
    EXPECT_EQ(r.SignatureBytesLeft(), 0u);
    EXPECT_FALSE(r.ReadEntry());
}

// A stream entry's length field and what a reader of each version makes of it.
TEST_F(DeltaFileTest, OlderVersionsAreReadByTheirLayout) {
    struct Case {
        std::uint32_t version;
        Bytes entries;
        std::uint64_t length;
        std::uint64_t nominal;
        std::uint64_t signatureBytes;
        int compression;
    };
    // File entries of each era: before 14 NUL-terminated names, before 11 exactly one.
    auto file_entry = [](std::uint32_t version) {
        // Builds the entry field by field: sequence number from version 13, name count from 11,
        // length byte instead of a closing NUL from 14, file id from 12. The checksum is as many
        // zero bytes as that version stores, and the last byte is the deferred flag.
        Bytes b = {0x5A, 0xA5, 0xFF};
        if (version >= 13) put_le32(b, 1);
        b.push_back(2);
        if (version >= 11) {
            b.push_back(1);
            b.push_back(0);
        }
        if (version >= 14) {
            b.insert(b.end(), {2, '/', 'x'});
        } else {
            b.insert(b.end(), {'/', 'x', 0});
        }
        if (version >= 12) put_le32(b, 0);
        b.insert(b.end(), FileHdrChecksum::GetSize(static_cast<int>(version)), 0);
        b.push_back(0);
        return b;
    };
    auto with = [&](std::uint32_t version, Bytes stream) {
        Bytes b = file_entry(version);
        b.insert(b.end(), stream.begin(), stream.end());
        return b;
    };
    // In the version 19 case the stored nominal size is 0 and the reader gives the stream length
    // 10000 instead. In the version 23 case the stored 9 comes back unchanged, although it is
    // smaller than the length.
    const Case cases[] = {
        // Before 16 the field holds the CRC byte count: 36 bytes with block size 4096 is
        // 12288 bytes of stream; before 15 the compression is the header's (3).
        {10, with(10, {0x5A, 0xA5, 20, 1, 36}), 12288, 12288, 36, 3},
        {15, with(15, {0x5A, 0xA5, 20, 6, 1, 36}), 12288, 12288, 36, 6},
        // 16 to 19: a length and a nominal size; 10000 bytes are 3 CRC records.
        {19, with(19, {0x5A, 0xA5, 20, 0, 2, 0x27, 0x10, 0}), 10000, 10000, 36, 0},
        // From 20: one hash record per 32768 bytes.
        {23, with(23, {0x5A, 0xA5, 20, 0, 2, 0x27, 0x10, 1, 9}), 10000, 9, 20, 0},
    };
    for (const Case& c : cases) {
        // The header's compression type is 3 for each case, but only version 10 may report it; the
        // later ones have their own byte in the stream entry. Options 0 mean that the version 23
        // file entry has no rich attribute package.
        Bytes file = header_bytes(c.version, 1, 3, 4096, 3, 0, 0);
        file.insert(file.end(), c.entries.begin(), c.entries.end());
        // The filler's content is not examined, but its size matters: a wrong signature count
        // would make the skip miss the end marker and the last check fail.
        file.insert(file.end(), c.signatureBytes, 0xEE);
        file.insert(file.end(), {0x55, 0xA5, 0, 0});
        VDeltaFileStream r;
        r.Open(write("v.DTA", file), VBinaryStream::ReadMode);
        ASSERT_TRUE(r.ReadEntry()) << c.version;
        EXPECT_EQ(ToStdString(r.m_currentEntry.m_sourceFileNames.at(0).GetName()), "/x");
        // Version 10 stores no sequence number, so there the 1 has to come from the reader's own
        // count of file entries.
        EXPECT_EQ(r.m_currentEntry.m_ulBackupSeqNo, 1u);
        ASSERT_TRUE(r.ReadEntry());
        EXPECT_EQ(big_value(r.m_currentEntry.m_streamLength), c.length) << c.version;
        EXPECT_EQ(big_value(r.m_currentEntry.m_nominalDataStreamSize), c.nominal) << c.version;
        EXPECT_EQ(r.SignatureBytesLeft(), c.signatureBytes) << c.version;
        EXPECT_EQ(r.m_currentEntry.m_compressionType, c.compression) << c.version;
        // The same call also serves version 23, where the bytes owed are one hash record.
        r.SkipCRCs();
        EXPECT_FALSE(r.ReadEntry()) << c.version;
    }
}

TEST_F(DeltaFileTest, SignatureCountsFollowTheBlockSizes) {
    // Partial blocks count as whole ones: 10000 / 4096 rounds up to 3 records of 12 bytes, and
    // 65537 is one byte more than two hash blocks, so 3 records of 20.
    EXPECT_EQ(_GetCRCBytesFromStreamLength(4096, 10000), 36u);
    EXPECT_EQ(_GetDeltaBytesFromStreamLength(10000), 20u);
    EXPECT_EQ(_GetDeltaBytesFromStreamLength(0), 0u);
    EXPECT_EQ(_GetDeltaBytesFromStreamLength(65537), 60u);
    // The inverse gives only an upper limit, as the last block may be short: 36 bytes are 3
    // records, at most 3 * 4096 = 12288 bytes of stream.
    EXPECT_EQ(_GetMaxStreamLengthFromCRCBytes(4096, 36), 12288u);
}

TEST_F(DeltaFileTest, NamesRichAttributesAndEmptyNameLists) {
    const std::string path = dir_.file("x.DTA");
    csl::delta::DeltaRichAttribute rich;
    rich.SetPackage({1, 2, 3});
    {
        VDeltaFileStream s;
        // Set before the header and the first entry are written, because this bit decides whether
        // file entries carry a package and tells the reader to expect one.
        s.m_supportedoptions = VDeltaFileStream::kRichAttributes;
        open_writer(s, path);
        s.m_currentEntry = VDeltaEntry(path_of({{8, "C:\\a"}, {2, "/b"}}), nullptr, &rich);
        s.WriteEntry();
        // An entry without names or package is still a full file entry: it adds nothing to the
        // name count but takes sequence number 2.
        s.m_currentEntry = VDeltaEntry(path_of({}), nullptr, nullptr);
        s.WriteEntry();
        s.CommitDeltaFile();
        // A first name outside name space 2 counts once and keeps only that name.
        EXPECT_EQ(s.m_namecount, 1u);
    }
    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(r.m_currentEntry.m_sourceFileNames.size(), 1u);
    EXPECT_EQ(r.m_currentEntry.m_sourceFileNames[0].GetNameSpace(), 8);
    EXPECT_EQ(r.m_currentEntry.m_richAttribute, rich);
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_TRUE(r.m_currentEntry.m_sourceFileNames.empty());
    EXPECT_EQ(r.m_currentEntry.m_ulBackupSeqNo, 2u);
    // The empty package shows that nothing of the first entry's package is left in the reused
    // current entry.
    EXPECT_TRUE(r.m_currentEntry.m_richAttribute.Package().empty());
}

TEST_F(DeltaFileTest, ClearEntryChecksumCutsTheStreamToTheRecordsWritten) {
    const std::string path = dir_.file("x.DTA");
    const FileHdrChecksum hdr(1, 2, 3, 4, 5, 6, 0x1F);
    const unsigned char digest[16] = {};
    {
        VDeltaFileStream s;
        open_writer(s, path);
        begin_file(s, path_of({{2, "/f"}}), &hdr);
        // 100000 bytes need 4 hash blocks, so 80 signature bytes are owed. Only two records
        // follow, which leaves 40 owed until ClearEntryChecksum cuts the length to 2 * 32768 =
        // 65536.
        begin_stream(s, 20, "", 100000, 100000);
        s.WriteHashRecord(digest, 1);
        s.WriteHashRecord(digest, 2);
        s.ClearEntryChecksum(true);
        EXPECT_EQ(big_value(s.m_currentEntry.m_streamLength), 65536u);
        EXPECT_EQ(s.SignatureBytesLeft(), 0u);
        // The commit is accepted only because the cut left no signature bytes owed.
        s.CommitDeltaFile();
    }
    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    ASSERT_TRUE(r.ReadEntry());
    // The file entry was written with a real checksum, so this shows that its bytes in the file
    // were replaced, not just the entry in memory.
    EXPECT_TRUE(r.m_currentEntry.m_fileHdrChecksum.IsNullHdrChecksum());
    EXPECT_TRUE(r.m_currentEntry.m_bDeferred);
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(big_value(r.m_currentEntry.m_streamLength), 65536u);
    EXPECT_EQ(r.DeltaBytesLeft(), 40u);
    std::uint32_t c = 0;
    unsigned char d[16];
    r.ReadHashRecord(d, c);
    r.ReadHashRecord(d, c);
    EXPECT_EQ(c, 2u);
    EXPECT_FALSE(r.ReadEntry());
}

TEST_F(DeltaFileTest, ResetStreamLengthKeepsTheFieldWidth) {
    const std::string path = dir_.file("x.DTA");
    VDeltaFileStream s;
    open_writer(s, path);
    begin_file(s, path_of({{2, "/f"}}));
    begin_stream(s, 10, "", 300);  // two length bytes
    // 200 would fit in one byte, but the field keeps its two, 00 C8, so the bytes after it need
    // not move.
    s.ResetStreamLength(true, big_of(200));
    EXPECT_EQ(big_value(s.m_currentEntry.m_streamLength), 200u);
    // A length needing three bytes would be stored cut to two: refused.
    EXPECT_EQ(raised_by([&] { s.ResetStreamLength(true, big_of(70000)); }).id, 4457);
    // The refused call must leave the file usable: the commit still succeeds and the length read
    // back is 200.
    s.CommitDeltaFile();
    s.Close();
    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    r.ReadEntry();
    r.ReadEntry();
    EXPECT_EQ(big_value(r.m_currentEntry.m_streamLength), 200u);
}

TEST_F(DeltaFileTest, UnReadEntryDeliversTheEntryAgainOnce) {
    const std::string path = dir_.file("x.DTA");
    {
        VDeltaFileStream s;
        open_writer(s, path);
        begin_file(s, path_of({{2, "/one"}}));
        begin_file(s, path_of({{2, "/two"}}));
        s.CommitDeltaFile();
    }
    VDeltaFileStream r;
    r.Open(path, VBinaryStream::ReadMode);
    ASSERT_TRUE(r.ReadEntry());
    // Only one entry can be held back, so a second call without a read between is a precondition
    // error. The next ReadEntry delivers "/one" again and the one after it goes on to "/two".
    r.UnReadEntry();
    EXPECT_THROW(r.UnReadEntry(), qk::PreconditionError);
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(ToStdString(r.m_currentEntry.m_sourceFileNames[0].GetName()), "/one");
    ASSERT_TRUE(r.ReadEntry());
    EXPECT_EQ(ToStdString(r.m_currentEntry.m_sourceFileNames[0].GetName()), "/two");
}

TEST_F(DeltaFileTest, DamagedFilesAndMisuseRaiseTheirErrors) {
    const Bytes header = header_bytes(23, 1, 3, 4096, 0, 0, 0);
    // Each call writes the same name d.DTA, so a damaged file has to be read before the next one
    // is made.
    auto file_with = [&](Bytes tail) {
        Bytes b = header;
        b.insert(b.end(), tail.begin(), tail.end());
        return write("d.DTA", b);
    };
    // Opening happens inside the guarded call, so header errors and entry errors are both
    // returned. The skip in the loop is needed because ReadEntry expects the signatures of the
    // previous stream to be consumed.
    auto read_all = [](const std::string& path) {
        return raised_by([&] {
            VDeltaFileStream r;
            r.Open(path, VBinaryStream::ReadMode);
            while (r.ReadEntry()) r.SkipHashes();
        });
    };
    const std::string badMarker = file_with({0x5A, 0xA6, 0xFF});
    EXPECT_EQ(read_all(badMarker), expected_error(18, 8127, {badMarker}));
    // Type 0 is the "no entry" state in memory and is not allowed in a file, which has only -1 and
    // 1 to 127.
    const std::string typeZero = file_with({0x5A, 0xA5, 0x00});
    EXPECT_EQ(read_all(typeZero), expected_error(18, 8127, {typeZero}));
    // The count byte 9 is one above the 8 bytes that a 64-bit length can have.
    const std::string wideLength = file_with({0x5A, 0xA5, 10, 0, 9});
    EXPECT_EQ(read_all(wideLength), expected_error(18, 8127, {wideLength}));
    // The file ends after two of the four bytes of the sequence number. The test asks only for
    // some error, not for a particular one.
    EXPECT_TRUE(read_all(file_with({0x5A, 0xA5, 0xFF, 1, 0})).thrown);  // cut short

    // The nearest values outside the readable versions 2 to 23. Only the low byte is replaced, so
    // the rest of the header stays valid.
    for (std::uint32_t bad : {1u, 24u}) {
        Bytes h = header_bytes(23, 1, 3, 4096, 0, 0, 0);
        h[0] = static_cast<unsigned char>(bad);
        const std::string p = write("h.DTA", h);
        EXPECT_EQ(read_all(p), expected_error(18, 4355, {p}));
    }
    const std::string badBlock = write("b.DTA", header_bytes(23, 1, 3, 4000, 0, 0, 0));
    EXPECT_EQ(read_all(badBlock), expected_error(18, 4355, {badBlock}));
    const std::string noSerial = write("s.DTA", header_bytes(23, 0, 3, 4096, 0, 0, 0));
    EXPECT_EQ(read_all(noSerial), expected_error(18, 4355, {noSerial}));
    // The open error passes through with its own message and is not turned into the bad header
    // error 4355.
    const std::string missing = dir_.file("missing.DTA");
    EXPECT_EQ(read_all(missing), qk::test::expected_file_not_found(55, missing));

    // Signatures owed before the next entry or the commit.
    VDeltaFileStream s;
    // One writer goes through all the following errors, so each refusal must leave it usable for
    // the next step.
    open_writer(s, dir_.file("w.DTA"));
    begin_file(s, path_of({{2, "/f"}}));
    begin_stream(s, 20, "", 1);
    EXPECT_EQ(raised_by([&] { s.WriteEntry(); }), expected_error(18, 8127, {dir_.file("w.DTA")}));
    EXPECT_EQ(raised_by([&] { s.CommitDeltaFile(); }), expected_error(18, 8128, {dir_.file("w.DTA")}));
    const unsigned char digest[16] = {};
    // Pays the 20 bytes that the stream of length 1 owes. One more record then exceeds the count
    // and raises the consistency error.
    s.WriteHashRecord(digest, 0);
    EXPECT_EQ(raised_by([&] { s.WriteHashRecord(digest, 0); }).id, 4457);
    // No signatures are owed any more, so the serial number 0 is the only reason left for the
    // commit to fail.
    s.m_serialnumber = 0;
    EXPECT_EQ(raised_by([&] { s.CommitDeltaFile(); }), expected_error(18, 8128, {dir_.file("w.DTA")}));

    VDeltaEntry e;
    EXPECT_EQ(raised_by([&] { e.SetStreamInfo(0, "", big_of(1), big_of(1), 0); }),
              expected_error(18, 8131));
    EXPECT_EQ(raised_by([&] { e.SetStreamInfo(20, "name", big_of(1), big_of(1), 0); }),
              expected_error(18, 8131));
    EXPECT_EQ(raised_by([&] { VDeltaFileStream::FileName(dir_.file("").c_str(), "", 1); }),
              expected_error(18, 4159, {""}));
}

TEST_F(DeltaFileTest, FileNameIsTheSynchNumberInTheTaskFolder) {
    // The number is padded with zeros to eight digits, and the task name becomes a folder between
    // the work folder and the file.
    EXPECT_EQ(VDeltaFileStream::FileName("/work", "Task1", 42), "/work/Task1/00000042.DTA");
}

TEST_F(DeltaFileTest, EntriesCompareByTypeThenName) {
    VDeltaEntry e(path_of({{2, "/a"}, {2, "/b"}}), nullptr, nullptr);
    e.SetStreamInfo(30, "m", big_of(0), big_of(0), 0);
    // The type decides first, 30 against 20 and 31, so the names are not looked at; only with
    // equal types does "m" against "z" give -1.
    EXPECT_EQ(e.Compare(20, ""), 1);
    EXPECT_EQ(e.Compare(31, ""), -1);
    EXPECT_EQ(e.Compare(30, "m"), 0);
    EXPECT_EQ(e.Compare(30, "z"), -1);
    // "/b" is the entry's second name, so the search must go past the first. For "/c" no name
    // matches, and only a result other than 0 is required, not its sign.
    EXPECT_EQ(e.Compare(VFileName("/b", 2, false), 30, "m"), 0);
    EXPECT_NE(e.Compare(VFileName("/c", 2, false), 30, "m"), 0);
}

}  // namespace
