// The library's MD5, SHA-1, SHA-256 and SHA-512 beside libcrypto's EVP_Digest of the same
// algorithm on the same 64 MiB buffer, paired (bench/paired.h); the digests must be equal.
// Where the processor has SHA instructions, SHA-1 and SHA-256 take them on both sides. The
// library's SHA-512 pads and counts itself but hands whole blocks to libcrypto's SHA-512
// block function, so its row measures only that wrapper.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cipher/md5.h"
#include "cipher/sha1.h"
#include "cipher/sha2.h"
#include "paired.h"

namespace {

const std::vector<unsigned char>& buffer() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(qkbench::sized<std::size_t>(64u << 20, 1u << 20));
        std::mt19937 rng(1);
        for (auto& b : d) b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

using Digest = void (*)(const std::vector<unsigned char>&, unsigned char*);

void ours_md5(const std::vector<unsigned char>& d, unsigned char* out) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, d.data(), static_cast<uint32_t>(d.size()));
    MD5Final(&ctx);
    std::memcpy(out, ctx.digest, 16);
}

void ours_sha1(const std::vector<unsigned char>& d, unsigned char* out) {
    sha1(out, d.data(), static_cast<uint32_t>(d.size()));
}

void ours_sha256(const std::vector<unsigned char>& d, unsigned char* out) {
    sha256(out, d.data(), static_cast<uint32_t>(d.size()));
}

void ours_sha512(const std::vector<unsigned char>& d, unsigned char* out) {
    sha512(out, d.data(), static_cast<uint32_t>(d.size()));
}

void Compare(benchmark::State& state, Digest ours, const EVP_MD* md, const char* note = "") {
    const auto& data = buffer();
    const auto size = static_cast<std::size_t>(EVP_MD_get_size(md));
    unsigned char a[EVP_MAX_MD_SIZE] = {}, b[EVP_MAX_MD_SIZE] = {};
    qkbench::Paired(
        state, std::string("libcrypto EVP_Digest ") + EVP_MD_get0_name(md) + note, [&] { ours(data, a); },
        [&] { EVP_Digest(data.data(), data.size(), b, nullptr, md, nullptr); },
        [&] { return std::memcmp(a, b, size) == 0; });
}

void BM_MD5(benchmark::State& state) {
    Compare(state, ours_md5, EVP_md5());
}
void BM_SHA1(benchmark::State& state) {
    Compare(state, ours_sha1, EVP_sha1());
}
void BM_SHA256(benchmark::State& state) {
    Compare(state, ours_sha256, EVP_sha256());
}
void BM_SHA512(benchmark::State& state) {
    Compare(state, ours_sha512, EVP_sha512(), " (ours wraps its block function)");
}

BENCHMARK(BM_MD5)->Apply(qkbench::Pairs);
BENCHMARK(BM_SHA1)->Apply(qkbench::Pairs);
BENCHMARK(BM_SHA256)->Apply(qkbench::Pairs);
BENCHMARK(BM_SHA512)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
