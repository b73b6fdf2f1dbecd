// AES and AES-256 members of the cipher family over the AES engine.
#include "cipher/aes.h"

#include <cstring>
#include <openssl/crypto.h>

#include "cipher/cipher_constants.h"
#include "cipher/md5.h"
#include "cipher/sha2.h"

namespace Encryption {

namespace {
// The sizes 128 and 256 match the 16 and 32 bytes that the two digestPassPhrase members return.
constexpr CipherInfo kAES{Algorithm::eAES, "AES", "AES (128-bit)", 128, 350};
constexpr CipherInfo kAES256{Algorithm::eAES256, "AES256", "AES (256-bit)", 256, 350};
}  // namespace

AES::AES() : AES(kAES) {}

// Both schedules start with rounds 0, which encrypt and decrypt take as "no key yet".
AES::AES(const CipherInfo& info)
    : DescribedAlgorithm(info), m_context(std::make_unique<Context>()), m_iv(default_cbc_iv) {}

// Wipes the schedules before the unique_ptr frees them; a plain memset here could be optimised
// away.
AES::~AES() { OPENSSL_cleanse(m_context.get(), sizeof(Context)); }

std::unique_ptr<Algorithm> AES::createInstance() { return std::make_unique<AES>(); }

// Fills only the first 16 of the 32 bytes; the returned length tells installKey how many to read.
unsigned AES::digestPassPhrase(const char* passPhrase, unsigned char key[32]) {
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, passPhrase, static_cast<uint32_t>(std::strlen(passPhrase)));
  MD5Final(&md5);
  std::memcpy(key, md5.digest, 16);
  OPENSSL_cleanse(&md5, sizeof md5);
  return 16;
}

// Expands both schedules, so one key serves encrypt and decrypt alike.
void AES::installKey(const unsigned char* key, unsigned length) {
  aes_enc_key(key, length, &m_context->enc);
  aes_dec_key(key, length, &m_context->dec);
}

// The virtual digestPassPhrase decides the key size. A null or empty phrase returns 0 and leaves
// the earlier key in place.
int AES::setKey(const char* passPhrase) {
  if (passPhrase == nullptr || *passPhrase == '\0') return 0;
  unsigned char key[32];
  const unsigned length = digestPassPhrase(passPhrase, key);
  installKey(key, length);
  OPENSSL_cleanse(key, sizeof key);
  return 1;
}

int AES::setKey(bool encipher, const char* passPhrase) {
  // Tested here as well as in the call below, so that a refused phrase does not change the
  // direction.
  if (passPhrase == nullptr || *passPhrase == '\0') return 0;
  m_context->encipher = encipher;
  return setKey(passPhrase);
}

int AES::setEncKey(const signed char* key, int length, bool encipher) {
  if (key == nullptr || length <= 0) return 0;
  // Expanded into locals first: a length that aes_enc_key refuses then leaves the installed key
  // and direction untouched.
  aes_ctx enc, dec;
  auto bytes = reinterpret_cast<const unsigned char*>(key);
  if (!aes_enc_key(bytes, static_cast<unsigned>(length), &enc)) return 0;
  aes_dec_key(bytes, static_cast<unsigned>(length), &dec);
  m_context->enc = enc;
  m_context->dec = dec;
  m_context->encipher = encipher;
  OPENSSL_cleanse(&enc, sizeof enc);
  OPENSSL_cleanse(&dec, sizeof dec);
  return 1;
}

// Keeps the pointer, not the bytes, so a later change to the caller's vector takes effect at the
// next call.
void AES::setCbcKey(signed char* vector) {
  m_iv = vector != nullptr ? reinterpret_cast<const unsigned char*>(vector) : default_cbc_iv;
}

int AES::encrypt(signed char* buffer, unsigned length) {
  if (m_context->enc.rounds == 0) return 0;
  auto data = reinterpret_cast<unsigned char*>(buffer);
  // Rounds down to whole blocks: length 37 gives 32, so two blocks run through CBC and 5 bytes
  // remain as the tail.
  const unsigned whole = length & ~(AES_BLOCK_SIZE - 1);
  aes_cbc_encrypt(&m_context->enc, m_iv, data, whole / AES_BLOCK_SIZE);
  // A tail shorter than a block is only bit-rotated, whatever the key.
  return _enc_minicrypt(buffer + whole, length - whole, 5);
}

int AES::decrypt(signed char* buffer, unsigned length) {
  if (m_context->dec.rounds == 0) return 0;
  auto data = reinterpret_cast<unsigned char*>(buffer);
  const unsigned whole = length & ~(AES_BLOCK_SIZE - 1);
  unsigned char iv[AES_BLOCK_SIZE];
  std::memcpy(iv, m_iv, sizeof iv);  // the vector as it is at the start of the call
  aes_cbc_decrypt(&m_context->dec, iv, data, whole / AES_BLOCK_SIZE);
  // The counts belong together: 5 in encrypt and 3 here add up to the 8 bits of a byte.
  return _enc_minicrypt(buffer + whole, length - whole, 3);
}

// Follows the direction last stored by setKey or setEncKey, whereas encrypt and decrypt ignore it.
int AES::crypt(signed char* buffer, unsigned length) {
  return m_context->encipher ? encrypt(buffer, length) : decrypt(buffer, length);
}

AES256::AES256() : AES(kAES256) {}

std::unique_ptr<Algorithm> AES256::createInstance() { return std::make_unique<AES256>(); }

unsigned AES256::digestPassPhrase(const char* passPhrase, unsigned char key[32]) {
  sha256(key, passPhrase, static_cast<uint32_t>(std::strlen(passPhrase)));
  return 32;
}

}  // namespace Encryption
