// Tests of the disk hash table: look-up and insertion, replacement, collisions, probing past
// the nominal table into the grown file, damaged slots and the file's removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/disk_hash_table.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

namespace fs = std::filesystem;

// A data file of records: `lead` bytes of 0xEE, then the key text and its NUL. Returns
// each record's position.
std::vector<unsigned> write_records(VBinaryStream& data, const std::vector<std::string>& keys, unsigned lead)
{
    std::vector<unsigned> positions;
    for (const std::string& key : keys) {
        long long pos = 0;
        data.GetCurFilePos(pos);
        positions.push_back(static_cast<unsigned>(pos));
        for (unsigned i = 0; i < lead; ++i) data.WriteByte(static_cast<signed char>(0xEE));
        data.WriteStringUsingNullTerminator(key.c_str());
    }
    data.Flush();
    return positions;
}

TEST(DiskHashTable, KeysAreFoundAgainWithTheirValues)
{
    TempDir dir;
    VBinaryStream data;
    data.Open(dir.file("data"), VBinaryStream::UpdateMode);
    const std::vector<std::string> keys = {"/a/", "/b/", "/a/b/", "", "C:\\x\\"};
    const auto positions = write_records(data, keys, 0);
    VHashTable table;
    table.Create(dir.file("H.tmp").c_str(), 8, static_cast<unsigned>(keys.size()), 0.5f);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned v = positions[i];
        EXPECT_FALSE(table.Hash(keys[i].c_str(), data, v, true)) << keys[i];
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned v = 0;
        EXPECT_TRUE(table.Hash(keys[i].c_str(), data, v, false)) << keys[i];
        EXPECT_EQ(v, positions[i]) << keys[i];
    }
    unsigned v = 0;
    EXPECT_FALSE(table.Hash("/missing/", data, v, false));
    // 16 bytes per expected key, plus one byte and one slot.
    EXPECT_EQ(fs::file_size(dir.file("H.tmp")), 5u * 16 + 1 + 8);
}

TEST(DiskHashTable, UpdateReturnsThePreviousValue)
{
    TempDir dir;
    VBinaryStream data;
    data.Open(dir.file("data"), VBinaryStream::UpdateMode);
    const auto positions = write_records(data, {"/d/", "/d/"}, 4);
    VHashTableCAT table;
    table.Create(dir.file("H.tmp").c_str(), 8, 4, 0.5f);
    unsigned previous = 77;
    EXPECT_FALSE(table.Update("/d/", positions[0], previous, data));
    EXPECT_TRUE(table.Update("/d/", positions[1], previous, data));
    EXPECT_EQ(previous, positions[0]);
    EXPECT_TRUE(table.Update("/d/", positions[0], previous, data));
    EXPECT_EQ(previous, positions[1]);
}

TEST(DiskHashTable, CollidingKeysProbeOnPastTheNominalTable)
{
    // A table for one key has two slots; eight keys collide and run past them into the
    // file's growth, and are all found again.
    TempDir dir;
    VBinaryStream data;
    data.Open(dir.file("data"), VBinaryStream::UpdateMode);
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i) keys.push_back("/dir" + std::to_string(i) + "/");
    const auto positions = write_records(data, keys, 0);
    VHashTable table;
    table.Create(dir.file("H.tmp").c_str(), 8, 1, 0.5f);
    const auto before = fs::file_size(dir.file("H.tmp"));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned v = positions[i];
        table.Hash(keys[i].c_str(), data, v, true);
    }
    table.Flush();
    EXPECT_GT(fs::file_size(dir.file("H.tmp")), before);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        unsigned v = 0;
        ASSERT_TRUE(table.Hash(keys[i].c_str(), data, v, false)) << keys[i];
        EXPECT_EQ(v, positions[i]);
    }
}

TEST(DiskHashTable, SlotMarkersAreNeverKeyHashes)
{
    // The empty text hashes to the empty-slot marker 0 before remapping.
    EXPECT_EQ(VHashTable::HashString(""), 1u);
    for (const char* key : {"a", "/", "/usr/local/", "C:\\"}) {
        const auto h = VHashTable::HashString(key);
        EXPECT_NE(h, 0u);
        EXPECT_NE(h, 0xFFFFFFFFu);
    }
}

TEST(DiskHashTable, DamagedSlotFailsWith5240AndTheFileGoesWithTheTable)
{
    TempDir dir;
    const std::string path = dir.file("H.tmp");
    VBinaryStream data;
    data.Open(dir.file("data"), VBinaryStream::UpdateMode);
    write_records(data, {"k"}, 0);
    {
        VHashTable table;
        table.Create(path.c_str(), 8, 1, 1.0f);  // one slot: every key starts at 0
        table.SetCurFilePos(0);
        table.WriteInt32(0xFFFFFFFFu, 4);
        unsigned v = 0;
        EXPECT_EQ(raised_by([&] { table.Hash("k", data, v, false); }), expected_error(30, 5240));
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace qk::test
