// VCrypt1: chunking, byte exchange, the key-stream generator, and the family member.
#include "cipher/vcrypt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <utility>

#include "cipher/cipher_constants.h"
#include "cipher/qwik.h"

namespace {

using Encryption::vcrypt1_A;
using Encryption::vcrypt1_M;

// 32-bit two's-complement product, as the generator's words wrap on a 32-bit machine.
int32_t mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// One generator step with the split multiplication; no product overflows for the states
// a positive seed leads to.
int32_t vcrypt1_next(const encblk* blk, int32_t s) {
  if (s > blk->Q) {
    int32_t t = vcrypt1_A * (s % blk->Q) - blk->R * (s / blk->Q);
    if (t <= 0) t += vcrypt1_M;
    return t;
  }
  return mul32(vcrypt1_A, s) % vcrypt1_M;
}

// XORs the key stream into the buffer: the generator state's bytes, most significant
// first, then the next state after every fourth byte.
void _enc_vcrypt1_xorblock(encblk* blk, unsigned char* data, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    const auto word = static_cast<uint32_t>(blk->state);
    data[i] ^= static_cast<unsigned char>(word >> (24 - 8 * (i & 3)));
    if ((i & 3) == 3) blk->state = vcrypt1_next(blk, blk->state);
  }
}

// Exchanges the bytes at every even index i below n div 2 with those at n - 1 - i; the
// pairs never overlap, so the exchange is its own inverse.
void _enc_vcrypt1_rearrange(unsigned char* data, unsigned length) {
  for (unsigned i = 0; i < length / 2; i += 2) std::swap(data[i], data[length - 1 - i]);
}

}  // namespace

encblk* vcrypt_open() { return static_cast<encblk*>(std::calloc(1, sizeof(encblk))); }

int vcrypt_close(encblk* state) {
  if (state != nullptr) {
    OPENSSL_cleanse(state, sizeof *state);
    std::free(state);
  }
  return 1;
}

int vcrypt_setkey(encblk* state, bool encipher, const char* text) {
  if (state == nullptr || text == nullptr || *text == '\0') return 0;
  char copy[64] = {};
  std::strncpy(copy, text, sizeof copy - 1);
  enc_qwik_key(state->key, copy);
  OPENSSL_cleanse(copy, sizeof copy);
  state->direction = encipher ? 1 : 0;
  return 1;
}

int vcrypt_crypt(encblk* state, signed char* buffer, unsigned length) {
  if (state == nullptr) return 0;
  auto data = reinterpret_cast<unsigned char*>(buffer);
  const uint32_t key = (uint32_t{state->key[0]} << 24) | (uint32_t{state->key[1]} << 16) |
                       (uint32_t{state->key[2]} << 8) | state->key[3];
  // Every chunk is seeded afresh from the key and its own length, so all full chunks of a
  // call meet the same key stream.
  for (unsigned at = 0; at < length; at += VCRYPT1_CHUNK) {
    const unsigned n = std::min(VCRYPT1_CHUNK, length - at);
    int32_t seed = static_cast<int32_t>(key + n);
    state->Q = Encryption::vcrypt1_Q;
    state->R = Encryption::vcrypt1_R;
    if (seed <= 0) seed += vcrypt1_M;
    state->state = vcrypt1_next(state, seed);
    if (state->direction != 0) {
      _enc_vcrypt1_rearrange(data + at, n);
      _enc_vcrypt1_xorblock(state, data + at, n);
    } else {
      _enc_vcrypt1_xorblock(state, data + at, n);
      _enc_vcrypt1_rearrange(data + at, n);
    }
  }
  state->state = 0;
  return 1;
}

namespace Encryption {

namespace {
constexpr CipherInfo kVCrypt{Algorithm::eVCrypt1, "VCrypt1", "VCrypt1 (32-bit)", 32, 750};
}  // namespace

VCrypt::VCrypt() : PassPhraseCipher(kVCrypt) {}

VCrypt::~VCrypt() { OPENSSL_cleanse(&m_block, sizeof m_block); }

std::unique_ptr<Algorithm> VCrypt::createInstance() { return std::make_unique<VCrypt>(); }

void VCrypt::deriveKey(const char* passPhrase, bool encipher) {
  vcrypt_setkey(&m_block, encipher, passPhrase);
}

void VCrypt::process(unsigned char* data, unsigned length, bool encipher) {
  m_block.direction = encipher ? 1 : 0;
  vcrypt_crypt(&m_block, reinterpret_cast<signed char*>(data), length);
}

}  // namespace Encryption
