// Tests of catalogs of versions 0 (text) and 2 to 4: files built byte by byte from the
// layout, the version-4 writer, search and the directory and drive listings.
#include <gtest/gtest.h>

#include "formats/catalog_test_support.h"
#include "formats/catalog_v4.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

using Lines = std::vector<std::string>;

// The low half goes first and le16 orders the bytes within each half, so the whole value is stored
// low byte first.
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Gives the nine bytes that precede the first entry: two fixed bytes, the version (2), a zero word
// (4) and the catalog's name space (1). Old text catalogs have none of this.
std::string header(unsigned version, unsigned ns)
{
    return "\xFA\xF0" + le16(version) + le32(0) + std::string(1, static_cast<char>(ns));
}

// Minute 9 fills bits 0-5, hour 7 bits 6-10, day 5 bits 11-15, month 3 bits 16-19 and the year
// starts at bit 20. 2024 is below 2048, so bit 31 stays clear and entry_bytes can set it as a
// separate flag.
const unsigned kTime = (2024u << 20) | (3u << 16) | (5u << 11) | (7u << 6) | 9u;

// One entry of versions 2 to 4 with one-byte sizes, attribute and zone words.
std::string entry_bytes(unsigned version, unsigned type, unsigned char size, int ns, unsigned prefix,
                        const std::string& rest)
{
    // Each of the four 3-bit fields holds a size's length, here 1. For type 3 the word is 0x249 |
    // 0x3000 | 0x8000 = 0xB249; for type 4 the mask leaves 0 in bits 12-13.
    std::string b = le16(1 | (1 << 3) | (1 << 6) | (1 << 9) | ((type & 3) << 12) | 0x8000);
    b += std::string(4, static_cast<char>(size));
    b += le32(0x81A4) + le32(kTime | 0x80000000u) + le16(0x103C);
    // Before version 4 the argument `ns` has no effect, because the entry has no such byte.
    if (version >= 4) b += static_cast<char>(ns);
    b += static_cast<char>(prefix);
    // The reader stops at the first NUL, so `rest` must not contain one.
    return b + rest + std::string(1, '\0');
}

// The list ends on 0 and on -1 alike, so a read failure shows up only as missing lines in the
// comparison.
Lines read_all(VCatalogStreamV4& cat)
{
    Lines out;
    VCatalogEntry e;
    for (int r; (r = cat.ReadEntry(&e)) == 1;)
        out.push_back(std::to_string(e.m_fileType) + " " + text_of(e.m_name.GetName()) + " ns " +
                      std::to_string(e.m_name.GetNameSpace()) + " " +
                      text_of(e.m_originalSize.Format(0, 0, 0, 0, 0)) + "/" +
                      text_of(e.m_streamSize.Format(0, 0, 0, 0, 0)));
    return out;
}

// The caller owns the result. EXPECT is used because gtest's ASSERT macros need a void function;
// callers therefore test the pointer themselves before using it.
VCatalogStreamV4* open_v4(const std::string& path)
{
    VCatalogStream* cat = VCatalogStream::OpenExisting(path, false, true);
    auto* v4 = dynamic_cast<VCatalogStreamV4*>(cat);
    EXPECT_NE(v4, nullptr);
    return v4;
}

TEST(CatalogV4, Version2ReadsTheStreamSizeAsTheOriginalSize)
{
    TempDir dir;
    const std::string path = dir.write(
        "v2.CAT", header(2, 2) + entry_bytes(2, 3, 7, 0, 0, "\x82\x81\x01x"));
    std::unique_ptr<VCatalogStreamV4> cat(open_v4(path));
    ASSERT_TRUE(cat);
    VCatalogEntry e;
    ASSERT_EQ(cat->ReadEntry(&e), 1);
    EXPECT_EQ(e.m_originalSize, VBigInt(7u));
    EXPECT_EQ(e.m_streamSize, VBigInt(7u));
    // Neither the 0 passed to entry_bytes nor the 2 in the header counts here: a version 2 name is
    // read as 119.
    EXPECT_EQ(e.m_name.GetNameSpace(), 119);
    EXPECT_EQ(cat->ReadEntry(&e), 0);
    EXPECT_TRUE(e.m_name.IsEmpty());
}

