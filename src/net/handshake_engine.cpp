// The handshake engine and the client's six steps.
#include "net/handshake_engine.h"

#include <cstring>

HSAuthResultType SenderScenario::execute(HSStep*) { return HS_AUTH_FAILED; }
HSAuthResultType ReceiverScenario::execute(HSStep*) { return HS_AUTH_FAILED; }

HSStep::HSStep(HSContext* context, DataBlock* block, std::unique_ptr<StepScenario> scenario)
    : ContextContainer(context), m_block(block), m_scenario(std::move(scenario)) {}
HSStep::~HSStep() = default;
HSAuthResultType HSStep::execute() { return HS_AUTH_FAILED; }
HSAuthResultType HSStep::receive() { return HS_AUTH_FAILED; }
HSAuthResultType HSStep::send() { return HS_AUTH_FAILED; }

HandShake::~HandShake() { deleteHandShakeMapEntries(); }
HSAuthResultType HandShake::authenticate() { return HS_AUTH_FAILED; }

ClientHandShake::ClientHandShake(HSContext* context)
    : HandShake(context), m_m1(context), m_m2(context), m_m3(context), m_m4(context), m_m5(context),
      m_m6(context) {}
ClientHandShake::~ClientHandShake() = default;
void ClientHandShake::setSessionKey(const char* key) {
    std::memset(m_sessionKey, 0, sizeof m_sessionKey);
    if (key != nullptr) std::strncpy(m_sessionKey, key, sizeof m_sessionKey - 1);
}
