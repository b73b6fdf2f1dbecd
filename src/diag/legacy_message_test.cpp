// Tests of the older numbered messages: formatting, the severity letter exchange, display
// through the job layer and the cancel flag.
#include "diag/legacy_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "diag/diag_test_support.h"

namespace {

// Checks whole lines made from the built-in message table, so a changed template text fails here
// too. The helper formats through msg_id2str and confirms on every call that the returned length
// is that of the output. The display and status tests put recording job services in place, then
// look at the lines and handles that arrived or set the status to be returned. The cancel flag is
// shared by the whole process, so the test that sets it clears it again.
std::string id2str(int module, int msgId, const void* text, char* severity) {
    VString out;
    const int length = msg_id2str(out, module, msgId, text, severity);
    EXPECT_EQ(length, out.GetLength());
    return static_cast<const char*>(out);
}

const void* number(std::int32_t n) {
    // Widens through a signed type, so -7 keeps its low 32 bits, the part the formatter reads.
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(n));
}

TEST(MsgId2Str, FillsTheCodeAndTheText) {
    EXPECT_EQ(id2str(55, 5, "disk full", nullptr), "BSTR-E-0005 O/S message: disk full");
    EXPECT_EQ(id2str(39, 56, "/var/log/x", nullptr), "LOGS-F-0056 error writing file /var/log/x");
    EXPECT_EQ(id2str(55, 5, nullptr, nullptr), "BSTR-E-0005 O/S message: (null)");
}

TEST(MsgId2Str, TheTextIsTakenLiterally) {
    // The "%s" and "%d" belong to the caller's text, which is appended after formatting and so
    // comes out unchanged.
    EXPECT_EQ(id2str(0, 3, "100%s done %d", nullptr), "NONE-E-0003 100%s done %d");
}

TEST(MsgId2Str, ATemplateWithOneTextConversionIgnoresTheText) {
    // The module code takes the only conversion, so the text is left over as an unused argument.
    EXPECT_EQ(id2str(11, 15, "ignored", nullptr), "BKUP-F-0015 job cancelled");
}

TEST(MsgId2Str, NumericConversionsTakeTheNumberPassedForTheText) {
    EXPECT_EQ(id2str(36, 36, number(42), nullptr), "SYNC-I-0036 synching catalog number is 42");
    // One argument, two notations: the template's own conversion decides whether the number
    // appears in hexadecimal, as here, or in signed decimal, as in the next line.
    EXPECT_EQ(id2str(17, 112, number(0xBEEF), nullptr), "SIDF-E-0112 invalid SIDF table FID (0xBEEF)");
    EXPECT_EQ(id2str(17, 113, number(-7), nullptr), "SIDF-E-0113 invalid SIDF data bytes (-7)");
    EXPECT_EQ(id2str(16, 13, number(4096), nullptr), "BFFR-F-0013 error allocating memory 4096 bytes");
}

TEST(MsgId2Str, SeverityLetterExchange) {
    struct Case {
        char given;
        const char* line;
        char after;
    };
    const Case cases[] = {
        {'W', "NONE-W-0003 x", 'W'}, {'E', "NONE-E-0003 x", 'E'}, {'F', "NONE-F-0003 x", 'F'},
        {'I', "NONE-I-0003 x", 'I'}, {'\0', "NONE-E-0003 x", 'E'}, {'S', "NONE-E-0003 x", 'E'},
        {'w', "NONE-E-0003 x", 'E'},
    };
    for (const Case& c : cases) {
        char severity = c.given;
        EXPECT_EQ(id2str(0, 3, "x", &severity), c.line) << "letter " << int(c.given);
        EXPECT_EQ(severity, c.after);
    }
}

TEST(VStringFormat, NeedsTwoTextConversions) {
    VString two("%s-E-9999 a %s b");
    EXPECT_TRUE(VStringFormat(two, "UTIL", "T%d"));
    // "T%d" goes in as it is, although it stands where a conversion was.
    EXPECT_STREQ(two, "UTIL-E-9999 a T%d b");

    VString nullText("%s: %s");
    EXPECT_TRUE(VStringFormat(nullText, "UTIL", nullptr));
    EXPECT_STREQ(nullText, "UTIL: (null)");

    VString rest("%s %s %s%%");  // the rest after the second conversion stays as it is
    EXPECT_TRUE(VStringFormat(rest, "A", "B"));
    EXPECT_STREQ(rest, "A B %s%%");

    VString one("%s only");
    EXPECT_FALSE(VStringFormat(one, "UTIL", "x"));
    // A failed call must leave the string alone, since msg_id2str goes on to format the template
    // another way.
    EXPECT_STREQ(one, "%s only");
}

TEST(MsgShow, ShowsTheLineThroughTheJobLayer) {
    qk::test::RecordedLogging logging;
    char severity = 'W';
    msg_show(7, 55, 5, "disk full", &severity);
    msg_show(0, 36, 36, number(12), nullptr);
    msg_show(0, 0, 5, "disk full", nullptr);   // module 0: no head
    // Module 0 drops everything up to the first blank, so the number is now the first argument and
    // must still reach the "%d".
    msg_show(0, 0, 36, number(12), nullptr);
    ASSERT_EQ(logging.services.shown.size(), 4u);
    EXPECT_EQ(logging.services.shown[0], "BSTR-W-0005 O/S message: disk full");
    EXPECT_EQ(logging.services.shownHandles[0], 7u);
    EXPECT_EQ(logging.services.shown[1], "SYNC-I-0036 synching catalog number is 12");
    EXPECT_EQ(logging.services.shown[2], "O/S message: disk full");
    EXPECT_EQ(logging.services.shown[3], "synching catalog number is 12");
}

TEST(MsgShow, LongTextsOfModuleZeroAreKeptWhole) {
    qk::test::RecordedLogging logging;
    // Far longer than the 128 bytes that msg_show allows for a template; that size limits the
    // template only, not the finished line.
    const std::string text(5000, 'x');
    msg_show(0, 0, 3, text.c_str(), nullptr);
    ASSERT_EQ(logging.services.shown.size(), 1u);
    EXPECT_EQ(logging.services.shown[0], text);
}

TEST(MsgStatus, FollowsTheCancelFlagAndTheJobLayer) {
    qk::test::RecordedLogging logging;
    logging.services.status = 5;
    // The job layer would answer 5, but handle 0 does not ask it and gives 1 from the flag.
    EXPECT_EQ(msg_status(0, 0, nullptr), 1);
    EXPECT_EQ(msg_status(9, 0, nullptr), 5);
    logging.services.status = -2;
    EXPECT_EQ(msg_status(9, 0, nullptr), -2);

    msg_cancel();
    EXPECT_TRUE(bOperationCancelled);
    EXPECT_EQ(msg_status(0, 0, nullptr), 0);
    logging.services.status = 5;
    // The same handle and status gave 5 before the cancel; now the flag turns the positive answer
    // into 0.
    EXPECT_EQ(msg_status(9, 0, nullptr), 0);
    logging.services.status = -2;
    // An error from the job layer is not hidden by the cancel.
    EXPECT_EQ(msg_status(9, 0, nullptr), -2);
    logging.services.status = 0;
    EXPECT_EQ(msg_status(9, 0, nullptr), 0);
    bOperationCancelled = false;  // other tests of this program run in the same process
}

}  // namespace
