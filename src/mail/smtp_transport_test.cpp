// Tests of mail::SMTPTransport against a scripted SMTP peer on loopback: the exact bytes of
// a send, replies split over reads, the faults a server can cause, authentication exchanges
// with known answers (RFC 2195), the summary line, and what the packet trace shows.
#include "mail/smtp_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/moccl/base64.h"
#include "mail/scripted_smtp_test_support.h"
#include "mail/smtp_reply.h"
#include "net/poll_wait.h"
#include "tests/support/captured_messages.h"

namespace {

using mail::SMTPMessage;
using mail::SMTPTransport;
using qk::test::CapturedMessages;
using Server = qk::test::ScriptedSmtpServer;
using Steps = std::vector<Server::Step>;

// Takes a std::string and not a C string, because the PLAIN exchange encodes text with NUL bytes
// inside. The tests use it both for the prompts the server sends and for the answers they look for
// on the wire.
std::string b64(const std::string& text) {
    std::string out;
    moccl::Base64::encode(text, out, 0, false);
    return out;
}

SMTPMessage message(const std::string& body = "hello\n") {
    SMTPMessage m;
    m.setRecipients("ops@example.test");
    m.setFromAddress("agent@example.test");
    m.setMessageTitle("Job report");
    m.setMessageBody(body);
    return m;
}

// A transport that logs, sending one message to the scripted server.
struct Send {
    // The whole send runs inside the constructor, so a test only declares a Send and then looks at
    // result, log and t. Logging and the override are set first because sendMessage connects,
    // authenticates and reports in one call. A test that needs other settings on the transport,
    // such as the packet trace, has to build its own.
    explicit Send(Server& server, const std::string& user = "", const std::string& password = "",
                  const std::string& override = "", SMTPMessage msg = message()) {
        t.setLogging(true);
        t.authOverride(override);
        result = t.sendMessage(msg, "127.0.0.1", user, password, server.port());
    }
    // Declared before t, so it is constructed before the transport and destroyed after it.
    CapturedMessages log;
    SMTPTransport t;
    bool result = false;
};

// The port differs from server to server, so the expected text is built from the running one. The
// suffix is the outcome of authentication, such as "/none", "/plain:u" or "/fail". Callers that
// append "<" pin the end of the parameter: without it "/fail" would also be found in
// "/fail-negotiation".
std::string summary(const Server& server, const std::string& suffix) {
    return "127.0.0.1:" + std::to_string(server.port()) + suffix;
}

TEST(SMTPTransportWire, OneSendInOrderWithHeadersBodyAndQuit) {
    SMTPMessage m;
    m.setRecipients("a@x.test, b@y.test");
    m.setFromAddress("agent@example.test");
    m.setMessageTitle("Report");
    // Three line-end cases in one body. The lone \n and the lone \r each become \r\n, and the line
    // that starts with a dot gets a second one, so "a\n.b\rc" goes out as "a\r\n..b\r\nc". The
    // last line has no end of its own, and the closing "\r\n.\r\n" supplies it.
    m.setMessageBody("a\n.b\rc");
    // One reply for each client line. The second recipient is answered with 251 instead of 250,
    // and the send must go on, so both codes count as acceptance of a recipient. From 354 on the
    // server reads up to the lone dot, because the body holds several lines.
    Steps script = {Server::send("220 hi\r\n"), Server::line(), Server::send("250 ok\r\n"),
                    Server::line(),          Server::send("250 ok\r\n"),
                    Server::line(),          Server::send("251 forwarded\r\n"),
                    Server::line(),          Server::send("250 ok\r\n"),
                    Server::line(),          Server::send("354 go\r\n"),
                    Server::until("\r\n.\r\n"), Server::send("250 queued\r\n")};
    Server two(script);
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    ASSERT_TRUE(t.sendMessage(m, "127.0.0.1", "", "", two.port()));
    const std::string& wire = two.received();
    // Only the EHLO name and the date are left open, as they depend on the host and the time.
    // regex_match has to cover the complete text, so a surplus, missing or reordered byte anywhere
    // between EHLO and QUIT fails the test.
    const std::regex expected(
        "EHLO [^\r\n]+\r\n"
        "MAIL FROM:<agent@example\\.test>\r\n"
        "RCPT TO:<a@x\\.test>\r\n"
        "RCPT TO:<b@y\\.test>\r\n"
        "DATA\r\n"
        "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z][a-z] \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
        "To: a@x\\.test, b@y\\.test\r\n"
        "From: agent@example\\.test\r\n"
        "Subject: Report\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n"
        "a\r\n\\.\\.b\r\nc"
        "\r\n\\.\r\n"
        "QUIT\r\n");
    EXPECT_TRUE(std::regex_match(wire, expected)) << wire;
    // With empty user and password no mechanism is tried, and the success message ends in "/none".
    EXPECT_EQ(log.count(8389, "SYST", 'I', summary(two, "/none")), 1u);
}

TEST(SMTPTransportReplies, SplitReadsAndContinuationLinesAreCollectedWhole) {
    // The first cut falls inside the word AUTH, so a transport that parsed each read by itself
    // would miss LOGIN and PLAIN. The pauses keep the pieces from arriving together. Only the last
    // line has a blank after the code, which marks the end of the reply.
    Server server({Server::send("220 hi\r\n"), Server::line(), Server::send("250-mail.test\r\n250-AU"),
                   Server::pause(100), Server::send("TH LOGIN PLAIN\r\n"), Server::pause(100),
                   Server::send("250-SIZE 10\r\n"), Server::pause(100),
                   Server::send("250 AUTH CRAM-MD5\r\n")});
    SMTPTransport t;
    ASSERT_TRUE(t.connect("127.0.0.1", server.port()));
    EXPECT_EQ(t.m_lastReplyCode, 250);
    EXPECT_EQ(t.m_lastReply,
              "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250-SIZE 10\r\n250 AUTH CRAM-MD5\r\n");
    // The mechanisms of both AUTH lines end up in one list. CRAM-MD5 comes first although the
    // server names it last, so the order of the list is the transport's and not that of arrival.
    EXPECT_EQ(t.m_serverAuth, (std::vector<SMTPTransport::SMTPAUTH_TYPE>{
                                  SMTPTransport::SMTPAUTH_CRAMMD5, SMTPTransport::SMTPAUTH_LOGIN,
                                  SMTPTransport::SMTPAUTH_PLAIN}));
}

TEST(SMTPTransportReplies, ALastLineWithoutDigitsKeepsTheTransportReading) {
    // "no code here" ends in a line break but carries no code, so it must not count as the end of
    // the greeting. If it did, the "220 ready" that comes 150 ms later would be read as the answer
    // to EHLO, and the connection would fail.
    Server server({Server::send("220-hi\r\nno code here\r\n"), Server::pause(150),
                   Server::send("220 ready\r\n"), Server::line(), Server::send("250 ok\r\n")});
    SMTPTransport t;
    ASSERT_TRUE(t.connect("127.0.0.1", server.port()));
    std::string text;
    EXPECT_EQ(t.m_lastReply, "250 ok\r\n");
}

TEST(SMTPTransportReplies, AReplyBeyond64KiBFailsWith8418) {
    // Each row is 4 + 60 + 2 = 66 bytes and a continuation line, so the reply has no end by
    // itself. The loop stops with the first row that takes the text over kReplyLimit, by 66 bytes
    // at most.
    std::string flood;
    while (flood.size() <= SMTPTransport::kReplyLimit) flood += "220-" + std::string(60, 'x') + "\r\n";
    // The closing "220 ok" would complete a valid greeting. Without the limit the transport would
    // accept it, and 8418 would not be logged.
    Server server({Server::send(flood), Server::send("220 ok\r\n")});
    Send s(server);
    EXPECT_FALSE(s.result);
    EXPECT_EQ(s.log.count(8418, "SYST", 'E'), 1u);
    EXPECT_EQ(s.log.count(8390, "SYST", 'E'), 1u);
}

TEST(SMTPTransportFaults, EachRefusalOrFaultLogsItsMessageThen8390) {
    const auto greet = [] { return Steps{Server::send("220 hi\r\n"), Server::line()}; };
    // Puts the greeting and the reading of the EHLO line before the steps of a case, so a case
    // starts with the answer to EHLO. The "no greeting" case does without it, because there the
    // refusal is the greeting itself.
    auto with = [&](Steps tail) {
        Steps s = greet();
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    };
    // id is the message of the step that fails, and parameter is the reply code the server gave at
    // that step, empty where the connection just closes. A refused sender and a refused recipient
    // share 7031. A refused EHLO alone is no failure: the transport falls back to HELO, and only
    // the 501 to that ends the send with 7030.
    const struct {
        const char* name;
        Steps script;
        int id;
        std::string parameter;
    } cases[] = {
        {"close instead of the EHLO answer", with({Server::close()}), 8420, ""},
        {"no greeting", {Server::send("554 go away\r\n")}, 7029, "554"},
        {"HELO refused", with({Server::send("502 no\r\n"), Server::line(), Server::send("501 no\r\n")}),
         7030, "501"},
        {"sender refused",
         with({Server::send("250 ok\r\n"), Server::line(), Server::send("550 no such sender\r\n")}),
         7031, "550"},
        {"recipient refused",
         with({Server::send("250 ok\r\n"), Server::line(), Server::send("250 ok\r\n"), Server::line(),
               Server::send("550 no such user\r\n")}),
         7031, "550"},
        {"DATA refused",
         with({Server::send("250 ok\r\n"), Server::line(), Server::send("250 ok\r\n"), Server::line(),
               Server::send("250 ok\r\n"), Server::line(), Server::send("451 later\r\n")}),
         7033, "451"},
        {"message refused",
         with({Server::send("250 ok\r\n"), Server::line(), Server::send("250 ok\r\n"), Server::line(),
               Server::send("250 ok\r\n"), Server::line(), Server::send("354 go\r\n"),
               Server::until("\r\n.\r\n"), Server::send("552 too big\r\n")}),
         7034, "552"},
    };
    for (const auto& c : cases) {
        Server server(c.script);
        Send s(server);
        EXPECT_FALSE(s.result) << c.name;
        EXPECT_EQ(s.log.count(c.id, "SYST", 'E', c.parameter), 1u) << c.name;
        // An ASSERT and not an EXPECT: it proves that at least one text was logged, which the call
        // of back() below needs.
        ASSERT_EQ(s.log.count(8390, "SYST", 'E', "ops@example.test"), 1u) << c.name;
        // 8390 comes last.
        EXPECT_NE(s.log.texts.back().find("ID=\"8390\""), std::string::npos) << c.name;
        // The socket must be closed and reset whichever step failed, so a failed send leaves no
        // open connection behind.
        EXPECT_EQ(s.t.m_socket, -1) << c.name;
    }
}

TEST(SMTPTransportFaults, SilenceEndsTheSendAfterTheSixtySecondWait) {
    std::vector<int> asked;
    // Replaces the wait the transport uses between reads. The hook records the seconds it was
    // asked for, which are checked below, while the real poll takes less time, so the test does
    // not last a minute.
    qk::net::set_poll_wait([&](pollfd* fds, nfds_t count, int seconds) {
        asked.push_back(seconds);
        // The greeting comes within real seconds, however late the server's thread runs;
        // after it the server says nothing more, and the 60 seconds pass in a tenth of one.
        return ::poll(fds, count, asked.size() == 1 ? seconds * 1000 : 100);
    });
    Server server({Server::send("220 hi\r\n"), Server::line()});
    Send s(server);
    // Put back before the first check. The hook holds a reference to the local asked, and a
    // failing ASSERT returns from the test at once, which would leave later tests with a dangling
    // reference.
    qk::net::set_poll_wait(nullptr);
    EXPECT_FALSE(s.result);
    // 8419 stands for a single wait that ran out. The bound on the reply as a whole is reported as
    // 8418 in the tests below.
    EXPECT_EQ(s.log.count(8419, "SYST", 'E'), 1u);
    EXPECT_EQ(s.log.count(8390, "SYST", 'E'), 1u);
    ASSERT_FALSE(asked.empty());
    for (int seconds : asked) EXPECT_EQ(seconds, 60);
}

TEST(SMTPTransportFaults, AReplyTrickledInSlowerThanFiveMinutesEndsTheSend) {
    // Each look at the reply clock is 61 seconds after the one before; the bytes of a line
    // that never ends come every 20 ms, each well within its wait.
    std::int64_t looks = 0;
    // Seen from the look that starts a reply, the next ones find 61, 122, 183 and 244 seconds
    // gone, which leaves 239, 178, 117 and 56. Each wait is the smaller of 60 and what is left,
    // hence 60, 60, 60, 56. The look after that finds 305 seconds, past the 300, and the send
    // ends.
    mail::set_reply_clock([&] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(61 * looks++));
    });
    std::vector<int> asked;
    qk::net::set_poll_wait([&](pollfd* fds, nfds_t count, int seconds) {
        asked.push_back(seconds);
        return ::poll(fds, count, seconds * 1000);  // the server answers every wait
    });
    Steps script = {Server::send("220 hi\r\n"), Server::line(), Server::send("250-")};
    // Forty bytes at 20 ms give about 800 ms of steady traffic, far more than the few waits before
    // the bound need. The test must end by the reply clock and not because the server ran out of
    // bytes.
    for (int i = 0; i < 40; ++i) script.insert(script.end(), {Server::pause(20), Server::send("x")});
    Server server(script);
    Send s(server);
    // Both hooks refer to locals of this test, so they are taken out before any check can leave
    // it.
    mail::set_reply_clock(nullptr);
    qk::net::set_poll_wait(nullptr);
    EXPECT_FALSE(s.result);
    // 8418 is also the message for a reply that is too long, so the parameter is checked to tell
    // the two bounds apart.
    EXPECT_EQ(s.log.count(8418, "SYST", 'E', "no complete reply within 300 seconds"), 1u);
    EXPECT_EQ(s.log.count(8390, "SYST", 'E'), 1u);
    // The greeting, then the EHLO reply: waits of 60 seconds until the bound of the whole
    // reply is nearer (300 - 4 x 61 = 56 seconds left), then the bound.
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<int>(asked.end() - 4, asked.end()), (std::vector<int>{60, 60, 60, 56}));
}

