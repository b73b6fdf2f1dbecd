// Tests of the version display: the vault's version texts, and when it connects and logs,
// with a fake vault session.
#include "restore/version_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "job/parameter_store.h"
#include "job/vtaskdata.h"
#include "session/disconnect.h"
#include "records/restore_request.h"
#include "session/session_test_support.h"
#include "tests/support/captured_messages.h"

namespace {

TEST(VaultVersionText, MajorVersionChoosesTheForm) {
    const struct {
        std::uint32_t version;
        char letter;
        const char* text;
    } cases[] = {
        {0x00060703, 'x', "6.73"},            // minor and patch run together; no letter
        {0x00030A0F, 0, "3.1015"},            // each byte in decimal
        {0xFFFFFFFF, 0, "65535.255255"},      // the widest 32-bit word
        {0x00020005, 'a', "2.5a"},            // below 3: lower 16 bits and the letter
        {0x0002FFFF, 'b', "2.65535b"},
        {0x00001234, 'c', "0.4660c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rst_vault_version_text(c.version, c.letter), c.text) << std::hex << c.version;
}

// A vault session record the test controls, with the calls the display made.
class FakeVault : public VaultSessionAccess {
  public:
    bool hasSession(const rstreq&) const override { return connected; }
    bool connect(rstreq&, int tries, int delaySeconds) override {
        ++connects;
        lastTries = tries;
        lastDelay = delaySeconds;
        connected = connectSucceeds;
        return connectSucceeds;
    }
    Session session(const rstreq&) const override {
        EXPECT_TRUE(connected) << "session read without one";
        return record;
    }

    bool connected = false;
    bool connectSucceeds = true;
    Session record{4, 0x00060703, 0};
    int connects = 0;
    int lastTries = 0;
    int lastDelay = 0;
};

class VaultVersionDisplay : public ::testing::Test {
  protected:
    void SetUp() override { prs_cleanup(); }
    void TearDown() override { prs_cleanup(); }

    std::size_t shown(const char* text) const {
        return messages_.count(4315, "REST", 'I', text);
    }

    rstreq request_;
    FakeVault vault_;
    qk::test::CapturedMessages messages_;
};

TEST_F(VaultVersionDisplay, ConnectsTenTimesThirtySecondsApartAndShowsTheVersion) {
    DisplayVersion(&request_, vault_).logShowVaultVersion();
    EXPECT_EQ(vault_.connects, 1);
    EXPECT_EQ(vault_.lastTries, 10);
    EXPECT_EQ(vault_.lastDelay, 30);
    EXPECT_EQ(shown("6.73"), 1u);
    EXPECT_EQ(messages_.texts.size(), 1u);
}

TEST_F(VaultVersionDisplay, KeepsAnExistingSessionAndShowsOneWayVaults) {
    vault_.connected = true;
    vault_.record = {16, 0x00020005, 'a'};
    DisplayVersion(&request_, vault_).logShowVaultVersion();
    EXPECT_EQ(vault_.connects, 0);
    EXPECT_EQ(shown("2.5a"), 1u);
}

TEST_F(VaultVersionDisplay, ShowsNothingWithoutAVaultSession) {
    vault_.connectSucceeds = false;
    DisplayVersion(&request_, vault_).logShowVaultVersion();
    EXPECT_EQ(vault_.connects, 1);
    EXPECT_TRUE(messages_.texts.empty());

    vault_.connectSucceeds = true;
    vault_.record.type = 2;  // a local device: no vault version
    DisplayVersion(&request_, vault_).logShowVaultVersion();
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(VaultVersionDisplay, LaterPartOfAJobConnectsButShowsNothing) {
    for (int i = 0; i < 2; ++i) prmCfg.push_back(std::make_unique<VTaskData>("p.kpp", false));
    prmCfgI = 1;
    DisplayVersion(&request_, vault_).logShowVaultVersion();
    EXPECT_EQ(vault_.connects, 1);
    EXPECT_TRUE(messages_.texts.empty());
    prmCfgI = 0;
}

TEST(AgentVersionDisplay, ShowsTheAgentVersionAndBuildTime) {
    qk::test::CapturedMessages messages;
    rstreq request;
    FakeVault vault;
    DisplayVersion(&request, vault).logShowAgentVersion();
    EXPECT_EQ(messages.count(4314, "REST", 'I', "6.73.3141 Oct  4 2010 23:01:48"), 1u);
    EXPECT_EQ(vault.connects, 0);
}

}  // namespace

// The display through the session client, against the simulated vault: the request's
// session is connected, kept in the request, and the vault's status gives the version.
class VaultVersionThroughTheSession : public qk::session::test::SessionTest {};

TEST_F(VaultVersionThroughTheSession, ConnectsTheRequestsSessionAndShowsTheVaultsVersion) {
    prs_cleanup();
    qk::session::test::SimulatedVault vault;
    vault.answer([](qk::test::vault::SafesetAnswers& a) { a.value1 = 0x00060703; });  // 6.73
    rstreq request;
    request.coninf = qk::session::test::vault_definition(vault.port());

    DisplayVersion(&request).logShowVaultVersion();
    ASSERT_NE(request.pss, nullptr);
    EXPECT_EQ(messages.count(4315, "REST", 'I', "6.73"), 1u);
    EXPECT_EQ(vault.procedures.logins().size(), 1u);

    // A session the request already holds is used as it is.
    DisplayVersion(&request).logShowVaultVersion();
    EXPECT_EQ(vault.procedures.logins().size(), 1u);
    EXPECT_EQ(messages.count(4315, "REST", 'I', "6.73"), 2u);
    request.pss = ss_disconnect(request.pss, nullptr, nullptr, nullptr);
}
