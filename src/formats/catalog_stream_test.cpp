// Tests of what all catalogs share: the common header and the choice of version, the
// catalog name, opening failures, atTop, and the exact texts of cat_dump and cat_list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "formats/catalog_test_support.h"
#include "formats/catalog_v4.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

// The nine header bytes with name space 2: version 5 gives FA F0 05 00 00 00 00 00 02. The
// reserved zeros come from a counted string, because a string built from a plain literal would end
// at the first of them.
std::string header(unsigned version) { return "\xFA\xF0" + le16(version) + std::string(4, '\0') + "\x02"; }

// The error OpenExisting throws without logging.
RaisedError open_error(const std::string& path)
{
    // With both flags false the catalog is opened for reading and a failure arrives as a thrown
    // value. A successful open deletes the stream at once and leads to the empty result below.
    try {
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, false));
    } catch (const VI18NError& e) {
        return describe(&e);
    }
    return {};
}

TEST(CatalogHeader, BadHeadersFailWith4151AndTheirReason)
{
    TempDir dir;
    struct Case {
        std::string bytes;
        RaisedError child;
    };
    // These inputs are nine bytes long, so a short file cannot be the cause of the failure. The
    // number in the child's parameter tells which check refused the header: 1 the magic, 2 version
    // 0, which belongs to files without a header, and 3 version 1.
    const std::vector<Case> cases = {
        {"\xFA\x01" + std::string(7, '\0'), expected_error(30, 4352, {"VCatalogStream::ReadFileHeader(1)"})},
        {header(0), expected_error(30, 4352, {"VCatalogStream::ReadFileHeader(2)"})},
        {header(1), expected_error(30, 4352, {"VCatalogStream::ReadFileHeader(3)"})},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("h.CAT", c.bytes);
        EXPECT_EQ(open_error(path), expected_error(30, 4151, {path}).with_child(c.child));
    }
    // A file of the one byte 0xFA: the stream's end-of-file error as the child.
    const std::string path = dir.write("h.CAT", "\xFA");
    // The first byte already marks the file as one with a header, so it is not taken for an old
    // text catalog, and the rest of the header is then missing.
    const RaisedError r = open_error(path);
    EXPECT_EQ(r.id, 4151);
    ASSERT_EQ(r.child.size(), 1u);
    EXPECT_EQ(r.child[0].module, 55);
}

TEST(CatalogHeader, VersionChoosesTheStream)
{
    TempDir dir;
    for (const unsigned version : {0u, 2u, 3u, 4u, 5u, 9u}) {
        // A first byte other than 0xFA is enough for version 0. From version 5 on, eight zero
        // bytes follow the header, 17 bytes in total; versions 2 to 4 have nothing after the nine.
        const std::string bytes =
            version == 0 ? std::string("x") : header(version) + (version >= 5 ? std::string(8, '\0') : "");
        const std::string path = dir.write("v.CAT", bytes);
        // The stream is owned inside the loop body, so it is closed before the next round writes
        // the same path again.
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
        ASSERT_TRUE(cat) << version;
        EXPECT_EQ(cat->header().fileVersion, version);
        // Version 9 must also open as VCatalogStreamV5 and still report 9 in its header.
        EXPECT_EQ(dynamic_cast<VCatalogStreamV5*>(cat.get()) != nullptr, version >= 5) << version;
        EXPECT_TRUE(cat->atTop());
    }
}

TEST(CatalogHeader, AtTopOnlyBeforeTheFirstReadOfACatalogOpenedForReading)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"/d/f", VCatalogEntry::File, 1}}));
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(cat);
    EXPECT_TRUE(cat->atTop());
    VCatalogEntry e;
    cat->ReadEntry("/d/", 2, 0, true, e);
    EXPECT_FALSE(cat->atTop());
    std::unique_ptr<VCatalogStream> update(VCatalogStream::OpenExisting(path, true, true));
    ASSERT_TRUE(update);
    // Nothing has been read here either, yet a catalog opened for update does not count as being
    // at the top; the same holds below for a newly created one.
    EXPECT_FALSE(update->atTop());
    VCatalogStreamV5 fresh;
    ASSERT_TRUE(fresh.OpenNew(dir.file("n.CAT")));
    EXPECT_FALSE(fresh.atTop());
}

TEST(CatalogName, NumberAndExtensionInTheTasksFolder)
{
    // 42 is padded to eight digits, and the slash that already ends the folder is not doubled.
    EXPECT_EQ(text_of(VCatalogStream::buildCatalogName("/work/", "nightly", 42).GetName()),
              "/work/nightly/00000042.CAT");
}

TEST(CatalogOpen, MissingFileIsLoggedOrThrown)
{
    TempDir dir;
    const std::string path = dir.file("none.CAT");
    {
        CapturedMessages log;
        EXPECT_EQ(VCatalogStream::OpenExisting(path, false, true), nullptr);
        EXPECT_EQ(log.count(4166, "BSTR", 'E', path), 1u);
    }
    // Thrown as a VI18NError value: the message stays, the derived type does not.
    EXPECT_EQ(open_error(path), expected_error(55, 4166, {path}));
}

TEST(CatalogOpen, OpenNewInAFolderThatCannotBeWrittenLogsAndFails)
{
    TempDir dir;
    CapturedMessages log;
    VCatalogStreamV5 cat;
    EXPECT_FALSE(cat.OpenNew(dir.file("no/such/folder/c.CAT")));
    EXPECT_EQ(cat.stream(), nullptr);
    EXPECT_EQ(log.count(4145, "BSTR", 'E'), 1u);
}

// ---- printouts ----------------------------------------------------------------------------