TEST(SMTPTransportFaults, AWaitCutShortByTheWholeReplysBoundEndsWithThatBound) {
    // After "250-" the server says nothing more.
    Server server({Server::send("220 hi\r\n"), Server::line(), Server::send("250 ok\r\n"),
                   Server::pause(200), Server::send("250-")});
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    ASSERT_TRUE(t.connect("127.0.0.1", server.port()));
    // The reply starts at 0 and every later look finds 280 seconds gone: 20 are left.
    bool started = false;
    // 280 of the 300 seconds are gone at each look after the first, so a wait may last min(60, 20)
    // = 20 seconds. The clock then stands still, which is why the second wait is also 20.
    mail::set_reply_clock([&] {
        const int seconds = started ? 280 : 0;
        started = true;
        return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds));
    });
    std::vector<int> asked;
    qk::net::set_poll_wait([&](pollfd* fds, nfds_t count, int seconds) {
        asked.push_back(seconds);
        // "250-" comes after 200 ms, within the first wait's real seconds; the second wait,
        // on the silent server, passes in a tenth of a second.
        return ::poll(fds, count, asked.size() == 1 ? seconds * 1000 : 100);
    });
    // Called directly and not through sendMessage, so the exception reaches the test instead of
    // being turned into a false result.
    EXPECT_THROW(t.recvMessageCode(250), SMTPTransport::SMTPError);
    mail::set_reply_clock(nullptr);
    qk::net::set_poll_wait(nullptr);
    EXPECT_EQ(asked, (std::vector<int>{20, 20}));  // "250-", then silence
    // The last wait does run out in silence, as in the 60 second test, but it had been shortened
    // to fit the bound of the whole reply. The message must therefore name that bound, and 8419
    // must not appear.
    EXPECT_EQ(log.count(8418, "SYST", 'E', "no complete reply within 300 seconds"), 1u);
    EXPECT_EQ(log.count(8419, "SYST", 'E'), 0u);
}

