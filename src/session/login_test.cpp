// Status, keep-alive, load factor and login of a connected session against the simulated
// vault; and what the trace never shows.
#include "session/login.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/buffer.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "os/private_semaphore.h"
#include "os/sysinfo.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/safeset_threads.h"
#include "session/session_status.h"
#include "session/session_test_support.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::session::test::RecordingProgress;
using qk::session::test::SessionTest;
using qk::session::test::SimulatedVault;
using qk::session::test::vault_definition;
using qk::test::vault::SafesetAnswers;

using ConnectedSession = qk::session::test::ConnectedSessionTest;

TEST_F(ConnectedSession, StatusIsFetchedOnceUnlessForced) {
    EXPECT_EQ(vault.procedures.statusCalls(), 1);  // the connect's
    statusdef other;
    EXPECT_EQ(ss_status(s, &other, false), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 1);
    EXPECT_EQ(other.connid, 0u);  // left as it was
    vault.answer([](SafesetAnswers& a) { a.connid = 77; });
    now += 30;
    EXPECT_EQ(ss_status(s, &other, true), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 2);
    EXPECT_EQ(other.connid, 77u);
    EXPECT_EQ(ClntConnMgr::Instance()->m_connectionId, 77);
    EXPECT_EQ(s->cd.statustime, now);
}

// A failed status call leaves the session without a status, so the next one asks again.
TEST_F(ConnectedSession, StatusIsValidOnlyAfterASuccessfulCall) {
    vault.answer([](SafesetAnswers& a) { a.failStatusFrom = 2; });
    statusdef reply;
    EXPECT_EQ(ss_status(s, &reply, true), 0);
    EXPECT_EQ(s->statusvalid, 0);
    EXPECT_EQ(s->rpcsts, RPC_SYSTEMERROR);
    EXPECT_EQ(messages.count(4099, "SSET", 'E', "ss_status(): "), 1u);
    EXPECT_EQ(ss_status(s, &reply, false), 0);
    EXPECT_EQ(vault.procedures.statusCalls(), 3);
    vault.answer([](SafesetAnswers& a) { a.failStatusFrom.reset(); });
    EXPECT_EQ(ss_status(s, &reply, false), 1);
    EXPECT_EQ(s->statusvalid, 1);
    EXPECT_EQ(ss_status(s, &reply, false), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 4);
}

TEST_F(ConnectedSession, ExtendedStatusFailureIsLogged) {
    vault.answer([](SafesetAnswers& a) { a.statusex.reset(); });
    statusdefex ex;
    EXPECT_EQ(ss_statusex(s, &ex), 0);
    EXPECT_EQ(s->rpcsts, RPC_PROCUNAVAIL);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
}

TEST_F(ConnectedSession, KeepAliveCallsTheVaultAtMostOnceAMinute) {
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 2);
    now += 59;
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 2);
    now += 2;
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 3);
    vault.answer([](SafesetAnswers& a) { a.failStatusFrom = 1; });
    now += 61;
    EXPECT_EQ(ss_tickle(s), -1);
}

// With a writer thread the keep-alive is the writer's to make, between two buffers, so that
// the connection is used by one thread only.
TEST_F(ConnectedSession, KeepAliveIsHandedToTheSessionsThread) {
    s->buf = buf_create(nullptr, 512);
    s->devopt.flags = kDevoptWrite;
    ASSERT_TRUE(_WriterStartup(s));
    EXPECT_EQ(ss_tickle(s), 1);
    for (int i = 0; i < 1000 && vault.procedures.statusCalls() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vault.procedures.statusCalls(), 2);
    EXPECT_EQ(_GetSemaphore(s->threadInfo.hFullSemaphore), 0);  // the wake-up was the writer's
    EXPECT_EQ(s->threadInfo.bStatusCall, 0);
    ASSERT_TRUE(_WriterShutdown(s));
    // Without the thread the session calls the vault itself.
    now += 61;
    EXPECT_EQ(ss_tickle(s), 1);
    EXPECT_EQ(vault.procedures.statusCalls(), 3);
}

