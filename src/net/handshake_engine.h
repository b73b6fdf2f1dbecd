// The handshake engine: a handshake is a list of steps run in order, a step a send or a
// receive scenario over one message object. `ClientHandShake` is the client's six steps
// over the messages of net/handshake_messages.h:
//   1 Message1 in clear (the version digits and 23 random bytes);
//   2 Message2 under the secret key (the handshake key text and characters 9 to 20 of the
//     random text of Message1): the vault's version text;
//   3 Message3 under the secret key: who connects, a random text and the mode asked for;
//   4 Message4 under the user's password: a random text and the 50-byte session key;
//   5 Message5 under the session key: the random text of Message4 sent back;
//   6 Message6 under the session key: the random text of Message3 sent back and the
//     session mode (0 plain, 1 Blowfish, 2 AES) for the rest of the connection.
// Neither the password nor the session key is ever traced.
//
// Results (`HSAuthResultType`): 1 continue, 0 refused, -1 failure. Module 79 ("BRTP"):
// a transport failure logs 4828 and gives -1; a VError raised inside becomes a VI18NError
// 5734 (thrown by pointer) with the caught error as its child.
#pragma once

#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "net/handshake_context.h"
#include "net/handshake_messages.h"

enum HSAuthResultType : int { HS_AUTH_FAILED = -1, HS_AUTH_REFUSED = 0, HS_AUTH_CONTINUE = 1 };

// The handshake version text the client sends (its digits travel in Message1) and gives as
// its version in Message3.
inline constexpr char kClientHandshakeVersion[] = "6.73.3141";

inline constexpr long kHandshakeModule = 79;

class HSStep;

class StepScenario {
  public:
    virtual ~StepScenario() = default;
    virtual HSAuthResultType execute(HSStep* step) = 0;
};

// prepareSend, then send; the first result other than 1, or the last.
class SenderScenario : public StepScenario {
  public:
    HSAuthResultType execute(HSStep* step) override;
};

// prepareReceive, receive and processReceive in order, stopping at the first result
// other than 1.
class ReceiverScenario : public StepScenario {
  public:
    HSAuthResultType execute(HSStep* step) override;
};

class HSStep : public ContextContainer {
  public:
    // The data block is not owned; the scenario is.
    HSStep(HSContext* context, DataBlock* block, std::unique_ptr<StepScenario> scenario);
    ~HSStep() override;

    // -1 without a scenario, else the scenario's execute(this).
    virtual HSAuthResultType execute();
    virtual HSAuthResultType prepareReceive() { return HS_AUTH_CONTINUE; }
    // -1 without a data block; the block's recv(): 0 gives 1, 3 gives 0, anything else -1.
    virtual HSAuthResultType receive();
    virtual HSAuthResultType processReceive() { return HS_AUTH_CONTINUE; }
    virtual HSAuthResultType prepareSend() { return HS_AUTH_CONTINUE; }
    // -1 without a data block; the block's send(): 0 gives 1, anything else -1.
    virtual HSAuthResultType send();
    virtual DataBlock* getDataBlock() { return m_block; }

  private:
    DataBlock* m_block;
    std::unique_ptr<StepScenario> m_scenario;
};

class HandShake : public ContextContainer {
  public:
    explicit HandShake(HSContext* context) : ContextContainer(context) {}
    ~HandShake() override;
    HandShake(const HandShake&) = delete;
    HandShake& operator=(const HandShake&) = delete;

    // Runs the steps in order, the context's handshake set to this one before each: -1
    // without steps, the first result other than 1, else 1. Failures inside as described
    // at the top of this file.
    HSAuthResultType authenticate();

    // The session mode the vault agreed (0 until the last step sets it).
    int getSessionMode() const { return m_sessionMode; }
    void setSessionMode(int mode) { m_sessionMode = mode; }

  protected:
    void addStep(std::unique_ptr<HSStep> step) { m_steps.push_back(std::move(step)); }
    // Deletes every step.
    void deleteHandShakeMapEntries() { m_steps.clear(); }

  private:
    int m_sessionMode = 0;
    std::vector<std::unique_ptr<HSStep>> m_steps;
};

// The client's handshake for one connection attempt; the context must hold the socket, the
// base and enciphering transports and the client information.
class ClientHandShake : public HandShake {
  public:
    explicit ClientHandShake(HSContext* context);
    ~ClientHandShake() override;

    Message1& message1() { return m_m1; }
    Message2& message2() { return m_m2; }
    Message3& message3() { return m_m3; }
    Message4& message4() { return m_m4; }
    Message5& message5() { return m_m5; }
    Message6& message6() { return m_m6; }
    // The vault's version text (the text of Message2), empty before step 2.
    const char* vaultVersion() const { return m_m2.text(); }
    // The session key handed out in Message4 (empty before step 4). A secret: never trace it.
    const char* getSessionKey() const { return m_sessionKey; }
    void setSessionKey(const char* key);
    RandomGenerator& random() { return m_random; }

  private:
    RandomGenerator m_random;
    Message1 m_m1;
    Message2 m_m2;
    Message3 m_m3;
    Message4 m_m4;
    Message5 m_m5;
    Message6 m_m6;
    char m_sessionKey[51] = {};
};
