// The Blowfish members of the cipher family: Blowfish 128 (type 3, the cipher of the vault
// connection) and Blowfish 56 (type 5). Both are keyed from the MD5 digest of the pass
// phrase (all 16 bytes, or the first 7) and run CBC over whole 8-byte blocks and CFB-64
// over a shorter tail, from the built-in vector at every call.
#pragma once

#include <memory>

#include "cipher/cipher_base.h"

namespace Encryption {

class BlowfishCipher : public PassPhraseCipher {
 public:
  ~BlowfishCipher() override;

 protected:
  BlowfishCipher(const CipherInfo& info, int keyBytes);

 private:
  void deriveKey(const char* passPhrase, bool encipher) override;
  void process(unsigned char* data, unsigned length, bool encipher) override;

  struct Schedule;
  std::unique_ptr<Schedule> m_schedule;  // zero until keyed
  const int m_keyBytes;                  // digest bytes that form the key
};

class Blowfish128 : public BlowfishCipher {
 public:
  Blowfish128();
  static std::unique_ptr<Algorithm> createInstance();
};

class Blowfish56 : public BlowfishCipher {
 public:
  Blowfish56();
  static std::unique_ptr<Algorithm> createInstance();
};

}  // namespace Encryption