TEST(LoadFactor, IsTheWritersShareOfSendingTime) {
    ss s;
    EXPECT_FLOAT_EQ(ss_getloadfactor(&s), 0.5F);
    s.sendtime = 30;
    s.worktime = 90;
    EXPECT_FLOAT_EQ(ss_getloadfactor(&s), 0.25F);
    s.sendtime = 0;
    EXPECT_FLOAT_EQ(ss_getloadfactor(&s), 0.0F);
}

// Every refusal of the vault has its message; a positive result logs in.
TEST_F(ConnectedSession, LoginResultsMapToTheirMessages) {
    char node[81] = {};
    sys_getnodename(node, sizeof node);
    struct Case {
        int result;
        int id;
        char severity;
        std::string piece;
    };
    const Case cases[] = {
        {-1, 4200, 'E', ""},       {-2, 4199, 'F', "operator"}, {-3, 4377, 'F', node},
        {-4, 4378, 'F', "127.0.0.1"}, {0, 4139, 'E', ""},         {-9, 4139, 'E', ""},
    };
    for (const Case& c : cases) {
        vault.answer([&](SafesetAnswers& a) { a.loginResult = c.result; });
        messages.texts.clear();
        isotime start{};
        EXPECT_EQ(ss_login(s, &cd, &start, nullptr), 0) << c.result;
        EXPECT_EQ(messages.count(c.id, "SSET", c.severity, c.piece), 1u) << c.result;
        EXPECT_EQ(messages.texts.size(), 1u) << c.result;
        EXPECT_EQ(start.year, 0) << c.result;
    }
    vault.answer([](SafesetAnswers& a) { a.loginResult = 3; });
    isotime start{};
    EXPECT_EQ(ss_login(s, &cd, &start, nullptr), 1);
    EXPECT_EQ(start.year, 2026);
}

// What travels: six texts at XDR version 3100, the password scrambled (and only the vault
// reading it back finds the clear text); the definition keeps its clear text, so a second
// login sends the password once scrambled again, never scrambled twice.
TEST_F(ConnectedSession, LoginSendsTheScrambledPasswordAndLeavesTheDefinitionAlone) {
    isotime start{};
    ASSERT_EQ(ss_login(s, &cd, &start, nullptr), 1);
    ASSERT_EQ(ss_login(s, &cd, &start, nullptr), 1);
    EXPECT_STREQ(cd.password, "secret");
    const auto logins = vault.procedures.logins();
    ASSERT_EQ(logins.size(), 2u);
    for (const auto& login : logins) {
        EXPECT_EQ(login.fields, 6);
        EXPECT_EQ(login.account, "ACME");
        EXPECT_EQ(login.username, "operator");
        EXPECT_EQ(login.passwordField.size(), 102u);
        EXPECT_TRUE(std::all_of(login.passwordField.begin(), login.passwordField.end(),
                                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) &&
                                                    !std::islower(static_cast<unsigned char>(c)); }));
        EXPECT_EQ(login.password, "secret");
        EXPECT_EQ(login.ifaddr, "127.0.0.1");
        EXPECT_EQ(login.clientversion, "6.73.3141");
        EXPECT_FALSE(login.nodename.empty());
    }
}

TEST_F(ConnectedSession, TheVaultIdIsTakenOnlyWhenTheDefinitionHasNone) {
    const std::string longId(60, 'V');
    vault.answer([&](SafesetAnswers& a) { a.vaultid = longId; });
    isotime start{};
    ASSERT_EQ(ss_login(s, &cd, &start, nullptr), 1);
    EXPECT_EQ(std::string(cd.vaultid), longId.substr(0, sizeof cd.vaultid - 1));
    EXPECT_EQ(std::string(s->cd.vaultid), longId.substr(0, sizeof cd.vaultid - 1));

    kp_strcpy(cd.vaultid, "MINE", sizeof cd.vaultid);
    vault.answer([](SafesetAnswers& a) { a.vaultid = "THEIRS"; });
    ASSERT_EQ(ss_login(s, &cd, &start, nullptr), 1);
    EXPECT_STREQ(cd.vaultid, "MINE");
}

