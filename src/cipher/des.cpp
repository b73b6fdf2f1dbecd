// The single-DES member of the cipher family over the DES engine.
#include "cipher/des.h"

#include <cstring>
#include <openssl/crypto.h>

#include "cipher/des_engine.h"

namespace Encryption {

namespace {
constexpr CipherInfo kDES{Algorithm::eDES, "DES", "DES (56-bit)", 56, 400};
}  // namespace

DES::DES() : PassPhraseCipher(kDES) {}

DES::~DES() { OPENSSL_cleanse(m_key, sizeof m_key); }

std::unique_ptr<Algorithm> DES::createInstance() { return std::make_unique<DES>(); }

void DES::deriveKey(const char* passPhrase, bool) {
  // Only the first 63 characters count; makekey consumes its working copy.
  char text[64] = {};
  std::strncpy(text, passPhrase, sizeof text - 1);
  DesEngine engine;
  engine.makekey(text, m_key);
}

void DES::process(unsigned char* data, unsigned length, bool encipher) {
  DesEngine engine;
  engine.deskey(m_key, encipher ? EN0 : DE1);
  const unsigned whole = length & ~7u;
  for (unsigned at = 0; at < whole; at += 8) engine.des(data + at, data + at);
  // A tail shorter than a block is only bit-rotated, whatever the key.
  _enc_minicrypt(reinterpret_cast<signed char*>(data + whole), length - whole, encipher ? 5 : 3);
}

}  // namespace Encryption