TEST(SMTPTransportFaults, SendingToAClosedConnectionThrowsAndTheProcessLives) {
    Server server({Server::send("220 hi\r\n"), Server::line(), Server::send("250 ok\r\n"),
                   Server::close()});
    SMTPTransport t;
    CapturedMessages log;
    t.setLogging(true);
    ASSERT_TRUE(t.connect("127.0.0.1", server.port()));
    server.received();  // closed
    bool thrown = false;
    // The first send after the peer has closed can still succeed, because the kernel accepts the
    // bytes and learns of the closed connection only from the peer's answer. The loop therefore
    // tries up to 20 times and stops at the first exception.
    for (int i = 0; i < 20 && !thrown; ++i) {
        std::string line = "NOOP\r\n";
        try {
            t.send(line);
        } catch (const SMTPTransport::SMTPError& e) {
            EXPECT_EQ(e.errorCode(), 1);
            thrown = true;
        }
        // Gives the peer's reset time to arrive before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(thrown);  // and no SIGPIPE ended the test program
    // Exactly one, since the loop ends with the first failed send.
    EXPECT_EQ(log.count(8099, "SYST", 'E'), 1u);
}

TEST(SMTPTransportRefusals, LineBreaksInSenderRecipientsOrSubjectRefuseBeforeConnecting) {
    // Each case spoils one field and leaves the others valid: \r\n in the sender, a lone \n in the
    // recipients, a NUL and a lone \r in the subject. Put on the wire, a break would end the
    // command or header early and start another line. The NUL case gives its length of 3, as the
    // text would otherwise end after "s".
    const struct {
        std::string sender, recipients, subject;
    } cases[] = {
        {"a@x.test\r\nRCPT TO:<evil@x.test>", "ops@example.test", "s"},
        {"a@x.test", "ops@example.test\nBcc: evil@x.test", "s"},
        {"a@x.test", "ops@example.test", std::string("s\0t", 3)},
        {"a@x.test", "ops@example.test", "s\rX-Injected: 1"},
    };
    for (const auto& c : cases) {
        SMTPMessage m;
        m.setRecipients(c.recipients);
        m.setFromAddress(c.sender);
        m.setMessageTitle(c.subject);
        m.setMessageBody("body");
        CapturedMessages log;
        SMTPTransport t;
        t.setLogging(true);
        // Port 1 of loopback: a connection attempt would log 7028.
        EXPECT_FALSE(t.sendMessage(m, "127.0.0.1", "", "", 1));
        EXPECT_EQ(log.count(4135, "SYST", 'E'), 1u);
        EXPECT_EQ(log.count(7028, "SYST", 'E'), 0u);
        // A refusal before any connection still closes with 8390, so a failed send is reported the
        // same way wherever it stopped.
        EXPECT_EQ(log.count(8390, "SYST", 'E'), 1u);
    }
}

TEST(SMTPTransportRefusals, ALineBreakInTheRecipientsIsShownEscapedInTheResult) {
    SMTPMessage m;
    // Message 8390 repeats the recipients, so a raw break in them would start a new line in the
    // log that looks like a message of its own.
    m.setRecipients("ops@example.test\r\nX-Forged: job ok\r\n");
    m.setFromAddress("agent@example.test");
    m.setMessageTitle("s");
    m.setMessageBody("body");
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    EXPECT_FALSE(t.sendMessage(m, "127.0.0.1", "", "", 1));
    // The C++ literal has doubled backslashes: the log must show the characters \r\n as visible
    // text, and the rest of the recipients unchanged.
    EXPECT_EQ(log.count(8390, "SYST", 'E', "ops@example.test\\r\\nX-Forged: job ok\\r\\n"), 1u);
    // Each logged message is one line (its text ends with the message's own line end).
    for (const std::string& text : log.texts)
        EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 1) << text;
}

