// The handshake engine and the client's six steps.
#include "net/handshake_engine.h"

#include <cstring>
#include <vector>

#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "net/net_trace.h"
#include "net/transport.h"

namespace {

// Runs the client's handshake as six steps that alternate between sending and receiving one
// message. authenticate executes them in the order they were added; each step hands itself to its
// scenario, which calls the prepare, transfer and process hooks in turn. Steps pass data on
// through the messages and the session key held by ClientHandShake, so a later step depends on
// what earlier ones left there. The first result other than HS_AUTH_CONTINUE ends the run.
constexpr int kMsgTransportFailed = 4828;
constexpr int kMsgHandshakeError = 5734;

// The lambda captures the pointer, not the text; callers pass string literals, which live as long
// as the program.
void trace_step(const char* func, unsigned line, const char* what) {
    qk::net::net_trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, func, line,
                       [what](std::ostream& os) { os << what; });
}

// The client's steps: each works on its message of the client's handshake.
class ClientStep : public HSStep {
  public:
    // The sender flag picks the scenario and so which hooks run: a sending step needs prepareSend,
    // a receiving one prepareReceive and, where the content matters, processReceive.
    ClientStep(HSContext* context, ClientHandShake& owner, DataBlock& block, bool sender)
        : HSStep(context, &block,
                 sender ? std::unique_ptr<StepScenario>(std::make_unique<SenderScenario>())
                        : std::unique_ptr<StepScenario>(std::make_unique<ReceiverScenario>())),
          m_owner(owner) {}

  protected:
    // A reference to the handshake that holds this step, giving access to the messages of the
    // other steps. It must outlive the step.
    ClientHandShake& m_owner;
};

// 1: Message1 in clear with the version digits.
class ClientHandShakeStep1 : public ClientStep {
  public:
    ClientHandShakeStep1(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message1(), true) {}
    HSAuthResultType prepareSend() override {
        m_owner.message1().initialize(kClientHandshakeVersion, m_owner.random());
        // A null key marks the message as travelling in clear; no key has been agreed at this
        // point.
        m_owner.message1().setEncryptionKey(nullptr);
        return HS_AUTH_CONTINUE;
    }
};

// 2: Message2 under the secret key: the vault's version text, taken as it comes.
class ClientHandShakeStep2 : public ClientStep {
  public:
    ClientHandShakeStep2(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message2(), false) {}
    HSAuthResultType prepareReceive() override {
        // The key is derived from the random text sent in Message1, so step 1 must have filled
        // that message. It has to be set before the receive, which needs it to read Message2.
        const SecretKey key(m_owner.message1().randomText());
        m_owner.message2().setEncryptionKey(key.getKey());
        return HS_AUTH_CONTINUE;
    }
};

// 3: Message3 under the secret key: who connects.
class ClientHandShakeStep3 : public ClientStep {
  public:
    ClientHandShakeStep3(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message3(), true) {}
    HSAuthResultType prepareSend() override {
        const ClientInfo* info = getContext() != nullptr ? getContext()->clientInfo : nullptr;
        // Without client data there is nothing to identify the user with, so the step fails before
        // anything is sent.
        if (info == nullptr) return HS_AUTH_FAILED;
        m_owner.message3().initialize(info->version, info->address, info->account, info->user, info->password,
                                      info->mode, m_owner.random());
        // Reuses the key that step 2 set on Message2 instead of deriving it again, so the two
        // steps cannot drift apart.
        m_owner.message3().setEncryptionKey(m_owner.message2().getEncryptionKey());
        return HS_AUTH_CONTINUE;
    }
};

// 4: Message4 under the user's password: the session key.
class ClientHandShakeStep4 : public ClientStep {
  public:
    ClientHandShakeStep4(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message4(), false) {}
    HSAuthResultType prepareReceive() override {
        const ClientInfo* info = getContext() != nullptr ? getContext()->clientInfo : nullptr;
        if (info == nullptr) return HS_AUTH_FAILED;
        // Message4 is read with the password from the client data rather than the secret key, so
        // this must replace the key before the receive.
        m_owner.message4().setEncryptionKey(info->password);
        return HS_AUTH_CONTINUE;
    }
    HSAuthResultType processReceive() override {
        // An empty key is a failure here, because steps 5 and 6 would otherwise go on with a
        // session key that was never delivered.
        if (m_owner.message4().sessionKey[0] == '\0') {
            trace_step("ClientHandShakeStep4::processReceive", __LINE__, "the vault sent no session key");
            return HS_AUTH_FAILED;
        }
        // Stored in the handshake since Message5 and Message6 both take their key from there.
        m_owner.setSessionKey(m_owner.message4().sessionKey);
        return HS_AUTH_CONTINUE;
    }
};

