// What the members of the cipher family share: their fixed descriptive values, and the
// common behaviour of the pass-phrase ciphers of types 0 to 5, whose direction is set with
// the key and by every encrypt and decrypt call.
#pragma once

#include "cipher/algorithm.h"

namespace Encryption {

// The fixed descriptive values of one cipher type.
struct CipherInfo {
  Algorithm::Type type;
  const char* name;
  const char* description;
  int bitStrength;
  int relativeSpeed;
};

// A cipher whose getters return the constants of its CipherInfo; they need no key.
class DescribedAlgorithm : public Algorithm {
 public:
  int getAPIVersion() override;
  int getBitStrength() override;
  std::string getDescription() override;
  std::string getName() override;
  int getRelativeSpeed() override;
  Type getType() override;

 protected:
  explicit DescribedAlgorithm(const CipherInfo& info) : m_info(info) {}

 private:
  const CipherInfo& m_info;
};

// Types 0 to 5: setKey(passPhrase) keys for enciphering, encrypt and decrypt set the
// direction and call crypt, and there is neither a raw-key form nor a settable vector.
// A member supplies its key derivation and its processing of one call.
class PassPhraseCipher : public DescribedAlgorithm {
 public:
  int encrypt(signed char* buffer, unsigned length) override;
  int decrypt(signed char* buffer, unsigned length) override;
  int setKey(const char* passPhrase) override;
  int setKey(bool encipher, const char* passPhrase) override;
  // Returns 0 and leaves the buffer alone while the object has no key.
  int crypt(signed char* buffer, unsigned length) override;
  int setEncKey(const signed char* key, int length, bool encipher) override;
  void setCbcKey(signed char* vector) override;

 protected:
  using DescribedAlgorithm::DescribedAlgorithm;

 private:
  // Derives the key material from a non-empty pass phrase.
  virtual void deriveKey(const char* passPhrase, bool encipher) = 0;
  // Transforms `length` bytes in place in the given direction.
  virtual void process(unsigned char* data, unsigned length, bool encipher) = 0;

  bool m_encipher = false;  // the direction flag: decipher until keyed or told otherwise
  bool m_keyed = false;
};

}  // namespace Encryption
