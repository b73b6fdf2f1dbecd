// Tests of the record log lines: which records each format writes, the exact texts of the
// lines as the job log receives them (message 4097 of "LIST"; the message system trims each
// line's outer blanks), the trailers' CRC lines, the stream header's checks and the
// characteristics lines.
#include "recordlog/record_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/message_parser.h"
#include "formats/sidf_codec.h"
#include "job/job_clock_fixture.h"
#include "job/job_log.h"
#include "tests/support/captured_messages.h"

namespace {

// Runs the record loggers on a codec state filled by hand and compares the job log lines with
// exact texts. The fixture owns the codec state from construction to destruction, and the captured
// messages collect what is logged. lines() parses those messages back, checks their id, component
// and severity and empties the capture, so each call must directly follow the logger under test.
// Fields set on the codec state stay in force for later steps of the same test until they are
// overwritten.
class RecordLogTest : public ::testing::Test {
  protected:
    RecordLogTest() : codec_(sidf_create(false)) {}
    ~RecordLogTest() override { sidf_destroy(codec_); }

    // The lines logged since the last call, as the parameter texts of their messages.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const std::string& text : messages_.texts) {
            I18NMessage::MessageParser parser;
            std::unique_ptr<I18NMessage::Message> m(parser.FromString(text));
            EXPECT_EQ(m->m_id, 4097);
            EXPECT_EQ(m->m_component, "LIST");
            EXPECT_EQ(m->m_severity, I18NMessage::SeverityInfo);
            // A message may come back without any parameter; it counts as an empty line, so the
            // blank lines of a block keep their place in the comparison.
            out.push_back(m->m_parameters.empty() ? std::string() : m->m_parameters[0].m_value);
        }
        messages_.texts.clear();
        return out;
    }

    // The loggers take a pointer to non-const options, so tests keep the result in a named
    // variable and pass its address.
    logopt at(int format) {
        logopt options;
        options.format = format;
        return options;
    }

    // Replaces the whole path list, so the record has exactly one path, which is also the first
    // one that Brief and Full show.
    void path(const std::string& name, std::uint32_t nameSpace = 2) {
        codec_->flp.fnsent.clear();
        codec_->flp.fnsent.emplace_back(nameSpace, name);
    }

    // The UTC zone makes the expected dates end in +0000 on any machine.
    qk::test::FixedJobClock clock_{"UTC", 0};
    qk::test::CapturedMessages messages_;
    sidf* codec_;
};

using Lines = std::vector<std::string>;

TEST_F(RecordLogTest, MissingCodecState) {
    logopt dump = at(3);
    logopt brief = at(1);
    EXPECT_EQ(log_vol_hdr(nullptr, &brief), 1);  // nothing asked at this format
    EXPECT_EQ(log_vol_hdr(nullptr, &dump), 0);
    EXPECT_EQ(log_strm_hdr(nullptr, &brief), 0);  // tested first, at any format
    EXPECT_EQ(log_strm_tlr(nullptr, &brief), 0);
    EXPECT_EQ(log_sfil_tlr(nullptr, &brief), 0);
    // The directory trailer tests the format first, so the same call that gives 0 for the file
    // trailer gives 1 here.
    EXPECT_EQ(log_sdir_tlr(nullptr, &brief), 1);
    EXPECT_EQ(log_nfs_char(nullptr, &brief), 0);
    EXPECT_EQ(log_sdir_hdr(nullptr, &dump), 0);
    EXPECT_EQ(log_sdir_hdr(codec_, &dump), 1);
    // This logger does not look at its arguments, so a null state passes even at Dump.
    EXPECT_EQ(log_hpfs_char(nullptr, &dump), 1);
    EXPECT_EQ(log_attribues(nullptr), 0);
    // None of the calls above may log a line, whichever result it returned.
    EXPECT_TRUE(lines().empty());
}

