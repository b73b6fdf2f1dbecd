// Our Base64 codec beside OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock on the same 64 MiB
// of bytes, without line breaks, paired (bench/paired.h); the outputs must agree.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/moccl/base64_codec.h"
#include "paired.h"

namespace {

// Both benchmarks draw on one pseudo-random block, fetched before the paired runs so that
// generating it is not part of either side's work. The decode benchmark first encodes that block
// with our own encoder, and its check goes back to the original bytes.
constexpr std::size_t kSize = qkbench::sized<std::size_t>(64u << 20, 64u << 10);
// Four characters for each started group of three bytes: 67108864 bytes make 22369622 groups, so
// 89478488 characters, which still fits the int lengths OpenSSL takes.
constexpr std::size_t kTextSize = 4 * ((kSize + 2) / 3);

const std::vector<unsigned char>& bytes() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kSize);
        // The fixed seed gives the same bytes in every run.
        std::mt19937_64 rng(9);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

void BM_Base64Encode(benchmark::State& state) {
    const std::vector<unsigned char>& in = bytes();
    std::vector<char> ours(kTextSize);
    // One byte more than the text, because EVP_EncodeBlock ends its output with a NUL.
    std::vector<unsigned char> theirs(kTextSize + 1);
    std::size_t n = 0;
    int m = 0;
    qkbench::Paired(
        state, "OpenSSL EVP_EncodeBlock",
        [&] { n = b64_encode(in.data(), kSize, ours.data(), ours.size()); },
        [&] { m = EVP_EncodeBlock(theirs.data(), in.data(), static_cast<int>(kSize)); },
        [&] {
            return n == static_cast<std::size_t>(m) && std::memcmp(ours.data(), theirs.data(), n) == 0;
        });
}

void BM_Base64Decode(benchmark::State& state) {
    std::vector<char> text(kTextSize);
    b64_encode(bytes().data(), kSize, text.data(), text.size());
    // Room for whole groups: OpenSSL writes three bytes for the padded last group too, here
    // 67108866 in all, two beyond kSize.
    std::vector<unsigned char> ours(kTextSize / 4 * 3), theirs(kTextSize / 4 * 3);
    std::size_t n = 0;
    int m = 0;
    qkbench::Paired(
        state, "OpenSSL EVP_DecodeBlock",
        [&] { n = b64_decode(text.data(), text.size(), ours.data(), ours.size()); },
        [&] {
            m = EVP_DecodeBlock(theirs.data(), reinterpret_cast<unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
        },
        // OpenSSL also counts the bytes of the padding; the data bytes come first.
        [&] {
            // Testing n first means a result of -1 from OpenSSL fails the second comparison.
            return n == kSize && m >= static_cast<int>(n) &&
                   std::memcmp(ours.data(), theirs.data(), n) == 0 &&
                   std::memcmp(ours.data(), bytes().data(), n) == 0;
        });
}

BENCHMARK(BM_Base64Encode)->Apply(qkbench::Pairs);
BENCHMARK(BM_Base64Decode)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
