// Tests of the rich attribute package: its bytes as the layout gives them, the way back into a
// Win32 header, the refusals and the printed line.
#include "formats/delta_rich_attribute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/binary_stream.h"
#include "core/isotime.h"
#include "formats/delta_test_support.h"
#include "formats/header_objects.h"
#include "formats/sidf_records.h"
#include "tests/support/raised_error.h"

namespace {

using csl::delta::DeltaRichAttribute;
using namespace delta_test;

// A fixed bias of zero, so that the dates the tests compare and print do not depend on the time
// zone of the machine.
int utc_bias() { return 0; }

struct HeaderDeleter {
    void operator()(void* h) const { hdr_destroy(h); }
};
using Header = std::unique_ptr<void, HeaderDeleter>;

// 2023-11-14 22:13:20 UTC and a day later, as local records of a UTC machine.
isotime utc(int day, int hour) {
    isotime t{};
    t.year = 2023;
    t.month = 11;
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = 13;
    t.second = 20;
    return t;
}

// The stored date form of such a record: zone word 0, year, month, day, hour, minute,
// second, sub-seconds 0, reserved 0.
void put_date(Bytes& b, const isotime& t) {
    // The pieces add up to the 16 stored bytes: 2 for the zone, 2 for the year, 5 single bytes and
    // 7 zeros. The year goes low byte first, so 2023 (0x07E7) becomes E7 07.
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<unsigned char>(t.year & 0xFF));
    b.push_back(static_cast<unsigned char>(t.year >> 8));
    for (unsigned char v : {t.month, t.day, t.hour, t.minute, t.second}) b.push_back(v);
    for (int i = 0; i < 7; ++i) b.push_back(0);
}

class RichAttributeTest : public ::testing::Test {
  protected:
    // The bias function is process-wide state, so it is set before each test and taken out again
    // in TearDown; otherwise it would carry over into other tests of the same program.
    void SetUp() override { dat_set_tzbias_fp(utc_bias); }
    void TearDown() override { dat_set_tzbias_fp(nullptr); }

    // Builds the header whose fields match expected_package with its default high size word. The
    // name is copied without a bound, so it must fit the record's buffer; the test of an overlong
    // name starts from package bytes instead.
    static Header win32(const char* shortName) {
        win32_char r;
        r.Init();
        r.attributes = 0x21;
        r.create_time = utc(14, 22);
        r.access_time = utc(15, 1);
        r.modify_time = utc(15, 22);
        r.size_low = 100;
        r.size_high = 0;
        std::strcpy(r.short_name, shortName);
        r.short_name_length = static_cast<std::uint32_t>(std::strlen(shortName));
        return Header(hdr_create(HDR_NS_WIN32, &r));
    }

    // Lays the package out by hand, without calling the class, so that writing and reading are
    // each checked against the layout and not merely against each other.
    static Bytes expected_package(const std::string& shortName, std::uint32_t sizeHigh = 0) {
        // Magic 0x9E1F and version 1, both low byte first.
        Bytes b = {0x1F, 0x9E, 0x01, 0x00};
        put_le32(b, 8);
        put_le32(b, 0x21);
        put_date(b, utc(14, 22));
        put_date(b, utc(15, 1));
        put_date(b, utc(15, 22));
        put_le32(b, 100);
        put_le32(b, sizeHigh);
        // One byte is the whole length prefix as long as the name is shorter than 128 bytes.
        b.push_back(static_cast<unsigned char>(shortName.size()));
        b.insert(b.end(), shortName.begin(), shortName.end());
        return b;
    }

    static Bytes package_of(const DeltaRichAttribute& a) {
        return Bytes(a.Package().begin(), a.Package().end());
    }

    static DeltaRichAttribute with_package(const Bytes& b) {
        DeltaRichAttribute a;
        a.SetPackage(std::vector<signed char>(b.begin(), b.end()));
        return a;
    }
};

TEST_F(RichAttributeTest, SerializeWritesTheLayout) {
    DeltaRichAttribute a;
    const Header h = win32("FILE~1.TXT");
    ASSERT_TRUE(a.Serialize(HDR_NS_WIN32, h.get()));
    EXPECT_EQ(package_of(a), expected_package("FILE~1.TXT"));
    EXPECT_EQ(a.Package().size(), 68u + 1 + 10);

    // With no name only the prefix remains after the 68 fixed bytes: a single zero, 69 bytes in
    // all.
    DeltaRichAttribute noName;
    ASSERT_TRUE(noName.Serialize(HDR_NS_WIN32, win32("").get()));
    EXPECT_EQ(noName.Package().size(), 69u);
    EXPECT_EQ(noName.Package().back(), 0);
    EXPECT_EQ(a.EstimatedDataSize(HDR_NS_WIN32), 176u);
    EXPECT_EQ(a.EstimatedDataSize(HDR_NS_NFS), 0u);
}

TEST_F(RichAttributeTest, OtherNameSpacesAndNullHeadersLeaveThePackage) {
    DeltaRichAttribute a;
    // The refusals below start from a filled package, since with an empty one a package that was
    // wrongly cleared would go unnoticed.
    ASSERT_TRUE(a.Serialize(HDR_NS_WIN32, win32("A").get()));
    const Bytes before = package_of(a);
    const Header nfs(hdr_create(HDR_NS_NFS, nullptr));
    EXPECT_FALSE(a.Serialize(HDR_NS_NFS, nfs.get()));
    EXPECT_FALSE(a.Serialize(HDR_NS_WIN32, nullptr));
    EXPECT_EQ(package_of(a), before);
}