TEST_F(RecordLogTest, DumpBlocksOnlyAtDump) {
    logopt full = at(2);
    codec_->volhdr.volume_label[0] = 'V';
    // At Full the block loggers return 1 and stay silent, because there was nothing to do at that
    // format.
    EXPECT_EQ(log_vol_hdr(codec_, &full), 1);
    EXPECT_EQ(log_fset_hdr(codec_, &full), 1);
    EXPECT_EQ(log_strm_hdr(codec_, &full), 1);
    EXPECT_EQ(log_sfil_tlr(codec_, &full), 1);
    EXPECT_TRUE(lines().empty());

    logopt dump = at(3);
    std::strcpy(codec_->volhdr.volume_set_label, "SET");
    std::strcpy(codec_->volhdr.volume_label, "VOL");
    codec_->volhdr.volume_set_sequence = 3;
    // Only header fields were set, so the expected texts prove that the trailer takes its labels
    // from the volume header.
    EXPECT_EQ(log_vol_tlr(codec_, &dump), 1);
    EXPECT_EQ(lines(), (Lines{"", "Volume Trailer:", "Volume set label     SET",
                              "Volume label         VOL", "Volume set seq       3", ""}));

    codec_->fsettlr.file_set_id = 12;
    std::strcpy(codec_->fsettlr.software_name, "agent");
    EXPECT_EQ(log_fset_tlr(codec_, &dump), 1);
    const Lines trailer = lines();
    // The eight lines are the blank line, the title and six fields, which puts the software name
    // at index 5.
    ASSERT_EQ(trailer.size(), 8u);
    EXPECT_EQ(trailer[1], "File Set Trailer:");
    EXPECT_EQ(trailer[2], "File set id         12");
    EXPECT_EQ(trailer[5], "Software name       agent");
}

TEST_F(RecordLogTest, FileSetHeaderWithItsAttributes) {
    logopt dump = at(3);
    // 0x2011 is 0x2000 + 0x10 + 0x1, so three of the nine attribute lines below must say enabled.
    codec_->fsethdr.category = 0x2011;
    codec_->fsethdr.file_set_id = 7;
    std::strcpy(codec_->fsethdr.task_name, "MYTASK");
    std::strcpy(codec_->fsethdr.file_enc_key, "ABCDEF");
    EXPECT_EQ(log_fset_hdr(codec_, &dump), 1);
    const Lines out = lines();
    const Lines head = {"", "Safeset attributes(0x2011):",
                        "Category Full            enabled",
                        "Category Incremental     disabled",
                        "Category Differential    disabled",
                        "Perform delta processing enabled",
                        "Compressed data          disabled",
                        "Encrypted data           disabled",
                        "Perform auto udpate      disabled",
                        "BMR support              disabled",
                        "Rich attribute support   enabled",
                        "",
                        "",
                        "File Set Header:",
                        "File set id         7"};
    // Checked before the slice, because building it from a shorter output would read past the end.
    ASSERT_GT(out.size(), head.size());
    EXPECT_EQ(Lines(out.begin(), out.begin() + head.size()), head);
    // The file set id ends the 15 expected lines at index 14; label, time, comment and backup
    // category follow, so the job name is at index 19.
    EXPECT_EQ(out[head.size() + 4], "Safeset/job name   MYTASK");
    EXPECT_EQ(out[out.size() - 2], "Encryption key      ABCDEF");
    EXPECT_EQ(out.back(), "");
    // After the id come 31 more fields and the closing blank line, 47 lines in all. A field added
    // to the header changes this count.
    EXPECT_EQ(out.size(), head.size() + 31 + 1);
}

TEST_F(RecordLogTest, TrailerCrcLines) {
    logopt dump = at(3);
    // With no CRC set, slot 0 still gives a line and the other slots give none.
    EXPECT_EQ(log_sdir_tlr(codec_, &dump), 1);
    EXPECT_EQ(lines(), (Lines{"", "Source Directory Trailer:", "Stream-wide CRC" + std::string(10, ' ') + "0 =        0",
                              "Post-proc CRC            0"}));

    // Slots 0 and 12 are set and those between stay zero, so exactly two CRC lines are expected,
    // with the numbers aligned on the right.
    codec_->sfiltlr.stream_crc[0] = 0xABC;
    codec_->sfiltlr.stream_crc[12] = 0x1234ABCD;
    codec_->sfiltlr.post_proc_crc = 0xFF;
    codec_->sfiltlr.interdeferred = 1;
    EXPECT_EQ(log_sfil_tlr(codec_, &dump), 1);
    EXPECT_EQ(lines(), (Lines{"", "Source File Trailer:", "Stream-wide CRC  0 =      ABC",
                              "Stream-wide CRC 12 = 1234ABCD", "Post-proc CRC          FF",
                              "Is Interdeferred? true"}));
}

