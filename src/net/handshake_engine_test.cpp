// Tests of the handshake engine against the vault simulator on the loopback interface: the
// client's six steps in each session mode, the exact bytes of the messages it sends
// (computed here from the message layouts), every refusal the simulator can play, and the
// engine's handling of failures inside a step.
#include "net/handshake_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "diag/i18n_error.h"
#include "diag/motrace.h"
#include "net/net_test_support.h"
#include "net/vault_transport.h"
#include "tests/support/captured_messages.h"
#include "tests/support/trace_fixture.h"
#include "tests/support/vault_sim/vault_sim.h"

namespace {

using namespace qk::net::test;
using qk::test::vault::HandshakeFault;
using qk::test::vault::HandshakeOptions;
using qk::test::vault::HandshakeRecord;
using qk::test::vault::VaultSim;

constexpr char kPassword[] = "pass-word1";

// The first four characters of "%04u" of a number, as the layout gives them.
std::string number4(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(n));
    return std::string(text, 4);
}

// One client connection to the simulator with its transport chain and handshake.
struct Client {
    explicit Client(const VaultSim& sim, int mode, const char* password = kPassword)
        : chain(sim.connectClient()),
          info(kClientHandshakeVersion, "127.0.0.1", "ACCOUNT", "user1", password, mode) {
        chain.fillContext(context);
        context.clientInfo = &info;
    }
    VaultTransport chain;
    ClientInfo info;
    ClientHSContext context;
    ClientHandShake handshake{&context};
};

VaultSim::Options with_handshake(HandshakeOptions options) {
    VaultSim::Options o;
    options.password = kPassword;
    o.handshake = std::move(options);
    return o;
}

