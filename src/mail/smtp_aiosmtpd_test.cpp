// Tests of the SMTP client against a real SMTP server (aiosmtpd on loopback): what arrives,
// the envelope and headers as the server and Python's email parser read them, each
// authentication mechanism accepted by the server, and the default sender.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mail/smtp_transport.h"
#include "tests/support/aiosmtpd_server.h"
#include "tests/support/captured_messages.h"

namespace {

using mail::SMTPMessage;
using mail::SMTPTransport;
using qk::test::AiosmtpdServer;
using qk::test::CapturedMessages;

#define REQUIRE_SERVER(server)                                   \
    if (!(server).failure().empty()) GTEST_SKIP() << (server).failure()

// One line to one recipient from a fixed sender.
SMTPMessage short_message() {
    SMTPMessage m;
    m.setRecipients("ops@example.test");
    m.setFromAddress("agent@example.test");
    m.setMessageTitle("t");
    m.setMessageBody("b");
    return m;
}

TEST(SMTPWithRealServer, TheMailArrivesWithEnvelopeHeadersAndBody) {
    AiosmtpdServer server;
    REQUIRE_SERVER(server);
    SMTPMessage m;
    const std::string to = "a@x.test, b@y.test ,,c@z.test";
    m.setRecipients(to);
    m.setFromAddress("agent@example.test");
    m.setMessageTitle("Restore of nightly");
    m.setMessageBody(".first\nsecond\r.\rlast");
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    ASSERT_TRUE(t.sendMessage(m, "127.0.0.1", "mailer", "s3cret pw", server.port()));
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.mailFrom, "agent@example.test");
    EXPECT_EQ(r.rcptTo, (std::vector<std::string>{"a@x.test", "b@y.test", "c@z.test"}));
    ASSERT_EQ(r.headers.size(), 5u);
    EXPECT_EQ(r.headers[0].first, "Date");
    EXPECT_TRUE(r.dateParsed) << r.headers[0].second;
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"To", to}));
    EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"From", "agent@example.test"}));
    EXPECT_EQ(r.headers[3], (std::pair<std::string, std::string>{"Subject", "Restore of nightly"}));
    EXPECT_EQ(r.headers[4], (std::pair<std::string, std::string>{
                                "Content-Type", "text/plain; charset=utf-8"}));
    // After the server's unstuffing: the body with CR LF line ends, then the CR LF before
    // the end-of-data dot.
    const std::string body = r.data.substr(r.data.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, ".first\r\nsecond\r\n.\r\nlast\r\n");
    // CRAM-MD5 is offered, so it is tried first.
    EXPECT_EQ(r.auth, "CRAM-MD5 mailer");
    EXPECT_EQ(log.count(8389, "SYST", 'I',
                        "127.0.0.1:" + std::to_string(server.port()) + "/cram-md5:mailer<"),
              1u);
}

TEST(SMTPWithRealServer, EachMechanismIsAcceptedByTheServer) {
    const struct {
        std::vector<std::string> offered;
        std::string override, auth, suffix;
    } cases[] = {
        {{"PLAIN"}, "", "PLAIN mailer", "/plain:mailer"},
        {{"LOGIN"}, "", "LOGIN mailer", "/login:mailer"},
        {{"CRAM-MD5"}, "", "CRAM-MD5 mailer", "/cram-md5:mailer"},
        {{"PLAIN", "LOGIN", "CRAM-MD5"}, "login", "LOGIN mailer", "/login:mailer"},
        {{}, "", "", "/none"},  // an AUTH line naming nothing
    };
    for (const auto& c : cases) {
        AiosmtpdServer::Options options;
        options.mechanisms = c.offered;
        AiosmtpdServer server(options);
        REQUIRE_SERVER(server);
        SMTPMessage m = short_message();
        CapturedMessages log;
        SMTPTransport t;
        t.setLogging(true);
        t.authOverride(c.override);
        EXPECT_TRUE(t.sendMessage(m, "127.0.0.1", "mailer", "s3cret pw", server.port())) << c.auth;
        const auto received = server.messages();
        ASSERT_EQ(received.size(), 1u) << c.auth;
        EXPECT_EQ(received[0].auth, c.auth);
        EXPECT_EQ(log.count(8389, "SYST", 'I', std::to_string(server.port()) + c.suffix + "<"), 1u)
            << c.auth;
    }
}

// aiosmtpd's own LOGIN prompt ("User Name" and a NUL) is not the one the client knows: the
// client cancels the exchange with "*" and the server, which answers that with 501 and then
// refuses the AUTH command with 535, takes PLAIN next on the same connection.
TEST(SMTPWithRealServer, AnUnknownLoginPromptIsCancelledAndPlainFollows) {
    AiosmtpdServer::Options options;
    options.mechanisms = {"LOGIN", "PLAIN"};
    options.stockLoginPrompts = true;
    AiosmtpdServer server(options);
    REQUIRE_SERVER(server);
    for (int i = 0; i < 3; ++i) {  // each time, whatever way the two replies arrive
        SMTPMessage m = short_message();
        CapturedMessages log;
        SMTPTransport t;
        t.setLogging(true);
        t.authOverride("login,plain");
        EXPECT_TRUE(t.sendMessage(m, "127.0.0.1", "mailer", "s3cret pw", server.port())) << i;
        EXPECT_EQ(log.count(8108, "SYST", 'E', "'username:'"), 1u) << i;
        EXPECT_EQ(log.count(8389, "SYST", 'I', std::to_string(server.port()) + "/plain:mailer<"), 1u)
            << i;
    }
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 3u);
    for (const auto& r : received) EXPECT_EQ(r.auth, "PLAIN mailer");
}

TEST(SMTPWithRealServer, AWrongPasswordFailsEveryMechanismAndNothingIsSent) {
    AiosmtpdServer server;
    REQUIRE_SERVER(server);
    SMTPMessage m = short_message();
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    EXPECT_FALSE(t.sendMessage(m, "127.0.0.1", "mailer", "wrong", server.port()));
    EXPECT_TRUE(server.messages().empty());
    for (const char* cmd : {"AUTH CRAM-MD5", "AUTH LOGIN", "AUTH PLAIN"})
        EXPECT_EQ(log.count(8115, "SYST", 'E', cmd), 1u) << cmd;
    EXPECT_EQ(log.count(8390, "SYST", 'E', "/fail<"), 1u);
    for (const std::string& text : log.texts) EXPECT_EQ(text.find("wrong"), std::string::npos);
}

TEST(SMTPWithRealServer, TheDefaultSenderComesFromTheOverrideOrTheHost) {
    AiosmtpdServer server;
    REQUIRE_SERVER(server);
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string label = std::string(u.nodename).substr(0, std::string(u.nodename).find('.'));
    for (const std::string& setting : {std::string("robot@example.test"), std::string()}) {
        SMTPMessage::setOverrideReader([&](std::string& v) { v = setting; });
        SMTPMessage m;
        m.setRecipients("ops@example.test");
        m.setMessageTitle("t");
        m.setMessageBody("b");
        SMTPTransport t;
        EXPECT_TRUE(t.sendMessage(m, "127.0.0.1", "", "", server.port()));
    }
    SMTPMessage::setOverrideReader(nullptr);
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].mailFrom, "robot@example.test");
    EXPECT_EQ(received[1].mailFrom, "KpAgent_" + std::string(host) + "@" + label);
    EXPECT_EQ(received[1].headers[2].second, received[1].mailFrom);
}

}  // namespace
