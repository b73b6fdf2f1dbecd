// Connecting: address lists, ports, retries and waits, the handshake in each session mode,
// the vault's version and the first status.
#include "session/connect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/handshake_messages.h"
#include "session/disconnect.h"
#include "records/restore_request.h"
#include "session/session_status.h"
#include "session/session_test_support.h"

namespace {

using qk::session::test::RecordingProgress;
using qk::session::test::SessionTest;
using qk::session::test::SimulatedVault;
using qk::session::test::closed_port;
using qk::session::test::vault_definition;
using qk::test::vault::HandshakeFault;
using qk::test::vault::HandshakeOptions;

TEST(SplitAddresses, SplitsAtSemicolonsAndBlanksSkippingEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ss_splitaddresses("vault1;vault2 vault3"), (V{"vault1", "vault2", "vault3"}));
    EXPECT_EQ(ss_splitaddresses(";; a  ;b ;"), (V{"a", "b"}));
    EXPECT_EQ(ss_splitaddresses("10.0.0.1"), (V{"10.0.0.1"}));
    EXPECT_TRUE(ss_splitaddresses("").empty());
    EXPECT_TRUE(ss_splitaddresses(" ; ").empty());
}

// Three addresses (";" then a blank between them), two ports nobody listens on: every pass
// tries each address on every port in order, waits `retrydelay` seconds between passes and
// gives up once the retry period is over.
TEST_F(SessionTest, TriesEveryAddressOnEveryPortUntilTheRetryPeriodEnds) {
    const int p1 = closed_port();
    const int p2 = closed_port();
    condef cd = vault_definition(p1);
    kp_strcpy(cd.address, "127.0.0.1;127.0.0.2 127.0.0.3", sizeof cd.address);
    cd.ports[1] = p2;
    cd.nports = 2;
    cd.retryperiod = 120;
    cd.retrydelay = 60;
    RecordingProgress progress;
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, &progress, 1, 0, nullptr, &result), nullptr);
    EXPECT_EQ(result, kConnectGiveUp);

    // Passes at 0, 60 and 120 seconds: the third ends at the deadline.
    std::vector<std::string> tried;
    for (const std::string& text : messages.texts)
        if (text.starts_with("<M ID=\"4746\"")) tried.push_back(text);
    ASSERT_EQ(tried.size(), 18u);
    const char* order[] = {"127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"};
    for (std::size_t i = 0; i < tried.size(); ++i) {
        EXPECT_NE(tried[i].find(order[i % 6]), std::string::npos) << i;
        EXPECT_NE(tried[i].find(std::to_string(i % 2 == 0 ? p1 : p2)), std::string::npos) << i;
    }
    EXPECT_EQ(slept, std::vector<int>(120, 1));
    EXPECT_EQ(progress.count(5517), 120);  // the countdown, second by second
    EXPECT_EQ(progress.count(5519), 9);    // each address of each pass
    // Each port written as "%d " (the message keeps no trailing blank).
    const std::string ports = std::to_string(p1) + " " + std::to_string(p2) + "<";
    EXPECT_EQ(messages.count(5072, "SSET", 'E', "127.0.0.1;127.0.0.2 127.0.0.3"), 1u);
    EXPECT_EQ(messages.count(5072, "SSET", 'E', ports), 1u);
    // The caller's definition keeps its list and gains the default version.
    EXPECT_STREQ(cd.address, "127.0.0.1;127.0.0.2 127.0.0.3");
    EXPECT_EQ(cd.versnum, kSafesetDefaultVersion);
    EXPECT_EQ(cd.port, p2);
}

TEST_F(SessionTest, ADefinitionWithoutPortsIsTriedOnPort807) {
    clockStep = 1;
    condef cd = vault_definition(0);
    cd.nports = 0;
    cd.ports[0] = 0;
    cd.retryperiod = 1;
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, &result), nullptr);
    EXPECT_EQ(cd.nports, 1);
    EXPECT_EQ(cd.ports[0], kSafesetDefaultPort);
    EXPECT_EQ(cd.port, kSafesetDefaultPort);
    EXPECT_EQ(messages.count(4746, "SSET", 'I', "807"), 1u);
}

