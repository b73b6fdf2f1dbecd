// The vault's capabilities against the simulated vault: the questions over the feature list,
// on an open session and by a connection of its own made from a server slot of the job's
// parameters, which ends in order and is not made while another vault session is open.
#include "session/vault_info.h"

#include <gtest/gtest.h>

#include <string>

#include "requests/request_test_support.h"
#include "session/session_test_support.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

using qk::session::test::closed_port;
using qk::session::test::ConnectedSessionTest;
using qk::session::test::SimulatedVault;
using qk::test::vault::AcceptState;
using qk::test::vault::RegistrationAnswers;
using qk::test::vault::RegistrationProcedures;
using qk::test::vault::SafesetSteps;
using qk::test::vault::ScriptedReply;
using Features = std::map<std::string, std::string>;

// Runs VaultInfo on the session the base fixture has already connected, with the registration
// procedures added to the same simulated vault. Each test sets the feature reply with offer() and
// then calls init(s).
class VaultInfoOnSession : public ConnectedSessionTest {
  protected:
    // The result travels beside the list: with 1 getVaultInfo keeps the features, with 0 it must
    // drop them even though the reply carries some.
    void offer(Features features, std::int32_t result = 1) {
        RegistrationAnswers answers;
        answers.features = std::move(features);
        answers.featuresResult = result;
        registration.setAnswers(answers);
    }
    RegistrationProcedures registration{vault.dispatcher};
};

// The second case holds near misses, "1 " and "01", which must both answer false while its "255"
// is still read as a number. The last case is an empty list: three times false, and 1024.
TEST_F(VaultInfoOnSession, OnlyAnExactOneAnswersTrue) {
    struct Case {
        Features features;
        bool lvr, delta, taskLevel;
        int maxName;
    } cases[] = {
        {{{"AlternateVaultList", "1"}, {"DeltaRecreationCapability", "0"}}, true, false, false, 1024},
        {{{"AlternateVaultList", "1 "}, {"DeltaRecreationCapability", "01"}, {"MaxFileNameLength", "255"}},
         false, false, false, 255},
        {{{"DeltaRecreationCapability", "1"}, {"LVRTaskLevelBackupRedirection", "1"}, {"Other", "x"}}, false,
         true, true, 1024},
        {{}, false, false, false, 1024},
    };
    // A new VaultInfo per case, so no answer can come from the case before.
    for (const Case& c : cases) {
        offer(c.features);
        csl::VaultInfo info;
        info.init(s);
        EXPECT_EQ(info.features(), c.features);
        EXPECT_EQ(info.isLVRSupported(), c.lvr);
        EXPECT_EQ(info.isDeltaRecreationSupported(), c.delta);
        EXPECT_EQ(info.isLVRTaskLevelBackupRedirectionSupported(), c.taskLevel);
        EXPECT_EQ(info.getVaultMaxFileNameLength(), c.maxName);
    }
    // The argument is the 0 that getVaultInfo passes to getSupportedFeatures, as four big-endian
    // bytes.
    EXPECT_EQ(registration.arguments(55002).back(), qk::net::test::be32(0));
    EXPECT_NE(s->client, nullptr);  // the caller's session stays open
}

// One object goes through both failures: first a reply with result 0 that still carries a feature,
// then a call that ends in a system error.
TEST_F(VaultInfoOnSession, ARefusedOrFailedFeatureCallLeavesNothing) {
    offer({{"AlternateVaultList", "1"}}, 0);
    csl::VaultInfo info;
    info.init(s);
    EXPECT_TRUE(info.features().empty());
    EXPECT_FALSE(info.isLVRSupported());
    registration.script(55002, ScriptedReply{AcceptState::SystemError, {}});
    info.init(s);
    EXPECT_TRUE(info.features().empty());
    EXPECT_EQ(info.getVaultMaxFileNameLength(), 1024);
    // The count covers both calls together: one error message in all.
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
}

// A connection of its own: the server slot in the job's parameters, the session clock
// replaced so that no wait takes time.
class VaultInfoOwnConnection : public qk::test::RequestTest {
  protected:
    // The sleep moves the same counter that the clock reads, so a wait of 30 seconds shows as 30
    // seconds passed. Network state is reset first because init(spec) connects only while no
    // transport is open.
    void SetUp() override {
        RequestTest::SetUp();
        qk::session::test::reset_network_state();
        ss_set_clock([this] { return now; });
        ss_set_sleep([this](int seconds) { now += seconds; });
        RegistrationAnswers answers;
        answers.features = {{"AlternateVaultList", "1"}, {"MaxFileNameLength", "200"}};
        registration.setAnswers(answers);
    }
    // The clock and sleep functions capture this fixture, so they must be taken out before it is
    // destroyed.
    void TearDown() override {
        ss_set_clock(nullptr);
        ss_set_sleep(nullptr);
        qk::session::test::reset_network_state();
        RequestTest::TearDown();
    }
    // Fills the job's parameters that "server1:" is resolved from. The port decides whether the
    // slot leads to the simulated vault or to a closed port.
    void slot(int port) {
        fill({{10021, "127.0.0.1"},
              {10061, "ACME"},
              {10071, "operator"},
              {10081, "secret"},
              {10051, std::to_string(port)}});
    }