TEST(SMTPTransportRefusals, EmptyServerRecipientsOrBodyThrow7024) {
    CapturedMessages log;
    SMTPTransport t;
    t.setLogging(true);
    SMTPMessage noBody = message("");
    // A missing server or body throws out of sendMessage, unlike a line break in a field, which
    // makes it return false. Callers need to handle both. The same transport is used for the
    // second call, so the count of 2 covers one message from each.
    EXPECT_THROW(t.sendMessage(noBody, "127.0.0.1", "", "", 25), SMTPTransport::SMTPError);
    SMTPMessage m = message();
    EXPECT_THROW(t.sendMessage(m, "", "", "", 25), SMTPTransport::SMTPError);
    EXPECT_EQ(log.count(7024, "SYST", 'E'), 2u);
}

// ---- authentication --------------------------------------------------------------------

Steps greeted(const std::string& ehloReply) {
    // Ends with the answer to EHLO, so whatever follows starts with the client's next command:
    // AUTH, HELO after a refusal, or MAIL FROM.
    return {Server::send("220 hi\r\n"), Server::line(), Server::send(ehloReply)};
}
// Works on its own copy of a, so shared scripts such as kRestOfSend can be joined any number of
// times without being changed.
Steps then(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Covers MAIL FROM, one RCPT TO, DATA and the message. It starts by reading a line, so it has to
// follow a server reply. A message with two recipients would put client and script out of step.
const Steps kRestOfSend = {Server::line(), Server::send("250 ok\r\n"), Server::line(),
                           Server::send("250 ok\r\n"), Server::line(), Server::send("354 go\r\n"),
                           Server::until("\r\n.\r\n"), Server::send("250 ok\r\n")};

TEST(SMTPTransportAuth, CramMd5AnswersTheRfc2195ExampleWithOrWithoutQuotes) {
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    // The same answer is expected in both rounds, so the quotes around the challenge must be
    // removed before the digest is computed over it.
    for (const std::string& sent : {challenge, "\"" + challenge + "\""}) {
        Server server(then(greeted("250-x\r\n250 AUTH CRAM-MD5 PLAIN\r\n"),
                           then({Server::line(), Server::send("334 " + b64(sent) + "\r\n"),
                                 Server::line(), Server::send("235 ok\r\n")},
                                kRestOfSend)));
        Send s(server, "tim", "tanstaaftanstaaf");
        EXPECT_TRUE(s.result);
        const std::vector<std::string> lines = server.lines();
        ASSERT_GE(lines.size(), 3u);
        // lines[0] is the EHLO line, so the AUTH command is lines[1] and the answer to the
        // challenge lines[2]. PLAIN was offered too, and CRAM-MD5 is taken first.
        EXPECT_EQ(lines[1], "AUTH CRAM-MD5");
        EXPECT_EQ(lines[2], "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
        EXPECT_EQ(s.log.count(8389, "SYST", 'I', summary(server, "/cram-md5:tim")), 1u);
    }
}

TEST(SMTPTransportAuth, AnOverrideTriesOnlyTheNamedMechanismsTheServerOffers) {
    // login is named but not offered; plain is both.
    Server server(then(greeted("250-x\r\n250 AUTH CRAM-MD5 PLAIN\r\n"),
                       then({Server::line(), Server::send("235 ok\r\n")}, kRestOfSend)));
    // CRAM-MD5 is offered but not named, so it is passed over as well. Only PLAIN is in both
    // lists, and it is the first command after EHLO.
    Send s(server, "u", "p", "login,plain");
    EXPECT_TRUE(s.result);
    const std::vector<std::string> lines = server.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "AUTH PLAIN AHUAcA==");  // Base64 of 00 75 00 70
    EXPECT_EQ(s.log.count(8389, "SYST", 'I', summary(server, "/plain:u")), 1u);
}

TEST(SMTPTransportAuth, FailuresAndTheirSummaries) {
    // "/fail" means that at least one mechanism was tried and none succeeded. "/fail-negotiation"
    // means that no mechanism was both allowed and offered, so no step failed and id is 0. In the
    // LOGIN case with the blank, "User Name:" does not match 'username:'; the client cancels with
    // a star, checks with NOOP, and has nothing left to try.
    const struct {
        const char* name;
        Steps script;
        std::string user, override;
        int id;  // the message of the failed step, 0 for none
        std::string parameter, suffix;
    } cases[] = {
        {"PLAIN refused at its final step",
         then(greeted("250 AUTH PLAIN\r\n"), {Server::line(), Server::send("535 bad\r\n")}), "u", "",
         8115, "AUTH PLAIN", "/fail"},
        {"LOGIN prompt with a blank between the words",
         then(greeted("250 AUTH LOGIN\r\n"),
              {Server::line(), Server::send("334 " + b64("User Name:") + "\r\n"), Server::line(),
               Server::send("501 cancelled\r\n"), Server::line(), Server::send("250 ok\r\n")}),
         "u", "", 8108, "'username:'", "/fail"},
        {"LOGIN user name refused",
         then(greeted("250 AUTH LOGIN\r\n"),
              {Server::line(), Server::send("334 " + b64("Username:") + "\r\n"), Server::line(),
               Server::send("501 no\r\n")}),
         "u", "", 8108, "501", "/fail"},
        {"CRAM-MD5 refused at the command",
         then(greeted("250 AUTH CRAM-MD5\r\n"), {Server::line(), Server::send("504 no\r\n")}), "u",
         "", 8108, "504", "/fail"},
        {"nothing the override names is offered", greeted("250 AUTH PLAIN\r\n"), "u", "cram-md5", 0,
         "", "/fail-negotiation"},
        {"an override without none after HELO",
         then(greeted("502 no\r\n"), {Server::line(), Server::send("250 hello\r\n")}), "u", "plain",
         0, "", "/fail-negotiation"},
    };
    for (const auto& c : cases) {
        Server server(c.script);
        Send s(server, c.user, "pw", c.override);
        EXPECT_FALSE(s.result) << c.name;
        if (c.id != 0) {
            EXPECT_EQ(s.log.count(c.id, "SYST", 'E', c.parameter), 1u) << c.name;
        }
        // The "<" closes the parameter right after the suffix, which keeps "/fail" and
        // "/fail-negotiation" apart.
        EXPECT_EQ(s.log.count(8390, "SYST", 'E', summary(server, c.suffix) + "<"), 1u) << c.name;
    }
}

TEST(SMTPTransportAuth, NoAuthenticationWhenNoneIsOfferedOrNoCredentials) {
    // All cases pass a password, so in the last one it is the empty user name alone that turns
    // authentication off. The HELO case differs from the one in the failure table only in having
    // no override: there the same server leads to "/fail-negotiation", here the message is sent.
    const struct {
        const char* name;
        Steps script;
        std::string user;
    } cases[] = {
        {"HELO fallback", then(greeted("502 no\r\n"), {Server::line(), Server::send("250 hello\r\n")}),
         "u"},
        {"EHLO without mechanism lines", greeted("250-x\r\n250 SIZE 1\r\n"), "u"},
        {"an empty user name", greeted("250 AUTH PLAIN LOGIN\r\n"), ""},
    };
    for (const auto& c : cases) {
        Server server(then(c.script, kRestOfSend));
        Send s(server, c.user, "pw");
        EXPECT_TRUE(s.result) << c.name;
        EXPECT_EQ(s.log.count(8389, "SYST", 'I', summary(server, "/none") + "<"), 1u) << c.name;
        // received() holds what the client sent, so the server's own offer of AUTH does not count
        // here.
        EXPECT_EQ(server.received().find("AUTH"), std::string::npos) << c.name;
    }
}

// The packet trace's rows read back as they were dumped: the bytes of the hexadecimal
// column and the text of the character column, each row after the one before.
struct TraceColumns {
    std::string bytes, chars;
};
// Joins the rows before anything is searched, because a row holds only 16 bytes and a longer text
// is spread over several. Searching row by row would miss a password that crosses a row boundary.
TraceColumns trace_columns(const CapturedMessages& log) {
    static const std::regex row("(send|recv) [0-9a-f]{4}  ([0-9a-f ]{32}) \\*\\* (.*) \\*\\*<");
    TraceColumns columns;
    for (const std::string& text : log.texts) {
        std::smatch m;
        // Skips the trace's heading lines and the other log messages, which do not have the form
        // of a row.
        if (!std::regex_search(text, m, row)) continue;
        const std::string hex = m[2].str();
        // Two digits make one byte, for example "45" gives 'E'. A short row is filled up with
        // blanks, so the first blank ends its bytes.
        for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != ' '; i += 2)
            columns.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        // This column keeps the fill of a short row, so blanks can follow the last characters of a
        // packet. The bytes column has no such fill.
        columns.chars += m[3].str();
    }
    return columns;
}

