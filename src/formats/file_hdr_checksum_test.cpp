// Tests of the file header checksum: the CRCs against zlib, the presence bits, the stored
// layouts of every version, the matches and the printed line.
#include "formats/file_hdr_checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "core/binary_stream.h"
#include "formats/delta_test_support.h"

namespace {

using namespace delta_test;

const std::string kSec = "owner=root group=sys acl";
// The bytes hdr_checksum_data_header makes from 0x65432100, 0, 0x3039 and 0; the size 0x3039
// (12345) ends at byte 11.
const Bytes kData = {0x65, 0x43, 0x21, 0x00, 0, 0, 0, 0, 0, 0, 0x30, 0x39, 0, 0, 0, 0};
const std::string kAlt = "1234,0,0,33188,1700000000,1700000000";

// The value bytes a stream writes.
Bytes written(const FileHdrChecksum& c) {
    // Larger than the 25 bytes expected, so the write has room to spare.
    signed char buffer[64] = {};
    VBinaryStream s;
    s.Open(buffer, sizeof buffer, VBinaryStream::WriteMode);
    // An EXPECT does not stop the helper, so the bytes are still returned and compared after a
    // wrong length.
    EXPECT_EQ(c.Write(s), 25u);
    s.Close();
    return Bytes(reinterpret_cast<unsigned char*>(buffer), reinterpret_cast<unsigned char*>(buffer) + 25);
}

// Takes the bytes by value because Open is handed a non-const pointer; callers can then pass
// constants or temporary slices.
FileHdrChecksum read_back(Bytes bytes, int version) {
    VBinaryStream s;
    s.Open(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
           VBinaryStream::ReadMode);
    FileHdrChecksum c;
    c.Read(s, version);
    return c;
}

TEST(FileHdrChecksum, CrcsAreThoseOfZlibWithStartZeroAndDoubleCheckMsbFirst) {
    // The published check value of the msb-first CRC with start 0 keeps the reference honest.
    EXPECT_EQ(msb_crc0("123456789", 9), 0x89A1897Fu);
    // The same nine digits through the reflected reference give another value, which shows that
    // the two references are not interchangeable.
    EXPECT_EQ(reflected_crc0("123456789", 9), 0x2DFD2D88u);

    // Extended-attribute data and other streams are passed as null with length 0, to see that
    // their CRCs stay 0 and their bits clear.
    const FileHdrChecksum c(kSec.data(), static_cast<unsigned>(kSec.size()), kData.data(), 16,
                            nullptr, 0, kAlt.data(), static_cast<unsigned>(kAlt.size()), nullptr,
                            0, false);
    EXPECT_EQ(c.secHdrCRC, reflected_crc0(kSec.data(), kSec.size()));
    EXPECT_EQ(c.dataHdrCRC, reflected_crc0(kData.data(), 16));
    EXPECT_EQ(c.doubleCheck, msb_crc0(kData.data(), 16));
    EXPECT_EQ(c.altdataHdrCRC, reflected_crc0(kAlt.data(), kAlt.size()));
    EXPECT_EQ(c.eadataHdrCRC, 0u);
    EXPECT_EQ(c.otherStreamsHdrCRC, 0u);
    EXPECT_EQ(c.controlByte, 0x01 | 0x02 | 0x04);
}

TEST(FileHdrChecksum, PresenceBitsFollowTheLengths) {
    struct Case {
        FileHdrChecksum value;
        std::uint8_t control;
    };
    // One byte is enough, since the bits depend only on whether a length is 0.
    const char* x = "x";
    const Case cases[] = {
        {FileHdrChecksum(nullptr, 0, nullptr, 0), 0},
        {FileHdrChecksum(x, 1, nullptr, 0), 0x02},
        {FileHdrChecksum(nullptr, 0, x, 1), 0x01},
        {FileHdrChecksum(x, 1, x, 1, x, 1), 0x0B},
        {FileHdrChecksum(x, 1, x, 1, x, 1, x, 1, x, 1, false), 0x1F},
        // The flag leaves the data header uncounted although its CRCs are taken.
        {FileHdrChecksum(x, 1, x, 1, nullptr, 0, nullptr, 0, nullptr, 0, true), 0x02},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.controlByte, c.control);
    EXPECT_TRUE(cases[0].value.IsNullHdrChecksum());

    // Same input as the last table entry except for the flag, so any difference below comes from
    // the presence bit. The index 5 relies on the order of the table.
    const FileHdrChecksum counted(x, 1, x, 1, nullptr, 0, nullptr, 0, nullptr, 0, false);
    const FileHdrChecksum uncounted = cases[5].value;
    EXPECT_EQ(counted.dataHdrCRC, uncounted.dataHdrCRC);
    // The CRCs are equal, so bit 0x01 alone makes this fail.
    EXPECT_FALSE(counted.DataHeaderMatch(uncounted));
    EXPECT_TRUE(counted.SecurityMatch(uncounted));
}

TEST(FileHdrChecksum, MatchesCompareOneHeaderAndItsBit) {
    // Arguments run sec, data, doubleCheck, eadata, altdata, otherStreams, control: here
    // doubleCheck is 3 and eadata is 4.
    const FileHdrChecksum a(1, 2, 3, 4, 5, 6, 0x1F);
    EXPECT_TRUE(a.SecurityMatch(FileHdrChecksum(1, 9, 9, 9, 9, 9, 0x1F)));
    // All CRCs agree; 0x1D only lacks the security bit 0x02.
    EXPECT_FALSE(a.SecurityMatch(FileHdrChecksum(1, 2, 3, 4, 5, 6, 0x1D)));
    // The other headers' CRCs and bits differ on purpose, to show that they are not looked at.
    EXPECT_TRUE(a.DataHeaderMatch(FileHdrChecksum(9, 2, 3, 9, 9, 9, 0x01)));
    EXPECT_FALSE(a.DataHeaderMatch(FileHdrChecksum(1, 2, 7, 4, 5, 6, 0x1F)));  // doubleCheck
    EXPECT_TRUE(a.EaDataHeaderMatch(FileHdrChecksum(0, 0, 0, 4, 0, 0, 0x08)));
    EXPECT_TRUE(a.AltDataHeaderMatch(FileHdrChecksum(0, 0, 0, 0, 5, 0, 0x04)));
    // The CRC 5 agrees but the presence bit is missing on one side.
    EXPECT_FALSE(a.AltDataHeaderMatch(FileHdrChecksum(0, 0, 0, 0, 5, 0, 0x00)));
    EXPECT_TRUE(a.OtherStreamsMatch(FileHdrChecksum(0, 0, 0, 0, 0, 6, 0x10)));
    // Two files without a header match on it.
    EXPECT_TRUE(FileHdrChecksum().SecurityMatch(FileHdrChecksum(nullptr, 0, "d", 1)));
}

TEST(FileHdrChecksum, WritesTheTwentyFiveByteLayoutLowByteFirst) {
    // The third argument, 0x99AABBCC, is doubleCheck, which the file layout puts last among the
    // words; the expected bytes below therefore list it after 0x090A0B0C.
    const FileHdrChecksum c(0x11223344, 0x55667788, 0x99AABBCC, 0x01020304, 0x05060708,
                            0x090A0B0C, 0x1B);
    Bytes expected;
    for (std::uint32_t w : {0x11223344u, 0x55667788u, 0x01020304u, 0x05060708u, 0x090A0B0Cu,
                            0x99AABBCCu})
        put_le32(expected, w);
    expected.push_back(0x1B);
    EXPECT_EQ(written(c), expected);
    // Version 23 takes the same path as 10, so the round trip must restore all seven fields.
    EXPECT_EQ(read_back(expected, 23), c);
}

TEST(FileHdrChecksum, ReadsEveryVersionsLayout) {
    // Words 1..6 in the file order of each layout.
    Bytes words;
    for (std::uint32_t w = 1; w <= 6; ++w) put_le32(words, w);
    // Differs from the 0x1F that six nonzero words would derive, so the version 10 case proves
    // that the stored byte is used.
    words.push_back(0x05);
    struct Case {
        int version;
        unsigned size;
        FileHdrChecksum expected;
    };
    const Case cases[] = {
        // sec, data, ea, doubleCheck; control derived from the nonzero words
        {6, 16, FileHdrChecksum(1, 2, 4, 3, 0, 0, 0x0B)},
        {7, 20, FileHdrChecksum(1, 2, 5, 3, 4, 0, 0x0F)},
        {9, 24, FileHdrChecksum(1, 2, 6, 3, 4, 5, 0x1F)},
        {10, 25, FileHdrChecksum(1, 2, 6, 3, 4, 5, 0x05)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileHdrChecksum::GetSize(c.version), c.size);
        // Only the bytes of the tested layout are handed over. In version 6 the words 1 to 4 land
        // in sec, data, eadata and doubleCheck, and the derived control is 0x02 | 0x01 | 0x08 =
        // 0x0B.
        EXPECT_EQ(read_back(Bytes(words.begin(), words.begin() + c.size), c.version), c.expected)
            << "version " << c.version;
        // The seventh word has a bit above its low byte, which must be dropped to give 0x05;
        // versions below 10 do not look at this word.
        std::uint32_t host[7] = {1, 2, 3, 4, 5, 6, 0x105};
        EXPECT_EQ(FileHdrChecksum(host, nullptr, c.version), c.expected);
    }
    EXPECT_EQ(FileHdrChecksum::GetSize(21), 25u);
    EXPECT_EQ(FileHdrChecksum::GetSize(2), 16u);
    // A data header whose CRC is 0 reads as absent from an old file.
    Bytes zeroData;
    // sec 7, data 0, eadata 0, doubleCheck 9: the nonzero doubleCheck must not count as a data
    // header.
    for (std::uint32_t w : {7u, 0u, 0u, 9u}) put_le32(zeroData, w);
    EXPECT_EQ(read_back(zeroData, 6).controlByte, 0x02);
}

TEST(FileHdrChecksum, DumpPrintsLowerCaseHexWithoutPadding) {
    // Starts non-empty to show that Dump replaces the text instead of appending to it.
    std::string text = "old";
    EXPECT_TRUE(FileHdrChecksum().Dump(text));
    EXPECT_EQ(text,
              "secHdrCRC=0x0 dataHdrCRC=0x0 eadataHdrCRC=0x0 altdataHdrCRC=0x0 "
              "otherStreamsHdrCRC=0x0 doubleCheck=0x0 controlByte=0x0");
    FileHdrChecksum(0xABCDEF01, 0x10, 0xFFFFFFFF, 0, 0, 0x7, 0x1F).Dump(text);
    EXPECT_EQ(text,
              "secHdrCRC=0xabcdef01 dataHdrCRC=0x10 eadataHdrCRC=0x0 altdataHdrCRC=0x0 "
              "otherStreamsHdrCRC=0x7 doubleCheck=0xffffffff controlByte=0x1f");
}

TEST(FileHdrChecksum, DataHeaderBytesAreBigEndianWords) {
    // The high size word 1 must end up in the very last byte, after the low word, although it is
    // the more significant half.
    const auto b = hdr_checksum_data_header(0x65432100, 0, 0x00003039, 0x00000001);
    const Bytes expected = {0x65, 0x43, 0x21, 0x00, 0, 0, 0, 0, 0, 0, 0x30, 0x39, 0, 0, 0, 1};
    EXPECT_EQ(Bytes(b.begin(), b.end()), expected);
    const FileHdrChecksum c(nullptr, 0, b.data(), 16);
    EXPECT_EQ(c.dataHdrCRC, reflected_crc0(expected.data(), 16));
}

}  // namespace