    std::int64_t now = 1'800'000'000;
    qk::net::test::PacketTime packetTime;
    qk::test::CapturedMessages messages;
    SimulatedVault vault;
    // Declared after the vault because both procedure sets are built on its dispatcher; members
    // are constructed in declaration order and destroyed in reverse.
    RegistrationProcedures registration{vault.dispatcher};
    SafesetSteps steps{vault.dispatcher};
};

TEST_F(VaultInfoOwnConnection, ConnectsAsksAndEndsTheSessionInOrder) {
    slot(vault.port());
    csl::VaultInfo info;
    info.init("server1:");
    EXPECT_TRUE(info.isLVRSupported());
    EXPECT_EQ(info.getVaultMaxFileNameLength(), 200);
    EXPECT_EQ(vault.sim->connections(), 1);
    EXPECT_EQ(vault.procedures.logins().size(), 1u);
    EXPECT_EQ(steps.calls(21), 1);
    EXPECT_EQ(steps.calls(23), 1);
    EXPECT_EQ(vault.procedures.disconnectCalls(), 1);
    // Only these four procedures are compared, so login and other calls in between do not matter.
    // The feature call has to come before the three that end the session.
    std::vector<std::uint32_t> order;
    for (const auto& call : vault.dispatcher.calls())
        if (call.proc == 55002 || call.proc == 21 || call.proc == 23 || call.proc == 24) order.push_back(call.proc);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{55002, 21, 23, 24}));
    // With the transport gone, a later init(spec) can connect again.
    EXPECT_EQ(ClntConnMgr::Instance()->transport(), nullptr);
}

TEST_F(VaultInfoOwnConnection, AOneWayVaultIsNotAsked) {
    slot(vault.port());
    // With this status the connection succeeds but the session is not of type kSessionVault. The
    // feature and finish calls are therefore skipped, while the disconnect still happens once.
    vault.answer([](qk::test::vault::SafesetAnswers& a) { a.statusex = 1; });
    csl::VaultInfo info;
    info.init("server1:");
    EXPECT_TRUE(info.features().empty());
    EXPECT_EQ(registration.calls(55002), 0);
    EXPECT_EQ(steps.calls(21), 0);
    EXPECT_EQ(vault.procedures.disconnectCalls(), 1);
}

// The first call runs before slot() has filled any parameters, the second meets a closed port, and
// the third has text that names no slot. The list was empty from the start, so it must still be
// empty.
TEST_F(VaultInfoOwnConnection, NoConnectionLeavesTheListAsItWas) {
    csl::VaultInfo info;
    // No such slot in the parameters, and a slot whose vault does not answer.
    info.init("server1:");
    slot(closed_port());
    info.init("server1:");
    info.init("not a slot");
    EXPECT_TRUE(info.features().empty());
    EXPECT_EQ(info.getVaultMaxFileNameLength(), 1024);
    EXPECT_EQ(vault.sim->connections(), 0);
}

TEST_F(VaultInfoOwnConnection, WaitsForAnotherVaultSessionToEnd) {
    slot(vault.port());
    condef cd = qk::session::test::vault_definition(vault.port());
    ss* other = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    csl::VaultInfo info;
    // Returns at once because the other session holds the transport. The connection count stays at
    // 1, which is that session's own.
    info.init("server1:");
    EXPECT_TRUE(info.features().empty());
    EXPECT_EQ(vault.sim->connections(), 1);
    // The other session's connection is untouched: it still makes calls.
    info.init(other);
    // init(ss*) makes no check for an open transport, so the same object can be filled over the
    // session that blocked it before.
    EXPECT_TRUE(info.isLVRSupported());
    ss_disconnect(other, nullptr, nullptr, nullptr);
    csl::VaultInfo later;
    // After the disconnect the same slot works, and this second connection brings the count to 2.
    later.init("server1:");
    EXPECT_EQ(later.getVaultMaxFileNameLength(), 200);
    EXPECT_EQ(vault.sim->connections(), 2);
}

}  // namespace
