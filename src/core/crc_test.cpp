// Tests of the CRC engines: published check values, zlib's crc32 on random blocks, a
// bit-at-a-time reference for the msb-first kinds, running CRCs and the zero-length rule.
#include "core/crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/crc_kernels.h"

namespace {

// The deleter drops the null that crc_destroy returns; unique_ptr does not call it for an empty
// pointer.
struct CrcDeleter {
    void operator()(crc* engine) const { crc_destroy(engine); }
};
using Engine = std::unique_ptr<crc, CrcDeleter>;

// EXPECT_NE is used because the ASSERT_ macros need a function returning void; a refused kind is
// therefore reported here and the null engine is still returned.
Engine make(crc_t kind) {
    Engine engine(crc_create(kind));
    EXPECT_NE(engine, nullptr) << "kind " << kind;
    return engine;
}

// Kinds 1, 3 and 4 take each byte least significant bit first; of the valid kinds that leaves 2
// and 5 as msb-first.
bool is_reflected(crc_t kind) {
    return kind == 1 || kind == 3 || kind == 4;
}

// The same seed gives the same bytes on each run, so a failing offset and length can be repeated.
// The cast keeps the low eight bits of each draw.
std::vector<char> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<char> bytes(n);
    for (auto& b : bytes) b = static_cast<char>(rng());
    return bytes;
}

// Register of the msb-first CRC, one bit at a time: independent of any table.
std::uint32_t msb_first_bitwise(std::uint32_t c, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The byte enters at the top of the register, so that its most significant bit is shifted
        // out first. Going through unsigned char keeps the value in 0 to 255 where plain char is
        // signed.
        c ^= std::uint32_t{static_cast<unsigned char>(p[i])} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            // The bit shifted out stands for the polynomial's implied top term. A byte 0x01 on a
            // zero register starts as 0x01000000, reaches 0x80000000 after seven shifts, and the
            // eighth gives 0x04C11DB7, the value expected of table[1] in an msb-first record.
            c = (c & 0x80000000u) ? (c << 1) ^ CRC_POLYNOMIAL : c << 1;
        }
    }
    return c;
}

// Starting zlib from 0 matches an engine started at 0xFFFFFFFF, because zlib inverts the register
// on entry and again on exit. The length must fit uInt.
std::uint32_t zlib_crc(const char* p, std::size_t n) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

// The array also holds a terminating zero, so the tests pass the length 9 and not its size.
const char kCheck[] = "123456789";

// The first two expectations differ by the final XOR with the initial value: 0xCBF43926 ^
// 0xFFFFFFFF = 0x340BC6D9.
TEST(CrcTest, PublishedCheckValuesForEveryKind) {
    for (crc_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        Engine engine = make(kind);
        const bool reflected = is_reflected(kind);
        // CRC-32 (zlib) and CRC-32/BZIP2
        EXPECT_EQ(crc_calculate(engine.get(), kCheck, 9, 0xFFFFFFFF),
                  reflected ? 0xCBF43926u : 0xFC891918u);
        // CRC-32/JAMCRC and CRC-32/MPEG-2
        EXPECT_EQ(crc_byte_calculate(engine.get(), kCheck, 9, 0xFFFFFFFF),
                  reflected ? 0x340BC6D9u : 0x0376E6E7u);
        // With an initial value of 0 the final XOR changes nothing, so this is the bare register.
        EXPECT_EQ(crc_calculate(engine.get(), kCheck, 9, 0), reflected ? 0x2DFD2D88u : 0x89A1897Fu);
    }
}

TEST(CrcTest, RecordsOfOneBitOrderAreIdentical) {
    Engine one = make(1), two = make(2);
    EXPECT_EQ(one->polynomial, 0x04C11DB7u);
    EXPECT_EQ(one->reflected, 1u);
    EXPECT_EQ(two->reflected, 0u);
    EXPECT_EQ(one->table[1], 0x77073096u);  // 0xEDB88320 shifted through one byte
    // Index 128 is 1 with its eight bits reversed, so this entry mirrors table[1] of the msb-first
    // record, itself bit-reversed.
    EXPECT_EQ(one->table[128], 0xEDB88320u);
    EXPECT_EQ(two->table[1], 0x04C11DB7u);
    for (crc_t kind : {3, 4}) {
        // The temporary engine lives until the end of the full expression, so the pointer stays
        // valid during memcmp. Equality of all bytes also means that a record cannot store its
        // kind number.
        EXPECT_EQ(std::memcmp(make(kind).get(), one.get(), sizeof(crc)), 0) << kind;
    }
    EXPECT_EQ(std::memcmp(make(5).get(), two.get(), sizeof(crc)), 0);
}

