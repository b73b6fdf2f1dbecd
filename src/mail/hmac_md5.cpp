// HMAC-MD5 (RFC 2104) over the MD5 of the cipher family, block length 64.
#include <cstring>

#include "cipher/md5.h"
#include "mail/smtp_transport.h"

namespace mail {

// Hashes the text behind the padded key XORed with one constant, then hashes that result behind
// the key XORed with a second, and writes 16 bytes to digest.
void hmac_md5(unsigned char* text, unsigned textLength, unsigned char* key, unsigned keyLength,
              unsigned char* digest) {
    constexpr unsigned kBlock = 64;
    // Declared outside the if because key may point to it until the pads are filled.
    unsigned char shortKey[16];
    if (keyLength > kBlock) {  // a long key is replaced by its digest
        MD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, key, keyLength);
        MD5Final(&ctx);
        std::memcpy(shortKey, ctx.digest, sizeof shortKey);
        key = shortKey;
        keyLength = sizeof shortKey;
    }
    // The zeros pad a short key: 16 key bytes leave 48 zeros, which turn into 0x36 and 0x5c below.
    unsigned char ipad[kBlock] = {}, opad[kBlock] = {};
    if (keyLength > 0) {
        std::memcpy(ipad, key, keyLength);
        std::memcpy(opad, key, keyLength);
    }
    for (unsigned i = 0; i < kBlock; ++i) {
        ipad[i] ^= 0x36;
        opad[i] ^= 0x5c;
    }
    MD5_CTX inner;
    MD5Init(&inner);
    MD5Update(&inner, ipad, kBlock);
    if (textLength > 0) MD5Update(&inner, text, textLength);
    MD5Final(&inner);
    MD5_CTX outer;
    MD5Init(&outer);
    MD5Update(&outer, opad, kBlock);
    MD5Update(&outer, inner.digest, 16);
    MD5Final(&outer);
    std::memcpy(digest, outer.digest, 16);
}

}  // namespace mail
