// The protocol's 128-bit Blowfish on OpenSSL, for the test peers.
#include "tests/support/blowfish128.h"

#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <cstring>

// OpenSSL 3 keeps its Blowfish functions only as deprecated ones; they are the reference here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qk::test {

namespace {

constexpr unsigned char kVector[8] = {0x51, 0x87, 0x86, 0xAE, 0x6B, 0x25, 0x4C, 0xF8};

}  // namespace

void blowfish128(std::string& bytes, const std::string& keyText, bool encipher) {
    // Keying is the costly part; a connection keeps its key for many records, so each
    // serving thread keeps the schedule of the last key text it used.
    thread_local std::string keyedWith;
    thread_local BF_KEY key;
    if (keyedWith != keyText || keyedWith.empty()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned digestLength = 0;
        EVP_Digest(keyText.data(), keyText.size(), digest, &digestLength, EVP_md5(), nullptr);
        BF_set_key(&key, 16, digest);
        keyedWith = keyText;
    }
    unsigned char vector[8];
    std::memcpy(vector, kVector, sizeof vector);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    const int direction = encipher ? BF_ENCRYPT : BF_DECRYPT;
    if (whole != 0) BF_cbc_encrypt(data, data, static_cast<long>(whole), &key, vector, direction);
    if (bytes.size() > whole) {
        int position = 0;
        BF_cfb64_encrypt(data + whole, data + whole, static_cast<long>(bytes.size() - whole), &key, vector,
                         &position, direction);
    }
}

}  // namespace qk::test

#pragma GCC diagnostic pop
