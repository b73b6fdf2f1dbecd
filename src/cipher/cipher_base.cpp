// Shared behaviour of the cipher family's members.
#include "cipher/cipher_base.h"

namespace Encryption {

int DescribedAlgorithm::getAPIVersion() { return 2; }
// The getters read through a reference, so the CipherInfo given to the constructor must outlive
// the cipher.
int DescribedAlgorithm::getBitStrength() { return m_info.bitStrength; }
std::string DescribedAlgorithm::getDescription() { return m_info.description; }
std::string DescribedAlgorithm::getName() { return m_info.name; }
int DescribedAlgorithm::getRelativeSpeed() { return m_info.relativeSpeed; }
Algorithm::Type DescribedAlgorithm::getType() { return m_info.type; }

int PassPhraseCipher::encrypt(signed char* buffer, unsigned length) {
  m_encipher = true;
  return crypt(buffer, length);
}

// The direction outlasts the call: after a decrypt, a direct crypt also deciphers until encrypt or
// setKey changes it.
int PassPhraseCipher::decrypt(signed char* buffer, unsigned length) {
  m_encipher = false;
  return crypt(buffer, length);
}

int PassPhraseCipher::setKey(const char* passPhrase) { return setKey(true, passPhrase); }

int PassPhraseCipher::setKey(bool encipher, const char* passPhrase) {
  // Leaving before any member changes keeps an earlier key and its direction in use.
  if (passPhrase == nullptr || *passPhrase == '\0') return 0;
  m_encipher = encipher;
  deriveKey(passPhrase, encipher);
  // Set after deriveKey, so if a first derivation throws, crypt still returns 0.
  m_keyed = true;
  return 1;
}

int PassPhraseCipher::crypt(signed char* buffer, unsigned length) {
  if (!m_keyed) return 0;
  process(reinterpret_cast<unsigned char*>(buffer), length, m_encipher);
  return 1;
}

// Ignores its arguments and returns -1, unlike the 0 of a rejected pass phrase.
int PassPhraseCipher::setEncKey(const signed char*, int, bool) { return -1; }

void PassPhraseCipher::setCbcKey(signed char*) {}

}  // namespace Encryption
