// The alternate-vault handle's questions against the simulated vault's registration
// service: features, status replies and alternates written from the record layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "records/request.h"
#include "records/restore_state.h"
#include "resync/alternate_vault.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"

namespace {

namespace fs = std::filesystem;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::test::vault::AcceptState;
using qk::test::vault::RegistrationAnswers;
using qk::test::vault::RegistrationProcedures;
using qk::test::vault::ScriptedReply;

// Registration procedure numbers, used to script replies, count calls and read the arguments that
// were sent.
constexpr std::uint32_t kFeatures = 55002;
constexpr std::uint32_t kAlternates = 3000;
constexpr std::uint32_t kVaultStatus = 3001;
constexpr std::uint32_t kTaskStatus = 3003;
constexpr std::uint32_t kBypass = 420016;

ScriptedReply status_reply(const std::string& text, std::uint32_t status) {
    // The reply holds the text with its length, the status number and a closing 1 for success; a
    // closing 0 means the vault refused the question.
    return {AcceptState::Success, counted(text) + be32(status) + be32(1)};
}

class LvrQueries : public qk::session::test::ConnectedSessionTest {
  protected:
    void SetUp() override {
        ConnectedSessionTest::SetUp();
        // The base fixture has opened the session already, so the handle's questions can be tested
        // without going through connect().
        request.pss = s;
        request.datadir = work.path().string();
        // The id appears again as V1 in the task question's arguments and in the cache's file
        // name, V1.ALT.
        std::strcpy(request.coninf.taskvaultid, "V1");
        std::strcpy(request.coninf.taskid, "T-1");
    }
    void features(std::map<std::string, std::string> f,
                  std::vector<std::pair<std::string, std::uint16_t>> alternates = {}) {
        // Starts from fresh answers, so features and alternates of an earlier call do not linger.
        RegistrationAnswers a;
        a.features = std::move(f);
        a.alternateVaults = std::move(alternates);
        registration.setAnswers(a);
    }
    LVRVault handle(bool preferred) {
        LVRVault v("vault1", &request, preferred);
        v.type = kLvrBackup;
        return v;
    }
    fs::path cache() const { return work.path() / "V1.ALT"; }

