// Connecting alternate-vault handles one after another through one request, against
// simulated vaults that share one port on 127.0.0.2, 127.0.0.3, ...: the single first try
// and the connection manager's settings it leaves, later tries, rejected vaults, reuse of
// the open session, the step's failures and the end of a session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job/job_setup_fixture.h"
#include "records/request.h"
#include "resync/alternate_vault.h"
#include "resync/lvr_test_support.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

namespace vault = qk::test::vault;
using qk::net::test::be32;

// Procedure numbers by which the tests script replies and count calls. The first three belong to
// the safeset service, the last to the registration service.
constexpr std::uint32_t kConnAssignProc = 3;
constexpr std::uint32_t kConnReleaseProc = 23;
constexpr std::uint32_t kConnTimeConfigProc = 31;
constexpr std::uint32_t kConnValidateTaskProc = 42009;

// One simulated vault with its safeset service, steps, registration service and the
// retry settings it is sent.
class ConnVault {
  public:
    // Builds the whole vault before it starts: the id goes into the login answers and the
    // time-configuration handler into the dispatcher, and only then is the simulator created with
    // a pointer to that dispatcher.
    ConnVault(const std::string& address, int port, const std::string& vaultId) {
        vault::SafesetAnswers a = procedures.answers();
        a.vaultid = vaultId;
        procedures.setAnswers(a);
        dispatcher.add(vault::kSafesetProgram, vault::kSafesetVersion, kConnTimeConfigProc,
                       [this](const vault::RpcCall& call, vault::XdrIn&, vault::RpcResponse& response) {
                           std::lock_guard guard(lock);
                           // The arguments are recorded before the answer is chosen, so a refused
                           // call shows up in the list as well.
                           timeConfigs.push_back(call.args);
                           response.reply().state =
                               refuseTimeConfig ? vault::AcceptState::SystemError : vault::AcceptState::Success;
                       });
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = vault::HandshakeOptions{};
        options.bindAddress = address;
        options.port = port;
        sim = std::make_unique<vault::VaultSim>(std::move(options));
    }
    std::vector<std::string> sentTimeConfigs() {
        // Takes the same lock as the handler and returns a copy, so the caller can look at the
        // list while the vault goes on serving.
        std::lock_guard guard(lock);
        return timeConfigs;
    }
    // Connections accepted: one per try. (The record of a handshake the client gave up on
    // may come after the client has returned.)
    int tries() const { return sim->connections(); }
    // Starts from default handshake options each time, so passing None undoes an earlier fault.
    void fault(vault::HandshakeFault f) {
        vault::HandshakeOptions h;
        h.fault = f;
        sim->setHandshake(h);
    }

    // Member order matters: the dispatcher comes first because the three services are constructed
    // on it, and sim comes last because members are destroyed in reverse, which ends the simulator
    // before the handler's list, lock and dispatcher go away.
    vault::RpcDispatcher dispatcher;
    vault::SafesetProcedures procedures{dispatcher};
    vault::SafesetSteps steps{dispatcher};
    vault::RegistrationProcedures registration{dispatcher};
    std::mutex lock;
    std::vector<std::string> timeConfigs;
    bool refuseTimeConfig = false;
    std::unique_ptr<vault::VaultSim> sim;
};

// Two vaults and one request shared by the handles of a test. The request starts out pointing at
// the preferred vault with the id VLT-REQ, which neither vault has, so a test can tell a restored
// id from one that a login recorded.
class LvrConnection : public qk::session::test::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Port 0 lets the system pick a free port. The alternate must then bind that same number
        // on its own loopback address, because a handle changes only the address in the request,
        // not the port.
        preferred = std::make_unique<ConnVault>("127.0.0.2", 0, "VLT-P");
        const int port = preferred->sim->port();
        alternate = std::make_unique<ConnVault>("127.0.0.3", port, "VLT-A");
        qk::resync::test::lvr_write_task_files(work);
        qk::resync::test::lvr_fill_request(request, work, port, "127.0.0.2", "VLT-REQ");
    }
    void TearDown() override {
        // A test may leave its session open; it is ended here while both vaults still exist to
        // answer.
        if (request.pss != nullptr) ss_disconnect(request.pss, nullptr, nullptr, nullptr);
        request.pss = nullptr;
        SessionTest::TearDown();
    }
    LVRVault handle(const std::string& address, int kind = kLvrBackup) {
        LVRVault v(address, &request, address == "127.0.0.2");
        v.type = kind;
        return v;
    }
    static std::string sessionAddress(const req& r) { return r.pss == nullptr ? "(none)" : r.pss->cd.address; }

    std::unique_ptr<ConnVault> preferred, alternate;
    qk::test::TempDir work;
    req request;
};

