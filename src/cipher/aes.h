// The AES members of the cipher family: AES (type 6, keyed from the MD5 digest of the pass
// phrase, AES-128) and AES-256 (type 7, keyed from its SHA-256 digest). Both run CBC over
// whole 16-byte blocks from the initialisation vector at every call and rotate the bits of
// a shorter tail. Unlike types 0 to 5 they start in the encipher direction, keep the
// direction through encrypt and decrypt, and accept raw keys and a caller's vector.
#pragma once

#include <memory>

#include "cipher/aes_engine.h"
#include "cipher/cipher_base.h"

namespace Encryption {

class AES : public DescribedAlgorithm {
 public:
  AES();
  ~AES() override;
  static std::unique_ptr<Algorithm> createInstance();

  int encrypt(signed char* buffer, unsigned length) override;
  int decrypt(signed char* buffer, unsigned length) override;
  // Digests the pass phrase into the key; the direction stays as it is.
  int setKey(const char* passPhrase) override;
  int crypt(signed char* buffer, unsigned length) override;
  int setKey(bool encipher, const char* passPhrase) override;
  // Raw key of 16, 24 or 32 bytes (AES-128, -192 or -256): 1, or 0 (nothing changed) for
  // a null key or another length.
  int setEncKey(const signed char* key, int length, bool encipher) override;
  // From now on every call reads its vector from these 16 bytes, which the caller keeps
  // alive; a null pointer returns to the built-in vector.
  void setCbcKey(signed char* vector) override;

 protected:
  explicit AES(const CipherInfo& info);

 private:
  // Writes the key digest of a non-empty pass phrase and returns its length in bytes.
  virtual unsigned digestPassPhrase(const char* passPhrase, unsigned char key[32]);
  void installKey(const unsigned char* key, unsigned length);

  struct Context {
    bool encipher = true;  // the direction flag
    aes_ctx enc{};         // enciphering schedule, empty until keyed
    aes_ctx dec{};         // deciphering schedule, empty until keyed
  };
  std::unique_ptr<Context> m_context;
  const unsigned char* m_iv;  // not owned
};

class AES256 : public AES {
 public:
  AES256();
  static std::unique_ptr<Algorithm> createInstance();

 private:
  unsigned digestPassPhrase(const char* passPhrase, unsigned char key[32]) override;
};

}  // namespace Encryption