    RegistrationProcedures registration{vault.dispatcher};
    qk::test::TempDir work;
    req request;
};

TEST_F(LvrQueries, APreferredVaultWithoutTheCapabilityAsksNoStatusAndDropsTheCache) {
    features({{"DeltaRecreationCapability", "1"}});
    // A list left by an earlier run, there to be deleted.
    work.write("V1.ALT", "old,1\n");
    LVRVault v = handle(true);
    // With a negative status, the true that getLVRStatus() returns below can only come from the
    // rule for a preferred vault without the capability.
    v.lvrStatus = false;
    EXPECT_TRUE(v.do_LVRConnect());
    EXPECT_FALSE(v.lvrSupported);
    EXPECT_TRUE(v.lvrChecked);
    EXPECT_TRUE(v.deltaRecreationSupported);
    // The capability has its own field: the run's own delta-recreation flag is untouched.
    EXPECT_EQ(request.deltaRecreationCapability, 1);
    EXPECT_EQ(request.deltaRecreation, 0);
    // Lacking the capability ends the step before the status and alternates questions, so none of
    // the three is called.
    EXPECT_EQ(registration.calls(kVaultStatus) + registration.calls(kTaskStatus) +
                  registration.calls(kAlternates),
              0);
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_EQ(messages.count(7722, "RSYN", 'I', "vault1"), 1u);
    std::string text = "x";
    EXPECT_TRUE(v.getLVRStatus(text));
    // Not preferred, the same answers keep the task off this vault.
    LVRVault alternate = handle(false);
    EXPECT_FALSE(alternate.getLVRStatus(text));
}

TEST_F(LvrQueries, VaultLevelStatusAndTheAlternatesOncePerConnection) {
    // The alternates are given in reverse order, so the sorted cache file and the message naming
    // vault2 show that the set orders them.
    features({{"AlternateVaultList", "1"}}, {{"vault3", 2547}, {"vault2", 2546}});
    registration.script(kVaultStatus, status_reply("token-1", 1));
    LVRVault v = handle(true);
    // The text held before the call is what the vault receives, token-0, and its reply token-1
    // takes the place of it.
    v.lvrStatusText = "token-0";
    EXPECT_TRUE(v.do_LVRConnect());
    EXPECT_TRUE(v.lvrSupported);
    EXPECT_FALSE(v.deltaRecreationSupported);
    EXPECT_EQ(request.deltaRecreationCapability, 0);
    EXPECT_EQ(request.deltaRecreation, 0);
    EXPECT_TRUE(v.lvrStatus);
    EXPECT_EQ(v.lvrStatusText, "token-1");
    EXPECT_EQ(registration.arguments(kVaultStatus).back(), counted("token-0"));
    EXPECT_EQ(registration.calls(kTaskStatus), 0);
    EXPECT_EQ(v.altVaults, (AltVaultSet{{"vault2", 2546}, {"vault3", 2547}}));
    EXPECT_EQ(qk::test::TempDir::read(cache()), "vault2,2546\nvault3,2547\n");
    EXPECT_EQ(messages.count(7721, "RSYN", 'I', "vault1"), 1u);
    EXPECT_EQ(messages.count(8870, "RSYN", 'I', "vault1"), 1u);
    EXPECT_EQ(messages.count(7711, "RSYN", 'I', "vault2"), 1u);

    // Again on the same connection: only the capabilities are read again.
    const int featureCalls = registration.calls(kFeatures);
    EXPECT_TRUE(v.do_LVRConnect());
    // The two calls are for delta recreation and task-level redirection, which are read on each
    // step. lvrChecked holds back the third, for the capability itself, along with the status and
    // alternates questions.
    EXPECT_EQ(registration.calls(kFeatures), featureCalls + 2);
    EXPECT_EQ(registration.calls(kVaultStatus), 1);
    EXPECT_EQ(registration.calls(kAlternates), 1);
}

TEST_F(LvrQueries, StatusNumbersAboveZeroArePositive) {
    features({{"AlternateVaultList", "1"}});
    const struct {
        std::uint32_t status;
        // 0xFFFFFFFF is there to show that the number is taken as signed: it reads as -1 and is
        // not positive.
        bool positive;
    } cases[] = {{0, false}, {0xFFFFFFFF, false}, {1, true}, {7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Emptied for each row, so that the count of one below belongs to this row's message.
        messages.texts.clear();
        registration.script(kVaultStatus, status_reply("t", c.status));
        LVRVault v = handle(false);
        std::string text;
        EXPECT_EQ(v.getLVRStatusFromVault(text), c.positive);
        EXPECT_EQ(text, "t");
        EXPECT_EQ(v.isTaskAllowed(), c.positive);
        EXPECT_EQ(messages.count(c.positive ? 8870 : 8869, "RSYN", 'I', "vault1"), 1u);
    }
    // A refused question throws to the caller.
    registration.script(kVaultStatus, ScriptedReply{AcceptState::Success, counted("t") + be32(1) + be32(0)});
    // The scripted reply carries a positive status but ends in 0, and that closing word decides:
    // the question throws and the status is not used.
    LVRVault v = handle(false);
    std::string text;
    EXPECT_THROW(v.getLVRStatusFromVault(text), int);
}

TEST_F(LvrQueries, TaskLevelStatusReplacesTheVaultLevelOne) {
    features({{"AlternateVaultList", "1"}, {"LVRTaskLevelBackupRedirection", "1"}});
    // The task's status is 0 while the vault-level one is set to true below, so the two disagree
    // and the result shows which one counts.
    registration.script(kTaskStatus, status_reply("task-token", 0));
    LVRVault v = handle(true);
    v.lvrStatus = true;  // never asked, so never counted
    v.lvrStatusText = "sent";
    EXPECT_TRUE(v.do_LVRConnect());
    EXPECT_TRUE(v.isLVRTaskLevelBackupRedirectionSupported);
    EXPECT_EQ(registration.calls(kVaultStatus), 0);
    // The question carries the handle's status text, then the vault's id, then the task's id.
    EXPECT_EQ(registration.arguments(kTaskStatus).back(), counted("sent") + counted("V1") + counted("T-1"));
    // do_LVRConnect() hands its own lvrStatusText to the question, which is how the reply ends up
    // in the member.
    EXPECT_EQ(v.lvrStatusText, "task-token");
    EXPECT_FALSE(v.taskLvrStatus);
    EXPECT_FALSE(v.isTaskAllowed());
    // bypassSatellite was not set, so the status is asked without a bypass call ahead of it.
    EXPECT_EQ(registration.calls(kBypass), 0);
    // No alternates, and the task not allowed: a warning, and no cache.
    EXPECT_EQ(messages.count(7712, "RSYN", 'W'), 1u);
    EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(LvrQueries, TheSatelliteBypassIsAskedFirstAndItsRefusalFailsTheStep) {
    features({{"AlternateVaultList", "1"}, {"LVRTaskLevelBackupRedirection", "1"}});
    registration.script(kTaskStatus, status_reply("ok", 1));
    LVRVault v = handle(false);
    // Takes effect only because the vault offers task-level redirection; without that feature the
    // task question returns before it looks at this flag.
    v.bypassSatellite = true;
    EXPECT_TRUE(v.do_LVRConnect());
    EXPECT_TRUE(v.bypassSatelliteSet);
    EXPECT_EQ(registration.arguments(kBypass).back(), be32(1));
    EXPECT_TRUE(v.isTaskAllowed());

    // From here on the bypass call itself fails, while the task status would still be answered as
    // before.
    registration.script(kBypass, ScriptedReply{AcceptState::SystemError, {}});
    LVRVault refused = handle(false);
    refused.bypassSatellite = true;
    EXPECT_FALSE(refused.do_LVRConnect());
    EXPECT_FALSE(refused.bypassSatelliteSet);
    EXPECT_EQ(messages.count(8864, "RSYN", 'E', "vault1"), 1u);
    // The one call is the first handle's. The refused bypass stopped the second handle before its
    // status question.
    EXPECT_EQ(registration.calls(kTaskStatus), 1);
}

TEST_F(LvrQueries, ARestoresLaterPartsDoNotTellTheCapability) {
    features({});
    LVRVault restore = handle(false);
    restore.type = kLvrRestore;
    // A restore is then past its first selection, so the two bits that mark the first part are not
    // both set.
    selFirst = false;
    // Only the message is held back; the question is still asked and its answer returned.
    EXPECT_FALSE(restore.isLVRSupported());
    EXPECT_EQ(messages.count(7722, "RSYN", 'I'), 0u);
    LVRVault backup = handle(false);
    // A backup reports the capability whatever the restore state is, so the count goes from 0 to
    // 1.
    EXPECT_FALSE(backup.isLVRSupported());
    EXPECT_EQ(messages.count(7722, "RSYN", 'I'), 1u);
    selFirst = true;
    EXPECT_FALSE(restore.isLVRSupported());
    // Back on its first part the restore reports as well: one message from the backup and one from
    // the restore.
    EXPECT_EQ(messages.count(7722, "RSYN", 'I'), 2u);
}

}  // namespace
