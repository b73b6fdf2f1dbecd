// Tests of the synch file: the bytes of a saved list against a byte table, the reading of
// versions 1 and 2 and of the old text form, the changes made on reading, the format errors
// and the generated serial number.
#include "formats/synch_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/delta_test_support.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using delta_test::Bytes;
using delta_test::put_le32;
using qk::test::expected_error;
using qk::test::raised_by;

// Only the hour is set below the day, because put_synch_date writes zeros for everything after the
// hour.
isotime date(int year, int month, int day) {
    isotime t{};
    t.year = static_cast<std::int16_t>(year);
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = 10;
    return t;
}

// Builds the stored 16-byte date by hand, independent of the stream's own WriteDate: two zero
// bytes, the year low byte first (2024 is E8 07), month, day, hour and nine zeros.
void put_synch_date(Bytes& b, const isotime& t) {
    b.insert(b.end(), {0, 0, static_cast<unsigned char>(t.year & 0xFF),
                       static_cast<unsigned char>(t.year >> 8), t.month, t.day, t.hour, 0, 0, 0, 0,
                       0, 0, 0, 0, 0});
}

void put_be64(Bytes& b, std::uint64_t v) {
    // The shift runs from 56 down to 0, so the highest byte comes first: 1000 ends in 03 E8.
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// One binary entry of `version` in the layout of the format table.
Bytes entry_bytes(int version, std::uint32_t synch, std::uint32_t peripheral,
                  const std::vector<std::uint32_t>& retention, const std::string& location,
                  std::uint64_t storage = 1000) {
    Bytes b = {0xA5, 1};
    put_le32(b, synch);
    // The parent is one below the entry's own number, so synch must be at least 1 to keep the
    // parent from wrapping.
    put_le32(b, synch - 1);
    if (version >= 2) put_le32(b, 0xBEEF);
    put_le32(b, 0x21);
    put_synch_date(b, date(2024, 1, 5));
    put_be64(b, storage);
    if (version >= 3) {
        put_be64(b, 2000);
        put_be64(b, 1500);
        put_be64(b, 900);
    }
    put_le32(b, peripheral);
    b.insert(b.end(), location.begin(), location.end());
    b.push_back(0);
    // Name space 2, the one the tests also expect for locations of the text form.
    b.push_back(2);
    for (std::uint32_t w : retention) put_le32(b, w);
    return b;
}

Bytes file_bytes(int version, std::uint32_t journal, const std::vector<Bytes>& entries,
                 bool trailer = true) {
    Bytes b = {0xFA, 0xF3, static_cast<unsigned char>(version), 0};
    put_le32(b, journal);
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    // Without the trailer a test can append its own closing bytes or leave the file cut off.
    if (trailer) {
        b.push_back(0xAA);
        put_le32(b, journal);
    }
    return b;
}

class SynchStreamTest : public ::testing::Test {
  protected:
    // Each call writes the same file name in the test's folder, so a later file replaces the
    // earlier one and its path stays the same.
    std::string write(const Bytes& bytes) {
        return dir_.write("SYNCH.DAT", std::string(bytes.begin(), bytes.end()));
    }
    std::string write_text(const std::string& text) { return dir_.write("SYNCH.DAT", text); }

    // A new stream for each call keeps the version and mode of an earlier load out of the result.
    std::vector<VSynchEntry> load(const std::string& path, std::uint32_t& journal, int* version = nullptr) {
        VSynchStream s;
        s.Open(path, VBinaryStream::ReadMode);
        std::vector<VSynchEntry> entries;
        s.Load(entries, journal);
        if (version != nullptr) *version = s.m_version;
        return entries;
    }

    qk::test::RaisedError load_error(const std::string& path) {
        return raised_by([&] {
            std::uint32_t journal = 0;
            load(path, journal);
        });
    }

    qk::test::TempDir dir_;
};

TEST_F(SynchStreamTest, SaveWritesVersionThreeOfTheActiveEntries) {
    VSynchEntry e;
    e.m_synchnum = 5;
    e.m_parentSynchnum = 4;
    e.m_serialNumber = 0xBEEF;
    e.m_flags = 0x21;
    e.m_backupTime = date(2024, 1, 5);
    e.m_storageBytes = VBigInt(1000u);
    e.m_originalBytes = VBigInt(2000u);
    e.m_totalCompressedBytes = VBigInt(1500u);
    e.m_deltaCompressedBytes = VBigInt(900u);
    e.m_peripheral = 0x10204;
    e.m_location = VFileName("/vault/a", 2, false);
    const std::uint32_t words[6] = {10, 3, 30, 2, 60, 90};
    std::copy(std::begin(words), std::end(words), e.m_retention.words);
    // A name that found its way into the file would break the byte comparison below.
    e.m_retention.name = "never stored";
    // The copy differs only in its active flag and number, so just the flag can be the reason for
    // its absence from the file.
    VSynchEntry inactive = e;
    inactive.m_active = false;
    inactive.m_synchnum = 6;

    const std::string path = dir_.file("SYNCH.DAT");
    {
        // The inner block destroys the stream before the file is read back.
        VSynchStream s;
        s.Open(path, VBinaryStream::WriteMode);
        s.Save({e, inactive}, 7);
    }
    const std::string saved = qk::test::TempDir::read(path);
    // The expected bytes hold the retention words as they were set, unfolded, since saving does
    // not change them.
    EXPECT_EQ(Bytes(saved.begin(), saved.end()),
              file_bytes(3, 7, {entry_bytes(3, 5, 0x10204, {10, 3, 30, 2, 60, 90}, "/vault/a")}));

    std::uint32_t journal = 0;
    int version = 0;
    const auto back = load(path, journal, &version);
    EXPECT_EQ(journal, 7);
    EXPECT_EQ(version, 3);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_synchnum, 5u);
    EXPECT_EQ(back[0].m_serialNumber, 0xBEEFu);
    EXPECT_EQ(dat_compare(back[0].m_backupTime, e.m_backupTime), 0);
    EXPECT_EQ(back[0].m_deltaCompressedBytes, VBigInt(900u));
    EXPECT_EQ(ToStdString(back[0].m_location.GetName()), "/vault/a");
    // Nearline copies and days are folded into the online ones on reading.
    const std::uint32_t folded[6] = {10, 5, 90, 0, 0, 90};
    EXPECT_TRUE(std::equal(std::begin(folded), std::end(folded), back[0].m_retention.words));
    // The name set before saving is gone, as the file has no place for it.
    EXPECT_TRUE(back[0].m_retention.name.empty());
}

