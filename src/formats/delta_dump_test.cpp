// Tests of the delta file dump: the printed texts at every level, stream labels and
// checksums, an empty file, a missing file, a damaged end and cancellation.
#include "formats/delta_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "formats/delta_file_stream.h"
#include "formats/full_path_record.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the dump by writing real delta files into a temporary directory and comparing the
// captured standard output with complete expected texts. The helpers file and stream write entries
// through VDeltaFileStream, header and details build the expected parts, and dump runs dta_dump
// and returns its result with the text. A test has to commit its file before dumping it, because
// the end marker and the final header are written at that point.
class DeltaDumpTest : public ::testing::Test {
  protected:
    // "/a" with a security stream of length 0, a data stream of two records and a named
    // alternate stream of one; "/b" with streams of types 5 and 40; "/c" without streams.
    std::string sample() {
        const std::string path = dir_.file("00000001.DTA");
        VDeltaFileStream s;
        s.m_synchnum = 1;
        s.m_backuptime.year = 2024;
        s.m_backuptime.month = 3;
        s.m_backuptime.day = 9;
        s.Open(path, VBinaryStream::WriteMode);
        // Set after Open has already written a first header; CommitDeltaFile refuses a zero serial
        // number and writes the header again, which puts the 11 into the file.
        s.m_serialnumber = 11;
        file(s, "/a");
        stream(s, 10, "", 0, {});
        // 40000 bytes make one full block of 32768 and a started one, so exactly two records are
        // due.
        stream(s, 20, "", 40000, {0x200, 0x201});
        stream(s, 30, "x", 5, {0x300});
        file(s, "/b");
        stream(s, 5, "", 0, {});
        stream(s, 40, "", 0, {});
        file(s, "/c");
        s.CommitDeltaFile();
        return path;
    }

    static void file(VDeltaFileStream& s, const std::string& name) {
        full_pth p;
        p.fnsent.emplace_back(2, name);
        // Without a checksum or rich attribute the entry keeps its defaults, which the details
        // show as zeros.
        s.m_currentEntry = VDeltaEntry(p, nullptr, nullptr);
        s.WriteEntry();
    }
    // The number of checksums must match the number of blocks in length: a missing record makes
    // the next WriteEntry or the commit throw, and one too many ends in the internal error.
    static void stream(VDeltaFileStream& s, int type, const char* name, std::uint64_t length,
                       const std::vector<std::uint32_t>& checksums) {
        s.m_currentEntry.SetStreamInfo(type, name, big_of(length), big_of(length), 5);
        s.WriteEntry();
        // The dump does not print digests, so one fixed value serves for all records.
        const unsigned char digest[16] = {0xEE};
        for (std::uint32_t c : checksums) s.WriteHashRecord(digest, c);
    }

    static std::string header(const std::string& path, std::uint32_t synch = 1) {
        isotime t{};
        t.year = 2024;
        t.month = 3;
        t.day = 9;
        char when[DAT_ASC_SIZE] = {};
        // The expected time goes through the same conversion as the dump's, so the test does not
        // depend on how that lays out a date.
        dat_iso2asc(when, &t, true);
        return "Dump of delta file: " + path +
               "\n\nHeader\n\n"
               "Version            : 23\n"
               "Serial#            : 11\n"
               "Synch Cmp          : 0\n"
               "Synch Num          : " + std::to_string(synch) + "\n"
               "Backup Time        : " + when + "\n"
               "Delta Block Size   : 4096\n"
               "Supported options  : 0\n"
               "\n\nFile Info\n";
    }

    static std::pair<int, std::string> dump(const std::string& path, int level,
                                            const DeltaDumpCancelled& cancelled = {}) {
        testing::internal::CaptureStdout();
        const int result = dta_dump(path, level, cancelled);
        // Text from printf may still sit in the buffer; it has to be out before the capture is
        // collected.
        std::fflush(stdout);
        return {result, testing::internal::GetCapturedStdout()};
    }

    // seq is the number WriteEntry gives the file entry, counted from 1 in the order of writing.
    static std::string details(const std::string& name, int seq) {
        return "   NS=2 Name=" + name +
               "\n   FileHdrChecksum: secHdrCRC=0x0 dataHdrCRC=0x0 eadataHdrCRC=0x0 "
               "altdataHdrCRC=0x0 otherStreamsHdrCRC=0x0 doubleCheck=0x0 controlByte=0x0\n"
               "   Deferred       : 0\n"
               "   FileId         : 0\n"
               "   m_ulBackupSeqNo: " + std::to_string(seq) + "\n";
    }

    qk::test::TempDir dir_;
};