// The reconnection settings of the connection manager follow the retry period and delay.
TEST_F(SessionTest, RetrySettingsGiveTheConnectionManagerItsReconnectionAttempts) {
    struct Case {
        int period, delay, attempts, waitMs;
    };
    clockStep = 1;
    for (const Case c : {Case{1800, 60, 30, 60000}, Case{1800, 10, 60, 10000}, Case{100, 0, 3, 0}}) {
        condef cd = vault_definition(closed_port());
        cd.retryperiod = c.period;
        cd.retrydelay = c.delay;
        EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(ClntConnMgr::Instance()->m_reconnectAttempts, c.attempts) << c.period << "/" << c.delay;
        EXPECT_EQ(ClntConnMgr::Instance()->m_reconnectWaitMs, c.waitMs) << c.period << "/" << c.delay;
    }
}

TEST_F(SessionTest, CancellingDuringTheCountdownStopsTheAttempt) {
    condef cd = vault_definition(closed_port());
    cd.retryperiod = 600;
    cd.retrydelay = 30;
    RecordingProgress progress;
    progress.cancelAfter = 10;  // attempt, address, then eight seconds of the countdown
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, &progress, 3, 5, nullptr, &result), nullptr);
    EXPECT_EQ(result, kConnectGiveUp);
    EXPECT_EQ(messages.count(4111, "SSET", 'F'), 1u);
    EXPECT_EQ(slept.size(), 7u);
}

// A session in each mode: the transport the vault agreed carries the packets, the status
// and the login travel over it, and the session is ready. A vault that gives a plain
// session where the definition asked for an enciphered one is warned about, naming the
// mode asked and the mode given; its choice stands.
TEST_F(SessionTest, ConnectsInEachSessionMode) {
    struct Case {
        int encrypted;
        int mode;
        int message;
        char severity;
    };
    for (const Case c : {Case{1, 0, 4749, 'W'}, Case{1, 3, 4749, 'W'}, Case{1, 1, 4747, 'I'},
                         Case{1, 2, 4748, 'I'}, Case{0, 0, 4749, 'I'}}) {
        SCOPED_TRACE(std::to_string(c.encrypted) + " " + std::to_string(c.mode));
        HandshakeOptions options;
        options.sessionMode = c.mode;
        SimulatedVault vault(options);
        qk::test::vault::SafesetAnswers answers;
        answers.connid = 0x4242;
        answers.xdrversion = 3100;
        answers.loginTime.year = 2027;
        answers.loginTime.minute = 7;
        vault.procedures.setAnswers(answers);
        condef cd = vault_definition(vault.port());
        cd.encrypted = c.encrypted;
        isotime start{};
        messages.texts.clear();
        int result = 1;
        ss* s = ss_connect(&cd, &start, nullptr, nullptr, 1, 0, nullptr, &result);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s->type, kSessionVault);
        EXPECT_EQ(s->protocol, kSessionPacketRpc);
        ASSERT_EQ(vault.sim->handshakes().size(), 1u);
        EXPECT_EQ(vault.sim->handshakes()[0].agreedMode, c.mode);
        EXPECT_EQ(messages.count(c.message, "SSET", c.severity), 1u);
        EXPECT_EQ(messages.count(c.message, "SSET", c.severity == 'W' ? 'I' : 'W'), 0u);
        if (c.message == 4749) {
            // The mode asked (2 when enciphered, else 0), then the mode given.
            const std::string modes = "<P T=\"3\">" + std::to_string(c.encrypted != 0 ? 2 : 0) +
                                      "</P><P T=\"3\">" + std::to_string(c.mode) + "</P>";
            EXPECT_EQ(messages.count(4749, "SSET", c.severity, modes), 1u) << messages.texts.back();
        }
        EXPECT_EQ(messages.count(4130, "SSET", 'I', "127.0.0.1"), 1u);
        // The installed transport: plain TCP for a plain mode, the enciphering one otherwise.
        NetTransport* installed = ClntConnMgr::Instance()->transport();
        if (c.mode != 1 && c.mode != 2) {
            EXPECT_EQ(installed, s->transport->tcp());
        } else {
            EXPECT_EQ(installed, s->transport->encrypted());
        }
        // Status: the connection id went to the connection manager, the XDR version to the client.
        EXPECT_EQ(s->statusvalid, 1);
        EXPECT_EQ(s->status.connid, 0x4242u);
        EXPECT_EQ(ClntConnMgr::Instance()->m_connectionId, 0x4242);
        EXPECT_EQ(clnt_getxdrversion(s->client), 3100u);
        EXPECT_EQ(s->cd.statustime, now);
        // Login: the vault got the password scrambled and read it back.
        ASSERT_EQ(vault.procedures.logins().size(), 1u);
        EXPECT_EQ(vault.procedures.logins()[0].password, "secret");
        EXPECT_EQ(start.year, 2027);
        EXPECT_EQ(start.minute, 7);
        EXPECT_EQ(messages.count(4755, "SSET", 'I', "operator"), 1u);
        EXPECT_EQ(s->sendsize, kRpcDefaultMessage);
        EXPECT_EQ(s->maxdata, 32768 - 512);
        EXPECT_EQ(ss_disconnect(s, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(vault.procedures.disconnectCalls(), 1);
        EXPECT_EQ(ClntConnMgr::Instance()->transport(), nullptr);
    }
}

// Versions are compared as versions: only a vault before 5.90 gets the small messages.
TEST_F(SessionTest, TheVaultVersionSetsTheLargestMessage) {
    struct Case {
        const char* version;
        unsigned message;
        std::int32_t maxdata;  // the message less 512 bytes of record overhead
    };
    for (const Case c : {Case{"5.80.0000", 8192, 7680}, Case{"5.90.0000", 32768, 32256},
                         Case{"6.10.0000", 32768, 32256}, Case{"10.0.0000", 32768, 32256}}) {
        SCOPED_TRACE(c.version);
        RPC_MAX_MESSAGE = kRpcDefaultMessage;
        HandshakeOptions options;
        options.vaultVersion = c.version;
        SimulatedVault vault(options);
        condef cd = vault_definition(vault.port());
        ss* s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(RPC_MAX_MESSAGE, c.message);
        EXPECT_EQ(s->sendsize, c.message);
        EXPECT_EQ(s->recvsize, c.message);
        EXPECT_EQ(s->maxdata, c.maxdata);
        ss_disconnect(s, nullptr, nullptr, nullptr);
    }
}

TEST_F(SessionTest, TheSessionTypeFollowsTheExtendedStatus) {
    struct Case {
        std::uint32_t xdrversion;
        std::uint8_t statusex;
        int type;
        int statusExCalls;
    };
    for (const Case c : {Case{3000, 1, kSessionVaultOneWay, 1}, Case{3000, 0, kSessionVault, 1},
                         Case{2999, 1, kSessionVault, 0}}) {
        SCOPED_TRACE(c.xdrversion);
        SimulatedVault vault;
        qk::test::vault::SafesetAnswers answers;
        answers.xdrversion = c.xdrversion;
        answers.statusex = c.statusex;
        vault.procedures.setAnswers(answers);
        condef cd = vault_definition(vault.port());
        messages.texts.clear();
        ss* s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, c.type);
        EXPECT_EQ(vault.procedures.statusExCalls(), c.statusExCalls);
        EXPECT_EQ(messages.count(4751, "SSET", 'I'), c.type == kSessionVaultOneWay ? 1u : 0u);
        ss_disconnect(s, nullptr, nullptr, nullptr);
    }
}