TEST_F(LvrConnection, FirstConnectIsOneTryAndLeavesTheRetrySettingsToTheConnectionManager) {
    // Both rows use the request's retry period of 1800: 1800 / 60 is 30 attempts, while a delay of
    // 10 is raised to 30 for the division only, giving 60 attempts that still wait 10 * 1000 ms.
    const struct {
        int delay;
        int attempts, waitMs;
    } cases[] = {{60, 30, 60000}, {10, 60, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        request.coninf.retrydelay = c.delay;
        request.coninf.timeout = 45;
        // The vault lives across both rows, so its counters are compared with their values at the
        // start of the row.
        const int before = preferred->tries();
        const int assigns = preferred->steps.calls(kConnAssignProc);
        LVRVault v = handle("127.0.0.2");
        ASSERT_TRUE(v.connect());
        EXPECT_EQ(preferred->tries(), before + 1);
        // A single try has nothing to wait for between tries.
        EXPECT_TRUE(slept.empty());
        const ClntConnMgr* mgr = ClntConnMgr::Instance();
        EXPECT_EQ(mgr->m_reconnectAttempts, c.attempts);
        EXPECT_EQ(mgr->m_reconnectWaitMs, c.waitMs);
        // The vault is told the same settings.
        EXPECT_EQ(preferred->sentTimeConfigs().back(), be32(c.attempts) + be32(c.waitMs));
        // The first connect sets these three to zero while it tries; here they must hold the
        // request's values again.
        EXPECT_EQ(request.coninf.timeout, 45);
        EXPECT_EQ(request.coninf.retryperiod, 1800);
        EXPECT_EQ(request.coninf.retrydelay, c.delay);
        // The login records the id of the vault reached.
        EXPECT_EQ(v.vaultID, "VLT-P");
        EXPECT_STREQ(request.coninf.vaultid, "VLT-P");
        EXPECT_EQ(v.connectState, 1);
        EXPECT_EQ(v.conCount, 1);
        EXPECT_TRUE(v.connectionStatus);
        EXPECT_EQ(preferred->steps.calls(kConnAssignProc), assigns + 1);
        EXPECT_EQ(request.pss->workdir, request.datadir);
        EXPECT_TRUE(v.disconnect(false));
        EXPECT_EQ(request.pss, nullptr);
        // The login left VLT-P in the request and disconnect() does not change it, so the starting
        // id is put back for the next row.
        std::strcpy(request.coninf.vaultid, "VLT-REQ");
    }
}

TEST_F(LvrConnection, HandlesConnectOneAfterAnotherOnTheSamePort) {
    LVRVault first = handle("127.0.0.2");
    ASSERT_TRUE(first.connect());
    EXPECT_EQ(sessionAddress(request), "127.0.0.2");

    // Another address: the open session is ended with a goodbye, not left hanging.
    LVRVault second = handle("127.0.0.3");
    // The open session's address differs from the handle's, which sends connect() down the path
    // that disconnects and logs in anew.
    ASSERT_TRUE(second.connect());
    EXPECT_EQ(preferred->procedures.disconnectCalls(), 1);
    EXPECT_EQ(sessionAddress(request), "127.0.0.3");
    EXPECT_STREQ(request.coninf.address, "127.0.0.3");
    EXPECT_EQ(second.vaultID, "VLT-A");
    EXPECT_EQ(alternate->tries(), 1);

    // The same address again: the session is reused, only the capability step is repeated.
    const int assigns = alternate->steps.calls(kConnAssignProc);
    // The handle's address now equals that of the open session, so connect() returns before the
    // login and the assignment. conCount still rises, as it counts calls and not sessions.
    ASSERT_TRUE(second.connect());
    EXPECT_EQ(second.conCount, 2);
    EXPECT_EQ(alternate->tries(), 1);
    EXPECT_EQ(alternate->steps.calls(kConnAssignProc), assigns);
    EXPECT_EQ(alternate->procedures.disconnectCalls(), 0);
}

TEST_F(LvrConnection, LaterConnectsRetryTenTimesThirtySecondsApart) {
    // The vault hangs up during the handshake. That counts as unreachable, state 2, and not as a
    // rejection, so later calls may try again.
    preferred->fault(vault::HandshakeFault::CloseAfterMessage1);
    LVRVault v = handle("127.0.0.2");
    EXPECT_FALSE(v.connect());
    EXPECT_EQ(preferred->tries(), 1);
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(v.connectState, 2);
    EXPECT_FALSE(v.connectionStatus);

    EXPECT_FALSE(v.connect());
    // One try from the first connect and ten from the second make 11.
    EXPECT_EQ(preferred->tries(), 11);
    // Ten tries have nine gaps between them, each 30 seconds long.
    EXPECT_EQ(slept, std::vector<int>(9, 30));
    EXPECT_EQ(v.conCount, 2);

    // Once the vault answers again the handle connects.
    preferred->fault(vault::HandshakeFault::None);
    EXPECT_TRUE(v.connect());
    EXPECT_EQ(v.connectState, 1);
    EXPECT_TRUE(v.connectionStatus);
}

TEST_F(LvrConnection, ARejectingVaultIsNeverTriedAgain) {
    // A wrong key is an answer from a vault that was reached, so the code maps to state 3 and not
    // to the repeatable state 2.
    preferred->fault(vault::HandshakeFault::WrongPasswordKey);
    LVRVault v = handle("127.0.0.2");
    EXPECT_FALSE(v.connect());
    EXPECT_EQ(v.connectState, 3);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(v.connect());
    // Three calls in all, one before the loop and two in it, reach the vault once; conCount still
    // records all three.
    EXPECT_EQ(preferred->tries(), 1);
    EXPECT_EQ(v.conCount, 3);
    EXPECT_FALSE(v.connectionStatus);
}

TEST_F(LvrConnection, AHandleConnectedBeforeIsRefusedWhenItFailedOrTheTaskIsNotAllowed) {
    // The rows set the handle's fields by hand as an earlier successful connect would leave them,
    // then call connect() with no session open. The third row is the exception to the task check:
    // without the capability a denied task does not stop the connect.
    const struct {
        const char* name;
        bool status, taskAllowed, supported;
        bool refused;
    } cases[] = {
        {"failed after connecting", false, true, true, true},
        {"task not allowed", true, false, true, true},
        {"task not allowed, no capability", true, false, false, false},
        {"allowed", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LVRVault v = handle("127.0.0.2");
        v.conCount = 1;
        v.connectState = 1;
        v.connectionStatus = c.status;
        // isTaskAllowed() reads lvrStatus as long as the task-level redirection flag is off, so
        // this field plays the task's permission.
        v.lvrStatus = c.taskAllowed;
        v.lvrSupported = c.supported;
        const int tries = preferred->tries();
        EXPECT_EQ(v.connect(), !c.refused);
        EXPECT_EQ(v.conCount, 2);
        // A refusal must come before any network traffic, while an accepted call makes exactly one
        // new connection.
        EXPECT_EQ(preferred->tries(), tries + (c.refused ? 0 : 1));
        EXPECT_EQ(v.connectionStatus, !c.refused);
        // The next row needs a request without a session, or connect() would reuse this one and
        // the count of tries would not rise.
        if (request.pss != nullptr) {
            EXPECT_TRUE(v.disconnect(true));
        }
    }
}

TEST_F(LvrConnection, AnUnreachableVaultKeepsThePreviousIdOnlyForATargetSearch) {
    const struct {
        int kind;
        const char* expectedId;
    } cases[] = {{kLvrTargetSearch, "VLT-REQ"}, {kLvrBackup, "OWN"}, {kLvrRestore, "OWN"}};
    const std::string nobody = "127.0.0.9";  // nothing listens there
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        LVRVault v = handle(nobody, c.kind);
        // A value of its own lets the test see whether connect() overwrote the handle's id with
        // the request's VLT-REQ or left it alone.
        v.vaultID = "OWN";
        EXPECT_FALSE(v.connect());
        EXPECT_EQ(v.vaultID, c.expectedId);
        // connect() empties this field before trying, so finding the old id shows that the failure
        // path put it back.
        EXPECT_STREQ(request.coninf.vaultid, "VLT-REQ");
        EXPECT_EQ(v.connectState, 2);
        EXPECT_EQ(request.pss, nullptr);
    }
}

TEST_F(LvrConnection, AFailedStepEndsTheSessionAndPutsTheRequestsVaultIdBack) {
    // Each row makes a different step after the login fail, in the order connect() runs them: time
    // configuration, task validation, assignment.
    const struct {
        const char* name;
        std::function<void()> fault;
        int goodbyes;  // a session whose last call failed is closed without one
    } cases[] = {
        {"time configuration refused", [this] { preferred->refuseTimeConfig = true; }, 0},
        {"task refused", [this] {
             preferred->registration.script(kConnValidateTaskProc,
                                            vault::ScriptedReply{vault::AcceptState::Success, be32(0)});
         },
         1},
        {"assignment refused", [this] {
             preferred->steps.script(kConnAssignProc, vault::ScriptedReply{vault::AcceptState::Success, be32(0)});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three faults are withdrawn before the row sets its own; otherwise an earlier step's
        // leftover would fail first and hide the one under test.
        preferred->refuseTimeConfig = false;
        preferred->registration.script(kConnValidateTaskProc, std::vector<vault::ScriptedReply>{});
        preferred->steps.script(kConnAssignProc, std::vector<vault::ScriptedReply>{});
        c.fault();
        const int goodbyes = preferred->procedures.disconnectCalls();
        const int releases = preferred->steps.calls(kConnReleaseProc);
        LVRVault v = handle("127.0.0.2");
        EXPECT_FALSE(v.connect());
        EXPECT_EQ(request.pss, nullptr);
        EXPECT_EQ(preferred->procedures.disconnectCalls(), goodbyes + c.goodbyes);
        EXPECT_EQ(preferred->steps.calls(kConnReleaseProc), releases);  // ended without release
        EXPECT_STREQ(request.coninf.vaultid, "VLT-REQ");
        EXPECT_FALSE(v.connectionStatus);
        // The login itself worked, so the state stays 1; it is the false connectionStatus beside
        // it that makes a further connect() refuse.
        EXPECT_EQ(v.connectState, 1);
    }
}

TEST_F(LvrConnection, OlderVaultsLoseTheNewInputOption) {
    // The versions lie just below the limit, on it and far above it. Bit 0x1 is an unrelated flag
    // that has to survive in each row.
    const struct {
        std::uint32_t version;
        std::uint32_t flags;
    } cases[] = {{0x10004, 0x1}, {0x10005, 0x01000001}, {0x060A00, 0x01000001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        vault::SafesetAnswers a = preferred->procedures.answers();
        a.value1 = c.version;
        preferred->procedures.setAnswers(a);
        // Set again for each row, since connect() clears the bit in the shared request and does
        // not bring it back.
        request.inpdopt.flags = 0x01000001;
        LVRVault v = handle("127.0.0.2");
        ASSERT_TRUE(v.connect());
        EXPECT_EQ(request.inpdopt.flags, c.flags);
        // Ending the session makes the next row log in anew and so receive the version set for it.
        EXPECT_TRUE(v.disconnect(true));
    }
}

TEST_F(LvrConnection, ASessionWithoutAVaultGoesStraightToTheAssignment) {
    // An empty handle address leaves the request's address as it is, so the test has to empty that
    // one itself.
    request.coninf.address[0] = '\0';
    std::strcpy(request.coninf.transport, "NULL");
    LVRVault v = handle("");
    v.vaultID = "OWN";
    ASSERT_TRUE(v.connect());
    ASSERT_NE(request.pss, nullptr);
    // For a session that is not a vault's, connect() skips time configuration, the capability step
    // and task validation, and only the assignment remains.
    EXPECT_EQ(request.pss->type, kSessionNullDevice);
    EXPECT_FALSE(v.lvrChecked);  // no capability step
    EXPECT_EQ(preferred->tries() + alternate->tries(), 0);
    EXPECT_TRUE(v.connectionStatus);
}

TEST_F(LvrConnection, DisconnectReleasesTheWorkFolderUnlessTheVaultRefuses) {
    // With no session there is nothing to release, so disconnect() succeeds and merely clears
    // lvrChecked.
    LVRVault none = handle("127.0.0.2");
    none.lvrChecked = true;
    EXPECT_TRUE(none.disconnect(false));
    EXPECT_FALSE(none.lvrChecked);

    LVRVault v = handle("127.0.0.2");
    ASSERT_TRUE(v.connect());
    // Both fields are altered so that the values found after the disconnect can only have been
    // written by it.
    std::strcpy(request.coninf.password, "changed");
    std::strcpy(request.coninf.transport, "OTHER");
    EXPECT_TRUE(v.disconnect(false));
    EXPECT_EQ(request.pss, nullptr);
    EXPECT_EQ(preferred->steps.calls(kConnReleaseProc), 1);
    EXPECT_EQ(preferred->procedures.disconnectCalls(), 1);
    EXPECT_STREQ(request.coninf.password, "secret");  // the password the handle kept
    EXPECT_STREQ(request.coninf.transport, "TCP");

    ASSERT_TRUE(v.connect());
    // A zero in the reply refuses the release, which makes disconnect(false) stop before it ends
    // anything: session, lvrChecked and the goodbye count stay as they were.
    preferred->steps.script(kConnReleaseProc, vault::ScriptedReply{vault::AcceptState::Success, be32(0)});
    v.lvrChecked = true;
    EXPECT_FALSE(v.disconnect(false));
    EXPECT_NE(request.pss, nullptr);
    EXPECT_TRUE(v.lvrChecked);
    EXPECT_EQ(preferred->procedures.disconnectCalls(), 1);
    // Without the release the session can still be ended. The refused release left the
    // session with its packets numbered anew: the vault takes the disconnect for a call it
    // has had and never answers it; the client's waits end once the vault has dropped it.
    const long before = preferred->sim->stats().duplicates;
    packetTime.waits.endTimeOutsWhen([this, before](int) { return preferred->sim->stats().duplicates > before; });
    EXPECT_TRUE(v.disconnect(true));
    // The condition refers to this test's vault, so it is removed as soon as the disconnect has
    // returned.
    packetTime.waits.endTimeOutsWhen(nullptr);
    EXPECT_EQ(request.pss, nullptr);
    // One accepted and one refused release make two; disconnect(true) adds none.
    EXPECT_EQ(preferred->steps.calls(kConnReleaseProc), 2);
}

TEST_F(LvrConnection, AnAddressThatDoesNotFitIsRefusedNotCut) {
    // Cut at the field's room this would be 127.0.0.2's address list.
    const std::string longAddress = "127.0.0.2" + std::string(127, ' ') + "x";
    LVRVault v = handle(longAddress);
    EXPECT_FALSE(v.connect());
    // The second call is turned away by the state 3 that the first one set, before the length is
    // looked at again.
    EXPECT_FALSE(v.connect());
    EXPECT_EQ(preferred->tries(), 0);
    EXPECT_EQ(request.pss, nullptr);
    // The length is checked before the copy, so the request keeps the address it had.
    EXPECT_STREQ(request.coninf.address, "127.0.0.2");
    EXPECT_EQ(v.conCount, 2);
    EXPECT_EQ(v.connectState, 3);
    EXPECT_FALSE(v.connectionStatus);
}

}  // namespace
