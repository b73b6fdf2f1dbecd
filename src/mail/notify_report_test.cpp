// Tests of the job notification report: the decision to mail for each outcome and flag,
// the translated subject and body as the restore driver's totals give them, and that the
// report never fails the job. Mails go to a real SMTP server (aiosmtpd on loopback).
#include "mail/notify_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vtotals.h"
#include "diag/i18n_string_translator.h"
#include "job/job_setup_fixture.h"
#include "os/sysinfo.h"
#include "tests/support/aiosmtpd_server.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::AiosmtpdServer;
using qk::test::CapturedMessages;

// The end of the job is 1 hour, 1 minute and 1 second after its start.
isotime start_time() {
    isotime t;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 3;
    t.minute = 4;
    t.second = 5;
    return t;
}

// Points the translator at the test's language folder and the report clock at a fixed end time.
// Both are shared by the whole process, so the destructor puts them back for the tests that
// follow.
class NotifyReportTest : public ::testing::Test {
  protected:
    NotifyReportTest()
        : savedLanguages_(I18NTranslation::I18NStringTranslator::Instance()->GetLanguagePath()) {
        I18NTranslation::I18NStringTranslator::Instance()->Initialize(QK_LANGUAGES_DIR);
        mail::setReportClock([](isotime& now) {
            now = start_time();
            // 3661 seconds is 3600 + 60 + 1: a start at 03:04:05 gives an end at 04:05:06 and an
            // elapsed time of 01:01:01.
            dat_addsecs(now, 3661);
        });
    }
    ~NotifyReportTest() override {
        mail::setReportClock(nullptr);
        // An empty path means that no folder was set before, so there is none to go back to.
        if (!savedLanguages_.empty())
            I18NTranslation::I18NStringTranslator::Instance()->Initialize(savedLanguages_);
    }

    // The totals as the restore driver keeps them: errors, warnings, files and bytes.
    static VTotals restore_totals(unsigned errors, unsigned warnings) {
        VTotals t;
        // The arguments are the slot, the number of the label's message and the value. The report
        // takes errors from slot 0 and warnings from slot 1, so these two places are fixed.
        t.InitTotal(0, 18, VBigInt(errors));
        t.InitTotal(1, 19, VBigInt(warnings));
        t.InitTotal(2, 23, VBigInt(1234u));
        // 1536 is 1.5 times 1024, which tests the scaled output "1.5 KB"; the 1234 above tests the
        // thousands separator.
        t.InitTotal(3, 25, VBigInt(1536u));
        return t;
    }

    notopt options(int port, bool failure, bool error, bool success) const {
        notopt o;
        o.mailOnFailure = failure;
        o.mailOnError = error;
        o.mailOnSuccess = success;
        o.server = "127.0.0.1";
        o.recipients = "ops@example.test, boss@example.test";
        o.sender = "agent@example.test";
        o.port = port;
        return o;
    }

    // Takes the options by value: notify_sendmail wipes the password in the record it gets, and
    // this way the caller's record stays whole.
    bool notify(notopt o, int type, VTotals totals, const std::string& extra = "") {
        isotime start = start_time();
        return notify_sendmail(&o, type, "RESTORE", "nightly", &totals, &start, "Detail text.",
                               extra);
    }

    static std::string subject_of(const AiosmtpdServer::Received& r) {
        for (const auto& [name, value] : r.headers)
            if (name == "Subject") return value;
        return "<none>";
    }
    static std::string body_of(const AiosmtpdServer::Received& r) {
        // The first empty line ends the headers; the 4 skips its two line ends. The message must
        // contain that empty line.
        return r.data.substr(r.data.find("\r\n\r\n") + 4);
    }

  private:
    std::string savedLanguages_;
};

