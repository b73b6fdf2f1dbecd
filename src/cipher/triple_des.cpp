// Triple DES member of the cipher family over libcrypto's DES functions.
#include "cipher/triple_des.h"

#include <cstring>

// libcrypto marks its low-level DES interface deprecated; it is the one this cipher is
// defined over, and it needs no provider.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/crypto.h>
#include <openssl/des.h>

#include "cipher/cipher_constants.h"
#include "cipher/md5.h"

namespace Encryption {

namespace {
constexpr CipherInfo kTripleDES{Algorithm::eTripleDES, "TRIPLEDES", "TripleDES (112-bit)", 112, 200};
}  // namespace

struct TripleDES::Schedules {
  DES_key_schedule key1;
  DES_key_schedule key2;
};

TripleDES::TripleDES()
    : PassPhraseCipher(kTripleDES), m_schedules(std::make_unique<Schedules>()) {}

TripleDES::~TripleDES() { OPENSSL_cleanse(m_schedules.get(), sizeof(Schedules)); }

std::unique_ptr<Algorithm> TripleDES::createInstance() { return std::make_unique<TripleDES>(); }

void TripleDES::keyText(const char* passPhrase, char text[64]) {
  std::memset(text, 0, 64);
  std::strncpy(text, passPhrase, 63);
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, text, 8);
  MD5Final(&md5);
  // A zero byte inside the digest ends the text there.
  std::memcpy(text, md5.digest, 16);
  OPENSSL_cleanse(&md5, sizeof md5);
}

void TripleDES::deriveKey(const char* passPhrase, bool) {
  char text[64];
  keyText(passPhrase, text);
  DES_cblock key1, key2;
  DES_string_to_2keys(text, &key1, &key2);
  DES_set_key_unchecked(&key1, &m_schedules->key1);
  DES_set_key_unchecked(&key2, &m_schedules->key2);
  OPENSSL_cleanse(text, sizeof text);
  OPENSSL_cleanse(key1, sizeof key1);
  OPENSSL_cleanse(key2, sizeof key2);
}

void TripleDES::process(unsigned char* data, unsigned length, bool encipher) {
  const unsigned whole = length & ~7u;
  const unsigned tail = length - whole;
  const int forward = encipher ? DES_ENCRYPT : DES_DECRYPT;
  const int backward = encipher ? DES_DECRYPT : DES_ENCRYPT;
  // Deciphering runs the same three passes with opposite directions; since the outer two
  // use the same key, they undo the enciphering passes in reverse order.
  const struct {
    DES_key_schedule* schedule;
    int direction;
  } passes[3] = {{&m_schedules->key1, forward}, {&m_schedules->key2, backward}, {&m_schedules->key1, forward}};
  for (const auto& pass : passes) {
    DES_cblock iv;
    std::memcpy(iv, cbc_iv, sizeof iv);
    // DES_cbc_encrypt leaves the vector as it was, so the tail's key stream is the
    // encipherment of the built-in vector under the pass's key.
    if (whole != 0) DES_cbc_encrypt(data, data, whole, pass.schedule, &iv, pass.direction);
    if (tail != 0) {
      int position = 0;
      DES_cfb64_encrypt(data + whole, data + whole, tail, pass.schedule, &iv, &position, pass.direction);
    }
  }
}

}  // namespace Encryption

#pragma GCC diagnostic pop
