// The simulated vault's ciphers on OpenSSL.
#include "tests/support/vault_sim/sim_cipher.h"

#include <openssl/evp.h>

#include <bit>
#include <memory>
#include <stdexcept>

#include "tests/support/blowfish128.h"

namespace qk::test::vault {

namespace {

// Enciphers or deciphers message bodies in place under a key text cut at its first NUL. The two
// factories cut the key once and return a closure that owns it, which hands each body to
// blowfish128 or sim_aes128. AES keeps no state between calls, so a body must be deciphered with
// the same boundaries it was enciphered with.
constexpr unsigned char kVector[16] = {0x51, 0x87, 0x86, 0xAE, 0x6B, 0x25, 0x4C, 0xF8,
                                       0x09, 0x99, 0xE0, 0x1B, 0x5A, 0x37, 0x03, 0xE0};

// A key text as a pass phrase reads it: up to its first NUL.
std::string pass_phrase(const std::string& keyText) { return keyText.substr(0, keyText.find('\0')); }

}  // namespace

void sim_aes128(std::string& bytes, const std::string& keyText, bool encipher) {
    const std::string phrase = pass_phrase(keyText);
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned keyLength = 0;
    // MD5 yields 16 bytes, exactly what AES-128 reads from key; the buffer is sized for the
    // largest digest.
    EVP_Digest(phrase.data(), phrase.size(), key, &keyLength, EVP_md5(), nullptr);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    // Clears the low four bits: 37 bytes give 32 for CBC and 5 for the rotation below, while fewer
    // than 16 skip OpenSSL.
    const std::size_t whole = bytes.size() & ~std::size_t{15};
    if (whole != 0) {
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                                 EVP_CIPHER_CTX_free);
        int n = 0;
        int last = 0;
        // Padding must be off so the output keeps its length and fits in place.
        if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, kVector, encipher ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
            EVP_CipherUpdate(ctx.get(), data, &n, data, static_cast<int>(whole)) != 1 ||
            EVP_CipherFinal_ex(ctx.get(), data + n, &last) != 1 || static_cast<std::size_t>(n + last) != whole)
            throw std::runtime_error("OpenSSL AES failed");
    }
    // The two rotations add up to 8 bits and so undo each other: 0x01 becomes 0x20, then 0x01
    // again.
    for (std::size_t i = whole; i < bytes.size(); ++i) data[i] = std::rotl(data[i], encipher ? 5 : 3);
}

// An empty pass phrase keys nothing: such a cipher leaves the bytes as they are.
SimCipher blowfish128_cipher(const std::string& keyText) {
    return [key = pass_phrase(keyText)](std::string& body, bool encipher) {
        if (!key.empty()) blowfish128(body, key, encipher);
    };
}

SimCipher aes128_cipher(const std::string& keyText) {
    return [key = pass_phrase(keyText)](std::string& body, bool encipher) {
        if (!key.empty()) sim_aes128(body, key, encipher);
    };
}

}  // namespace qk::test::vault
