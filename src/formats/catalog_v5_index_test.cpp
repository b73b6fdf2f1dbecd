// Tests of the directory index that Close appends to a version-5 catalog: every catalog
// below must come out byte for byte as the catalogs written by the earlier writers (their
// SHA-256 and sizes were taken from files written then),
// covering directories met in several runs, ancestors without entries, drives that differ in
// case, plug-in segment types and a catalog large enough to report progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "formats/catalog_segment_types.h"
#include "formats/catalog_test_support.h"
#include "formats/catalog_v5.h"
#include "formats/catalog_v5_index.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

// A plug-in's typing of the names under "/plug/": the depth of each level, the file part
// one more.
class LevelTypes : public CatalogSegmentTypes {
public:
    void catalog_GetSegmentType(VFileName& name, std::vector<std::int32_t>& types) override
    {
        if (text_of(name.GetName()).rfind("/plug/", 0) != 0) return;
        for (int i = 0; i <= name.GetNbOfLevels(); ++i) types.push_back(i + 1);
    }
    void catalog_MoveSegmentType(VFileName&, std::vector<std::int32_t>&) override {}
};

// Directories of one to five levels under three tops, drawn from a fixed generator; a run
// of one to eight entries each, now and then a directory met before again (a second run),
// a folder entry among the files.
std::vector<CatItem> generated_items(unsigned count)
{
    std::vector<CatItem> items;
    std::vector<std::string> seen;
    std::uint32_t seed = 49;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    while (items.size() < count) {
        std::string dir;
        if (!seen.empty() && next(4) == 0) {
            dir = seen[next(static_cast<std::uint32_t>(seen.size()))];
        } else {
            dir = "/top" + std::to_string(next(3));
            const std::uint32_t depth = next(5);
            for (std::uint32_t level = 0; level < depth; ++level) dir += "/d" + std::to_string(next(6));
            seen.push_back(dir);
        }
        const std::uint32_t files = 1 + next(8);
        for (std::uint32_t f = 0; f < files; ++f) {
            const bool folder = next(10) == 0;
            items.push_back({dir + "/" + (folder ? "sub" : "file") + std::to_string(next(50)),
                             folder ? VCatalogEntry::Tree : VCatalogEntry::File, next(100000),
                             folder ? 0x41EDu : 0x81A4u});
        }
    }
    return items;
}

// `dirs` directories of three levels under five tops, the middle level shared and the last
// one holding the files (every fourth without a middle level); one or two files each, and
// every seventh directory met again after it (a second run of an earlier directory).
std::vector<CatItem> wide_items(unsigned dirs)
{
    std::vector<CatItem> items;
    const auto dir_of = [](unsigned k) {
        std::string d = "/w" + std::to_string(k % 5);
        if (k % 4 != 0) d += "/m" + std::to_string(k % 83);
        return d + "/n" + std::to_string(k);
    };
    for (unsigned k = 0; k < dirs; ++k) {
        for (unsigned f = 0; f <= k % 2; ++f)
            items.push_back({dir_of(k) + "/f" + std::to_string(f), VCatalogEntry::File, k * 3 + f});
        if (k % 7 == 6) items.push_back({dir_of(k / 2) + "/again", VCatalogEntry::File, k});
    }
    return items;
}

struct Golden {
    const char* what;
    std::vector<CatItem> items;
    int ns;
    std::size_t size;
    const char* sha256;
    int statuses = 0;  // progress texts of the index work
};

