// The Triple DES member of the cipher family (type 4): three CBC passes over the buffer
// (encipher with key 1, decipher with key 2, encipher with key 1), each from the built-in
// vector and with CFB-64 over a tail shorter than a block; the two DES keys come from the
// pass phrase through MD5 and libcrypto's string-to-two-keys function.
#pragma once

#include <memory>

#include "cipher/cipher_base.h"

namespace Encryption {

class TripleDES : public PassPhraseCipher {
 public:
  TripleDES();
  ~TripleDES() override;
  static std::unique_ptr<Algorithm> createInstance();

  // The key text of a pass phrase: the MD5 digest of its first 8 characters (NUL-padded)
  // over the first 16 bytes of a 64-byte copy of its first 63, read up to the first NUL.
  // Writes the text into `text` (64 bytes, NUL-terminated).
  static void keyText(const char* passPhrase, char text[64]);

 private:
  void deriveKey(const char* passPhrase, bool encipher) override;
  void process(unsigned char* data, unsigned length, bool encipher) override;

  struct Schedules;
  std::unique_ptr<Schedules> m_schedules;  // zero until keyed
};

}  // namespace Encryption