TEST(CatalogV4, Version3NamesAreMixedNamesCompressedAfterTheirHeaderBytes)
{
    // Two names of name space 119 sharing their header bytes and one element: each entry
    // holds the two header bytes, then the rest from its prefix (0, then 5).
    const std::string n1 = std::string("\x80\x81\x01" "a" "\x01" "x", 6);
    // The literals are split because "a" is a hexadecimal digit and would otherwise become part of
    // the \x01 escape before it. Both names agree in their first five bytes.
    const std::string n2 = std::string("\x80\x81\x01" "a" "\x01" "y", 6);
    TempDir dir;
    // In the first entry the header bytes appear twice: once as the separate pair, once at the
    // start of n1, since prefix 0 leaves nothing out. The second takes five bytes from n1 and adds
    // "y", which gives n2.
    const std::string path =
        dir.write("v3.CAT", header(3, 2) + entry_bytes(3, 3, 1, 0, 0, std::string("\x80\x81", 2) + n1) +
                                entry_bytes(3, 3, 2, 0, 5, std::string("\x80\x81", 2) + "y"));
    std::unique_ptr<VCatalogStreamV4> cat(open_v4(path));
    ASSERT_TRUE(cat);
    VCatalogEntry e;
    ASSERT_EQ(cat->ReadEntry(&e), 1);
    EXPECT_EQ(text_of(e.m_name.GetName()), n1);
    ASSERT_EQ(cat->ReadEntry(&e), 1);
    EXPECT_EQ(text_of(e.m_name.GetName()), n2);
    EXPECT_EQ(e.m_name.GetNameSpace(), 119);
    EXPECT_EQ(e.m_streamSize, VBigInt(2u));
}

TEST(CatalogV4, WrittenCatalogReadsBackWithDirectoriesAsTypeZero)
{
    TempDir dir;
    const std::string path = dir.file("v4.CAT");
    {
        // The inner block closes and destroys the writer before the file is read back.
        VCatalogStreamV4 cat;
        ASSERT_TRUE(cat.OpenNew(path));
        for (const CatItem& item : std::vector<CatItem>{{"/d", VCatalogEntry::Directory, 0},
                                                       {"/d/report1.txt", VCatalogEntry::File, 5},
                                                       {"/d/report2.txt", VCatalogEntry::File, 6}}) {
            VCatalogEntry e = make_entry(item);
            ASSERT_TRUE(cat.WriteEntry(&e));
        }
        ASSERT_TRUE(cat.Close(nullptr));
    }
    const std::string bytes = TempDir::read(path);
    EXPECT_EQ(bytes.substr(0, 9), header(4, 2));
    // The third entry: no attribute or zone word, name space 2, prefix 9, "2.txt".
    EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("\x02\x09" "2.txt\0", 8));
    std::unique_ptr<VCatalogStreamV4> cat(open_v4(path));
    ASSERT_TRUE(cat);
    // The stream sizes are 10 above the original sizes, so version 4 is seen to keep the two
    // apart, where version 2 would return the original size for both.
    EXPECT_EQ(read_all(*cat), (Lines{"0 /d ns 2 0/10", "3 /d/report1.txt ns 2 5/15", "3 /d/report2.txt ns 2 6/16"}));
}

TEST(CatalogV4, CommonPrefixStopsAt255)
{
    TempDir dir;
    const std::string path = dir.file("v4.CAT");
    const std::string stem = "/" + std::string(300, 'p');
    VCatalogStreamV4 cat;
    ASSERT_TRUE(cat.OpenNew(path));
    VCatalogEntry a = make_entry({stem + "a", VCatalogEntry::File, 1});
    VCatalogEntry b = make_entry({stem + "b", VCatalogEntry::File, 1});
    ASSERT_TRUE(cat.WriteEntry(&a));
    ASSERT_TRUE(cat.WriteEntry(&b));
    ASSERT_TRUE(cat.Close(nullptr));
    const std::string bytes = TempDir::read(path);
    // The names share 301 characters ("/" and 300 letters). The prefix byte holds 255 of them, so
    // 301 - 255 = 46 letters are stored again before the "b".
    const std::string tail = std::string(1, '\xFF') + std::string(46, 'p') + "b" + std::string(1, '\0');
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    std::unique_ptr<VCatalogStreamV4> back(open_v4(path));
    ASSERT_TRUE(back);
    VCatalogEntry e;
    ASSERT_EQ(back->ReadEntry(&e), 1);
    // The second name can be rebuilt only after the first has been read, as its prefix refers to
    // it.
    ASSERT_EQ(back->ReadEntry(&e), 1);
    EXPECT_EQ(text_of(e.m_name.GetName()), stem + "b");
}