TEST(CatalogV5Index, CatalogBytesAreThoseOfTheCatalogsWrittenBefore)
{
    const std::vector<CatItem> drives = {
        {"C:\\a\\f1", VCatalogEntry::File, 1}, {"c:\\b\\f2", VCatalogEntry::File, 2},
        {"C:\\a\\b\\c\\f3", VCatalogEntry::File, 3}, {"D:\\x\\f4", VCatalogEntry::File, 4},
        {"d:\\x\\f5", VCatalogEntry::File, 5}, {"C:\\a\\f6", VCatalogEntry::File, 6}};
    const std::vector<Golden> cases = {
        {"ancestors without entries, a directory in two runs",
         {{"/a/b/c/d/f1", VCatalogEntry::File, 1},
          {"/a/f2", VCatalogEntry::File, 2},
          {"/a/b/c/d/f3", VCatalogEntry::File, 3},
          {"/e/f4", VCatalogEntry::File, 4},
          {"/a/b/x/y/f5", VCatalogEntry::File, 5},
          {"/f6", VCatalogEntry::File, 6},
          {"/a/b", VCatalogEntry::Tree, 0, 0x41ED}},
         2, 315,
         "4e8e633e8f77c23b21bca60c7ec517ffaa354ef87e6789f995f4bef0a7c31575"},
        {"drives differing in case, one drive in name space 8",
         drives,
         8, 299,
         "00d4ef02750b00be4a59c7ab1ad77dfb864f7bf74dde07b9d9ced42d5080ed6a"},
        {"the same drives, two each in name space 0",
         drives,
         0, 323,
         "9e1f3bef282185c49f9949e6b3bfbf7a02eefcd87e5503499b718c005e8bdb67"},
        {"typed names beside untyped ones",
         {{"/plug/db/t1", VCatalogEntry::File, 1},
          {"/plug/db/part/t2", VCatalogEntry::File, 2},
          {"/other/f", VCatalogEntry::File, 3},
          {"/plug/db/t3", VCatalogEntry::File, 4},
          {"/plug/x/y/t4", VCatalogEntry::File, 5}},
         2, 268,
         "c5ca7d17b33c6fdff75691e3d6108ff2861c195975c7685e766f000298d14a88"},
        // A status for each percentage of the two passes over the 13,000 run records; the
        // passes over fewer than 10,000 directories report none.
        {"60,000 generated entries", generated_items(60000), 2, 1442958,
         "3237fedab653bce27d5c95fe38db4a7baadf4a626ce6de8148f450f3220ea23e", 202},
        // Every pass reports, and the copying of the tables says so.
        {"12,000 directories", wide_items(12000), 2, 845171,
         "dc555b517f56891d0001701b4df3479b1cfff5e1d9d4de29e09161a3b67a12b0", 606},
    };
    LevelTypes types;
    cat_set_segment_types(&types);
    // Put back on every way out, a failed assertion's return included.
    struct Reinstate {
        ~Reinstate() {
            VCatalogStreamV5::SetIndexSortMemory(0);
            cat_set_segment_types(nullptr);
        }
    } reinstate;
    // With the index work's usual memory, and with so little that every sort spills into
    // runs merged in several rounds.
    for (const std::size_t memory : {std::size_t{0}, std::size_t{512}})
    for (const Golden& g : cases) {
        SCOPED_TRACE(memory);
        VCatalogStreamV5::SetIndexSortMemory(memory);
        TempDir dir;
        const std::string path = dir.file("00000001.CAT");
        RecordingProgress progress;
        ASSERT_TRUE(write_v5(path, g.items, g.ns, &progress)) << g.what;
        const std::string bytes = TempDir::read(path);
        EXPECT_EQ(bytes.size(), g.size) << g.what;
        EXPECT_EQ(sha256_hex(bytes), g.sha256) << g.what;
        EXPECT_EQ(progress.statusCount, g.statuses) << g.what;
        const std::vector<std::string> events =
            g.statuses > 202 ? std::vector<std::string>{"file[ ]", "status 5638", "clear"}
                             : std::vector<std::string>{"file[ ]", "clear"};
        EXPECT_EQ(progress.events, events) << g.what;
        // Nothing but the catalog remains of the work.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << g.what;
    }
}

// The descriptor this process has open on `path`, or -1.
int descriptor_of(const std::string& path)
{
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(link.path(), ec) == path) return std::stoi(link.path().filename());
    }
    return -1;
}

// When the index work says that it copies the subdirectory tables, the catalog's descriptor
// is made one on /dev/full: from then on every write of the catalog fails as on a full disk.
class FullDiskAtTheTables : public RecordingProgress {
public:
    explicit FullDiskAtTheTables(std::string catalog) : m_catalog(std::move(catalog)) {}
    void I18N_SetStatusMsg(int id, bool clear) override
    {
        RecordingProgress::I18N_SetStatusMsg(id, clear);
        if (id != 5638) return;
        const int fd = descriptor_of(m_catalog);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_GE(full, 0);
        swapped = ::dup2(full, fd) == fd;
        ::close(full);
    }
    bool swapped = false;

private:
    std::string m_catalog;
};