TEST_F(RecordLogTest, StreamHeaderAndItsChecks) {
    logopt dump = at(3);
    // A reference into the codec state, so each change below is seen by the next logger call.
    strm_hdr& h = codec_->smh;
    h.stream_type_sequence = 1;
    h.stream_name = "data";
    h.stream_length = VBigInt(2048);
    // Differs from the stream length of 2048, which is what brings up the line for the length
    // before compression.
    h.stream_uncompressed_length = VBigInt(4096);
    h.stream_attributes = 0x12;
    h.stream_compression = 5;
    h.stream_size = 300;
    h.stream_expanded_size = 400;
    h.block_size = 4096;
    // Map 3 matches the two lengths, their sum is the stream size of 300, and 300 is below the
    // expanded size of 400, so all three checks pass.
    h.block_map = 3;
    h.block_lengths[0] = 100;
    h.block_lengths[1] = 200;
    EXPECT_EQ(log_strm_hdr(codec_, &dump), 1);
    const Lines out = lines();
    // An error line would come after the extended attribute key, so the exact count shows that
    // there is none.
    ASSERT_EQ(out.size(), 19u);  // no mismatch line
    EXPECT_EQ(out[1], "Stream Header:");
    EXPECT_EQ(out[4], "Stream Name          data");
    EXPECT_EQ(out[5], "Entire Stream Length 2,048 (2.0 KB)");
    EXPECT_EQ(out[6], "(before compression) 4,096 (4.0 KB)");
    EXPECT_EQ(out[7], "Stream Attributes    0x0012");
    EXPECT_EQ(out[8], "Stream Compression   5");
    EXPECT_EQ(out[9], "Stream Type Sequence 1");
    EXPECT_EQ(out[14], "Block Map            3");
    EXPECT_EQ(out[15], "Block Lengths");
    EXPECT_EQ(out[16], "100");
    EXPECT_EQ(out[17], "200");
    EXPECT_EQ(out[18], "Extended Attr Key    0");

    // A later segment without lengths: map 1 is no mismatch, but the sizes are.
    h = strm_hdr{};
    // Any sequence other than 1 leaves out the name, length, attribute and compression lines,
    // which moves the sequence number up to index 4.
    h.stream_type_sequence = 2;
    h.block_map = 1;
    // With no lengths the rebuilt size is 0, not 50, and 50 is above the expanded 40, so two error
    // lines follow.
    h.stream_size = 50;
    h.stream_expanded_size = 40;
    EXPECT_EQ(log_strm_hdr(codec_, &dump), 1);
    const Lines later = lines();
    EXPECT_EQ(later[4], "Stream Type Sequence 2");  // no name, length, attribute or compression
    EXPECT_EQ(Lines(later.end() - 2, later.end()),
              (Lines{"ERROR! Stream size mismatch: 0 actual, 50 reported",
                     "ERROR! Stream expanded size mismatch: 50 stream size, 40 stream expanded size"}));
    // The single length of 10 rebuilds map 1 and size 10. The sizes agree, so the map mismatch is
    // the last line.
    h.block_map = 6;
    h.block_lengths[0] = 10;
    h.stream_size = 10;
    h.stream_expanded_size = 10;
    log_strm_hdr(codec_, &dump);
    EXPECT_EQ(lines().back(), "ERROR! Block map mismatch: 1 actual, 6 reported");

    codec_->smt.stream_invalid = 1;
    codec_->smt.stream_crc = 77;
    EXPECT_EQ(log_strm_tlr(codec_, &dump), 1);
    EXPECT_EQ(lines(), (Lines{"", "Stream Trailer:", "Stream invalid       1", "Stream crc           77"}));
}