TEST(CrcTest, ReflectedKindsEqualZlibOnRandomBlocks) {
    const std::vector<char> data = random_bytes(70000, 1);
    // Every length up to a few slices, at every alignment, then long blocks.
    std::vector<std::pair<std::size_t, std::size_t>> cases;  // offset, length
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 1; length <= 70; ++length) cases.emplace_back(offset, length);
    }
    cases.emplace_back(3, 4096);
    // Offset 1 plus 69999 bytes ends exactly at the end of the data; a larger value of either
    // would read past it.
    cases.emplace_back(1, 69999);
    for (crc_t kind : {1, 3, 4}) {
        Engine engine = make(kind);
        for (auto [offset, length] : cases) {
            const char* p = data.data() + offset;
            const auto n = static_cast<std::uint32_t>(length);
            ASSERT_EQ(crc_calculate(engine.get(), p, n, 0xFFFFFFFF), zlib_crc(p, length))
                << "kind " << kind << " offset " << offset << " length " << length;
        }
    }
}

TEST(CrcTest, MsbFirstKindsEqualTheBitwiseRegister) {
    const std::vector<char> data = random_bytes(5000, 2);
    for (crc_t kind : {2, 5}) {
        Engine engine = make(kind);
        for (std::size_t length : {1u, 2u, 15u, 16u, 17u, 33u, 4999u}) {
            // The third value shows that crc_calculate XORs with the initial value it was given
            // and not with a fixed 0xFFFFFFFF.
            for (std::uint32_t init : {0xFFFFFFFFu, 0u, 0x12345678u}) {
                const auto n = static_cast<std::uint32_t>(length);
                const std::uint32_t reg = msb_first_bitwise(init, data.data() + 1, length);
                EXPECT_EQ(crc_byte_calculate(engine.get(), data.data() + 1, n, init), reg);
                EXPECT_EQ(crc_calculate(engine.get(), data.data() + 1, n, init), reg ^ init);
            }
        }
    }
}

// Chaining uses crc_byte_calculate because it returns the bare register, which can be passed on as
// the next initial value. A result of crc_calculate already has its initial value XORed in.
TEST(CrcTest, RunningCrcChainsAcrossSplitsLikeZlib) {
    const std::vector<char> data = random_bytes(1000, 3);
    Engine reflected = make(1);
    Engine msb = make(2);
    const std::uint32_t whole = crc_byte_calculate(reflected.get(), data.data(), 1000, 0xFFFFFFFF);
    const std::uint32_t whole_msb = crc_byte_calculate(msb.get(), data.data(), 1000, 0xFFFFFFFF);
    // Splits 0 and 1000 leave one part empty, and an empty part must hand the register on
    // unchanged.
    for (std::uint32_t split : {0u, 1u, 17u, 500u, 999u, 1000u}) {
        std::uint32_t c = crc_byte_calculate(reflected.get(), data.data(), split, 0xFFFFFFFF);
        c = crc_byte_calculate(reflected.get(), data.data() + split, 1000 - split, c);
        EXPECT_EQ(c, whole) << split;
        std::uint32_t m = crc_byte_calculate(msb.get(), data.data(), split, 0xFFFFFFFF);
        m = crc_byte_calculate(msb.get(), data.data() + split, 1000 - split, m);
        EXPECT_EQ(m, whole_msb) << split;
    }
    // zlib keeps the register inverted between calls.
    uLong z = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), 400);
    z = crc32(z, reinterpret_cast<const Bytef*>(data.data() + 400), 600);
    // One inversion of the engine's bare register gives zlib's form. The cast is there because
    // uLong can be wider than 32 bits.
    EXPECT_EQ(whole ^ 0xFFFFFFFFu, static_cast<std::uint32_t>(z));
}

