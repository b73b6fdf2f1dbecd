// Tests of I18NMessage::MessageTime: its text forms and the kept source text.
#include "diag/message_time.h"

#include <gtest/gtest.h>

#include "diag/diag_test_support.h"
#include "tests/support/isotime_records.h"

namespace {

using I18NMessage::MessageTime;

using qk::test::make_isotime;

// Checks each way a time is created, then its text forms, the kept source text and the zone
// conversions. Records come from literal fields or from ISO text, and results are compared by
// field or by formatted string. Tests whose result depends on the machine's zone declare a
// fixed-bias object first, which makes one hour ahead of UTC the expected zone; the others read
// stored fields and need none.
TEST(MessageTime, DefaultIsTheFirstDayOfYearOne) {
    MessageTime t;
    EXPECT_EQ(t.GetIsoTime().year, 1);
    EXPECT_EQ(t.GetIsoTime().month, 1);
    EXPECT_EQ(t.GetIsoTime().day, 1);
    EXPECT_EQ(t.GetIsoTime().hour, 0);
    EXPECT_EQ(t.GetIsoTime().tzbias, 0);
    EXPECT_EQ(t.GetIsoTime().flags, 0);
    // The year appears as "1" because this pattern's %Y does not pad it to four digits.
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S", false), "1-01-01 00:00:00");
    EXPECT_TRUE(t.GetText().empty());
}

TEST(MessageTime, ToStringIsTheIsoTextInTheMachinesZone) {
    qk::test::FixedZoneBias zone;
    EXPECT_EQ(MessageTime(make_isotime(2024, 1, 5, 10, 11, 12, 34, 60)).ToString(),
              "2024-01-05T10:11:12.34+01:00");
    EXPECT_EQ(MessageTime(make_isotime(2024, 1, 5, 9, 11, 12, 34, 0)).ToString(),
              "2024-01-05T10:11:12.34+01:00");
    // A bias of -210 minutes is -03:30: 10:11 there is 13:41 UTC, which is 14:41 at +01:00.
    EXPECT_EQ(MessageTime(make_isotime(2024, 1, 5, 10, 11, 12, 34, -210)).ToString(),
              "2024-01-05T14:41:12.34+01:00");
}

TEST(MessageTime, ParsesTheIsoTextAndKeepsIt) {
    const std::string text = "2024-01-05T10:11:12.34+01:00";
    MessageTime parsed(text);
    EXPECT_EQ(parsed.GetText(), text);
    EXPECT_EQ(parsed.GetIsoTime().year, 2024);
    EXPECT_EQ(parsed.GetIsoTime().hundredths, 34);
    EXPECT_EQ(parsed.GetIsoTime().tzbias, 60);
    EXPECT_EQ(parsed.GetIsoTime().flags, 1);

    MessageTime fromChars(text.c_str());
    EXPECT_TRUE(fromChars.GetText().empty());
    EXPECT_EQ(fromChars.GetIsoTime().tzbias, 60);

    MessageTime later;
    const isotime result = later.FromString("2000-02-29T23:59:58.00-05:30");
    EXPECT_EQ(later.GetText(), "2000-02-29T23:59:58.00-05:30");
    EXPECT_EQ(result.day, 29);
    // The sign covers hours and minutes together: -(5 * 60 + 30) = -330.
    EXPECT_EQ(result.tzbias, -330);
}

TEST(MessageTime, AnInvalidRecordFormatsAsTheKeptText) {
    const std::string text = "next Tuesday, after lunch";
    MessageTime kept(text);
    EXPECT_EQ(kept.Format("%Y", false), text);
    // Asking for the zone adds nothing here, because the kept text is returned before the zone is
    // written.
    EXPECT_EQ(kept.Format("%Y", true), text);
    // The character-pointer constructor drops its text, so an invalid record has nothing to fall
    // back on.
    EXPECT_EQ(MessageTime(text.c_str()).Format("%Y", false), "");
    MessageTime copy(kept);
    EXPECT_EQ(copy.Format("%Y", false), "");  // a copy has no text

    MessageTime target(std::string("2024-01-05T10:11:12.34+01:00"));
    // After this the record and the text describe different moments, so GetText must not be taken
    // as the text of the current record.
    target = MessageTime(make_isotime(2023, 3, 4, 5, 6, 7, 0, 0));
    EXPECT_EQ(target.GetText(), "2024-01-05T10:11:12.34+01:00");  // assignment keeps it
    EXPECT_EQ(target.GetIsoTime().year, 2023);
}

TEST(MessageTime, FormatWritesTheStoredFieldsAndTheZone) {
    const MessageTime t(make_isotime(2010, 10, 5, 14, 22, 33, 0, 60));
    EXPECT_EQ(t.Format("%d.%m.%Y %H:%M:%S", false), "05.10.2010 14:22:33");
    EXPECT_EQ(t.Format("%H:%M", true), "14:22 +0100");
    // The hour stays 14, as the bias is written out and not applied; -90 minutes becomes -0130,
    // not -0090.
    EXPECT_EQ(MessageTime(make_isotime(2010, 10, 5, 14, 22, 33, 0, -90)).Format("%H", true),
              "14 -0130");
    EXPECT_EQ(MessageTime(make_isotime(2010, 10, 5, 14, 22, 33, 0, 0)).Format("%H", true),
              "14 +0000");
    // More than 63 characters do not fit.
    EXPECT_EQ(t.Format(std::string(70, 'x'), false), "");
}

TEST(MessageTime, LocalTimeUsesTheMachinesBias) {
    qk::test::FixedZoneBias zone;
    // Half an hour before midnight on New Year's Eve, so adding 60 minutes carries through hour,
    // day, month and year to 00:30 on 1 January 2025.
    const MessageTime utc(make_isotime(2024, 12, 31, 23, 30, 0, 0, 0));
    const isotime local = utc.ToLocalTime().GetIsoTime();
    EXPECT_EQ(local.year, 2025);
    EXPECT_EQ(local.month, 1);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.hour, 0);
    EXPECT_EQ(local.tzbias, 60);

    const isotime now = MessageTime::GetUTCNow().GetIsoTime();
    // Despite the name, the result carries the machine's bias of 60 and not 0.
    EXPECT_EQ(now.tzbias, 60);
    EXPECT_EQ(now.flags, 1);
    EXPECT_GE(now.year, 2024);
}

}  // namespace
