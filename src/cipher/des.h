// The single-DES member of the cipher family (type 0): DES in ECB mode over each whole
// 8-byte block, bit rotation of a shorter tail, and an 8-byte key derived from the pass
// phrase with the DES engine's iterated Triple DES over the built-in key table.
#pragma once

#include <memory>

#include "cipher/cipher_base.h"

namespace Encryption {

class DES : public PassPhraseCipher {
 public:
  DES();
  ~DES() override;
  static std::unique_ptr<Algorithm> createInstance();

 private:
  void deriveKey(const char* passPhrase, bool encipher) override;
  void process(unsigned char* data, unsigned length, bool encipher) override;

  unsigned char m_key[8] = {};
};

}  // namespace Encryption