TEST_F(SynchStreamTest, OlderVersionsLoadWithTheirMissingFieldsFilled) {
    // Both versions lack the three further sizes, and version 1 lacks the serial number as well,
    // so its entry keeps the default 1 while version 2 reads 0xBEEF.
    for (int version : {1, 2}) {
        const std::string path =
            write(file_bytes(version, 3, {entry_bytes(version, 9, 0x20204, {0, 1, 2, 0, 0, 3}, "/l")}));
        std::uint32_t journal = 0;
        const auto list = load(path, journal);
        ASSERT_EQ(list.size(), 1u) << version;
        const VSynchEntry& e = list[0];
        EXPECT_EQ(e.m_synchnum, 9u);
        EXPECT_EQ(e.m_parentSynchnum, 8u);
        EXPECT_EQ(e.m_flags, 0x21u);
        EXPECT_EQ(e.m_serialNumber, version == 1 ? 1u : 0xBEEFu);
        EXPECT_EQ(e.m_originalBytes, VBigInt(1000u));
        EXPECT_EQ(e.m_totalCompressedBytes, VBigInt(1000u));
        EXPECT_EQ(e.m_deltaCompressedBytes, VBigInt(1000u));
        // Class arclive reads as online; location and device bytes stay.
        EXPECT_EQ(e.m_peripheral, 0x10204u);
        EXPECT_EQ(journal, 3);
    }
}

TEST_F(SynchStreamTest, EmptyFilesAndBareHeadersAreEmptyLists) {
    // Starting from 5 and -1 shows that loading sets both values even when the list is empty.
    std::uint32_t journal = 5;
    int version = -1;
    EXPECT_TRUE(load(write({}), journal, &version).empty());
    EXPECT_EQ(journal, 0);
    EXPECT_EQ(version, 0);
    // Here the trailer marker follows the header directly, so the first ReadEntry already returns
    // the end signal and the journal number 12 is checked against the trailer.
    EXPECT_TRUE(load(write(file_bytes(3, 12, {})), journal, &version).empty());
    EXPECT_EQ(journal, 12);
    EXPECT_EQ(version, 3);
}

TEST_F(SynchStreamTest, AStoredSynchNumberZeroEndsTheListEarly) {
    // The entry of synch number 0 ends the list; the trailer check reads the following bytes.
    Bytes zero = entry_bytes(3, 1, 0, {0, 0, 0, 0, 0, 0}, "");
    // Bytes 2 to 5 are the synch number, after the entry marker and the active byte.
    for (int i = 2; i < 6; ++i) zero[static_cast<std::size_t>(i)] = 0;
    Bytes file = file_bytes(3, 4, {entry_bytes(3, 2, 0, {0, 0, 0, 0, 0, 0}, "/a"), zero}, false);
    // No trailer marker goes before the journal number: the entry with number 0 has already ended
    // the list, and ReadFileTrailer reads four bytes from where it stopped.
    put_le32(file, 4);
    std::uint32_t journal = 0;
    const auto list = load(write(file), journal);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_synchnum, 2u);
}