TEST_F(RichAttributeTest, DeserializeGivesTheHeaderBack) {
    // The high size word is 2 and the low one 100, so exchanged words would show.
    DeltaRichAttribute a = with_package(expected_package("SHORT.TXT", 2));
    int ns = -1;
    const Header h(a.Deserialize(ns));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ns, HDR_NS_WIN32);
    std::uint32_t attributes = 0, low = 0, high = 0;
    isotime created{}, accessed{}, modified{};
    char name[16] = {};
    int length = 0;
    hdr_win32_getattr(h.get(), 0x8562, &attributes, nullptr);
    hdr_win32_getattr(h.get(), 0x85F400, &created, nullptr);
    hdr_win32_getattr(h.get(), 0x85F401, &accessed, nullptr);
    hdr_win32_getattr(h.get(), 0x85F402, &modified, nullptr);
    hdr_win32_getattr(h.get(), 0x8552, &low, nullptr);
    hdr_win32_getattr(h.get(), 0x8542, &high, nullptr);
    hdr_win32_getattr(h.get(), 0x8501, name, &length);
    EXPECT_EQ(attributes, 0x21u);
    EXPECT_EQ(dat_compare(created, utc(14, 22)), 0);
    EXPECT_EQ(dat_compare(accessed, utc(15, 1)), 0);
    EXPECT_EQ(dat_compare(modified, utc(15, 22)), 0);
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(high, 2u);
    EXPECT_STREQ(name, "SHORT.TXT");
    EXPECT_EQ(length, 9);
}

TEST_F(RichAttributeTest, ForeignPackagesGiveNoHeader) {
    // Each copy breaks one field and keeps the rest valid, so each reaches a different check: the
    // magic reads as 0x1F9E, the version as 2, the name space as 2.
    Bytes swapped = expected_package("A");
    std::swap(swapped[0], swapped[1]);
    Bytes version2 = expected_package("A");
    version2[2] = 2;
    Bytes nfs = expected_package("A");
    nfs[4] = 2;
    for (const Bytes& b : {swapped, version2, nfs}) {
        DeltaRichAttribute a = with_package(b);
        int ns = -1;
        EXPECT_EQ(a.Deserialize(ns), nullptr);
    }
    // 77 is a marker: an empty package returns before anything is assigned to the name space.
    int untouched = 77;
    EXPECT_EQ(DeltaRichAttribute().Deserialize(untouched), nullptr);
    EXPECT_EQ(untouched, 77);
}

TEST_F(RichAttributeTest, ShortPackagesAndLongNamesRaiseTheStreamErrors) {
    const Bytes whole = expected_package("A");
    // The first 40 bytes hold a valid magic, version and name space but end inside the access
    // time, which runs from 28 to 44. The error thus comes from the stream running out and not
    // from a header check.
    const Bytes cut(whole.begin(), whole.begin() + 40);
    DeltaRichAttribute shortOne = with_package(cut);
    int ns = 0;
    const auto raised = qk::test::raised_by([&] { shortOne.Deserialize(ns); });
    EXPECT_TRUE(raised.thrown);

    // Fourteen bytes is the shortest name that is refused, as the buffer must also hold the
    // terminator.
    DeltaRichAttribute longName = with_package(expected_package("FOURTEEN_BYTES"));
    EXPECT_EQ(qk::test::raised_by([&] { longName.Deserialize(ns); }).id, 8127);
    std::string text;
    // Dump meets the same error but catches it and answers with false and its fixed text.
    EXPECT_FALSE(longName.Dump(text));
    EXPECT_EQ(text, "Failed to extract rich attribute");
}

TEST_F(RichAttributeTest, WriteAndReadCarryTheLengthPrefixedPackage) {
    signed char buffer[128] = {};
    VBinaryStream out;
    out.Open(buffer, sizeof buffer, VBinaryStream::WriteMode);
    // The empty package comes first, so its single zero byte lands at buffer[0] and the prefix of
    // the next package at buffer[1]. That one is 68 + 1 + 1 = 70 bytes long.
    DeltaRichAttribute().Write(&out);
    const DeltaRichAttribute full = with_package(expected_package("B"));
    full.Write(&out);
    // A null stream writes nothing, and the packages read back below confirm it.
    full.Write(nullptr);
    out.Close();
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 70u);

    VBinaryStream in;
    in.Open(buffer, sizeof buffer, VBinaryStream::ReadMode);
    // The first object starts out filled, to show that reading an empty package replaces the old
    // bytes. The reads must follow the order of the writes.
    DeltaRichAttribute first = full, second;
    first.Read(&in, 23);
    second.Read(&in, 23);
    EXPECT_TRUE(first.Package().empty());
    EXPECT_EQ(second, full);
}

TEST_F(RichAttributeTest, DumpPrintsTheFields) {
    DeltaRichAttribute a = with_package(expected_package("FILE~1.TXT"));
    std::string text;
    EXPECT_TRUE(a.Dump(text));
    EXPECT_EQ(text,
              "FILEATTR=0x21 CREATE_TIME=14-NOV-2023 22:13:20.00 +0000 "
              "ACCESS_TIME=15-NOV-2023 01:13:20.00 +0000 MODIFY_TIME=15-NOV-2023 22:13:20.00 +0000 "
              "SIZEBYTES=100 bytes ALT_FILE_NAME='FILE~1.TXT'");
    // Without a package every label but the Win32 ones, with zero values.
    DeltaRichAttribute empty;
    // The empty package still counts as success. ACCESS_TIME and ALT_FILE_NAME are missing because
    // the name space stayed 0.
    EXPECT_TRUE(empty.Dump(text));
    EXPECT_EQ(text,
              "FILEATTR=0x0 CREATE_TIME=00-000-0000 00:00:00 +0000 "
              "MODIFY_TIME=00-000-0000 00:00:00 +0000 SIZEBYTES=0 bytes");
}

}  // namespace