std::string printed(int (*print)(const char*, bool, std::FILE*), const std::string& path, bool flag, int& result)
{
    // The printout goes to a temporary file that is read back here. The type of `print` selects
    // the overloads of cat_dump and cat_list that take a FILE.
    std::FILE* out = std::tmpfile();
    result = print(path.c_str(), flag, out);
    // C requires a repositioning call between writing a stream and reading it; this one also
    // returns to the first byte.
    std::rewind(out);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    std::fclose(out);
    return text;
}

// Each test gets its own directory and a fixed time zone; the previous TZ is put back afterwards
// so that later tests in the process are not affected.
class CatalogPrintout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Local time is UTC for the time texts.
        savedTz_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
        // Kept apart from the text because an unset TZ and an empty one are different states, and
        // savedTz_ is empty for both.
        hadTz_ = std::getenv("TZ") != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz_) setenv("TZ", savedTz_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    TempDir dir;

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(CatalogPrintout, DumpPrintsEveryFieldOfEveryEntry)
{
    const std::string path = dir.file("c.CAT");
    // make_entry derives the other sizes from 1234567: 10 more for the stream size gives
    // 1,234,577, half of it rounded down gives 617,283, and delta stays 0.
    ASSERT_TRUE(write_v5(path, {{"/d/file.txt", VCatalogEntry::File, 1234567, 0x81A4}}));
    int result = 0;
    const std::string text = printed(cat_dump, path, true, result);
    EXPECT_EQ(result, 1);
    char time[64] = {};
    const isotime t = catalog_time();
    dat_iso2asc(time, &t, true);
    const std::string entryHead = "\nFilename           : ";
    EXPECT_EQ(text,
              // The directory comes as a tree from the index, with the segment type 1.
              entryHead + "/d\n"
              "File Type          : TREE\n"
              "Last Modified Date : " + std::string([] { isotime n{}; char b[64] = {}; dat_iso2asc(b, &n, true); return std::string(b); }()) + "\n"
              "Original Bytes     : 0\n"
              "Total Stream Size  : 0\n"
              "Compressed Bytes   : 0\n"
              "Delta Bytes        : 0\n"
              "Attributes         : (0x00000001) \n" +
              entryHead + "/d/file.txt\n"
              "File Type          : FILE\n"
              "Last Modified Date : " + time + "\n"
              "Original Bytes     : 1,234,567\n"
              "Total Stream Size  : 1,234,577\n"
              "Compressed Bytes   : 617,283\n"
              "Delta Bytes        : 0\n"
              "Attributes         : (0x000081A4) \n"
              "\n\n[End of File]\n");
}

TEST_F(CatalogPrintout, ListShortensLongNamesAndScalesSizes)
{
    const std::string path = dir.file("c.CAT");
    // 67 characters for a column of 40: the first 18 and the last 19 stay around three dots, 18 +
    // 3 + 19 = 40.
    const std::string longName = "/d/" + std::string(30, 'a') + std::string(30, 'b') + ".txt";
    ASSERT_TRUE(write_v5(path, {{"/d/one", VCatalogEntry::File, 1}, {longName, VCatalogEntry::File, 5000000}}));
    int result = 0;
    const std::string text = printed(cat_list, path, false, result);
    EXPECT_EQ(result, 1);
    char time[64] = {};
    const isotime t = catalog_time();
    dat_iso2asc(time, &t, true);
    const std::string when = std::string(time).substr(0, 17);
    char nullTime[64] = {};
    isotime n{};
    dat_iso2asc(nullTime, &n, true);
    const std::string nullWhen = std::string(nullTime).substr(0, 17);
    // 5,000,000 bytes are about 4.77 times 1,048,576 and print as 4 MB, so the fraction is
    // dropped, not rounded. Size 1 takes the singular "byte".
    EXPECT_EQ(text,
              "Catalog file: " + path + "\n"
              "Files & directories:\n"
              "File Name                                File Type Modified Date     File Size\n"
              "---------------------------------------- --------- ----------------- ----------\n"
              "/d                                       TREE      " + nullWhen + "    0 bytes\n"
              "/d/one                                   FILE      " + when + "     1 byte\n"
              "/d/aaaaaaaaaaaaaaa...bbbbbbbbbbbbbbb.txt FILE      " + when + "       4 MB\n"
              "\n[End of File]\n");
    const std::string last = printed(cat_list, path, true, result);
    EXPECT_NE(last.find("File Type Modified Date     File Size  File Name                               \n"
                        "--------- ----------------- ---------- ----------------------------------------\n"
                        "TREE      " + nullWhen + "    0 bytes /d\n"),
              std::string::npos)
        << last;
}

TEST_F(CatalogPrintout, EmptyAndMissingCatalogs)
{
    const std::string path = dir.file("c.CAT");
    // A catalog closed without entries is still a valid file: the heading and the normal end mark
    // appear, and the result is 1.
    ASSERT_TRUE(write_v5(path, {}));
    int result = 0;
    EXPECT_EQ(printed(cat_list, path, false, result),
              "Catalog file: " + path + "\n"
              "Files & directories:\n"
              "File Name                                File Type Modified Date     File Size\n"
              "---------------------------------------- --------- ----------------- ----------\n"
              "\n[End of File]\n");
    EXPECT_EQ(result, 1);
    CapturedMessages log;
    const std::string missing = dir.file("none.CAT");
    // cat_list prints its first heading line even when the open fails, whereas cat_dump below
    // prints just the end text.
    EXPECT_EQ(printed(cat_list, missing, false, result),
              "Catalog file: " + missing + "\n\n\n*** UNEXPECTED END OF FILE ***\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.count(4166, "BSTR", 'E', missing), 1u);
    EXPECT_EQ(printed(cat_dump, missing, false, result), "\n\n*** UNEXPECTED END OF FILE ***\n");
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace qk::test
