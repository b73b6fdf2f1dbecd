// Tests of the trace records that the message code writes under the MESSAGE category.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/message_parser.h"
#include "tests/support/trace_fixture.h"
#include "diag/traceformatter.h"

namespace {

using namespace I18NMessage;

// Checks that message calls leave the expected trace records. A test switches on one trace
// category, makes the call, and then searches recorder_.records for a piece of text through
// traced(). The records pile up during a test, so LoggingIsTraced clears them between its steps;
// otherwise a match could come from an earlier step. The negative checks depend on order too: they
// hold for what has been recorded up to that line.
class MessageTraceTest : public qk::test::RecordingTraceTest {
protected:
    // True when some record contains `text`.
    bool traced(const std::string& text) const {
        for (const std::string& r : recorder_.records)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }

    qk::test::LoggingStateGuard guard_;
};

TEST_F(MessageTraceTest, NothingIsTracedWithTheCategoryOff) {
    qk::test::RecordedLogging logging;
    Message::LogMsg(1, "UTIL", SeverityError);
    EXPECT_TRUE(recorder_.records.empty());
}

TEST_F(MessageTraceTest, LoggingIsTraced) {
    ASSERT_TRUE(categories("MESSAGE"));
    {
        qk::test::RecordedLogging logging;
        Message::LogMsg(1, "UTIL", SeverityError);
        EXPECT_FALSE(traced("Logging to default logger"));  // LogMsg names its logger
        Message(5).Log();
    }
    EXPECT_TRUE(traced("Logging to default logger"));
    EXPECT_TRUE(traced("Logging message:  [<M ID=\"1\" C=\"UTIL\" S=\"E\""));
    EXPECT_TRUE(traced("EXIT  msgHeader[<M ID=\"1\" C=\"UTIL\" S=\"E\""));
    EXPECT_TRUE(traced("EXIT  result[1]"));

    // From here the records start empty, so the texts expected below must come from message 2.
    recorder_.records.clear();
    // Without a default logger LogMsg has nowhere to send message 2, and the trace must say so.
    // The header and parameter list are still built, as the strParam record shows.
    Message::s_defaultLogger = nullptr;
    Message::LogMsg(2, "UTIL", SeverityError, "p");
    EXPECT_TRUE(traced("Message not logged: <M ID=\"2\""));
    EXPECT_TRUE(traced("EXIT  strParam[<PS><P T=\"0\">p</P></PS>]"));

    recorder_.records.clear();
    Message m(3);
    m.Log();
    EXPECT_TRUE(traced("Logging to new file logger"));
}

TEST_F(MessageTraceTest, ReadingIsTraced) {
    ASSERT_TRUE(categories("MESSAGE"));
    MessageParser parser;
    std::unique_ptr<Message> m(parser.FromString("<M ID=\"4\"/>"));
    EXPECT_TRUE(traced("ENTER xml[<M ID=\"4\"/>]"));
    EXPECT_TRUE(traced("EXIT"));
}

TEST_F(MessageTraceTest, EntryRecordsFollowTheEntrySwitch) {
    ASSERT_TRUE(categories("ENTER"));
    Message a(1), b(2);
    a = b;
    EXPECT_TRUE(traced("ENTER"));
    EXPECT_FALSE(traced("EXIT"));
}

}  // namespace
