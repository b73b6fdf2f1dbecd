// Qwik (type 1), a light cipher of the family: each byte XORed with a 4-byte key picked
// from the pass phrase and bit-rotated. It gives no real protection; it stays because
// stored data relies on it.
#pragma once

#include <memory>

#include "cipher/cipher_base.h"

// Expands the 4-byte key of Qwik and VCrypt1 from a non-empty NUL-terminated text: key
// byte i is the character at position (3i + 1 + 3i div L) mod L (L the text's length)
// rotated left by 4 - i bits. Returns 1.
int enc_qwik_key(unsigned char key[4], const char* text);

namespace Encryption {

class Qwik : public PassPhraseCipher {
 public:
  Qwik();
  ~Qwik() override;
  static std::unique_ptr<Algorithm> createInstance();

 private:
  void deriveKey(const char* passPhrase, bool encipher) override;
  void process(unsigned char* data, unsigned length, bool encipher) override;

  unsigned char m_key[4] = {};
};

}  // namespace Encryption