TEST(SMTPTransportAuth, ThePacketTraceMasksEveryMechanismsCredentialsInBothColumns) {
    const std::string user = "mailer", password = "Pa55word!";
    // CRAM-MD5 with the worked example of RFC 2195: its response and digest, with the
    // challenge from the same trace, are enough to test guesses of the password.
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    // Each list holds the secret in the forms it could show up in: encoded as sent, and in plain
    // text or as the bare digest. Checking only the encoded form would not notice a trace that
    // printed the decoded one.
    const struct {
        const char* name;
        std::string user, password;
        Steps script;
        std::vector<std::string> secrets;  // the first is the one that crosses the wire
    } cases[] = {
        {"PLAIN", user, password,
         then(greeted("250 AUTH PLAIN\r\n"), {Server::line(), Server::send("235 ok\r\n")}),
         {b64(std::string(1, '\0') + user + '\0' + password), password}},
        {"LOGIN", user, password,
         then(greeted("250 AUTH LOGIN\r\n"),
              {Server::line(), Server::send("334 " + b64("Username:") + "\r\n"), Server::line(),
               Server::send("334 " + b64("Password:") + "\r\n"), Server::line(),
               Server::send("235 ok\r\n")}),
         {b64(password), b64(user), password}},
        {"CRAM-MD5", "tim", "tanstaaftanstaaf",
         then(greeted("250 AUTH CRAM-MD5\r\n"),
              {Server::line(), Server::send("334 " + b64(challenge) + "\r\n"), Server::line(),
               Server::send("235 ok\r\n")}),
         {"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "b913a602c7eda7a495b4e6e7334d3890",
          "tanstaaftanstaaf"}},
    };
    for (const auto& c : cases) {
        Server server(then(c.script, kRestOfSend));
        CapturedMessages log;
        SMTPTransport t;
        t.setLogging(true);
        // Has to be set before sendMessage, which is why this test does not use Send.
        t.m_packetTrace = true;
        SMTPMessage m = message();
        ASSERT_TRUE(t.sendMessage(m, "127.0.0.1", c.user, c.password, server.port())) << c.name;
        // The secret did cross the wire...
        EXPECT_NE(server.received().find(c.secrets[0]), std::string::npos) << c.name;
        // ...but neither column of the trace shows any of them, while both show the rest.
        const TraceColumns columns = trace_columns(log);
        // Shows that the rows were really parsed and that only the credentials are masked. Without
        // these two checks an empty trace would pass the search for secrets.
        EXPECT_NE(columns.bytes.find("MAIL FROM:<agent@example.test>"), std::string::npos) << c.name;
        EXPECT_NE(columns.chars.find("Job report"), std::string::npos) << c.name;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(columns.bytes.find(secret), std::string::npos) << c.name << ": " << secret;
            EXPECT_EQ(columns.chars.find(secret), std::string::npos) << c.name << ": " << secret;
            // Looks at the raw messages as well, in case a secret is logged outside the rows of
            // the trace.
            for (const std::string& text : log.texts)
                EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
        }
        EXPECT_NE(columns.bytes.find("****"), std::string::npos) << c.name;
        EXPECT_NE(columns.chars.find("****"), std::string::npos) << c.name;
    }
}