TEST_F(SynchStreamTest, FormatErrorsAreRefused) {
    const Bytes good = entry_bytes(3, 2, 0, {0, 0, 0, 0, 0, 0}, "/a");
    Bytes badSignature = file_bytes(3, 1, {});
    // Only the second byte is changed. With another first byte the file would be taken for the
    // text form and not reach the signature check.
    badSignature[1] = 0xF4;
    Bytes badMarker = good;
    badMarker[0] = 0xA6;
    Bytes trailer = file_bytes(3, 1, {good});
    // The last byte is the highest of the trailer's journal number, which becomes 0x09000001
    // against 1 in the header.
    trailer.back() = 9;
    // One byte more than the buffer can hold beside the closing 0.
    const Bytes longName = entry_bytes(3, 2, 0, {0, 0, 0, 0, 0, 0}, std::string(512, 'n'));
    // Versions 4 and 0 lie just outside the accepted range of 1 to 3.
    const Bytes cases[] = {badSignature, file_bytes(4, 1, {}), file_bytes(0, 1, {}),
                           file_bytes(3, 1, {badMarker}), trailer, file_bytes(3, 1, {longName})};
    for (const Bytes& b : cases) {
        const std::string path = write(b);
        // Each case must give the same error with the file's path, however the format was broken.
        EXPECT_EQ(load_error(path), expected_error(36, 4355, {path}));
    }
    // A name of 511 bytes is the longest read.
    std::uint32_t journal = 0;
    EXPECT_EQ(load(write(file_bytes(3, 1, {entry_bytes(3, 2, 0, {0, 0, 0, 0, 0, 0},
                                                            std::string(511, 'n'))})),
                   journal).size(), 1u);
    // A header without entries or trailer ends in the stream's read error.
    const auto cut = load_error(write(file_bytes(3, 1, {}, false)));
    EXPECT_EQ(cut.module, 55);
    EXPECT_EQ(cut.id, 4151);
}

// A line of the text form with the columns of the table.
std::string text_line(bool blankAt50, std::uint32_t synch, const std::string& location) {
    char head[64];
    // One active digit, two numbers of 8 columns and the flags in 9 make the 26 characters before
    // the date.
    std::snprintf(head, sizeof head, "1%8u%8u%9u", synch, synch - 1, 0x21u);
    std::string line = head;  // 26 characters
    // The date column ends before B: at 54 with a blank at 50, else at 55.
    line += blankAt50 ? "05-JAN-2024 10:11:12.34     " : "05-JAN-2024 10:11:12.34 +0100";
    char rest[128];
    // Eight numbers of nine columns, the six retention words, the storage bytes and the peripheral
    // word, are followed by the name's length in three.
    std::snprintf(rest, sizeof rest, "%9u%9u%9u%9u%9u%9u%9u%9u%3zu", 10u, 3u, 30u, 2u, 60u, 90u,
                  123456u, 0x10204u, location.size());
    line += rest;
    line += location;
    // Padding to 260 brings a short name's line above the 250 characters an entry needs. The
    // blanks after the name do no harm, as its length is given.
    line.resize(std::max<std::size_t>(line.size(), 260), ' ');
    return line;
}

