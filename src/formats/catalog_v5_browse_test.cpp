// Tests of browsing a version-5 catalog by filter with each option, and of damaged catalogs.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/catalog_segment_types.h"
#include "formats/catalog_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

using Lines = std::vector<std::string>;

const std::vector<CatItem> kTree = {
    {"/data", VCatalogEntry::Tree},
    {"/etc", VCatalogEntry::Directory},
    {"/data/a.txt", VCatalogEntry::File, 1},
    {"/data/b.txt", VCatalogEntry::File, 2},
    {"/data/sub", VCatalogEntry::Directory},
    {"/data/sub/c.txt", VCatalogEntry::File, 3},
    {"/data/sub/deep/d.txt", VCatalogEntry::File, 4},
    {"/data/nodir/e.txt", VCatalogEntry::File, 5},
    {"/etc/passwd", VCatalogEntry::File, 6},
};

class CatalogBrowse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(write_v5(path, kTree));
        cat.reset(VCatalogStream::OpenExisting(path, false, true));
        ASSERT_TRUE(cat);
    }

    TempDir dir;
    std::string path = dir.file("00000007.CAT");
    std::unique_ptr<VCatalogStream> cat;
};

TEST_F(CatalogBrowse, EachFilterAndOptionGivesItsEntries)
{
    struct Case {
        std::string filter;
        unsigned options;
        Lines expected;
    };
    const std::vector<Case> cases = {
        // Only the drives, opening no directory.
        {"", 0, {"1 /"}},
        // A directory: its entries and each direct subdirectory once as a tree.
        {"/data/", 0, {"3 a.txt", "3 b.txt", "4 sub", "2 sub", "2 nodir"}},
        {"/data/", 1, {"3 /data/a.txt", "3 /data/b.txt", "4 /data/sub", "2 /data/sub", "2 /data/nodir"}},
        // Option 4: a subdirectory with an entry of its own in the directory is not repeated.
        {"/data/", 4, {"3 a.txt", "3 b.txt", "4 sub", "2 nodir"}},
        {"/data/", 5, {"3 /data/a.txt", "3 /data/b.txt", "4 /data/sub", "2 /data/nodir"}},
        {"/data/*.txt", 0, {"3 a.txt", "3 b.txt"}},
        {"/data/sub/c.txt", 1, {"3 /data/sub/c.txt"}},
        // Recursive: the contents of the subdirectories too.
        {"/data/./*", 1,
         {"3 /data/a.txt", "3 /data/b.txt", "4 /data/sub", "2 /data/sub", "3 /data/sub/c.txt",
          "3 /data/sub/deep/d.txt", "2 /data/nodir", "3 /data/nodir/e.txt"}},
        {"/", 0, {"4 data", "4 etc", "2 data", "2 etc"}},
        // The walk ends at the first directory past the filter's that does not match.
        {"/data/sub/", 0, {"3 c.txt", "2 deep"}},
        {"/nothere/", 0, {}},
        // Every entry, directories also as trees where the index holds them.
        {"*", 9,
         {"4 /data", "4 /etc", "2 /data", "3 /data/a.txt", "3 /data/b.txt", "4 /data/sub",
          "3 /data/sub/c.txt", "3 /data/sub/deep/d.txt", "3 /data/nodir/e.txt", "2 /etc",
          "3 /etc/passwd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(*cat, c.filter, c.options), c.expected) << c.filter << " " << c.options;
    EXPECT_FALSE(cat->atTop());
}

TEST_F(CatalogBrowse, EntriesKeepTheirSizesAndTimes)
{
    VCatalogEntry e;
    ASSERT_TRUE(cat->ReadEntry("/data/b.txt", 2, 1, true, e));
    EXPECT_EQ(e.m_originalSize, VBigInt(2u));
    EXPECT_EQ(e.m_compressedSize, VBigInt(1u));
    EXPECT_EQ(e.m_streamSize, VBigInt(12u));
    EXPECT_EQ(e.m_modified.year, 2024);
    EXPECT_EQ(e.m_modified.minute, 9);
    EXPECT_EQ(e.m_modified.tzbias, 60);
    EXPECT_EQ(e.m_modified.flags, 1);
    EXPECT_FALSE(cat->ReadEntry("/data/b.txt", 2, 1, false, e));
}

TEST_F(CatalogBrowse, BadFiltersAndNameSpacesAreRefused)
{
    VCatalogEntry e;
    EXPECT_EQ(raised_by([&] { cat->ReadEntry("/data/", 2, 8, true, e); }),
              expected_error(30, 5717, {"/data/"}));
    EXPECT_EQ(raised_by([&] { cat->ReadEntry("*", 5, 0, true, e); }), expected_error(30, 5718));
}

TEST(CatalogBrowseDrives, AFilterOnAnotherDriveFindsNothing)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"C:\\a\\f1", VCatalogEntry::File, 1}, {"C:\\a\\f2", VCatalogEntry::File, 1}}, 8));
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(cat);
    EXPECT_EQ(walk(*cat, "D:\\a\\*", 0, 8), Lines{});
    EXPECT_EQ(walk(*cat, "C:\\a\\*", 0, 8), (Lines{"3 f1", "3 f2"}));
    EXPECT_EQ(walk(*cat, "", 0, 8), (Lines{"1 C:\\"}));
}

