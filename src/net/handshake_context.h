// What the handshake's steps and messages share while one handshake runs: the connection's
// socket and transports, the handshake itself and the client's data. None of it is owned:
// the creator (the session connect) keeps them alive for the handshake's life.
#pragma once

struct ClientInfo;
class EncryptedTransport;
class HandShake;
class NetTransport;
class VSocket;

class HSContext {
  public:
    HSContext() = default;
    virtual ~HSContext() = default;
    HSContext(const HSContext&) = delete;
    HSContext& operator=(const HSContext&) = delete;

    VSocket* socket = nullptr;
    // The handshake running on this context; authenticate sets it before each step.
    HandShake* handshake = nullptr;
    // The enciphering transport: the enciphered messages travel through it.
    EncryptedTransport* encryptedTransport = nullptr;
    ClientInfo* clientInfo = nullptr;
    // The transport of the messages that travel in clear (the one the enciphering transport
    // runs over).
    NetTransport* baseTransport = nullptr;
};

// The client's context; it adds nothing.
class ClientHSContext : public HSContext {};

// The base of everything that works on a context: the messages, the steps, the handshake.
class ContextContainer {
  public:
    explicit ContextContainer(HSContext* context = nullptr) : m_context(context) {}
    virtual ~ContextContainer() = default;
    HSContext* getContext() const { return m_context; }
    void setContext(HSContext* context) { m_context = context; }

  private:
    HSContext* m_context;
};