TEST_F(SessionTest, ADefinitionWithoutPasswordConnectsWithoutLoggingIn) {
    HandshakeOptions options;
    options.password = "";
    SimulatedVault vault(options);
    condef cd = vault_definition(vault.port());
    cd.password[0] = '\0';
    isotime start{};
    ss* s = ss_connect(&cd, &start, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(messages.count(4461, "SSET", 'E', "operator"), 1u);
    EXPECT_TRUE(vault.procedures.logins().empty());
    ss_disconnect(s, nullptr, nullptr, nullptr);

    // Without a start time there is no login either, and nothing to complain about.
    vault.sim->setHandshake(HandshakeOptions{});
    condef other = vault_definition(vault.port());
    messages.texts.clear();
    s = ss_connect(&other, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(vault.procedures.logins().empty());
    EXPECT_EQ(messages.count(4461, "SSET", 'E'), 0u);
    ss_disconnect(s, nullptr, nullptr, nullptr);
}

// Three failed handshakes: two sleeps with 4754, then 4753 and -2.
TEST_F(SessionTest, FailedHandshakesAreRetriedThenGivenUp) {
    HandshakeOptions options;
    options.fault = HandshakeFault::CloseAfterMessage1;
    SimulatedVault vault(options);
    condef cd = vault_definition(vault.port());
    RecordingProgress progress;
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, &progress, 3, 30, nullptr, &result), nullptr);
    EXPECT_EQ(result, kConnectRetry);
    EXPECT_EQ(slept, (std::vector<int>{30, 30}));
    EXPECT_EQ(messages.count(4750, "SSET", 'I'), 3u);
    EXPECT_EQ(messages.count(4754, "SSET", 'I'), 2u);
    EXPECT_EQ(messages.count(4753, "SSET", 'F'), 1u);
    EXPECT_EQ(progress.count(5521), 3);
    EXPECT_EQ(progress.count(5523), 2);
    EXPECT_EQ(progress.count(5522), 1);
    EXPECT_EQ(vault.sim->connections(), 3);
    EXPECT_EQ(vault.procedures.disconnectCalls(), 0);  // a failed handshake has no goodbye
}