// Overwrites bytes of a file at an offset.
void patch(const std::string& path, long offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The error that ends a walk over the filter.
RaisedError walk_error(VCatalogStream& cat, const char* filter)
{
    VCatalogEntry e;
    return raised_by([&] {
        bool start = true;
        while (cat.ReadEntry(filter, 2, 0, start, e)) start = false;
    });
}

TEST(CatalogBrowseDamage, AnEntryOfUnknownKindIsLoggedAndFailsTheWalk)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"/d/x", VCatalogEntry::File, 0}}));
    patch(path, 18, std::string(1, '\x80' | 0x20));  // kind 2 in the first entry's flags
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(cat);
    CapturedMessages log;
    EXPECT_EQ(walk_error(*cat, "/d/"), expected_error(30, 5158, {"VCatalogStreamV5::FindEntry()"}));
    EXPECT_EQ(log.count(4151, "CTLG", 'E', path), 1u);
}

TEST(CatalogBrowseDamage, CountsAndPrefixesBeyondWhatTheFileHoldsAreReadErrors)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"/d/ab", VCatalogEntry::File, 0}, {"/d/ac", VCatalogEntry::File, 0}}));
    const std::string bytes = TempDir::read(path);
    const unsigned drives = static_cast<unsigned char>(bytes[9]) | (static_cast<unsigned char>(bytes[10]) << 8);
    {
        // A drive count of 2^31.
        const std::string copy = dir.write("count.CAT", bytes);
        patch(copy, drives, std::string("\x00\x00\x00\x80", 4));
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(copy, false, true));
        ASSERT_TRUE(cat);
        VCatalogEntry e;
        const RaisedError r = raised_by([&] { cat->ReadEntry("/d/", 2, 0, true, e); });
        EXPECT_EQ(r.id, 4151);
        EXPECT_EQ(r.parameters, std::vector<std::string>{copy});
    }
    {
        // The second entry's prefix (1 in the file, "a") raised to 300.
        const std::size_t at = bytes.find(std::string("c\0", 2), 17);
        ASSERT_NE(at, std::string::npos);
        const std::string copy = dir.write("prefix.CAT", bytes);
        patch(copy, static_cast<long>(at) - 2, std::string("\x2C\x01", 2));
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(copy, false, true));
        ASSERT_TRUE(cat);
        CapturedMessages log;
        EXPECT_EQ(walk_error(*cat, "/d/").id, 5158);
        EXPECT_EQ(log.count(4151, "CTLG", 'E', copy), 1u);
    }
}

}  // namespace
}  // namespace qk::test

namespace qk::test {
namespace {

// A plug-in's typing of names: every level under "/plug/" gets the type of its depth, and
// the file part one more; types are taken out of paths by dropping a leading byte 1 to 9 of
// each level.
class DepthTypes : public CatalogSegmentTypes {
public:
    void catalog_GetSegmentType(VFileName& name, std::vector<std::int32_t>& types) override
    {
        const std::string text = text_of(name.GetName());
        if (text.rfind("/plug/", 0) != 0) return;
        const int levels = name.GetNbOfLevels();
        for (int i = 0; i <= levels; ++i) types.push_back(bad ? 12 : i + 1);
    }
    void catalog_MoveSegmentType(VFileName& name, std::vector<std::int32_t>& types) override
    {
        std::string text = text_of(name.GetName());
        std::string out;
        bool levelStart = true;
        for (const char c : text) {
            if (levelStart && c >= 1 && c <= 9) {
                types.push_back(c);
                levelStart = false;
                continue;
            }
            out += c;
            levelStart = c == '/';
        }
        name = VFileName(out, name.GetNameSpace(), false);
    }
    bool bad = false;
};

class CatalogSegmentTypesTest : public ::testing::Test {
protected:
    void SetUp() override { cat_set_segment_types(&types); }
    void TearDown() override { cat_set_segment_types(nullptr); }
    DepthTypes types;
    TempDir dir;
};

TEST_F(CatalogSegmentTypesTest, TypedNamesAreStoredWithTheirTypesAndReadBackWithout)
{
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"/plug/db/t1", VCatalogEntry::File, 1}, {"/other/f", VCatalogEntry::File, 2}}));
    const std::string bytes = TempDir::read(path);
    // The entry keeps its name component after its type byte 3; the index the levels.
    EXPECT_NE(bytes.find(std::string("\x03t1\0", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x01plug/\x02" "db/", 10)), std::string::npos);
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(cat);
    VCatalogEntry e;
    ASSERT_TRUE(cat->ReadEntry("/plug/db/*", 2, 0, true, e));
    EXPECT_EQ(text_of(e.m_name.GetName()), "t1");
    EXPECT_EQ(e.m_attributes, 3u);
    EXPECT_EQ(walk(*cat, "/plug/", 0), (Lines{"2 db"}));
}

TEST_F(CatalogSegmentTypesTest, TypesOutsideOneToNineAreRefused)
{
    types.bad = true;
    CapturedMessages log;
    EXPECT_FALSE(write_v5(dir.file("c.CAT"), {{"/plug/db/t1", VCatalogEntry::File, 1}}));
    EXPECT_EQ(log.count(4152, "CTLG", 'E'), 1u);
}

}  // namespace
}  // namespace qk::test