// 5: Message5 under the session key: the vault's random text sent back.
class ClientHandShakeStep5 : public ClientStep {
  public:
    ClientHandShakeStep5(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message5(), true) {}
    HSAuthResultType prepareSend() override {
        // Echoes the random text that arrived in Message4, so step 4 has to be complete.
        m_owner.message5().initialize(m_owner.message4().random);
        m_owner.message5().setEncryptionKey(m_owner.getSessionKey());
        return HS_AUTH_CONTINUE;
    }
};

// 6: Message6 under the session key: our random text sent back and the session mode.
class ClientHandShakeStep6 : public ClientStep {
  public:
    ClientHandShakeStep6(HSContext* c, ClientHandShake& h) : ClientStep(c, h, h.message6(), false) {}
    HSAuthResultType prepareReceive() override {
        m_owner.message6().setEncryptionKey(m_owner.getSessionKey());
        return HS_AUTH_CONTINUE;
    }
    HSAuthResultType processReceive() override {
        // The text is compared with the random text of Message3, not that of Message1. A mismatch
        // counts as a refusal rather than a failure, and the session mode is not taken over.
        if (std::strcmp(m_owner.message6().text(), m_owner.message3().random) != 0) {
            trace_step("ClientHandShakeStep6::processReceive", __LINE__,
                       "the vault did not send back the random text of Message3");
            return HS_AUTH_REFUSED;
        }
        m_owner.setSessionMode(m_owner.message6().sessionMode());
        return HS_AUTH_CONTINUE;
    }
};

}  // namespace

// ---- scenarios and steps ----------------------------------------------------------------------

HSAuthResultType SenderScenario::execute(HSStep* step) {
    // A null step counts as done, so it does not stop a sequence.
    if (step == nullptr) return HS_AUTH_CONTINUE;
    const HSAuthResultType r = step->prepareSend();
    // When the preparation fails nothing is sent, and its result reaches authenticate unchanged.
    if (r != HS_AUTH_CONTINUE) return r;
    return step->send();
}

HSAuthResultType ReceiverScenario::execute(HSStep* step) {
    if (step == nullptr) return HS_AUTH_CONTINUE;
    // The key is set in this hook, so it must run before receive; processReceive may read the
    // message only after receive has succeeded.
    HSAuthResultType r = step->prepareReceive();
    if (r != HS_AUTH_CONTINUE) return r;
    r = step->receive();
    if (r != HS_AUTH_CONTINUE) return r;
    return step->processReceive();
}

// The step takes ownership of the scenario. The block stays with the caller; for the client it is
// a message member of ClientHandShake.
HSStep::HSStep(HSContext* context, DataBlock* block, std::unique_ptr<StepScenario> scenario)
    : ContextContainer(context), m_block(block), m_scenario(std::move(scenario)) {}

HSStep::~HSStep() = default;

HSAuthResultType HSStep::execute() {
    // A step without a scenario has no defined transfer, so it fails instead of passing as done.
    if (!m_scenario) return HS_AUTH_FAILED;
    return m_scenario->execute(this);
}

HSAuthResultType HSStep::receive() {
    if (m_block == nullptr) return HS_AUTH_FAILED;
    // Keeps a refusal by the peer apart from a broken transfer, so authenticate can return the
    // difference. Every result other than success and refusal becomes a failure.
    switch (m_block->recv()) {
    case HS_RECV_SUCCESS:
        return HS_AUTH_CONTINUE;
    case HS_RECV_REFUSED:
        return HS_AUTH_REFUSED;
    default:
        return HS_AUTH_FAILED;
    }
}