TEST_F(RecordLogTest, CharacteristicsLines) {
    logopt brief = at(1);
    logopt full = at(2);
    // This path serves all the records below until it is cleared at the end.
    path("/a/b");
    codec_->fatchar.size = 1234;
    EXPECT_EQ(log_fat_char(codec_, &brief), 1);
    EXPECT_EQ(lines(), (Lines{"/a/b       1234"}));

    nfs_char& n = codec_->nfs;
    // Octal: 0100000 marks an ordinary file, and 750 becomes "rwxr-x---".
    n.mode = 0100750;
    n.owner_id = 1000;
    n.group_id = 50;
    n.nfs_size_low = 42;
    // The reset leaves the time of day at its initial value, which the expected dates show as
    // midnight.
    n.modify_time = isotime{};
    n.modify_time.year = 2024;
    n.modify_time.month = 1;
    n.modify_time.day = 5;
    n.access_time = n.modify_time;
    EXPECT_EQ(log_nfs_char(codec_, &full), 1);
    EXPECT_EQ(lines(), (Lines{"/a/b", "Owner id:          1000", "Group id:            50",
                              "File type: Ordinary file", "Access permissions: rwxr-x---",
                              "Size (bytes):        42", "Modified: 05-JAN-2024 00:00:00.00 +0000",
                              "Accessed: 05-JAN-2024 00:00:00.00 +0000"}));

    // Octal 040000 marks a directory, so the Dump block must come from the directory header.
    codec_->as400char.mode = 040700;
    codec_->as400char.modify_time = n.modify_time;
    codec_->as400char.access_time = n.modify_time;
    codec_->as400char.ccsid = 37;
    logopt dump = at(3);
    // Set only in the directory header, so the 4 in the output shows which of the two headers was
    // read.
    codec_->sdirhdr.prev_backup_seq_no = 4;
    EXPECT_EQ(log_as400_char(codec_, &dump), 1);
    const Lines as400 = lines();
    // Elements 2 and 7 hold converted texts that this test does not pin down, so they are compared
    // with themselves to keep the other positions exact.
    EXPECT_EQ(Lines(as400.begin(), as400.begin() + 9),
              (Lines{"", "Source Directory Header:", as400[2], "Prev BackupSeqNo    4", "",
                     "Source File/Directory Path Information:", "Fully qualified  No",
                     as400[7], "Path name        /a/b"}));
    // The header block fills indexes 0 to 8, then come owner and group, so the file type is at
    // index 11.
    EXPECT_EQ(as400[11], "File type: Directory");
    EXPECT_EQ(as400.back(), "CCSID: 37");

    // A date that does not convert ends the record after the lines already written.
    codec_->win32char.attributes = 0x21;
    codec_->win32char.size_low = 9;
    // Month 13 fails on the first date, so only the path and the size line are left.
    codec_->win32char.create_time.month = 13;
    EXPECT_EQ(log_win32_char(codec_, &full), 0);
    EXPECT_EQ(lines(), (Lines{"/a/b", "Size (bytes):         9"}));

    // With all three dates valid the record runs through to its attribute line.
    codec_->win32char.create_time = n.modify_time;
    codec_->win32char.modify_time = n.modify_time;
    codec_->win32char.access_time = n.modify_time;
    EXPECT_EQ(log_win32_char(codec_, &full), 1);
    EXPECT_EQ(lines().back(), "File attributes : (0x00000021) A   R");

    // 0x18 combines the directory bit 0x10 with 0x8, which only the NetWare letters show, as E in
    // the sixth position.
    codec_->nwfschar.attributes = 0x18;
    codec_->nwfschar.create_time = n.modify_time;
    codec_->nwfschar.access_time = n.modify_time;
    codec_->nwfschar.archive_time = n.modify_time;
    codec_->nwfschar.size_low = 5;
    EXPECT_EQ(log_nwfs_char(codec_, &brief), 1);
    EXPECT_EQ(lines(), (Lines{"/a/b          5"}));
    EXPECT_EQ(log_nwfs_char(codec_, &full), 1);
    const Lines nw = lines();
    EXPECT_EQ(nw[3], "Modifed:  05-JAN-2024 00:00:00.00 +0000");
    EXPECT_EQ(nw.back(), "File attributes :  D   E");

    path("");
    codec_->flp.fnsent.clear();  // no path to show
    // Brief returns 0 when there is no path, although the size set earlier is still there.
    EXPECT_EQ(log_fat_char(codec_, &brief), 0);
}

}  // namespace