TEST_F(SynchStreamTest, TheTextFormIsReadAndConverted) {
    // One line of each date width, so both starting columns are covered by the same checks.
    const std::string text = text_line(true, 3, "/old/vault") + "\n" + text_line(false, 4, "/v") + "\n";
    std::uint32_t journal = 5;
    int version = -1;
    const std::string path = write_text(text);
    auto list = load(path, journal, &version);
    EXPECT_EQ(journal, 0);
    EXPECT_EQ(version, 0);
    ASSERT_EQ(list.size(), 2u);
    for (const VSynchEntry& e : list) {
        EXPECT_TRUE(e.m_active);
        EXPECT_EQ(e.m_flags, 0x21u);
        // Neither the serial number nor the original size has a column, so both show the values of
        // a fresh entry.
        EXPECT_EQ(e.m_serialNumber, 1u);
        EXPECT_EQ(e.m_storageBytes, VBigInt(123456u));
        EXPECT_EQ(e.m_originalBytes, VBigInt(0u));
        EXPECT_EQ(e.m_peripheral, 0x10204u);
        EXPECT_EQ(e.m_backupTime.year, 2024);
        // Retention words exactly as read: no folding in the text form.
        const std::uint32_t words[6] = {10, 3, 30, 2, 60, 90};
        EXPECT_TRUE(std::equal(std::begin(words), std::end(words), e.m_retention.words));
        EXPECT_EQ(e.m_location.GetNameSpace(), 2);
    }
    EXPECT_EQ(list[0].m_synchnum, 3u);
    EXPECT_EQ(list[1].m_parentSynchnum, 3u);
    EXPECT_EQ(ToStdString(list[0].m_location.GetName()), "/old/vault");
    EXPECT_EQ(ToStdString(list[1].m_location.GetName()), "/v");

    // Saved again, the list is version 3.
    {
        VSynchStream s;
        // UpdateMode is used for a file that already has content; Save goes back to its start and
        // replaces the text with the binary form.
        s.Open(path, VBinaryStream::UpdateMode);
        s.Save(list, 1);
    }
    list = load(path, journal, &version);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(SynchStreamTest, BadTextLinesAreRefused) {
    // The short line stands between two good ones and ends in a line feed, so the stream is not at
    // its end and the line cannot pass for the end of the list.
    const std::string shortInside = write_text(text_line(true, 3, "/a") + "\nshort\n" +
                                               text_line(true, 4, "/b") + "\n");
    EXPECT_EQ(load_error(shortInside), expected_error(36, 4355, {shortInside}));
    std::string badDate = text_line(true, 3, "/a");
    // The date starts at column 26, so columns 29 to 31 hold the month's name.
    badDate.replace(29, 3, "XYZ");
    const std::string noDate = write_text(badDate + "\n");
    EXPECT_EQ(load_error(noDate), expected_error(36, 4355, {noDate}));
    std::string beyond = text_line(true, 3, "/a");
    // Column 126 holds the name's length. A name of 999 characters from column 129 would reach
    // 1128, far beyond the line's 260.
    beyond.replace(54 + 72, 3, "999");
    const std::string longName = write_text(beyond + "\n");
    EXPECT_EQ(load_error(longName), expected_error(36, 4355, {longName}));
    // A short last line without a line end is the end of the list.
    std::uint32_t journal = 0;
    EXPECT_EQ(load(write_text(text_line(true, 3, "/a") + "\nend"), journal).size(), 1u);
}

// Gives the same moment at each call, with every field from month to hundredths different, so that
// two fields exchanged in the calculation would show. The year stays 0 because the serial number
// does not use it.
void fixed_clock(isotime& local, std::int64_t& seconds) {
    local = isotime{};
    local.month = 2;
    local.day = 3;
    local.hour = 4;
    local.minute = 5;
    local.second = 6;
    local.hundredths = 7;
    seconds = 1700000000;
}

TEST_F(SynchStreamTest, GeneratedSerialNumbersMixTheClockAndTheOldNumber) {
    syn_set_clock(fixed_clock);
    VSynchEntry e;
    e.m_serialNumber = 0x1000;
    // February 3 is day 31 + 2 = 33; with 04:05:06.07 this comes to 286590607 hundredths.
    const std::uint32_t t = ((((31u * 1 + 2) * 24 + 4) * 60 + 5) * 60 + 6) * 100 + 7;
    EXPECT_EQ(e.SetSerialNumber(0), ((0x1000u >> 1) ^ t) ^ 1700000000u);
    EXPECT_EQ(e.GetSerialNumber(), ((0x1000u >> 1) ^ t) ^ 1700000000u);
    // A given number replaces the generated one without being mixed with it.
    EXPECT_EQ(e.SetSerialNumber(42), 42u);
    // The clock is shared by the whole process, so the machine's own is put back for the tests
    // that follow.
    syn_set_clock(nullptr);
}

TEST_F(SynchStreamTest, OpenBySafesetBuildsTheTaskFileName) {
    std::filesystem::create_directory(dir_.path() / "Task");
    // The file has to exist to be opened in ReadMode; its content does not matter, as nothing is
    // read.
    dir_.write("Task/SYNCH.DAT", std::string());
    VSynchStream s;
    const std::string work = dir_.path().string();
    s.OpenBySafeset(work.c_str(), "Task", "SYNCH.DAT", VBinaryStream::ReadMode);
    EXPECT_EQ(s.GetName(), work + "/Task/SYNCH.DAT");
    // With an empty task the file name is ignored and the work folder comes back as it is.
    EXPECT_EQ(syn_task_file_name("/w", "", "SYNCH.DAT"), "/w");
}

}  // namespace