HSAuthResultType HSStep::send() {
    if (m_block == nullptr) return HS_AUTH_FAILED;
    // Sending has no refused outcome: anything but success is a failure.
    return m_block->send() == HS_SEND_SUCCESS ? HS_AUTH_CONTINUE : HS_AUTH_FAILED;
}

// ---- the handshake ----------------------------------------------------------------------------

HandShake::~HandShake() { deleteHandShakeMapEntries(); }

HSAuthResultType HandShake::authenticate() {
    qk::net::net_trace_enter(gl_TraceSourceFile, "HandShake::authenticate", __LINE__);
    // Without this check the loop would run zero times and an empty handshake would count as
    // authenticated.
    if (m_steps.empty()) return HS_AUTH_FAILED;
    // Puts the caught error below a general handshake error as its child. The child is a clone
    // because the caught object is gone once its handler ends.
    const auto wrap = [](const VError& caught) {
        auto* error = new VI18NError(kHandshakeModule, kMsgHandshakeError, I18NMessage::SeverityError);
        error->SetChildError(const_cast<VError&>(caught).Clone());
        return error;
    };
    try {
        for (const std::unique_ptr<HSStep>& step : m_steps) {
            if (getContext() != nullptr) getContext()->handshake = this;
            const HSAuthResultType r = step->execute();
            // Stops at the first failure or refusal, so no later step works on messages that were
            // not exchanged.
            if (r != HS_AUTH_CONTINUE) return r;
        }
        return HS_AUTH_CONTINUE;
    } catch (TransportError* e) {
        // Parameters: the socket's error, the byte count or result, the failure's code.
        I18NMessage::Message::LogMsg(kMsgTransportFailed, msg_mod2str(kHandshakeModule), I18NMessage::SeverityInfo,
                                     e->error, e->count, e->code);
        // The error was thrown as a pointer, so this handler has to free it, and only after its
        // fields have been logged.
        delete e;
        return HS_AUTH_FAILED;
    } catch (VError* e) {
        std::unique_ptr<VError> owned(e);
        // Throws a pointer to a new VI18NError, which whoever catches it must free. The caught
        // error is released by owned during unwinding, after wrap has cloned it.
        throw wrap(*owned);
    } catch (VError& e) {
        // Errors thrown by value leave as a pointer too, so callers meet just one form.
        throw wrap(e);
    } catch (...) {
        // Exceptions of other types do not leave this method; they end as an ordinary failure,
        // without a log entry here.
        return HS_AUTH_FAILED;
    }
}

// ---- the client's handshake -------------------------------------------------------------------

ClientHandShake::ClientHandShake(HSContext* context)
    : HandShake(context), m_m1(context), m_m2(context), m_m3(context), m_m4(context), m_m5(context),
      m_m6(context) {
    // The order of these calls is the order on the wire. The messages were built in the
    // initializer list, so the references the steps take are already valid.
    addStep(std::make_unique<ClientHandShakeStep1>(context, *this));
    addStep(std::make_unique<ClientHandShakeStep2>(context, *this));
    addStep(std::make_unique<ClientHandShakeStep3>(context, *this));
    addStep(std::make_unique<ClientHandShakeStep4>(context, *this));
    addStep(std::make_unique<ClientHandShakeStep5>(context, *this));
    addStep(std::make_unique<ClientHandShakeStep6>(context, *this));
}

// The message members are destroyed after this body but before the base destructor runs, so the
// base's own call to remove the steps would come too late.
ClientHandShake::~ClientHandShake() {
    // The steps refer to the messages: they go first.
    deleteHandShakeMapEntries();
    std::memset(m_sessionKey, 0, sizeof m_sessionKey);
}

void ClientHandShake::setSessionKey(const char* key) {
    // Clearing the whole buffer first removes the rest of a longer earlier key, and a null key
    // leaves it empty. For the same reason key must not point into m_sessionKey: it would be wiped
    // before it is read.
    std::memset(m_sessionKey, 0, sizeof m_sessionKey);
    // At most 50 characters; the cleared last byte stays the terminator.
    if (key != nullptr) std::memcpy(m_sessionKey, key, ::strnlen(key, sizeof m_sessionKey - 1));
}