TEST_F(ConnectedSession, LoginIsRefusedWithoutACall) {
    // An old XDR version cannot carry the login record.
    clnt_setxdrversion(s->client, 2);
    isotime start{};
    EXPECT_EQ(ss_login(s, &cd, &start, nullptr), 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    clnt_setxdrversion(s->client, 3100);

    // A job cancelled when the login starts.
    RecordingProgress progress;
    progress.cancelAfter = 1;
    s->progress = &progress;
    EXPECT_EQ(ss_login(s, &cd, &start, nullptr), 0);
    EXPECT_EQ(progress.shown, std::vector<int>{5526});
    s->progress = nullptr;

    // A session that is not a vault's.
    ss local;
    local.type = kSessionLocalDevice;
    EXPECT_EQ(ss_login(&local, &cd, &start, nullptr), 0);
    EXPECT_EQ(messages.count(4278, "SSET", 'E'), 1u);
    EXPECT_TRUE(vault.procedures.logins().empty());
}

// A login refused by the vault ends the attempt; the session says goodbye and is freed.
TEST_F(SessionTest, ARefusedLoginGivesUp) {
    SimulatedVault vault;
    SafesetAnswers a;
    a.loginResult = -2;
    vault.procedures.setAnswers(a);
    condef cd = vault_definition(vault.port());
    isotime start{};
    int result = 0;
    EXPECT_EQ(ss_connect(&cd, &start, nullptr, nullptr, 3, 10, nullptr, &result), nullptr);
    EXPECT_EQ(result, kConnectGiveUp);
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(messages.count(4199, "SSET", 'F', "operator"), 1u);
    EXPECT_EQ(vault.procedures.disconnectCalls(), 1);
    EXPECT_EQ(ClntConnMgr::Instance()->transport(), nullptr);
}

// With every trace switch of the path on, neither the password, its scrambled form nor the
// session key shows in the trace.
class SessionTrace : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        reset();
        csl::MoTrace::SetOutputPolicy(&capture_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        motrace::tSSCLIENT = motrace::tNET = motrace::tNET_DETAIL = motrace::tRPC_DETAIL = true;
        motrace::tPACKET = motrace::tENTER = motrace::tEXIT = true;
    }
    void TearDown() override {
        reset();
        SessionTest::TearDown();
    }
    static void reset() {
        { csl::TraceData::Cleaner cleaner; }
        csl::TraceData data;
        data.ResetTraceFlags(csl::TraceLogFmtClassTable);
    }
    qk::test::TraceRecorder capture_;
};

TEST_F(SessionTrace, SecretsAreNeverTraced) {
    SimulatedVault vault;
    condef cd = vault_definition(vault.port());
    kp_strcpy(cd.password, "Pa55-very-secret", sizeof cd.password);
    qk::test::vault::HandshakeOptions options;
    options.password = "Pa55-very-secret";
    vault.sim->setHandshake(options);
    isotime start{};
    ss* s = ss_connect(&cd, &start, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    ss_disconnect(s, nullptr, nullptr, nullptr);
    const std::string text = capture_.text();
    EXPECT_GT(capture_.records.size(), 50u);  // the path was traced
    EXPECT_EQ(text.find("Pa55-very-secret"), std::string::npos);
    ASSERT_EQ(vault.procedures.logins().size(), 1u);
    EXPECT_EQ(text.find(vault.procedures.logins()[0].passwordField), std::string::npos);
    ASSERT_EQ(vault.sim->handshakes().size(), 1u);
    const std::string key = vault.sim->handshakes()[0].sessionKey;
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(text.find(qk::net::test::hex(key)), std::string::npos);
}

}  // namespace