TEST(CatalogV4, NamesLongerThanTheNameBufferAreRefused)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("v4.CAT");
    VCatalogStreamV4 cat;
    ASSERT_TRUE(cat.OpenNew(path));
    VCatalogEntry e = make_entry({"/" + std::string(600, 'n'), VCatalogEntry::File, 1});
    EXPECT_FALSE(cat.WriteEntry(&e));
    EXPECT_EQ(log.count(4152, "CTLG", 'E', path), 1u);
    // A refused entry leaves the catalog open, and it can still be closed normally.
    ASSERT_TRUE(cat.Close(nullptr));
    // Read: a stored rest longer than the buffer, and a prefix beyond the previous name.
    for (const std::string& body : {entry_bytes(4, 3, 1, 2, 0, "/" + std::string(600, 'n')),
                                    entry_bytes(4, 3, 1, 2, 0, "/ab") + entry_bytes(4, 3, 1, 2, 9, "c")}) {
        const std::string bad = dir.write("bad.CAT", header(4, 2) + body);
        std::unique_ptr<VCatalogStreamV4> back(open_v4(bad));
        ASSERT_TRUE(back);
        VCatalogEntry r;
        int result = 1;
        while (result == 1) result = back->ReadEntry(&r);
        // In the second body "/ab" reads well, then prefix 9 exceeds its three characters; the
        // loop above steps over such good entries to reach the failure.
        EXPECT_EQ(result, -1);
        // Both bodies use one path and one log, so the second count may include the first body's
        // message.
        EXPECT_GE(log.count(4151, "CTLG", 'E', bad), 1u);
    }
}

TEST(CatalogV4, OldTextCatalogIsReadByColumns)
{
    // Sizes, attributes, the 29-character time text, then name space at column 56 (column
    // 51 holds the zone's sign), the type and the name up to the line end.
    const std::string line1 = "      123       45       16" "05-MAR-2024 07:09:00.00 +0100" "02 3/d/file.txt\r\n";
    // This line ends in a line feed alone, so the name must stop there without a carriage return.
    const std::string line2 = "        0        0        0" "06-MAR-2024 08:10:00.00 +0000" "02 4/d\n";
    TempDir dir;
    // The NULs are added by hand because each line must be NUL-terminated, and the strings do not
    // carry a terminator into the file.
    const std::string path = dir.write("old.CAT", line1 + std::string(1, '\0') + line2 + std::string(1, '\0'));
    std::unique_ptr<VCatalogStreamV4> cat(open_v4(path));
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->header().fileVersion, 0);
    VCatalogEntry e;
    ASSERT_EQ(cat->ReadEntry(&e), 1);
    // The name is converted into the mixed form: header bytes (one node-less device-less
    // path level, a two-element file part), then length-prefixed elements.
    EXPECT_EQ(text_of(e.m_name.GetName()), std::string("\x82\x81\x01" "d\x04" "file\x03" "txt"));
    // The line says "02", but the converted name is in the mixed form and so carries 119.
    EXPECT_EQ(e.m_name.GetNameSpace(), 119);
    EXPECT_EQ(e.m_fileType, 3);
    EXPECT_EQ(e.m_originalSize, VBigInt(123u));
    EXPECT_EQ(e.m_compressedSize, VBigInt(45u));
    EXPECT_EQ(e.m_attributes, 16u);
    EXPECT_EQ(e.m_modified.day, 5);
    EXPECT_EQ(e.m_modified.minute, 9);
    // The text line has no column for this size, so it has to come back as zero.
    EXPECT_EQ(e.m_deltaSize, VBigInt());
    ASSERT_EQ(cat->ReadEntry(&e), 1);
    // The text column gives the type in full, so a directory stays 4 here instead of becoming 0 as
    // in versions 2 to 4.
    EXPECT_EQ(e.m_fileType, 4);
    EXPECT_EQ(cat->ReadEntry(&e), 0);

    CapturedMessages log;
    // Without a header the file still opens as a text catalog; the line, too short for the fixed
    // columns, fails only when it is read.
    const std::string bad = dir.write("bad.CAT", std::string("garbage line") + std::string(1, '\0'));
    std::unique_ptr<VCatalogStreamV4> broken(open_v4(bad));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->ReadEntry(&e), -1);
    EXPECT_EQ(log.count(4151, "CTLG", 'E', bad), 1u);
}

