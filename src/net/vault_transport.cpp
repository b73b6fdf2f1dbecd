// The transport chain of a vault connection and the choice by session mode.
#include "net/vault_transport.h"

namespace {
constexpr int kModeBlowfish = 1;
constexpr int kModeAes = 2;
}  // namespace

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

NetTransport* VaultTransport::choose(int sessionMode) {
    if (sessionMode == kModeBlowfish) return m_encrypted.get();
    if (sessionMode != kModeAes) return m_tcp.get();
    if (m_cipher && m_cipher->getType() == Encryption::Algorithm::eAES) return m_encrypted.get();
    std::unique_ptr<Encryption::Algorithm> aes = Encryption::Algorithm::create(Encryption::Algorithm::eAES);
    if (!aes) return nullptr;
    // The transport keys the new cipher with the session key it holds from the handshake.
    m_encrypted->setCipher(aes.get());
    m_cipher = std::move(aes);
    return m_encrypted.get();
}
