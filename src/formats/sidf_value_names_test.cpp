// Tests of the SIDF value texts, the stream order, the codec dump and the file-set header
// trace.
#include "formats/sidf_value_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "tests/support/trace_fixture.h"

namespace {

// Runs one of the converters that fill a caller's buffer and return 1, and hands back the text.
// The buffer starts zeroed, so a converter that writes nothing yields an empty string. Converters
// that return a length, such as sidf_fmtnam2asc, would fail the check for 1 and are called
// directly.
template <class F, class V>
std::string text_of(F f, V value) {
    char buffer[SIDF_TEXT_SIZE] = {};
    EXPECT_EQ(f(buffer, value), 1);
    return buffer;
}

// A code without a name gives "?" in the name space, stream type and source system tables. The
// medium table differs: 0x0104 gives a bare "[N/A]", 0x0A01 gives "Unknown", and 3 keeps its
// family name before "[N/A]".
TEST(SidfValueNames, Tables) {
    EXPECT_EQ(text_of(sidf_namspc2asc, 6u), "?");
    EXPECT_EQ(text_of(sidf_namspc2asc, 0xFFFFFFFEu), "TSA");
    EXPECT_EQ(text_of(sidf_namspc2asc, 0xFFFFFFFCu), "DSNS");
    EXPECT_EQ(text_of(sidf_namspc2asc, 2u), "UFS");
    EXPECT_EQ(text_of(sidf_strmtyp2asc, std::uint16_t{12}), "Security data");
    EXPECT_EQ(text_of(sidf_strmtyp2asc, std::uint16_t{3}), "?");
    EXPECT_EQ(text_of(sidf_strmfmt2asc, std::uint16_t{4}), "Delta extent");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{0x0105}),
              "Sequential [6,3mm, (0,25)in, tracks-4/9, GCR, Reel, X3.136-1986]");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{3}), "Disk [N/A]");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{30}),
              "Direct Access Disk [90mm, (3,5)in, sides-2, ANSI X3.137]");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{0x0104}), "[N/A]");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{0x0501}), "CD Rom");
    EXPECT_EQ(text_of(sidf_medtyp2asc, std::uint16_t{0x0A01}), "Unknown");
    EXPECT_EQ(text_of(sidf_medmrk2asc, 2u), "Precede buffers");
    EXPECT_EQ(text_of(sidf_srcos2asc, 20u), "Windows 2008 R2");
    EXPECT_EQ(text_of(sidf_srcos2asc, 21u), "?");
    EXPECT_EQ(text_of(sidf_restyp2asc, 4u), "Path");
    EXPECT_EQ(text_of(sidf_srcnam2asc, 9u), "Undefined");
    EXPECT_EQ(text_of(sidf_buftyp2asc, 5u), "Partition sub-index");
}

// These converters take a word apart into fields. 0x0312 splits into 2 for incremental, 0x10 for
// "dta" and 3 from bit 8 upwards for the retention number.
TEST(SidfValueNames, BitTexts) {
    EXPECT_EQ(text_of(sidf_bckopt2asc, 0x03u), "DS\\EAS excluded, No streams unchanged");
    EXPECT_EQ(text_of(sidf_bckopt2asc, 0x1C0u), "ALT excluded, ALT\\OTHR unchanged");
    EXPECT_EQ(text_of(sidf_category2asc, 0x0312u),
              "Category: incremental, Attributes: dta, Retention#: 3");
    EXPECT_EQ(text_of(sidf_category2asc, 0x01u), "Category: full, Attributes:, Retention#: 0");
    // The class part 0x50000 holds both the online bit 0x10000 and the archive bit 0x40000, and
    // that pair prints as "recalled".
    EXPECT_EQ(text_of(sidf_peripheral2asc, 0x50210u),
              "Location: server, Device: disk, Class: recalled");
    EXPECT_EQ(text_of(sidf_peripheral2asc, 0x3u),
              "Location: <undefined>, Device: <undefined>, Class: <undefined>");
    // The buffer starts with "X" to show that sidf_bckcat2asc appends to the text already there,
    // while the two format converters below replace it.
    char buffer[SIDF_TEXT_SIZE] = "X";
    EXPECT_EQ(sidf_bckcat2asc(buffer, 0x21), 1);
    EXPECT_STREQ(buffer, "X/Full/Cmp");
    // The four bytes are read from the highest down: 0x53 'S', 0x49 'I', 0x44 'D', 0x46 'F'. The
    // return value is the text's length.
    EXPECT_EQ(sidf_fmtnam2asc(buffer, 0x53494446), 4);
    EXPECT_STREQ(buffer, "SIDF");
    EXPECT_EQ(sidf_fmtver2asc(buffer, 0x00051000), 4);
    EXPECT_STREQ(buffer, "0.5\x40");  // '0' + 0x10 is '@'
}

