// Tests of the hash index of a delta signature file: the name hash, the table's size and
// bytes, collisions and wrap-around, probes that find and miss, header checks, a full table
// and the reports.
#include "formats/delta_hash_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/delta_file_stream.h"
#include "formats/delta_test_support.h"
#include "formats/full_path_record.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace delta_test;
using qk::test::expected_error;
using qk::test::raised_by;

class HashIndexTest : public ::testing::Test {
  protected:
    // A committed delta file with one file entry per name (name space 2), each followed by a
    // data stream of one hash record.
    std::string delta_file(const std::vector<std::string>& names, int nameSpace = 2) {
        const std::string path = dir_.file("00000003.DTA");
        VDeltaFileStream s;
        s.m_synchnum = 3;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 77;
        for (const std::string& n : names) {
            full_pth p;
            p.fnsent.emplace_back(static_cast<std::uint32_t>(nameSpace), n);
            s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
            s.WriteEntry();
            s.m_currentEntry.SetStreamInfo(20, "", big_of(100), big_of(100), 0);
            s.WriteEntry();
            const unsigned char digest[16] = {};
            s.WriteHashRecord(digest, 1);
        }
        s.CommitDeltaFile();
        return path;
    }

    bool probe(VDeltaHashStream& index, VDeltaFileStream& delta, const std::string& name) {
        return index.probe(VFileName(name, 2, false), VDeltaHashStream::hash(name), delta);
    }

    qk::test::TempDir dir_;
};

TEST_F(HashIndexTest, HashTakesBytesAsSigned) {
    EXPECT_EQ(VDeltaHashStream::hash(""), 0u);
    EXPECT_EQ(VDeltaHashStream::hash("a"), 97u);
    EXPECT_EQ(VDeltaHashStream::hash("ab"), 97u * 131 + 98);
    EXPECT_EQ(VDeltaHashStream::hash("\xE9"), 0xFFFFFFE9u);
    EXPECT_EQ(VDeltaHashStream::hash("a\xE9"), 97u * 131 - 23);
}

TEST_F(HashIndexTest, ThreeNamesMakeFiveSlotsWrittenInPlace) {
    // "c" (99), "h" (104) and "m" (109) all have home slot 4 of 5: c takes 4, h wraps to 0,
    // m goes on to 1.
    const std::string path = delta_file({"c", "h", "m"});
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.create(delta, dir_.file("00000003.DTX"));
    EXPECT_EQ(index.m_slotcount, 5u);
    EXPECT_EQ(index.m_maxlocation, 4u);
    EXPECT_EQ(index.m_collisions, 1u + 2u);
    index.Close();

    // Positions of the three file entries: after the 63-byte header, each file entry of a
    // one-letter name is 3 + 4 + 1 + 2 + 2 + 4 + 25 + 1 = 42 bytes, its stream 8 + 20.
    const std::uint64_t c = 63, h = c + 42 + 28, m = h + 42 + 28;
    Bytes expected;
    for (std::uint32_t w : {12u, 77u, 3u, 5u, 4u}) put_le32(expected, w);
    auto slot = [&](std::uint32_t hash, std::uint64_t position) {
        put_le32(expected, hash);
        put_be32(expected, static_cast<std::uint32_t>(position >> 32));
        put_be32(expected, static_cast<std::uint32_t>(position));
    };
    slot(104, h);
    slot(109, m);
    slot(0, 0);
    slot(0, 0);
    slot(99, c);
    const std::string bytes = qk::test::TempDir::read(dir_.file("00000003.DTX"));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
}

TEST_F(HashIndexTest, ProbesFindEveryNameAndMissOthers) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("/data/file" + std::to_string(i));
    const std::string path = delta_file(names);
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    {
        VDeltaHashStream builder;
        builder.create(delta, dir_.file("00000003.DTX"));
        EXPECT_EQ(builder.m_slotcount, 401u);  // 300 x 100 / 75 = 400, made odd
    }
    VDeltaHashStream index;
    index.Open(dir_.file("00000003.DTX"), VBinaryStream::ReadMode);
    EXPECT_EQ(index.m_serialnumber, 77u);
    EXPECT_EQ(index.m_synchnum, 3u);
    for (const std::string& n : names) {
        ASSERT_TRUE(probe(index, delta, n)) << n;
        EXPECT_EQ(ToStdString(delta.m_currentEntry.m_sourceFileNames[0].GetName()), n);
        // The delta file stands after the file entry: its stream comes next.
        ASSERT_TRUE(delta.ReadEntry());
        EXPECT_EQ(delta.m_currentEntry.m_streamType, 20);
        delta.SkipHashes();
    }
    EXPECT_EQ(index.m_matches, 300u);

    delta.SeekToEntry(63);
    ASSERT_TRUE(delta.ReadEntry());
    const long long before = delta.EntryPosition();
    EXPECT_FALSE(probe(index, delta, "/data/none"));
    EXPECT_FALSE(probe(index, delta, "/data/file3000"));
    // Back where it was: the stream of the first file comes next.
    ASSERT_TRUE(delta.ReadEntry());
    EXPECT_EQ(delta.m_currentEntry.m_streamType, 20);
    EXPECT_EQ(before, 63);
}