TEST_F(DeltaDumpTest, EveryLevelPrintsItsLines) {
    const std::string path = sample();
    // The file checksum of "/a" is 0 ^ 0x1 ^ 0x300 = 0x301, where 0x1 comes from the data stream's
    // 0x200 ^ 0x201.
    const std::string level0 =
        header(path) +
        "/a sec= 0 CRC=0x00000000 dat=40000 CRC=0x00000001 alt(x)= 5 CRC=0x00000300 FileCRC=0x301\n"
        "/b s 5= 0 CRC=0x00000000 s40= 0 CRC=0x00000000 FileCRC=0x0\n"
        "/c FileCRC=0x0\n"
        "\n[End of File]\n";
    const std::string level1 =
        header(path) +
        "/a sec(comp=5)= 0 CRC=0x00000000 dat(comp=5)=40000 CRC=0x00000001 alt(x)(comp=5)= 5 "
        "CRC=0x00000300 FileCRC=0x301\n" +
        details("/a", 1) +
        "/b s 5(comp=5)= 0 CRC=0x00000000 s40(comp=5)= 0 CRC=0x00000000 FileCRC=0x0\n" +
        details("/b", 2) + "/c FileCRC=0x0\n" + details("/c", 3) + "\n[End of File]\n";
    // A stream without records still gets its blocks heading, as "sec", "s 5" and "s40" show.
    const std::string level2 =
        header(path) +
        "/a sec(comp=5)= 0 CRC=0x00000000 dat(comp=5)=40000 CRC=0x00000001 alt(x)(comp=5)= 5 "
        "CRC=0x00000300 FileCRC=0x301\n" +
        details("/a", 1) +
        "   Stream sec blocks:\n"
        "   Stream dat blocks:\n"
        "        1: 0x00000200\n"
        "        2: 0x00000201\n"
        "   Stream alt blocks:\n"
        "        1: 0x00000300\n"
        "/b s 5(comp=5)= 0 CRC=0x00000000 s40(comp=5)= 0 CRC=0x00000000 FileCRC=0x0\n" +
        details("/b", 2) +
        "   Stream s 5 blocks:\n"
        "   Stream s40 blocks:\n"
        "/c FileCRC=0x0\n" +
        details("/c", 3) + "\n[End of File]\n";
    EXPECT_EQ(dump(path, 0), std::make_pair(1, level0));
    // A negative level counts as 0, and below, 3 counts as 1 and not as 2.
    EXPECT_EQ(dump(path, -4), std::make_pair(1, level0));
    EXPECT_EQ(dump(path, 1), std::make_pair(1, level1));
    EXPECT_EQ(dump(path, 3), std::make_pair(1, level1));
    EXPECT_EQ(dump(path, 2), std::make_pair(1, level2));
}

TEST_F(DeltaDumpTest, EmptyFileIsHeaderAndEndLine) {
    const std::string path = dir_.file("00000004.DTA");
    {
        // The inner block ends the writer's life before the dump opens the same path.
        VDeltaFileStream s;
        s.m_synchnum = 4;
        s.m_backuptime.year = 2024;
        s.m_backuptime.month = 3;
        s.m_backuptime.day = 9;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 11;
        s.CommitDeltaFile();
    }
    // The first ReadEntry already meets the end marker, so no file is pending and no file line
    // appears, even at level 2.
    EXPECT_EQ(dump(path, 2), std::make_pair(1, header(path, 4) + "\n[End of File]\n"));
}

TEST_F(DeltaDumpTest, MissingFileShowsTheOpenError) {
    qk::test::CapturedMessages messages;
    const std::string path = dir_.file("00000009.DTA");
    // Opening fails before the first printf, hence no text at all, not even the title line.
    EXPECT_EQ(dump(path, 0), std::make_pair(-1, std::string()));
    ASSERT_GE(messages.texts.size(), 2u);
    EXPECT_NE(messages.texts[0].find("ID=\"4144\""), std::string::npos);
    EXPECT_NE(messages.texts[0].find(path), std::string::npos);
    // The second message is the error from opening, which the dump's own message carries as its
    // child.
    EXPECT_NE(messages.texts[1].find("ID=\"4166\""), std::string::npos);
}

TEST_F(DeltaDumpTest, DamagedEndStopsBeforeTheFileBeingCollected) {
    const std::string path = sample();
    const auto size = std::filesystem::file_size(path);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The last four bytes are the end marker. Overwriting its first two is enough, since
        // ReadEntry reads a 16-bit marker and finds neither of the two it accepts.
        f.seekp(static_cast<std::streamoff>(size - 4));
        f.write("\x12\x34", 2);
    }
    qk::test::CapturedMessages messages;
    const auto [result, text] = dump(path, 0);
    EXPECT_EQ(result, -1);
    // "/c" was read but is missing here: it was still waiting for a following entry when the error
    // came.
    EXPECT_EQ(text, header(path) +
                        "/a sec= 0 CRC=0x00000000 dat=40000 CRC=0x00000001 alt(x)= 5 "
                        "CRC=0x00000300 FileCRC=0x301\n"
                        "/b s 5= 0 CRC=0x00000000 s40= 0 CRC=0x00000000 FileCRC=0x0\n");
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_NE(messages.texts[0].find("ID=\"4162\""), std::string::npos);
}

TEST_F(DeltaDumpTest, CancellationIsAskedEveryHundredEntries) {
    const std::string path = dir_.file("00000001.DTA");
    {
        VDeltaFileStream s;
        s.m_synchnum = 1;
        s.Open(path, VBinaryStream::WriteMode);
        s.m_serialnumber = 11;
        for (int i = 0; i < 150; ++i) file(s, "/f" + std::to_string(i));
        s.CommitDeltaFile();
    }
    int asked = 0;
    // The question comes in the 100th round of the loop, and the first answer is already yes.
    const auto [result, text] = dump(path, 0, [&] { return ++asked == 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asked, 1);
    // 99 entries read: 98 files printed, the 99th still being collected.
    EXPECT_NE(text.find("/f97 FileCRC=0x0\n"), std::string::npos);
    EXPECT_EQ(text.find("/f98 "), std::string::npos);
    EXPECT_EQ(text.find("[End of File]"), std::string::npos);

    asked = 0;
    // 150 entries and the end marker make 151 rounds, so the question comes once, in round 100.
    // The answer is no, and the dump runs to its end.
    EXPECT_EQ(dump(path, 0, [&] { return ++asked > 5; }).first, 1);
    EXPECT_EQ(asked, 1);
}

}  // namespace