TEST(CrcTest, ZeroLengthRule) {
    for (crc_t kind : {1, 2}) {
        Engine engine = make(kind);
        const char* none = kCheck;
        EXPECT_EQ(crc_calculate(engine.get(), none, 0, 0xFFFFFFFF), 0u);
        EXPECT_EQ(crc_calculate(engine.get(), none, 0, 0), 0u);
        // The general formula, register XOR initial value, would give 0 here; for an empty block
        // crc_calculate instead returns an initial value other than 0xFFFFFFFF as it is.
        EXPECT_EQ(crc_calculate(engine.get(), none, 0, 0x1234ABCD), 0x1234ABCDu);
        EXPECT_EQ(crc_byte_calculate(engine.get(), none, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
        EXPECT_EQ(crc_byte_calculate(engine.get(), none, 0, 0x1234ABCD), 0x1234ABCDu);
    }
}

TEST(CrcTest, CreateRefusesUnknownKindsAndDestroyTakesNull) {
    for (crc_t kind : {0, 6, -1, -5, 1000}) EXPECT_EQ(crc_create(kind), nullptr) << kind;
    // A null result in both cases lets a caller assign it back to its own pointer.
    EXPECT_EQ(crc_destroy(nullptr), nullptr);
    EXPECT_EQ(crc_destroy(crc_create(3)), nullptr);
}

TEST(CrcTest, Reflect) {
    EXPECT_EQ(crc_reflect(1, 8), 0x80u);
    EXPECT_EQ(crc_reflect(0x80000000u, 32), 1u);
    EXPECT_EQ(crc_reflect(0xFF, 4), 0xFu);
    EXPECT_EQ(crc_reflect(0xFFFFFFF1u, 4), 0x8u);  // higher bits are dropped
    EXPECT_EQ(crc_reflect(0x04C11DB7u, 32), 0xEDB88320u);
    EXPECT_EQ(crc_reflect(5, 0), 0u);
    // A bit count of zero or below yields 0.
    EXPECT_EQ(crc_reflect(5, -3), 0u);
}

TEST(CrcTest, InitTabFollowsTheRecordsPolynomial) {
    // A record refilled for another polynomial computes that CRC (here CRC-32C).
    Engine engine = make(1);
    // The polynomial is written in its msb-first form even for this reflected record, and must be
    // set before crc_inittab reads it.
    engine->polynomial = 0x1EDC6F41;
    crc_inittab(engine.get());
    EXPECT_EQ(crc_calculate(engine.get(), kCheck, 9, 0xFFFFFFFF), 0xE3069283u);
    const std::vector<char> data = random_bytes(100, 4);
    const std::uint32_t first = crc_byte_calculate(engine.get(), data.data(), 37, 0xFFFFFFFF);
    EXPECT_EQ(crc_byte_calculate(engine.get(), data.data() + 37, 63, first),
              crc_byte_calculate(engine.get(), data.data(), 100, 0xFFFFFFFF));
    // Back to the standard polynomial: the record equals a fresh one.
    engine->polynomial = CRC_POLYNOMIAL;
    crc_inittab(engine.get());
    // Kind 4 serves as the fresh record because all reflected kinds have identical records.
    EXPECT_EQ(std::memcmp(engine.get(), make(4).get(), sizeof(crc)), 0);
}

// Every kernel gives the byte-at-a-time register, for both bit orders, at every alignment
// and across the lengths where the loops hand over to each other.
TEST(CrcKernelsTest, EveryKernelEqualsTheByteWalk) {
    namespace k = qk::crc_kernels;
    // The furthest read is offset 15 plus 8191 bytes, which ends at 8206 and so stays inside the
    // data.
    const std::vector<char> data = random_bytes(9000, 5);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    // These lengths lie at and around multiples of 256 and 64, where a block loop ends and a tail
    // of varying size remains: 319 is 256 + 63, and 575 is 512 + 63.
    for (std::size_t n : {255u, 256u, 257u, 271u, 319u, 320u, 511u, 512u, 513u, 575u, 1023u, 4096u, 8191u})
        lengths.push_back(n);
    for (bool reflected : {true, false}) {
        const std::uint32_t* table = k::byte_table(reflected);
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t n : lengths) {
                // Each length gets a different, nonzero register; n + 1 keeps it from being 0 for
                // the empty block. The cast keeps the low 32 bits of the product.
                const std::uint32_t init = static_cast<std::uint32_t>(0x9E3779B9u * (n + 1));
                const std::uint32_t expected =
                    k::by_table(table, reflected, init, bytes + offset, n);
                ASSERT_EQ(k::slice16(reflected, init, bytes + offset, n), expected)
                    << reflected << " " << offset << " " << n;
                ASSERT_EQ(k::best(reflected, init, bytes + offset, n), expected)
                    << reflected << " " << offset << " " << n;
                // The folding kernels may run only where the processor supports them; elsewhere
                // the check is skipped and the test can still pass.
                if (k::fold_available()) {
                    ASSERT_EQ(k::fold(reflected, init, bytes + offset, n), expected)
                        << reflected << " " << offset << " " << n;
                }
                if (k::wide_fold_available()) {
                    ASSERT_EQ(k::wide_fold(reflected, init, bytes + offset, n), expected)
                        << reflected << " " << offset << " " << n;
                }
            }
        }
    }
}

}  // namespace