// Waits (bounded) until the simulator has recorded `n` handshakes.
std::vector<HandshakeRecord> handshakes(const VaultSim& sim, std::size_t n = 1) {
    for (int i = 0; i < 500 && sim.handshakes().size() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sim.handshakes();
}

TEST(ClientHandShake, AgreesEachSessionModeAndChoosesItsTransport) {
    struct Case {
        int asked;                 // the mode the client asks for
        std::optional<int> vault;  // the mode the vault agrees (none: the one asked)
        int agreed;
        Encryption::Algorithm::Type cipher;
        bool enciphered;
    };
    const Case cases[] = {
        {0, std::nullopt, 0, Encryption::Algorithm::eBlowfish128, false},
        {2, std::nullopt, 2, Encryption::Algorithm::eAES, true},
        {0, 1, 1, Encryption::Algorithm::eBlowfish128, true},
        {2, 0, 0, Encryption::Algorithm::eBlowfish128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked * 10 + c.agreed);
        HandshakeOptions options;
        options.sessionMode = c.vault;
        options.vaultVersion = "5.80.0000";
        VaultSim sim(with_handshake(options));
        Client client(sim, c.asked);
        ASSERT_EQ(client.handshake.authenticate(), HS_AUTH_CONTINUE);
        EXPECT_EQ(client.handshake.getSessionMode(), c.agreed);
        EXPECT_STREQ(client.handshake.vaultVersion(), "5.80.0000");

        const HandshakeRecord record = handshakes(sim).at(0);
        EXPECT_TRUE(record.completed) << record.failure;
        EXPECT_EQ(client.handshake.getSessionKey(), record.sessionKey);
        NetTransport* chosen = client.chain.choose(c.agreed);
        if (c.enciphered) {
            EXPECT_EQ(chosen, client.chain.encrypted());
            EXPECT_EQ(client.chain.cipher()->getType(), c.cipher);
            EXPECT_EQ(client.chain.encrypted()->getEncryptionKey(), record.sessionKey);
        } else {
            EXPECT_EQ(chosen, client.chain.tcp());
        }
    }
}

TEST(ClientHandShake, SendsTheBytesOfTheMessageLayouts) {
    VaultSim sim(with_handshake({}));
    Client client(sim, 2);
    ASSERT_EQ(client.handshake.authenticate(), HS_AUTH_CONTINUE);
    const HandshakeRecord record = handshakes(sim).at(0);
    ASSERT_TRUE(record.completed) << record.failure;

    // Message1 in clear: length 38, a counted text of 30 bytes: the digits of 6.73.3141 taken
    // at characters 1, 3-4 and 6-9, then 23 random bytes none of which is 0.
    const std::string random1(client.handshake.message1().randomText(), 30);
    ASSERT_EQ(random1.size(), 30u);
    EXPECT_EQ(random1.substr(0, 7), "6733141");
    EXPECT_EQ(random1.find('\0'), std::string::npos);
    EXPECT_EQ(hex(record.message1), hex(be32(38) + be32(30) + random1));
    const std::string wire = sim.received().at(0);
    EXPECT_EQ(wire.substr(0, 38), record.message1);

    // The key of Message2 and Message3: the handshake key text and characters 9 to 20.
    EXPECT_EQ(record.secretKey, std::string(kHandshakeKeyText) + random1.substr(8, 12));
    EXPECT_EQ(SecretKey(random1.c_str()).getKey(), record.secretKey);

    // Message3, deciphered by the vault: six counted texts, the 4-character number and the
    // mode as a counted "%04u" text; the password field is eight asterisks.
    const Message3& m3 = client.handshake.message3();
    const std::string random3 = m3.random;
    EXPECT_GE(random3.size(), 10u);
    EXPECT_LE(random3.size(), 30u);
    EXPECT_GE(m3.number, 60000);
    EXPECT_LE(m3.number, 120000);
    const std::string fields3 = counted("6.73.3141") + counted("127.0.0.1") + counted("ACCOUNT") + counted("user1") +
                                counted("********") + counted(random3) + number4(m3.number) + counted("0002");
    EXPECT_EQ(hex(record.message3), hex(be32(static_cast<std::uint32_t>(fields3.size() + 4)) + fields3));
    EXPECT_EQ(record.passwordField, "********");
    // On the wire only its length word is in clear.
    const std::string m3wire = wire.substr(38, record.message3.size());
    EXPECT_EQ(m3wire.substr(0, 4), record.message3.substr(0, 4));
    EXPECT_NE(m3wire.substr(4), record.message3.substr(4));

    // Message5: the vault's random text sent back.
    EXPECT_EQ(hex(record.message5), hex(be32(static_cast<std::uint32_t>(8 + record.random4.size())) +
                                        counted(record.random4)));
    // The password never travels.
    for (const std::string& text : {wire, record.message3, record.message5})
        EXPECT_EQ(text.find(kPassword), std::string::npos);
}

TEST(ClientHandShake, RefusalsAndFailuresOfTheVault) {
    struct Case {
        HandshakeFault fault;
        HSAuthResultType result;
        bool transportFailure;  // message 4828 logged
    };
    const Case cases[] = {
        {HandshakeFault::CloseAfterMessage1, HS_AUTH_FAILED, true},
        {HandshakeFault::SilentAfterMessage1, HS_AUTH_FAILED, true},
        {HandshakeFault::WrongPasswordKey, HS_AUTH_REFUSED, false},
        {HandshakeFault::Message4BadLength, HS_AUTH_REFUSED, false},
        {HandshakeFault::Message4NoNumber, HS_AUTH_REFUSED, false},
        {HandshakeFault::EmptySessionKey, HS_AUTH_FAILED, false},
        {HandshakeFault::WrongEcho, HS_AUTH_REFUSED, false},
        {HandshakeFault::Message6NoMode, HS_AUTH_REFUSED, false},
        {HandshakeFault::CloseAfterMessage5, HS_AUTH_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        HandshakeOptions options;
        options.fault = c.fault;
        options.sessionMode = 2;
        VaultSim sim(with_handshake(options));
        qk::test::CapturedMessages messages;
        Client client(sim, 2);
        // A silent vault costs 120 short seconds; every other case waits for the vault's
        // answer in real ones, which a busy machine may take a while to give.
        std::optional<ShortSeconds> waits;
        if (c.fault == HandshakeFault::SilentAfterMessage1) waits.emplace(2);
        EXPECT_EQ(client.handshake.authenticate(), c.result);
        EXPECT_EQ(client.handshake.getSessionMode(), 0);
        EXPECT_EQ(messages.count(4828, "BRTP", 'I'), c.transportFailure ? 1u : 0u);
    }
}

TEST(ClientHandShake, MissingClientInformationFails) {
    VaultSim sim(with_handshake({}));
    Client client(sim, 0);
    client.context.clientInfo = nullptr;
    EXPECT_EQ(client.handshake.authenticate(), HS_AUTH_FAILED);
}

// A handshake of one step whose preparation throws what the test gives.
template <class Throw>
class ThrowingStep : public HSStep {
  public:
    ThrowingStep(HSContext* c, Throw t) : HSStep(c, nullptr, std::make_unique<SenderScenario>()), t_(t) {}
    HSAuthResultType prepareSend() override {
        t_();
        return HS_AUTH_CONTINUE;
    }

  private:
    Throw t_;
};

class OneStepHandShake : public HandShake {
  public:
    template <class Throw>
    OneStepHandShake(HSContext* c, Throw t) : HandShake(c) {
        addStep(std::make_unique<ThrowingStep<Throw>>(c, t));
    }
};

TEST(HandShake, ErrorsInsideAStep) {
    ClientHSContext context;
    EXPECT_EQ(HandShake(&context).authenticate(), HS_AUTH_FAILED);  // no steps

    OneStepHandShake byPointer(&context, [] { throw new VI18NError(79, 8151, I18NMessage::SeverityError); });
    try {
        byPointer.authenticate();
        ADD_FAILURE() << "nothing thrown";
    } catch (VI18NError* e) {
        std::unique_ptr<VI18NError> owned(e);
        EXPECT_EQ(e->Module(), 79);
        EXPECT_EQ(e->MessageId(), 5734);
        auto* child = dynamic_cast<VI18NError*>(e->GetChildError());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->MessageId(), 8151);
    }
    EXPECT_EQ(context.handshake, &byPointer);

    OneStepHandShake byValue(&context, [] { throw VI18NError(79, 8149, I18NMessage::SeverityError); });
    try {
        byValue.authenticate();
        ADD_FAILURE() << "nothing thrown";
    } catch (VI18NError* e) {
        std::unique_ptr<VI18NError> owned(e);
        EXPECT_EQ(e->MessageId(), 5734);
        EXPECT_EQ(dynamic_cast<VI18NError*>(e->GetChildError())->MessageId(), 8149);
    }

    OneStepHandShake other(&context, [] { throw 7; });
    EXPECT_EQ(other.authenticate(), HS_AUTH_FAILED);
}

TEST(HSStep, ResultsWithoutScenarioOrMessage) {
    ClientHSContext context;
    HSStep bare(&context, nullptr, nullptr);
    EXPECT_EQ(bare.execute(), HS_AUTH_FAILED);
    EXPECT_EQ(bare.send(), HS_AUTH_FAILED);
    EXPECT_EQ(bare.receive(), HS_AUTH_FAILED);
    EXPECT_EQ(SenderScenario().execute(nullptr), HS_AUTH_CONTINUE);
    EXPECT_EQ(ReceiverScenario().execute(nullptr), HS_AUTH_CONTINUE);
    // A message without a context or transport neither sends nor receives.
    Message5 lone;
    EXPECT_EQ(lone.send(), HS_SEND_FAILED);
    EXPECT_EQ(lone.recv(), HS_RECV_FAILED);
    EXPECT_EQ(lone.getTransport(), nullptr);
}

class HandShakeTrace : public qk::test::RecordingTraceTest {};

TEST_F(HandShakeTrace, NoTraceShowsThePasswordOrTheSessionKey) {
    motrace::tNET = true;
    motrace::tNET_DETAIL = true;
    motrace::tPACKET = true;
    motrace::tTHROW = true;
    motrace::tENTER = true;
    motrace::tEXIT = true;
    VaultSim sim(with_handshake({}));
    Client client(sim, 2);
    ASSERT_EQ(client.handshake.authenticate(), HS_AUTH_CONTINUE);
    const std::string all = recorder_.text();
    EXPECT_FALSE(all.empty());
    EXPECT_EQ(all.find(kPassword), std::string::npos);
    EXPECT_EQ(all.find(client.handshake.getSessionKey()), std::string::npos);
}

}  // namespace
