// The transport chain of a vault connection.
#include "net/vault_transport.h"

VaultTransport::VaultTransport(int descriptor)
    : m_tcp(std::make_unique<TcpTransport>(new NetxxxSocket(descriptor))),
      m_cipher(Encryption::Algorithm::create(Encryption::Algorithm::eBlowfish128)),
      m_encrypted(std::make_unique<EncryptedTransport>(m_tcp.get(), m_cipher.get())) {}
VaultTransport::~VaultTransport() = default;
void VaultTransport::fillContext(HSContext& context) const {
    context.socket = socket();
    context.baseTransport = m_tcp.get();
    context.encryptedTransport = m_encrypted.get();
}
NetTransport* VaultTransport::choose(int) { return m_tcp.get(); }