TEST_F(HashIndexTest, EmptyDeltaFileGivesOneSlotAndNoMatches) {
    const std::string path = delta_file({});
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.create(delta, dir_.file("e.DTX"));
    EXPECT_EQ(index.m_slotcount, 1u);
    EXPECT_EQ(index.m_maxlocation, 0u);
    EXPECT_EQ(qk::test::TempDir::read(dir_.file("e.DTX")).size(), 20u);
    EXPECT_FALSE(probe(index, delta, "/x"));
}

TEST_F(HashIndexTest, TheOnlyNameInSlotZeroIsFound) {
    // One name: one slot, highest slot 0; the probe still looks at slot 0.
    const std::string path = delta_file({"/only"});
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.create(delta, dir_.file("o.DTX"));
    EXPECT_EQ(index.m_maxlocation, 0u);
    EXPECT_TRUE(probe(index, delta, "/only"));
    EXPECT_FALSE(probe(index, delta, "/other"));
}

TEST_F(HashIndexTest, AFullTableEndsTheBuildWithAnError) {
    // Entries whose names are not in name space 2 count once in the header however many names
    // they carry, so the table is sized too small for what is stored.
    const std::string path = dir_.file("00000003.DTA");
    {
        VDeltaFileStream s;
        s.m_synchnum = 3;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 77;
        full_pth p;
        for (const char* n : {"X1", "X2", "X3"}) p.fnsent.emplace_back(9u, n);
        s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
        s.WriteEntry();
        s.CommitDeltaFile();
    }
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    EXPECT_EQ(delta.m_namecount, 1u);
    VDeltaHashStream index;
    const auto raised = raised_by([&] { index.create(delta, dir_.file("f.DTX")); });
    EXPECT_EQ(raised.module, 18);
    EXPECT_EQ(raised.id, 4162);
    EXPECT_EQ(raised.parameters, std::vector<std::string>{"X1"});
    EXPECT_FALSE(index.IsOpen());
}

TEST_F(HashIndexTest, ANameCountBeyondTheFileIsCountedAgain) {
    // A header claiming more names than the file has bytes is damaged: the table is sized from
    // the names present, not from the claim.
    const std::string path = dir_.file("00000003.DTA");
    {
        VDeltaFileStream s;
        s.m_synchnum = 3;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 77;
        for (const char* n : {"/p", "/q"}) {
            full_pth p;
            p.fnsent.emplace_back(2u, n);
            s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
            s.WriteEntry();
        }
        s.m_namecount = 1000000;
        s.CommitDeltaFile();
    }
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    EXPECT_EQ(delta.m_namecount, 1000000u);
    VDeltaHashStream index;
    index.create(delta, dir_.file("c.DTX"));
    EXPECT_EQ(index.m_slotcount, 3u);  // 2 x 100 / 75 = 2, made odd
    EXPECT_TRUE(probe(index, delta, "/q"));
}

TEST_F(HashIndexTest, HeaderChecksRefuseDamagedIndexes) {
    auto header = [](std::uint32_t version, std::uint32_t serial, std::uint32_t synch,
                     std::uint32_t slots, std::uint32_t max) {
        Bytes b;
        for (std::uint32_t w : {version, serial, synch, slots, max}) put_le32(b, w);
        return std::string(b.begin(), b.end());
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"old.DTX", header(11, 1, 1, 1, 0)},   {"serial.DTX", header(12, 0, 1, 1, 0)},
        {"synch.DTX", header(12, 1, 0, 1, 0)}, {"slots.DTX", header(12, 1, 1, 0, 0)},
        {"max.DTX", header(12, 1, 1, 3, 4)},   {"short.DTX", header(12, 1, 1, 3, 2).substr(0, 18)},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.write(c.name, c.bytes);
        VDeltaHashStream index;
        EXPECT_EQ(raised_by([&] { index.Open(path, VBinaryStream::ReadMode); }),
                  expected_error(18, 4355, {path}))
            << c.name;
        EXPECT_FALSE(index.IsOpen());
    }
    const std::string missing = dir_.file("none.DTX");
    VDeltaHashStream index;
    EXPECT_EQ(raised_by([&] { index.Open(missing, VBinaryStream::ReadMode); }),
              qk::test::expected_file_not_found(55, missing));
}

TEST_F(HashIndexTest, ReportsLogTheCounters) {
    const std::string path = delta_file({"a", "f"});
    VDeltaFileStream delta;
    delta.Open(path, VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.create(delta, dir_.file("r.DTX"));
    probe(index, delta, "f");
    qk::test::CapturedMessages messages;
    index.showUsage();
    index.showCreation();
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.count(4714, "DELT", 'I'), 1u);
    EXPECT_EQ(messages.count(4715, "DELT", 'I'), 1u);
}

}  // namespace
