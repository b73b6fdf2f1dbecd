// Tests of the utility verbs: the scrambled password's printed form and what is logged, and
// the delta file check at the levels of Log.Format on a real delta file; the catalog check's
// choice of printout on a real catalog.
#include "requests/utility_verbs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/password.h"
#include "formats/catalog_test_support.h"
#include "formats/delta_file_stream.h"
#include "formats/full_path_record.h"
#include "requests/request_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::raised_by;

class UtilityVerbTest : public qk::test::RequestTest {
  protected:
    // Builds the file with two WriteEntry calls, the first for the path alone and the second once
    // the stream info is set. The function returns only after CommitDeltaFile, and s is destroyed
    // then, so the check does not read a file still being written.
    std::string delta_file() {
        const std::string path = dir_.file("00000001.DTA");
        VDeltaFileStream s;
        s.m_synchnum = 1;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 5;
        full_pth p;
        p.fnsent.emplace_back(2, "/a");
        s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
        s.WriteEntry();
        s.m_currentEntry.SetStreamInfo(20, "", big_of(10), big_of(10), 0);
        s.WriteEntry();
        const unsigned char digest[16] = {};
        // The value 0xABCD is what the test looks for later: as CRC=0x0000abcd and FileCRC=0xabcd
        // in the brief form, and as block 1 in the dump.
        s.WriteHashRecord(digest, 0xABCD);
        s.CommitDeltaFile();
        return path;
    }

    // An exception from prs_dtacheck would skip GetCapturedStdout and leave the capture running,
    // so the missing-name case calls the verb directly.
    std::string check(const qk::test::Values& values) {
        fill(values);
        testing::internal::CaptureStdout();
        prs_dtacheck(nullptr);
        // Text still held in the C library's buffer has to be written out before the capture is
        // read.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    qk::test::TempDir dir_;
};

TEST_F(UtilityVerbTest, EncPasswordLogsFourBlanksAndSixtyFourDigits) {
    // One password is shorter than the 32-byte record and one, of 54 characters, is longer.
    for (const std::string password : {"a", "a much longer secret than thirty-two characters in all"}) {
        fill({}, {}, {{104, password}});
        qk::test::CapturedMessages messages;
        prs_encpassword();
        ASSERT_EQ(messages.texts.size(), 3u);
        // 4096 is logged twice, once without text ahead of the heading and once with the digits,
        // which makes texts[2] the one to read.
        EXPECT_EQ(messages.count(4096, "NONE", 'I'), 2u);
        EXPECT_EQ(messages.count(4728, "NONE", 'I'), 1u);
        const std::string& last = messages.texts[2];
        const std::size_t at = last.find("<P T=\"0\">");
        ASSERT_NE(at, std::string::npos);
        // The message's XML form keeps the text without its leading blanks.
        std::size_t from = at + 9;
        while (last[from] == ' ') ++from;
        // The four blanks are put back by hand, so the expected length is 4 + 64 = 68 and the
        // digits start at offset 4.
        const std::string text = "    " + last.substr(from, last.find("</P>", from) - from);
        ASSERT_EQ(text.size(), 68u) << last;
        for (char c : text.substr(4)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c))) << text;
        // The scrambled form reads back as the password.
        signed char record[32];
        // Byte i has its two digits at 4 + 2 * i, from 4 up to 66. stoi gives 0 to 255, and the
        // cast turns values above 127 negative: FF becomes -1.
        for (int i = 0; i < 32; ++i)
            record[i] = static_cast<signed char>(std::stoi(text.substr(4 + 2 * i, 2), nullptr, 16));
        char back[32] = {};
        kp_decryptpassword(record, nullptr, -1, 32, back);
        // At most 31 characters are expected back, which leaves room for the terminator in back:
        // "a" returns whole, the long password as its first 31.
        EXPECT_EQ(std::string(back), password.substr(0, 31)) << password;
    }
}

TEST_F(UtilityVerbTest, EncPasswordWithoutTheKeyLogsNothing) {
    fill({});
    qk::test::CapturedMessages messages;
    EXPECT_EQ(raised_by([] { prs_encpassword(); }).id, 5152);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(UtilityVerbTest, DtaCheckPrintsAtTheLogFormatsLevel) {
    const std::string path = delta_file();
    // No Log.Format is given here, hence the Brief level, which leaves out the block list.
    const std::string brief = check({{9201, path}});
    EXPECT_NE(brief.find("/a dat=10 CRC=0x0000abcd FileCRC=0xabcd\n"), std::string::npos) << brief;
    EXPECT_EQ(brief.find("blocks:"), std::string::npos);
    const std::string dump = check({{9201, path}, {403, "Dump"}});
    EXPECT_NE(dump.find("   Stream dat blocks:\n        1: 0x0000abcd\n"), std::string::npos) << dump;
    fill({});
    EXPECT_EQ(raised_by([] { prs_dtacheck(nullptr); }).id, 5152);
}

// Dump wins over Full; otherwise the list, its name column first or last.
TEST_F(UtilityVerbTest, CatCheckChoosesTheCatalogPrintout) {
    const std::string path = dir_.file("00000001.CAT");
    ASSERT_TRUE(qk::test::write_v5(path, {{"/d/file.txt", VCatalogEntry::File, 12, 0x81A4}}));
    const auto printed = [&](const qk::test::Values& values) {
        fill(values);
        testing::internal::CaptureStdout();
        prs_catcheck();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    };
    const std::string nameFirst = "File Name                                File Type";
    const std::string nameLast = "File Type Modified Date     File Size  File Name";
    const std::string list = printed({{9301, path}});
    EXPECT_NE(list.find("Catalog file: " + path + "\n"), std::string::npos) << list;
    EXPECT_NE(list.find(nameFirst), std::string::npos) << list;
    const std::string full = printed({{9301, path}, {9303, "true"}});
    EXPECT_NE(full.find(nameLast), std::string::npos) << full;
    // Both switches are on, so only the order of the tests in prs_catcheck decides, and it picks
    // the dump.
    const std::string dump = printed({{9301, path}, {9302, "true"}, {9303, "true"}});
    EXPECT_NE(dump.find("Filename           : "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Files & directories:"), std::string::npos) << dump;
    // Without 9301 the verb raises in required_text, before it reads either switch.
    fill({});
    EXPECT_EQ(raised_by([] { prs_catcheck(); }).id, 5152);
}

}  // namespace
