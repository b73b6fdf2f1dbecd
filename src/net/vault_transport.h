// The transports of one vault connection and the choice among them after the handshake.
// The chain is built over the connected socket: a socket wrapper (which owns the descriptor
// from then on, and which a reconnection of the connection manager refills in place), the
// length-framed TCP transport over it and the enciphering transport over that, first with a
// Blowfish128 cipher and no key. The handshake runs on these; its session mode then picks
// the transport of the packet protocol:
//   1  the enciphering transport with its Blowfish128 cipher and the session key;
//   2  the same transport with an AES cipher (which replaces the Blowfish128 one) keyed with
//      the same key text;
//   any other mode: the plain TCP transport.
//
// The RPC client whose socket the chain took over must keep its socket at destruction
// (clnt_control request 8), for the chain closes it.
#pragma once

#include <memory>

#include "cipher/algorithm.h"
#include "net/handshake_context.h"
#include "net/transport.h"

class VaultTransport {
  public:
    explicit VaultTransport(int descriptor);
    ~VaultTransport();
    VaultTransport(const VaultTransport&) = delete;
    VaultTransport& operator=(const VaultTransport&) = delete;

    VSocket* socket() const { return m_tcp->getSocket(); }
    TcpTransport* tcp() const { return m_tcp.get(); }
    EncryptedTransport* encrypted() const { return m_encrypted.get(); }
    Encryption::Algorithm* cipher() const { return m_cipher.get(); }

    // Fills a handshake context with the socket and the two transports (the client
    // information stays the caller's).
    void fillContext(HSContext& context) const;

    // The transport of the agreed session mode, as listed above; for mode 2 the cipher is
    // replaced first. Null when the AES cipher cannot be made.
    NetTransport* choose(int sessionMode);

  private:
    std::unique_ptr<TcpTransport> m_tcp;
    std::unique_ptr<Encryption::Algorithm> m_cipher;
    std::unique_ptr<EncryptedTransport> m_encrypted;
};
