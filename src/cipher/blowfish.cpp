// Blowfish 128 and Blowfish 56 over libcrypto's Blowfish functions.
#include "cipher/blowfish.h"

#include <cstring>

// libcrypto marks its low-level Blowfish interface deprecated; it is the one these ciphers
// are defined over, and it needs no provider.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include "cipher/cipher_constants.h"
#include "cipher/md5.h"

namespace Encryption {

namespace {
constexpr CipherInfo kBlowfish128{Algorithm::eBlowfish128, "Blowfish128", "Blowfish (128-bit)", 128, 300};
constexpr CipherInfo kBlowfish56{Algorithm::eBlowfish56, "Blowfish56", "Blowfish (56-bit)", 56, 500};
}  // namespace

struct BlowfishCipher::Schedule {
  BF_KEY key;
};

BlowfishCipher::BlowfishCipher(const CipherInfo& info, int keyBytes)
    : PassPhraseCipher(info), m_schedule(std::make_unique<Schedule>()), m_keyBytes(keyBytes) {}

BlowfishCipher::~BlowfishCipher() { OPENSSL_cleanse(m_schedule.get(), sizeof(Schedule)); }

void BlowfishCipher::deriveKey(const char* passPhrase, bool) {
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, passPhrase, static_cast<uint32_t>(std::strlen(passPhrase)));
  MD5Final(&md5);
  BF_set_key(&m_schedule->key, m_keyBytes, md5.digest);
  OPENSSL_cleanse(&md5, sizeof md5);
}

void BlowfishCipher::process(unsigned char* data, unsigned length, bool encipher) {
  const int direction = encipher ? BF_ENCRYPT : BF_DECRYPT;
  const unsigned whole = length & ~7u;
  const unsigned tail = length - whole;
  unsigned char iv[8];
  std::memcpy(iv, cbc_iv, sizeof iv);
  // CBC leaves the last ciphertext block in the vector; the tail's key stream is that
  // block enciphered, the same in both directions.
  if (whole != 0) BF_cbc_encrypt(data, data, whole, &m_schedule->key, iv, direction);
  if (tail != 0) {
    int position = 0;
    BF_cfb64_encrypt(data + whole, data + whole, tail, &m_schedule->key, iv, &position, direction);
  }
}

Blowfish128::Blowfish128() : BlowfishCipher(kBlowfish128, 16) {}
std::unique_ptr<Algorithm> Blowfish128::createInstance() { return std::make_unique<Blowfish128>(); }

Blowfish56::Blowfish56() : BlowfishCipher(kBlowfish56, 7) {}
std::unique_ptr<Algorithm> Blowfish56::createInstance() { return std::make_unique<Blowfish56>(); }

}  // namespace Encryption

#pragma GCC diagnostic pop
