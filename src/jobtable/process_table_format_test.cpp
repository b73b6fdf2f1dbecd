// Tests of the job table's record forms: the shared date-time word, texts and new records.
#include "jobtable/process_table_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace csl;

// The 12-bit bias keeps its sign: -300 is 0xFED4 in 16 bits, and shifted left by four it is
// 0xED40. Flag 1 goes into the freed low bits and gives 0xED41.
TEST(SharedTime, BiasSitsInTheUpperTwelveBitsAndFlagsInTheLowerFour) {
    isotime time{};
    time.tzbias = -300;
    time.flags = 1;
    time.year = 2024;
    time.month = 2;
    time.day = 29;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    time.hundredths = 12;
    time.tenthousandths = 34;
    time.millionths = 56;
    const SHARED_ISOTIME shared = toShared(time);
    EXPECT_EQ(shared.zone, 0xED41);
    unsigned char bytes[16];
    std::memcpy(bytes, &shared, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x41) << "native (little-endian) word";
    EXPECT_EQ(bytes[1], 0xED);
    // These offsets pin the field order other processes rely on: month at byte 4, second at 8,
    // millionths at 11.
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[8], 58);
    EXPECT_EQ(bytes[11], 56);

    const isotime back = fromShared(shared);
    EXPECT_EQ(back.tzbias, -300);
    EXPECT_EQ(back.flags, 1);
    EXPECT_EQ(dat_compare(back, time), 0);
    // Compared on its own, so the test does not depend on whether dat_compare looks at the
    // millionths.
    EXPECT_EQ(back.millionths, 56);

    // A positive bias must come back without a sign: 1440 is 0x5A0 and stays below 2048, the first
    // value that twelve signed bits cannot hold.
    time.tzbias = 1440;
    EXPECT_EQ(fromShared(toShared(time)).tzbias, 1440);
    EXPECT_TRUE(isNull(toShared(NULL_ISOTIME)));
    EXPECT_FALSE(isNull(shared));
}

TEST(SharedCount, LowWordComesFirst) {
    // The arguments are the low word, then the high word, so the value is 5 + 2^32 =
    // 4,294,967,301.
    const SHARED_COUNT64 count = toShared(VBigInt(5u, 1u));
    unsigned char bytes[8];
    std::memcpy(bytes, &count, sizeof bytes);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_TRUE(fromShared(count) == VBigInt(5u, 1u));
}

TEST(TableText, IsCutToItsWidthAndReadUpToItsNul) {
    char field[8];
    // Filled with a visible letter first, so that a byte putText fails to write shows up.
    std::memset(field, 'x', sizeof field);
    putText(field, "abcdefghij");
    EXPECT_EQ(textOf(field), "abcdefg");
    EXPECT_EQ(field[7], '\0');
    putText(field, "ab");
    EXPECT_EQ(textOf(field), "ab");
    // The longer text before left "cdefg" behind these positions; writing only a terminator after
    // "ab" would keep it.
    EXPECT_EQ(std::string(field + 2, 6), std::string(6, '\0')) << "the rest is cleared";
    // A field that a damaged segment left without terminator is read to its width only.
    std::memset(field, 'y', sizeof field);
    EXPECT_EQ(textOf(field), "yyyyyyyy");
}

TEST(NewTable, IsZeroButForTheHeaderAndTheFreeMarksOfEntries) {
    auto table = std::make_unique<PROCESS_TABLE>();
    // A non-zero pattern stands in the memory first, because fresh memory that happens to be zero
    // would hide a field the formatting forgets.
    std::memset(table.get(), 0x5A, sizeof *table);
    formatProcessTable(*table);
    const PROCESS_TABLE_HEADER& header = table->header;
    EXPECT_EQ(header.magic, 0xDEADBEEF);
    EXPECT_EQ(header.version, 4);
    EXPECT_EQ(header.segmentSize, 1592584);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.processCounter, 0);
    EXPECT_EQ(header.processSlots, 300);
    EXPECT_EQ(header.schedulerActive, 1);
    // The OR of the three elements is 0 only when each of them is 0.
    EXPECT_EQ(header.padding[0] | header.padding[1] | header.padding[2], 0);
    for (const ACTIVITY_EVENT_ENTRY& event : table->events) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
        // Counting zero bytes over the whole event also covers any padding between its fields.
        // ASSERT ends the test at the first bad event instead of reporting every later one.
        ASSERT_EQ(std::count(bytes, bytes + sizeof event, 0), static_cast<long>(sizeof event));
    }
    for (const PROCESS_ENTRY& entry : table->entries) {
        ASSERT_EQ(entry.procPID, UNKNOWN_PID);
        ASSERT_EQ(entry.tpid, UNKNOWN_PID);
        ASSERT_EQ(entry.infoWord1, -1);
        ASSERT_EQ(entry.infoWord2, -1);
        // The first 16 bytes hold the four marks checked above, which are not zero; everything
        // after them must be.
        const auto* rest = reinterpret_cast<const unsigned char*>(&entry) + 16;
        ASSERT_EQ(std::count(rest, rest + sizeof entry - 16, 0), static_cast<long>(sizeof entry - 16));
    }
}

TEST(JobInformation, CopiesEveryFieldBothWays) {
    MEM_PROCESS_INFO info{};
    info.infoWord1 = 11;
    info.infoWord2 = -12;
    putText(info.jobName, "Nightly");
    info.operation = 3;
    info.jobState = JOB_STATE_ACTIVE;
    dat_lcltime(info.startTime);
    info.endTime = info.startTime;
    // A different end time makes a mix-up of the two times visible.
    dat_addsecs(info.endTime, 60);
    putText(info.infoText1, "one");
    info.infoWord3 = 13;
    info.infoWord4 = 14;
    putText(info.infoText2, std::string(999, 'b'));
    putText(info.infoText3, "three");
    info.infoWord5 = 15;
    info.infoWord6 = 16;
    putText(info.infoText4, "four");

    auto entry = std::make_unique<PROCESS_ENTRY>();
    clearProcessEntry(*entry);
    writeProcessInfo(*entry, info);
    EXPECT_EQ(entry->procPID, UNKNOWN_PID) << "the ids are not part of the job information";
    EXPECT_EQ(textOf(entry->jobName), "Nightly");
    EXPECT_EQ(entry->infoWord6, 16);
    EXPECT_EQ(textOf(entry->infoText2).size(), 999u);
    EXPECT_TRUE(isNull(entry->expiryTime));

    MEM_PROCESS_INFO back{};
    readProcessInfo(*entry, back);
    // The comparison includes the bytes behind each text's terminator. It can hold because putText
    // clears the rest of a field on writing, so equal texts are equal over their full width.
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
}

}  // namespace