class CatalogV4Listing : public ::testing::Test {
protected:
    // Entries of /d stand before and after those of /d/s, and no directory entry is written, so
    // listings must derive the subdirectories from the file names alone.
    void SetUp() override
    {
        VCatalogStreamV4 cat;
        ASSERT_TRUE(cat.OpenNew(path));
        for (const CatItem& item : std::vector<CatItem>{{"/d/f1", VCatalogEntry::File, 10},
                                                       {"/d/s/f2", VCatalogEntry::File, 20},
                                                       {"/d/s/t/f3", VCatalogEntry::File, 30},
                                                       {"/d/f4", VCatalogEntry::File, 40}}) {
            VCatalogEntry e = make_entry(item);
            ASSERT_TRUE(cat.WriteEntry(&e));
        }
        ASSERT_TRUE(cat.Close(nullptr));
    }
    // `start` is true for the first call only; left true, it would begin a new search each time
    // and the loop could not advance.
    Lines list(const std::string& pattern, unsigned options)
    {
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
        Lines out;
        VCatalogEntry e;
        bool start = true;
        while (cat->ReadEntry(pattern, 2, options, start, e)) {
            start = false;
            out.push_back(std::to_string(e.m_fileType) + " [" + text_of(e.m_name.GetName()) + "] " +
                          text_of(e.m_originalSize.Format(0, 0, 0, 0, 0)));
        }
        return out;
    }

    TempDir dir;
    // Members are initialised in declaration order, so `dir` must stay declared before `path`.
    std::string path = dir.file("v4.CAT");
};

TEST_F(CatalogV4Listing, DirectoryListsFilesAndEachSubdirectoryOnceWithItsTotal)
{
    // "s" sums everything beneath it, 20 + 30 = 50 including the deeper /d/s/t/f3, and appears
    // where its first entry was met, ahead of f4.
    EXPECT_EQ(list("/d/", 0), (Lines{"3 [f1] 10", "2 [s] 50", "3 [f4] 40"}));
}

TEST_F(CatalogV4Listing, DriveListingGivesTheOneDriveWithTheSumOfAllSizes)
{
    // The names carry no drive, so all four files fall under one drive with an empty name: 10 + 20
    // + 30 + 40 = 100.
    EXPECT_EQ(list("", 0), (Lines{"1 [] 100"}));
}

TEST_F(CatalogV4Listing, SearchAndListAllGiveMatchingEntries)
{
    // The star does not reach into /d/s/t, so f3 is left out; with options 9 below, "*" returns
    // entries at every depth.
    EXPECT_EQ(list("/d/s/*", 0), (Lines{"3 [/d/s/f2] 20"}));
    EXPECT_EQ(list("*", 9), (Lines{"3 [/d/f1] 10", "3 [/d/s/f2] 20", "3 [/d/s/t/f3] 30", "3 [/d/f4] 40"}));
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    VCatalogEntry e;
    // A directory pattern combined with option 8 raises an error naming the pattern, rather than
    // returning false as at the end of a listing.
    EXPECT_EQ(raised_by([&] { cat->ReadEntry("/d/", 2, 8, true, e); }), expected_error(30, 5717, {"/d/"}));
    // Name space 3 differs from the catalog's 2, which is also raised as an error.
    EXPECT_EQ(raised_by([&] { cat->ReadEntry("*", 3, 0, true, e); }), expected_error(30, 5718));
}

}  // namespace
}  // namespace qk::test
