// Tests of the job counters of the restore report, against the table of counters, message
// ids and sources the report is made of.
#include "restore/restore_totals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/vtotals.h"
#include "diag/message.h"
#include "job/parameter_store.h"
#include "job/vtaskdata.h"
#include "net/clnt_conn_mgr.h"
#include "records/restore_totals.h"
#include "tests/support/captured_messages.h"

namespace {

// Checks the report's counters from definition to printed messages, and the counting of errors and
// warnings since a job's start. The fixture empties the global parameter store around each test
// and puts the shared connection statistics back, so that values set by one test don't reach the
// next. The tests then fill a totals record, run the functions in the order a job needs, and read
// the counters back by number.
struct Expected {
    int counter;
    int messageId;
    unsigned value;
};

class RestoreReportTotals : public ::testing::Test {
  protected:
    // The store is emptied before the test as well, since the configuration counter depends on its
    // size.
    void SetUp() override {
        prs_cleanup();
        saved_ = ClntConnMgr::Instance()->m_connStat;
    }
    void TearDown() override {
        prs_cleanup();
        ClntConnMgr::Instance()->m_connStat = saved_;
    }
    ConnMgr::ConnStat saved_;
};

TEST_F(RestoreReportTotals, DefinesThirteenCountersAndFillsThemFromTheirSources) {
    VTotals counters;
    rst_define_report_totals(counters);

    // The fields get different values, 1 to 10, so a counter filled from the wrong field shows up.
    Totals totals;
    totals.errors = VBigInt(1u);
    totals.warnings = VBigInt(2u);
    totals.examined = VBigInt(3u);
    totals.others = VBigInt(4u);
    totals.files = VBigInt(5u);
    totals.directories = VBigInt(6u);
    totals.dataBytes = VBigInt(7u);
    totals.origBytes = VBigInt(8u);
    // Set to a nonzero value though no counter takes it, so that the zero expected of counter 9
    // below means something.
    totals.deltaBytes = VBigInt(9u);
    totals.storedBytes = VBigInt(10u);
    ClntConnMgr::Instance()->m_connStat.recvFailures = 12;
    ClntConnMgr::Instance()->m_connStat.sendFailures = 13;
    for (int i = 0; i < 3; ++i) prmCfg.push_back(std::make_unique<VTaskData>("p.kpp", false));

    rst_set_report_totals(counters, totals);

    // In the order the messages are printed; counter 4 expects 11, the 5 files plus the 6
    // directories.
    const Expected expected[] = {
        {0, 18, 1},  {1, 19, 2},  {2, 20, 3},   {3, 21, 4},   {4, 22, 11},
        {5, 23, 5},  {6, 24, 6},  {7, 25, 7},   {8, 26, 8},   {10, 28, 10},
        {11, 29, 12}, {12, 30, 13}, {13, 31, 3},
    };
    std::vector<I18NMessage::Message> messages;
    counters.I18NPrintTotals(12, &messages);
    // Has to stop the test on a mismatch, because the loop uses the message index to read
    // `expected`.
    ASSERT_EQ(messages.size(), std::size(expected));  // counter 9, the delta bytes, is not there
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string head = "<M ID=\"" + std::to_string(expected[i].messageId) + "\"";
        EXPECT_TRUE(messages[i].GetString().starts_with(head)) << messages[i].GetString();
        EXPECT_TRUE(counters.GetTotal(expected[i].counter) == VBigInt(expected[i].value))
            << expected[i].counter;
    }
    EXPECT_TRUE(counters.GetTotal(9) == VBigInt(0));
}

// Relies on SetUp having emptied the parameter store.
TEST_F(RestoreReportTotals, NoParameterConfigurationCountsAsOne) {
    VTotals counters;
    rst_define_report_totals(counters);
    rst_set_report_totals(counters, Totals());
    EXPECT_TRUE(counters.GetTotal(13) == VBigInt(1u));
}

// The counts are the messages logged after the job started, whatever took their texts: a
// caller's own logger, or none at all.
TEST_F(RestoreReportTotals, ErrorsAndWarningsAreTheMessagesLoggedSinceTheJobStarted) {
    using I18NMessage::Message;
    const auto log = [](int n, I18NMessage::MessageSeverity severity) {
        for (int i = 0; i < n; ++i) Message::LogMsg(4101, "REST", severity, I18NMessage::Parameter("x"));
    };
    qk::test::CapturedMessages captured;
    log(4, I18NMessage::SeverityError);  // before the job: not its own
    rst_start_message_counts();
    log(7, I18NMessage::SeverityInfo);
    log(4, I18NMessage::SeverityWarning);
    log(2, I18NMessage::SeverityError);
    {
        // Dropped for want of a logger, still reported.
        I18NMessage::Logger* const kept = Message::s_defaultLogger;
        // With no logger set, the next two messages reach no capture but must still be counted.
        Message::s_defaultLogger = nullptr;
        log(1, I18NMessage::SeverityWarning);
        log(1, I18NMessage::SeverityFatal);
        Message::s_defaultLogger = kept;
    }
    // 4 + 7 + 4 + 2 messages were captured; the two logged without a logger are missing.
    ASSERT_EQ(captured.texts.size(), 17u);
    Totals totals;
    // A stale value, which must be replaced and not added to.
    totals.errors = VBigInt(40u);
    rst_take_message_counts(totals);
    // 2 errors and 1 fatal message; the 4 errors before the start are subtracted.
    EXPECT_TRUE(totals.errors == VBigInt(3u));
    // 4 captured warnings and the 1 dropped.
    EXPECT_TRUE(totals.warnings == VBigInt(5u));

    VTotals counters;
    rst_define_report_totals(counters);
    rst_set_error_totals(counters, totals);
    EXPECT_TRUE(counters.GetTotal(0) == VBigInt(3u));
    EXPECT_TRUE(counters.GetTotal(1) == VBigInt(5u));
    // Setting the error totals alone leaves the other counters at their initial zero.
    EXPECT_TRUE(counters.GetTotal(2) == VBigInt(0));
}

}  // namespace
