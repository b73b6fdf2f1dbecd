// Tests of the coder pools: which bytes each pool accepts, and reuse of idle coders by byte
// in list order.
#include "compress/coder_pool.h"

#include <gtest/gtest.h>

#include <set>

#include "compress/compress_test_support.h"

namespace compression::test {
namespace {

// Sixteen bytes: the four listed and the twelve from 0x20 to 0x2B. The bytes 0x2C to 0x2F are left
// out because only the decompressor pool takes them; the test below adds them to its own copy.
std::set<int> compressor_bytes() {
    std::set<int> bytes = {0x00, 0x1C, 0x1F, 0x41};
    for (int a = 0x20; a <= 0x2B; ++a) bytes.insert(a);
    return bytes;
}

TEST(CoderPool, EachPoolAcceptsExactlyItsBytes) {
    std::set<int> decompressor_bytes = compressor_bytes();
    for (int a = 0x2C; a <= 0x2F; ++a) decompressor_bytes.insert(a);

    for (int a = 0; a <= 0xFF; ++a) {
        const Algorithm algorithm = static_cast<Algorithm>(a);
        // Fresh pools for each byte, so no coder left from an earlier byte can answer the request.
        CompressorPool compressors;
        DecompressorPool decompressors;
        if (compressor_bytes().count(a)) {
            EXPECT_EQ(compressors.allocateCompressor(algorithm)->getId(), algorithm) << a;
        } else {
            EXPECT_TRUE(throws_internal_error([&] { compressors.allocateCompressor(algorithm); }))
                << a;
        }
        if (decompressor_bytes.count(a)) {
            EXPECT_EQ(decompressors.allocateDecompressor(algorithm)->getId(), algorithm) << a;
        } else {
            EXPECT_TRUE(throws_internal_error([&] {
                decompressors.allocateDecompressor(algorithm);
            })) << a;
        }
    }
}

TEST(CoderPool, IdleCodersAreReusedByByteInListOrder) {
    CompressorPool pool;
    auto a = pool.allocateCompressor(0x1C);
    auto b = pool.allocateCompressor(0x1C);
    // Both coders are out at the same time, so the second request cannot be served by the first
    // one.
    ASSERT_NE(a.get(), b.get());
    auto c = pool.allocateCompressor(0x20);
    Compressor* first = a.get();
    Compressor* second = b.get();
    Compressor* deflate = c.get();

    // Released as a, c, b, so the idle list reads first, deflate, second. The raw pointers above
    // still identify the coders after the moves.
    pool.releaseCompressor(std::move(a));
    pool.releaseCompressor(std::move(c));
    pool.releaseCompressor(std::move(b));
    ASSERT_EQ(pool.size(), 3u);

    auto again = pool.allocateCompressor(0x1C);
    EXPECT_EQ(again.get(), first);
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(&pool.idle(0), deflate);  // the others keep their order
    EXPECT_EQ(&pool.idle(1), second);
    // The returned owner is a temporary that is never released to the pool, so each of these calls
    // shortens the idle list for good and the size ends at 0.
    EXPECT_EQ(pool.allocateCompressor(0x1C).get(), second);
    EXPECT_EQ(pool.allocateCompressor(0x20).get(), deflate);
    EXPECT_EQ(pool.size(), 0u);
}

TEST(CoderPool, DecompressorsAreReusedToo) {
    DecompressorPool pool;
    auto inflate = pool.allocateDecompressor(0x2D);
    Decompressor* raw = inflate.get();
    pool.releaseDecompressor(std::move(inflate));
    // The idle 0x2D coder must stay in the pool here, or the next line could not get it back.
    EXPECT_NE(pool.allocateDecompressor(0x2C).get(), raw);  // another window: a new coder
    EXPECT_EQ(pool.allocateDecompressor(0x2D).get(), raw);
}

}  // namespace
}  // namespace compression::test
