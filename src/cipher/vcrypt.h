// VCrypt1 (type 2), a light stream cipher of the family, as plain functions over a state
// record and as the class `Encryption::VCrypt`. The buffer is cut into chunks of 1,024
// bytes; each chunk has bytes exchanged and is XORed with a key stream from a 31-bit
// multiplicative congruential generator seeded from the key and the chunk's length. It
// gives no real protection; it stays because stored data and password helpers rely on it.
#pragma once

#include <cstdint>
#include <memory>

#include "cipher/cipher_base.h"

// State record of VCrypt1.
struct encblk {
  unsigned char key[4];     // from enc_qwik_key
  unsigned char direction;  // non-zero enciphers
  int32_t state;            // generator state, live only while a chunk is processed
  int32_t Q;                // the generator's divisor constant, stored at every chunk
  int32_t R;                // the generator's second constant, stored at every chunk
};

inline constexpr unsigned VCRYPT1_CHUNK = 1024;

// A new zero-filled record, or null when memory is short. Release it with vcrypt_close.
encblk* vcrypt_open();
// Releases a record (null is accepted); returns 1.
int vcrypt_close(encblk* state);
// Keys the record from the first 63 characters of `text` and stores the direction.
// Returns 1, or 0 for a null record or a null or empty text.
int vcrypt_setkey(encblk* state, bool encipher, const char* text);
// Enciphers or deciphers `length` bytes in place as the record's direction says.
// Returns 1, or 0 for a null record.
int vcrypt_crypt(encblk* state, signed char* buffer, unsigned length);

namespace Encryption {

class VCrypt : public PassPhraseCipher {
 public:
  VCrypt();
  ~VCrypt() override;
  static std::unique_ptr<Algorithm> createInstance();

 private:
  void deriveKey(const char* passPhrase, bool encipher) override;
  void process(unsigned char* data, unsigned length, bool encipher) override;

  encblk m_block{};
};

}  // namespace Encryption