// The run-record file read back: a record read with bMarkDone has 0 over its uiAddr in the
// file and keeps the value read in m_tE; a record read without it, and every other byte, stay.
TEST(CatalogV5Index, ARunRecordReadWithMarkDoneHasItsAddressZeroedInTheFile)
{
    TempDir dir;
    const std::string path = dir.file("CatDir1.tmp");
    // The records as the layout stores them: uiAddr, the directory part with its NUL,
    // uiCatOffset and the count, words least significant byte first.
    const std::string records[] = {
        std::string("\xFF\xFF\xFF\xFF/a/\0\x10\0\0\0\x02\0\0\0", 16),
        std::string("\x2A\0\0\0/b/c/\0\x34\x12\0\0\x05\0\0\0", 18),
        std::string("\xFF\xFF\xFF\xFF/b/\0\x78\x56\x34\x12\x01\0\0\0", 16),
    };
    const std::string written = records[0] + records[1] + records[2];

    VCatDirIndx1 file;
    file.Create(path);
    const INDX1_ENTRY entries[] = {{0xFFFFFFFFu, "/a/", 0x10, 2}, {0x2A, "/b/c/", 0x1234, 5},
                                   {0xFFFFFFFFu, "/b/", 0x12345678, 1}};
    for (const INDX1_ENTRY& e : entries) {
        file.m_tE = e;
        file.AddEntry();
        file.WriteInt32(e.count, 4);
    }
    file.Flush();
    ASSERT_EQ(TempDir::read(path), written);

    file.SetCurFilePos(0);
    ASSERT_TRUE(file.ReadEntry(false));
    EXPECT_EQ(file.m_tE.sName, "/a/");
    ASSERT_TRUE(file.ReadEntry(true));
    EXPECT_EQ(file.m_tE.uiAddr, 0x2Au);
    EXPECT_EQ(file.m_tE.sName, "/b/c/");
    EXPECT_EQ(file.m_tE.uiCatOffset, 0x1234u);
    EXPECT_EQ(file.m_tE.count, 5u);
    // The reading goes on after the marked record.
    ASSERT_TRUE(file.ReadEntry(false));
    EXPECT_EQ(file.m_tE.uiAddr, 0xFFFFFFFFu);
    EXPECT_EQ(file.m_tE.sName, "/b/");
    EXPECT_EQ(file.m_tE.uiCatOffset, 0x12345678u);
    EXPECT_FALSE(file.ReadEntry(true));
    file.Flush();

    std::string marked = written;
    marked.replace(records[0].size(), 4, std::string(4, '\0'));
    EXPECT_EQ(TempDir::read(path), marked);

    // Read again, the marked record says it was taken.
    file.SetCurFilePos(static_cast<long long>(records[0].size()));
    ASSERT_TRUE(file.ReadEntry(false));
    EXPECT_EQ(file.m_tE.uiAddr, 0u);
    EXPECT_EQ(file.m_tE.sName, "/b/c/");
    file.Flush();
    EXPECT_EQ(TempDir::read(path), marked);
}

// A record cut short is no end of the file: the integer 0, and a marking read writes nothing.
TEST(CatalogV5Index, ARunRecordCutShortThrowsZeroAndIsNotMarked)
{
    TempDir dir;
    const std::string path = dir.file("CatDir1.tmp");
    VCatDirIndx1 file;
    file.Create(path);
    file.m_tE = {7, "/a/", 0x10, 0};
    file.AddEntry();  // no count after it
    file.Flush();
    const std::string before = TempDir::read(path);
    ASSERT_EQ(before, std::string("\x07\0\0\0/a/\0\x10\0\0\0", 12));
    file.SetCurFilePos(0);
    bool threwZero = false;
    try {
        file.ReadEntry(true);
    } catch (int code) {
        threwZero = code == 0;
    }
    EXPECT_TRUE(threwZero);
    file.Flush();
    EXPECT_EQ(TempDir::read(path), before);
}

TEST(CatalogV5Index, AFailedWriteOfTheSubdirectoryTablesIs5725AndNoCatalogStays)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("00000001.CAT");
    FullDiskAtTheTables progress(path);
    EXPECT_FALSE(write_v5(path, wide_items(12000), 2, &progress));
    ASSERT_TRUE(progress.swapped);
    // The tables' error, then the catalog's, and nothing of the directory records' 5724.
    std::vector<std::string> failures;
    for (const std::string& text : log.texts)
        if (text.find("S=\"E\"") != std::string::npos) failures.push_back(shipped_text(text));
    EXPECT_EQ(failures, (std::vector<std::string>{"The subdirectory tables could not be copied into the catalog.",
                                                  "The catalog could not be finished and was removed."}));
    EXPECT_EQ(log.count(5725, "CTLG", 'E'), 1u);
    EXPECT_EQ(log.count(5727, "CTLG", 'E'), 1u);
    EXPECT_EQ(log.count(5724, "CTLG", 'E'), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

}  // namespace
}  // namespace qk::test