TEST_F(NotifyReportTest, EachOutcomeMailsOnlyUnderItsFlag) {
    AiosmtpdServer server;
    // If the mail server could not be started the test is skipped, as that says nothing about the
    // report.
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    const std::string failed = "RESTORE job nightly: The job failed with 2 errors and 1 warnings.";
    const std::string cancelled =
        "RESTORE job nightly: The job was cancelled with 0 errors and 0 warnings.";
    const std::string withErrors =
        "RESTORE job nightly: The job ended with 3 errors and 0 warnings.";
    const std::string withWarnings =
        "RESTORE job nightly: The job ended with 0 errors and 4 warnings.";
    const std::string clean = "RESTORE job nightly: The job ended without errors or warnings.";
    // Each outcome comes twice: first with its own flag off and at least one other flag on, where
    // no mail may go out, then with its own flag alone, where one must.
    const struct {
        int type;
        unsigned errors, warnings;
        bool failure, error, success;
        std::string subject;  // empty: no mail is due
    } cases[] = {
        {NOTIFY_FAILED, 2, 1, false, true, true, ""},
        {NOTIFY_FAILED, 2, 1, true, false, false, failed},
        {NOTIFY_CANCELLED, 0, 0, false, false, true, ""},
        {NOTIFY_CANCELLED, 0, 0, true, false, false, cancelled},
        {NOTIFY_NORMAL, 3, 0, true, false, true, ""},
        {NOTIFY_NORMAL, 3, 0, false, true, false, withErrors},
        {NOTIFY_NORMAL, 0, 4, true, true, false, ""},
        {NOTIFY_NORMAL, 0, 4, false, false, true, withWarnings},
        {NOTIFY_NORMAL, 0, 0, true, true, false, ""},
        {NOTIFY_NORMAL, 0, 0, false, false, true, clean},
        {2, 0, 0, false, false, true, clean},  // another type counts as a normal end
        {NOTIFY_FAILED, 0, 0, false, false, false, ""},
    };
    // The server keeps the mails of earlier cases, so the expected number is carried through the
    // loop; a case without a mail must leave it unchanged.
    std::size_t mailed = 0;
    for (const auto& c : cases) {
        // A new capture for each case keeps the log counts apart.
        CapturedMessages log;
        // True is expected in each case, since a mail that is not due counts as success too.
        EXPECT_TRUE(notify(options(server.port(), c.failure, c.error, c.success), c.type,
                           restore_totals(c.errors, c.warnings)))
            << c.subject;
        const auto received = server.messages();
        if (c.subject.empty()) {
            EXPECT_EQ(received.size(), mailed);
            EXPECT_TRUE(log.texts.empty());
            continue;
        }
        // The macro evaluates its arguments once, so the increment is done exactly once per mail.
        ASSERT_EQ(received.size(), ++mailed) << c.subject;
        EXPECT_EQ(subject_of(received.back()), c.subject);
        // The recipient text is split at the comma into two envelope addresses, while the log
        // shows it in one piece.
        EXPECT_EQ(received.back().rcptTo,
                  (std::vector<std::string>{"ops@example.test", "boss@example.test"}));
        EXPECT_EQ(log.count(8389, "SYST", 'I', "ops@example.test, boss@example.test"), 1u);
    }
}

TEST_F(NotifyReportTest, TheBodyHasTheHeadingAndTheTotalsCapitalised) {
    AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    VTotals totals = restore_totals(0, 0);
    // A totals text that starts in lower case.
    totals.InitTotal(4, 5157, VBigInt(1u));
    ASSERT_TRUE(notify(options(server.port(), false, false, true), NOTIFY_NORMAL, totals));
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    char node[256] = {};
    // No agent name is expected here, so the heading should carry the host name; it is read by the
    // same call that the report uses.
    ASSERT_GT(sys_getnodename(node, sizeof node), 0);
    EXPECT_EQ(body_of(received[0]),
              "RESTORE job nightly on " + std::string(node) +
                  "\r\nStarted: 14-Dec-2026 03:04:05 +0000\r\nEnded: 14-Dec-2026 04:05:06 +0000\r\n"
                  "Elapsed time: 01:01:01\r\nDetail text.\r\n"
                  "Errors: 0\r\nWarnings: 0\r\nFiles restored: 1,234\r\nData restored: 1.5 KB\r\n"
                  "The backup selections could not be set\r\n"
                  "\r\n"   // the report's closing empty line
                  "\r\n");  // the line end before the end-of-data dot
}

TEST_F(NotifyReportTest, AnExtraTextGoesIntoTheHeadingAndTheSubjectsJobName) {
    AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    ASSERT_TRUE(notify(options(server.port(), true, false, false), NOTIFY_FAILED,
                       restore_totals(1, 0), "part 2"));
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    // The heading message has a parameter of its own for the extra text and shows it in round
    // brackets. The subject message has none, so the text is joined to the job name in square
    // brackets.
    EXPECT_EQ(subject_of(received[0]),
              "RESTORE job nightly [part 2]: The job failed with 1 errors and 0 warnings.");
    const std::string body = body_of(received[0]);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // computer name after "on" is left open.
    EXPECT_EQ(body.substr(0, body.find("\r\n")).rfind("RESTORE job nightly (part 2) on ", 0),
              0u)
        << body;
}