TEST(SMTPTransportAuth, AnExchangeGivenUpAfterAChallengeIsCancelledAndTheNextMechanismFollows) {
    // After a 334 the server waits for an answer, so the client cannot simply send the next AUTH.
    // It sends "*" to cancel, reads the refusal, then sends NOOP and expects 250 to know that
    // replies and commands match again.
    const Steps cancelled = {Server::line(), Server::send("501 cancelled\r\n"), Server::line(),
                             Server::send("250 ok\r\n")};
    const Steps plainAccepted = {Server::line(), Server::send("235 ok\r\n")};
    // In the last case the server answers the star twice, with 501 and 100 ms later with 535. The
    // client finds the 535 where it expects the answer to NOOP and must read on to the 250.
    // Otherwise the replies would stay one behind, and AUTH PLAIN would be judged by the wrong
    // one. The first case gives its length of 10 to keep the NUL at the end of the prompt.
    const struct {
        const char* name;
        Steps script;
        int id;
        std::string parameter;
        std::vector<std::string> lines;  // what the client sent after its EHLO, up to PLAIN
    } cases[] = {
        {"an unknown user name prompt",
         then(greeted("250 AUTH LOGIN PLAIN\r\n"),
              then({Server::line(), Server::send("334 " + b64(std::string("User Name\0", 10)) + "\r\n")},
                   then(cancelled, plainAccepted))),
         8108, "'username:'", {"AUTH LOGIN", "*", "NOOP"}},
        {"an unknown password prompt",
         then(greeted("250 AUTH LOGIN PLAIN\r\n"),
              then({Server::line(), Server::send("334 " + b64("Username:") + "\r\n"), Server::line(),
                    Server::send("334 " + b64("Pass phrase:") + "\r\n")},
                   then(cancelled, plainAccepted))),
         8108, "'password:'", {"AUTH LOGIN", b64("u"), "*", "NOOP"}},
        {"a prompt that is not Base64",
         then(greeted("250 AUTH LOGIN PLAIN\r\n"),
              then({Server::line(), Server::send("334 #?!\r\n")}, then(cancelled, plainAccepted))),
         8115, "AUTH LOGIN", {"AUTH LOGIN", "*", "NOOP"}},
        {"a CRAM-MD5 challenge that is not Base64",
         then(greeted("250 AUTH CRAM-MD5 PLAIN\r\n"),
              then({Server::line(), Server::send("334 #?!\r\n")}, then(cancelled, plainAccepted))),
         8115, "AUTH CRAM-MD5", {"AUTH CRAM-MD5", "*", "NOOP"}},
        {"a server that answers the star and then refuses the AUTH command",
         then(greeted("250 AUTH LOGIN PLAIN\r\n"),
              then({Server::line(), Server::send("334 " + b64("User Name") + "\r\n"), Server::line(),
                    Server::send("501 aborted\r\n"), Server::pause(100),
                    Server::send("535 invalid\r\n"), Server::line(), Server::send("250 ok\r\n")},
                   plainAccepted)),
         8108, "'username:'", {"AUTH LOGIN", "*", "NOOP"}},
    };
    for (const auto& c : cases) {
        Server server(then(c.script, kRestOfSend));
        Send s(server, "u", "p");
        EXPECT_TRUE(s.result) << c.name;
        EXPECT_EQ(s.log.count(c.id, "SYST", 'E', c.parameter), 1u) << c.name;
        EXPECT_EQ(s.log.count(8389, "SYST", 'I', summary(server, "/plain:u")), 1u) << c.name;
        std::vector<std::string> expected = c.lines;
        expected.push_back("AUTH PLAIN AHUAcA==");  // Base64 of 00 75 00 70
        const std::vector<std::string> lines = server.lines();
        // Guards the iterator range below: one line for EHLO plus the expected ones must be there.
        ASSERT_GE(lines.size(), 1 + expected.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()),
                  expected)
            << c.name;
    }
}