TEST_F(SessionTest, ARefusedHandshakeIsNotRetried) {
    for (HandshakeFault fault : {HandshakeFault::WrongEcho, HandshakeFault::Message4BadLength}) {
        HandshakeOptions options;
        options.fault = fault;
        SimulatedVault vault(options);
        condef cd = vault_definition(vault.port());
        messages.texts.clear();
        int result = 0;
        EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, nullptr, 3, 30, nullptr, &result), nullptr);
        EXPECT_EQ(result, kConnectRefused);
        EXPECT_TRUE(slept.empty());
        EXPECT_EQ(messages.count(4752, "SSET", 'F'), 1u);
        EXPECT_EQ(vault.sim->connections(), 1);
    }
}

TEST_F(SessionTest, AFailedFirstStatusIsRetried) {
    SimulatedVault vault;
    qk::test::vault::SafesetAnswers answers;
    answers.failStatusFrom = 1;
    vault.procedures.setAnswers(answers);
    condef cd = vault_definition(vault.port());
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, nullptr, nullptr, nullptr, 2, 5, nullptr, &result), nullptr);
    EXPECT_EQ(result, kConnectRetry);
    EXPECT_EQ(slept, (std::vector<int>{5}));
    EXPECT_EQ(messages.count(4099, "SSET", 'E', "ss_status(): "), 2u);
    EXPECT_EQ(vault.procedures.statusCalls(), 2);
    EXPECT_TRUE(vault.procedures.logins().empty());
}

// A restore request shows the connection and login messages only when the restore state
// holds its first configuration and first selection bits.
TEST_F(SessionTest, ARestoreRequestShowsConnectionMessagesByTheRestoreState) {
    SimulatedVault vault;
    rstreq request;  // a restore request is of the restore kind
    ASSERT_EQ(request.kind, kRequestKindRestore);
    for (bool first : {true, false}) {
        selFirst = first;
        condef cd = vault_definition(vault.port());
        isotime start{};
        messages.texts.clear();
        ss* s = ss_connect(&cd, &start, nullptr, nullptr, 1, 0, &request, nullptr);
        ASSERT_NE(s, nullptr);
        const std::size_t expected = first ? 1u : 0u;
        EXPECT_EQ(messages.count(4130, "SSET", 'I'), expected);
        EXPECT_EQ(messages.count(4748, "SSET", 'I'), expected);  // AES, as the definition asks
        EXPECT_EQ(messages.count(4755, "SSET", 'I'), expected);
        ss_disconnect(s, nullptr, nullptr, &request);
    }
}

// The warning about a plain session that was not asked for is no connection message: a
// restore shows it whatever its restore state.
TEST_F(SessionTest, APlainSessionNotAskedForIsWarnedAboutInARestoreToo) {
    HandshakeOptions options;
    options.sessionMode = 0;
    SimulatedVault vault(options);
    rstreq request;
    selFirst = false;
    condef cd = vault_definition(vault.port());
    isotime start{};
    messages.texts.clear();
    ss* s = ss_connect(&cd, &start, nullptr, nullptr, 1, 0, &request, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(messages.count(4130, "SSET", 'I'), 0u);
    EXPECT_EQ(messages.count(4749, "SSET", 'W'), 1u);
    ss_disconnect(s, nullptr, nullptr, &request);
}

}  // namespace

namespace {

// The connection manager tells the session's progress object about a reconnection, through
// the seam the start-up registered.
TEST_F(SessionTest, AReconnectionIsShownToTheSessionsProgress) {
    SimulatedVault vault;
    condef cd = vault_definition(vault.port());
    RecordingProgress progress;
    ss* s = ss_connect(&cd, nullptr, nullptr, &progress, 1, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    progress.shown.clear();
    qk::test::vault::Faults faults;
    faults.closeAfterReceived = {vault.sim->stats().dataReceived + 1};
    vault.sim->setFaults(faults);
    statusdef reply;
    EXPECT_EQ(ss_status(s, &reply, true), 1);
    EXPECT_EQ(vault.sim->stats().reconnections, 1);
    EXPECT_GE(progress.count(5809), 1);  // "reconnecting"
    ss_disconnect(s, nullptr, nullptr, nullptr);
}

}  // namespace