TEST_F(NotifyReportTest, WithoutServerOrRecipientsTheResultIsFalseAndNothingIsLogged) {
    for (bool noServer : {true, false}) {
        // The port plays no part: the report gives up before it creates a transport.
        notopt o = options(25, true, true, true);
        (noServer ? o.server : o.recipients).clear();
        CapturedMessages log;
        EXPECT_FALSE(notify(o, NOTIFY_FAILED, restore_totals(1, 0)));
        EXPECT_TRUE(log.texts.empty());
    }
    // No flag set: nothing is due at all.
    notopt none;
    // Null totals and start are accepted here, because the report returns before it looks at them.
    EXPECT_TRUE(notify_sendmail(&none, NOTIFY_FAILED, "RESTORE", "n", nullptr, nullptr, "", ""));
}

TEST_F(NotifyReportTest, AFailedSendGivesFalseAndTheJobGoesOn) {
    CapturedMessages log;
    // Nothing listens on port 1 of loopback.
    EXPECT_FALSE(notify(options(1, true, true, true), NOTIFY_NORMAL, restore_totals(0, 0)));
    EXPECT_EQ(log.count(7028, "SYST", 'E', "127.0.0.1"), 1u);
    // The "<" of the markup after the port pins its end, so a port such as 10 would not match.
    EXPECT_EQ(log.count(8390, "SYST", 'E', "127.0.0.1:1<"), 1u);
    // A sender that would break its header line: refused, logged, false, no exception.
    notopt bad = options(1, true, true, true);
    bad.sender = "agent@example.test\r\nBcc: x@y.test";
    EXPECT_FALSE(notify(bad, NOTIFY_NORMAL, restore_totals(0, 0)));
    // The port is still 1, so the result alone could also come from a failed connection; message
    // 4135 shows that the sender was the reason.
    EXPECT_EQ(log.count(4135, "SYST", 'E'), 1u);
}

TEST_F(NotifyReportTest, TheOptionsPasswordIsWipedWhenTheMailIsDone) {
    AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    // Sent with authentication, refused, and not due: the record's password is gone after
    // each, its bytes overwritten where they lay.
    const struct {
        const char* name;
        std::string password;
        // The second flag is the result expected from the call, so it is true as well for a mail
        // that was not due.
        bool due, sent;
    } cases[] = {
        {"sent", "s3cret pw", true, true},
        {"refused", "a wrong password, long enough for the heap", true, false},
        {"not due", "a password that no mail needed this time", false, true},
    };
    for (const auto& c : cases) {
        notopt o = options(server.port(), false, false, c.due);
        o.userName = "mailer";
        o.password = c.password;
        // Taken before the call, so that the old bytes can be looked at once the string is empty.
        const char* const where = o.password.data();
        VTotals totals = restore_totals(0, 0);
        isotime start = start_time();
        CapturedMessages log;
        EXPECT_EQ(notify_sendmail(&o, NOTIFY_NORMAL, "RESTORE", "nightly", &totals, &start, "", ""),
                  c.sent)
            << c.name;
        EXPECT_TRUE(o.password.empty()) << c.name;
        // An assertion and not an expectation: if the string had moved to another buffer, reading
        // through the old pointer below would not be valid.
        ASSERT_EQ(o.password.data(), where) << c.name;
        EXPECT_EQ(std::string(where, c.password.size()), std::string(c.password.size(), '\0'))
            << c.name;
    }
    // Of the three cases only the first delivers a mail.
    EXPECT_EQ(server.messages().size(), 1u);
}

// The agent's name from the job settings names the computer in place of the host.
class NotifyReportAgentNameTest : public qk::test::JobSetupTest {};

TEST_F(NotifyReportAgentNameTest, TheAgentNameSettingNamesTheComputer) {
    AiosmtpdServer server;
    if (!server.failure().empty()) GTEST_SKIP() << server.failure();
    // Written before init, so that the job set-up finds the setting when it reads the file.
    writeSettings("Global.kpc", "AgentName = agent seven\r\n");
    init({"LIST"});
    // After the job set-up, which points the translator at the program's own folder.
    I18NTranslation::I18NStringTranslator::Instance()->Initialize(QK_LANGUAGES_DIR);
    notopt o;
    o.mailOnSuccess = true;
    o.server = "127.0.0.1";
    o.recipients = "ops@example.test";
    o.port = server.port();
    VTotals totals;
    isotime start;
    // No fixed clock is set in this test, so the start is the real time and only the heading line
    // is compared.
    dat_lcltime(start);
    ASSERT_TRUE(notify_sendmail(&o, NOTIFY_NORMAL, "RESTORE", "nightly", &totals, &start, "", ""));
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    const std::string& data = received[0].data;
    // The empty line in front ties the match to the first line of the body, and the line end
    // behind the name shows that nothing follows it.
    EXPECT_NE(data.find("\r\n\r\nRESTORE job nightly on agent seven\r\n"), std::string::npos)
        << data;
}

}  // namespace