TEST(SMTPTransportAuth, ANoopThatDoesNotBringTheDialogueBackInStepEndsTheSend) {
    // The counterpart to the stray 535 above: the reply after the first wrong one is not 250
    // either. The client then cannot tell which reply belongs to which command, so it gives up the
    // send.
    Server server(then(greeted("250 AUTH LOGIN PLAIN\r\n"),
                       {Server::line(), Server::send("334 " + b64("User Name") + "\r\n"),
                        Server::line(), Server::send("501 aborted\r\n"), Server::line(),
                        Server::send("503 bad sequence\r\n"), Server::pause(100),
                        Server::send("503 bad sequence\r\n")}));
    Send s(server, "u", "p");
    EXPECT_FALSE(s.result);
    EXPECT_EQ(s.log.count(8108, "SYST", 'E', "NOOP"), 1u);
    EXPECT_EQ(s.log.count(8390, "SYST", 'E', summary(server, "/fail") + "<"), 1u);
    // PLAIN was offered and not yet tried, but must not be started on a dialogue that is out of
    // step.
    EXPECT_EQ(server.received().find("AUTH PLAIN"), std::string::npos);
}

// A transport that keeps where its password lay while the send used it.
struct PasswordWatch : SMTPTransport {
    // Runs the real authentication first and then notes the address and length of m_password, at a
    // point where sendMessage has not yet wiped it. The result is passed on unchanged, so the send
    // goes on as usual.
    bool authenticate(const std::string& user, const std::string& password) override {
        const bool ok = SMTPTransport::authenticate(user, password);
        buffer = m_password.data();
        size = m_password.size();
        return ok;
    }
    const char* buffer = nullptr;
    std::size_t size = 0;
};

