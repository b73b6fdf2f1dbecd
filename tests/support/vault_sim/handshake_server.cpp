// The vault's side of the handshake in the simulator.
#include "tests/support/vault_sim/handshake_server.h"

namespace qk::test::vault {

std::string sim_secret_key(const std::string&) { return {}; }
HandshakeRecord serve_handshake(SimConnection&, const std::string&, const HandshakeOptions&) { return {}; }
std::unique_ptr<Encryption::Algorithm> session_cipher(int, const std::string&) { return nullptr; }

}  // namespace qk::test::vault
