// The cipher family's `crypt` over 64 KiB buffers (32 calls per timed pass) beside libcrypto doing
// the same work with the same key, paired (bench/paired.h); both sides' outputs must be equal.
// - AES-128: the library's AES engine beside EVP AES-128-CBC keyed once, only the vector reset
//   for each buffer, as the library does (each call starts from the built-in vector).
// - DES: the library's own DES engine (blocks enciphered one by one, the key schedule made for
//   each call) beside libcrypto's DES_ecb_encrypt with a schedule made once.
// - Triple DES and Blowfish: the library's members are wrappers over libcrypto's DES and
//   Blowfish functions, so their ratio measures only the wrapper.
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#include <openssl/des.h>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/cipher_constants.h"
#include "cipher/des.h"
#include "cipher/des_engine.h"
#include "cipher/md5.h"
#include "cipher/triple_des.h"
#include "paired.h"

namespace {

constexpr size_t kSize = 64u << 10;
constexpr const char* kPhrase = "benchmark pass phrase";
using Bytes = std::vector<unsigned char>;

Bytes random_buffer() {
    Bytes d(kSize);
    std::mt19937 rng(2);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    return d;
}

void md5_key(unsigned char key[16]) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, kPhrase, static_cast<uint32_t>(std::strlen(kPhrase)));
    MD5Final(&ctx);
    std::memcpy(key, ctx.digest, 16);
}

// Buffers per timed pass: a pass of one buffer is too short for the thread clock.
constexpr int kBuffersPerPass = qkbench::sized(32, 2);

// Each side transforms its own copy of the same buffer in place, call after call (a call
// transforms what the previous one left, which is as good as fresh data); after every pair
// the two copies must be equal.
template <typename Ours, typename Ref>
void Compare(benchmark::State& state, const std::string& reference, Ours ours, Ref ref) {
    const Bytes source = random_buffer();
    Bytes a = source, b = source;
    qkbench::Paired(
        state, reference,
        [&] {
            for (int i = 0; i < kBuffersPerPass; ++i) ours(a.data());
        },
        [&] {
            for (int i = 0; i < kBuffersPerPass; ++i) ref(b.data());
        },
        [&] { return a == b; });
}

void BM_AES128(benchmark::State& state) {
    const bool encipher = state.range(0) != 0;
    Encryption::AES ours;
    ours.setKey(encipher, kPhrase);
    unsigned char key[16];
    md5_key(key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, Encryption::default_cbc_iv,
                      encipher ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Compare(
        state, "libcrypto EVP AES-128-CBC keyed once, vector reset per buffer",
        [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
        [&](unsigned char* d) {
            int n = 0;
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, Encryption::default_cbc_iv, -1);
            EVP_CipherUpdate(ctx, d, &n, d, static_cast<int>(kSize));
        });
    EVP_CIPHER_CTX_free(ctx);
}

void BM_DES(benchmark::State& state) {
    const bool encipher = state.range(0) != 0;
    Encryption::DES ours;
    ours.setKey(encipher, kPhrase);
    // The key the library derives from the pass phrase (its first 63 characters).
    char text[64] = {};
    std::strncpy(text, kPhrase, sizeof text - 1);
    unsigned char key[8];
    Encryption::DesEngine().makekey(text, key);
    DES_cblock block;
    std::memcpy(block, key, sizeof block);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&block, &schedule);
    Compare(
        state, "libcrypto DES_ecb_encrypt per block, schedule made once",
        [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
        [&](unsigned char* d) {
            for (size_t at = 0; at < kSize; at += 8) {
                auto* p = reinterpret_cast<DES_cblock*>(d + at);
                DES_ecb_encrypt(p, p, &schedule, encipher ? DES_ENCRYPT : DES_DECRYPT);
            }
        });
}

void BM_TripleDES(benchmark::State& state) {
    const bool encipher = state.range(0) != 0;
    Encryption::TripleDES ours;
    ours.setKey(encipher, kPhrase);
    // The two keys the library derives: the pass phrase's first 8 characters through MD5,
    // the digest taken as a text.
    char text[64];
    Encryption::TripleDES::keyText(kPhrase, text);
    DES_cblock key1, key2;
    DES_string_to_2keys(text, &key1, &key2);
    DES_key_schedule ks1, ks2;
    DES_set_key_unchecked(&key1, &ks1);
    DES_set_key_unchecked(&key2, &ks2);
    const int forward = encipher ? DES_ENCRYPT : DES_DECRYPT;
    const int backward = encipher ? DES_DECRYPT : DES_ENCRYPT;
    Compare(
        state, "libcrypto DES_cbc_encrypt, the same three passes (wrapper only)",
        [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
        [&](unsigned char* d) {
            const std::pair<DES_key_schedule*, int> passes[] = {
                {&ks1, forward}, {&ks2, backward}, {&ks1, forward}};
            for (const auto& [schedule, direction] : passes) {
                DES_cblock iv;
                std::memcpy(iv, Encryption::cbc_iv, sizeof iv);
                DES_cbc_encrypt(d, d, kSize, schedule, &iv, direction);
            }
        });
}

void BM_Blowfish128(benchmark::State& state) {
    const bool encipher = state.range(0) != 0;
    Encryption::Blowfish128 ours;
    ours.setKey(encipher, kPhrase);
    unsigned char key[16];
    md5_key(key);
    BF_KEY schedule;
    BF_set_key(&schedule, 16, key);
    Compare(
        state, "libcrypto BF_cbc_encrypt (wrapper only)",
        [&](unsigned char* d) { ours.crypt(reinterpret_cast<signed char*>(d), kSize); },
        [&](unsigned char* d) {
            unsigned char iv[8];
            std::memcpy(iv, Encryption::cbc_iv, 8);
            BF_cbc_encrypt(d, d, kSize, &schedule, iv, encipher ? BF_ENCRYPT : BF_DECRYPT);
        });
}

void Directions(benchmark::internal::Benchmark* b) {
    qkbench::Pairs(b);
    b->ArgName("encipher")->Arg(1)->Arg(0)->Iterations(qkbench::pairs(31));
}

BENCHMARK(BM_AES128)->Apply(Directions);
BENCHMARK(BM_DES)->Apply(Directions);
BENCHMARK(BM_TripleDES)->Apply(Directions);
BENCHMARK(BM_Blowfish128)->Apply(Directions);

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}

#pragma GCC diagnostic pop