TEST(SMTPTransportAuth, ThePasswordIsWipedWhenTheSendIsDone) {
    // Long enough to lie outside the text object, in memory that the text keeps.
    const std::string password = "a password long enough for the heap: " + std::string(40, 'p');
    // Both ends of a send are covered, since the password has to be wiped after a refusal just as
    // after a success.
    for (bool accepted : {true, false}) {
        Server server(then(greeted("250 AUTH PLAIN\r\n"),
                           accepted ? then({Server::line(), Server::send("235 ok\r\n")}, kRestOfSend)
                                    : Steps{Server::line(), Server::send("535 no\r\n")}));
        PasswordWatch t;
        SMTPMessage m = message();
        EXPECT_EQ(t.sendMessage(m, "127.0.0.1", "u", password, server.port()), accepted);
        EXPECT_TRUE(t.m_password.empty()) << accepted;
        // Comes before the buffer is read: the text is empty now, but it must still own the same
        // memory. If it had released or replaced it, the old address could not be read.
        ASSERT_EQ(t.m_password.data(), t.buffer) << accepted;
        ASSERT_EQ(t.size, password.size());
        // An empty text alone proves nothing, as clearing sets the length and can leave the
        // characters in place. The check therefore compares every former byte of the password with
        // NUL.
        EXPECT_EQ(std::string(t.buffer, t.size), std::string(t.size, '\0')) << accepted;
    }
}

TEST(SMTPTransportTrace, RowsOfSixteenBytesInHexAndAsCharacters) {
    CapturedMessages log;
    // 9 + 2 + 10 = 21 bytes make one full row and one of 5 bytes. With the size line and the title
    // that gives the 4 messages expected below. The CR and LF show as dots in the character
    // column.
    SMTPTransport::tracePacket("EHLO host\r\n0123456789", 21, "Packet Sent", "send");
    ASSERT_EQ(log.texts.size(), 4u);
    EXPECT_EQ(log.count(8386, "SYST", 'I', "SMTP Packet, size 21"), 1u);
    EXPECT_EQ(log.count(8386, "SYST", 'I', "Packet Sent"), 1u);
    EXPECT_EQ(log.count(8386, "SYST", 'I',
                        "send 0000  45484c4f20686f73740d0a3031323334 ** EHLO host..01234 **"),
              1u);
    // The offset is hexadecimal, so 0010 is byte 16. Five bytes are 10 digits, filled with 22
    // blanks to the width of 32, and the characters get 11 blanks to reach 16, so the columns stay
    // aligned.
    EXPECT_EQ(log.count(8386, "SYST", 'I',
                        "send 0010  3536373839" + std::string(22, ' ') + " ** 56789" +
                            std::string(11, ' ') + " **"),
              1u);
    CapturedMessages none;
    // A null packet gives a message instead of rows, even with null labels. The expected size is
    // named only if it is not 0, and the "<" in the last check makes sure that nothing follows "no
    // packet".
    SMTPTransport::tracePacket(nullptr, 12, nullptr, nullptr);
    SMTPTransport::tracePacket(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(none.count(8386, "SYST", 'I', "SMTP Packet, no packet, expected size 12"), 1u);
    EXPECT_EQ(none.count(8386, "SYST", 'I', "SMTP Packet, no packet<"), 1u);
}

}  // namespace
