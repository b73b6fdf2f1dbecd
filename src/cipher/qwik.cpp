// Qwik member of the cipher family and the key expansion it shares with VCrypt1.
#include "cipher/qwik.h"

#include <bit>
#include <cstring>
#include <openssl/crypto.h>

int enc_qwik_key(unsigned char key[4], const char* text) {
  const unsigned length = static_cast<unsigned>(std::strlen(text));
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned a = 3 * i;
    const auto picked = static_cast<unsigned char>(text[(a + 1 + a / length) % length]);
    key[i] = std::rotl(picked, static_cast<int>(4 - i));
  }
  return 1;
}

namespace Encryption {

namespace {
constexpr CipherInfo kQwik{Algorithm::eQwik, "Qwik", "Qwik (8-bit)", 8, 1000};
}  // namespace

Qwik::Qwik() : PassPhraseCipher(kQwik) {}

Qwik::~Qwik() { OPENSSL_cleanse(m_key, sizeof m_key); }

std::unique_ptr<Algorithm> Qwik::createInstance() { return std::make_unique<Qwik>(); }

void Qwik::deriveKey(const char* passPhrase, bool) { enc_qwik_key(m_key, passPhrase); }

void Qwik::process(unsigned char* data, unsigned length, bool encipher) {
  // The key index restarts at every call.
  for (unsigned i = 0; i < length; ++i) {
    const unsigned char k = m_key[i & 3];
    data[i] = encipher ? std::rotl(static_cast<unsigned char>(data[i] ^ k), 5)
                       : static_cast<unsigned char>(std::rotl(data[i], 3) ^ k);
  }
}

}  // namespace Encryption