// The first two arguments are stream types and the last two their names. Equal names leave the
// decision to the types, and equal types leave it to the names.
TEST(SidfValueNames, StreamOrder) {
    EXPECT_EQ(sidf_strmcomp(12, 0, "a", "a"), -1);
    EXPECT_EQ(sidf_strmcomp(3, 0, "a", "a"), -1);  // unknown types rank first
    EXPECT_EQ(sidf_strmcomp(17, 14, "a", "a"), 1);
    EXPECT_LT(sidf_strmcomp(0, 0, "a", "b"), 0);
    const char* same = "n";
    // Types 1 and 11 compare as equal when the names match, so the sign in the next check comes
    // from the names "b" and "a".
    EXPECT_EQ(sidf_strmcomp(1, 11, same, same), 0);
    EXPECT_GT(sidf_strmcomp(1, 11, "b", "a"), 0);
}

TEST(SidfValueNames, DumpOfACodec) {
    sidf* s = sidf_create(false);
    s->flp.fnsent = {{2, "/a/b"}};
    s->nfs.nfs_size_low = 7;
    // The arguments are the low word, then the high word. The dump prints just the low word of the
    // stream length, hence 9 below.
    s->smh.stream_length = VBigInt(9u, 1u);
    s->smt.stream_crc = 11;
    testing::internal::CaptureStdout();
    sidf_dump(s);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sidf->crc->tab[] value : 0\n"), std::string::npos);
    EXPECT_NE(out.find("sidf->fheader->fhdr_size_low value : 0\n"), std::string::npos);
    // One search string spans several lines, so it also pins their order and that nothing is
    // printed between them.
    EXPECT_NE(out.find("sidf->flp.fnscnt : 1\n\tsidf->flp.fnsent[0].path_name : /a/b\n"
                       "\tpath_name strlen : 4\nsidf->nfs.nfs_size_low : 7\n"
                       "sidf->smh.steam_length.lo : 9\nsidf->smt.stream_crc : 11\n"),
              std::string::npos)
        << out;
    // The first dump printed 0 for the header size before this header was attached. The second
    // must show the 4096 set through attribute 14.
    s->fheader = hdr_create(HDR_NS_NFS, nullptr);
    std::uint32_t size = 4096;
    hdr_setattr(HDR_NS_NFS, s->fheader, 14, &size, 0);
    testing::internal::CaptureStdout();
    sidf_dump(s);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sidf->fheader->fhdr_size_low value : 4096\n"), std::string::npos);
    sidf_destroy(s);
}

class FileSetTrace : public qk::test::RecordingTraceTest {};

TEST_F(FileSetTrace, OneRecordOfEveryMember) {
    fset_hdr h;
    h.category = 1;
    h.file_set_id = 42;
    std::strcpy(h.task_name, "T1");
    // High word 1 and low word 0 make 2^32, which the record shows in hexadecimal as 100000000.
    h.pool_file_size = VBigInt(0u, 1u);
    h.Trace();
    // Without the SIDF_DETAIL category, Trace leaves no record. The same call after it is switched
    // on leaves exactly one.
    EXPECT_TRUE(records().empty());
    ASSERT_TRUE(categories("SIDF_DETAIL"));
    h.Trace();
    ASSERT_EQ(records().size(), 1u);
    const std::string& r = records()[0];
    EXPECT_NE(r.find("struct fset_hdr: { file_set_id[42] file_set_label[] file_set_time["),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(" category[Category: full, Attributes:, Retention#: 0] [1] task_name[T1]"),
              std::string::npos);
    EXPECT_NE(r.find(" source_os[NetWare] [0]"), std::string::npos);
    EXPECT_NE(r.find(" resource_name_space[DOS] [0] resource_name[]"), std::string::npos);
    EXPECT_NE(r.find(" pool_serial_number[0] pool_file_size[100000000]}"), std::string::npos);
}

TEST_F(FileSetTrace, StreamInfoOfTheFirstSegment) {
    ASSERT_TRUE(categories("SIDF_DETAIL"));
    sidf* s = sidf_create(false);
    s->smh.stream_name = "data";
    s->smh.stream_type = 12;
    s->smh.stream_length = VBigInt(0x1Fu, 0u);
    s->smh.stream_original_size = 30;
    std::vector<char> buffer(200);
    sidf_set_buffer(s, buffer.data(), 200);
    unsigned written = 0;
    // The stream information is traced for sequence number 1 but not for 2, although both headers
    // are written successfully.
    s->smh.stream_type_sequence = 2;
    ASSERT_EQ(sidf_put_fldtbl(s, SIDF_STREAM_HEADER, &written), 1);
    EXPECT_TRUE(records().empty());
    s->smh.stream_type_sequence = 1;
    ASSERT_EQ(sidf_put_fldtbl(s, SIDF_STREAM_HEADER, &written), 1);
    ASSERT_EQ(records().size(), 1u);
    // The length is printed in hexadecimal, 0x1F as 1f, but the original size in decimal, 30 as
    // 30.
    EXPECT_NE(records()[0].find("Stream Info smh->stream_name[data] smh->stream_type[12] "
                                "smh->stream_format[0] smh->stream_length[1f] "
                                "smh->stream_uncompressed_length[0] "
                                "smh->stream_original_size[30]"),
              std::string::npos)
        << records()[0];
    sidf_destroy(s);
}

}  // namespace
