// Tests of the ISAAC generator and RandomGenerator: the published zero-seed sequence, the
// order in which draws take the results, seeding, ranges and random strings.
#include "core/random_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/isaac_prng.h"

namespace {

using Isaac = ISAACCryptoPRNGTemplate<std::uint32_t>;

// The published ISAAC output for an all-zero seed: the results of the first isaac run
// after initialisation, in index order (words 0-15 and 248-255), then words 0-7 of the
// run after it.
constexpr std::array<std::uint32_t, 16> kFirstRunHead = {
    0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f, 0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a,
    0x5de3743e, 0x88381097, 0xf1d444eb, 0x823cedb6, 0x6a83e1e0, 0x4a5f6355, 0xc7442433, 0x25890e2e};
constexpr std::array<std::uint32_t, 8> kFirstRunTail = {
    0xb8f6fd4a, 0x6a158d10, 0x01913fd3, 0xaf7d1fb8, 0x0b5e435f, 0x90c10757, 0x6554abda, 0x7a68710f};
constexpr std::array<std::uint32_t, 8> kSecondRunHead = {
    0x82ac484f, 0xd7e1c7be, 0x95c85eaa, 0x94a302f4, 0x4d3cfbda, 0x786b2908, 0x1010b275, 0x82d53d12};

// A generator set to a reproducible seed; draw() gives the raw word of each draw.
class SeededGenerator : public RandomGenerator {
  public:
    SeededGenerator(std::uint32_t a, std::uint32_t b, std::uint32_t c, const std::uint32_t* seed) {
        m_prng.seedInit(a, b, c, seed);
    }
    // randomInt over the whole int range maps the word u to INT_MIN + u exactly.
    std::uint32_t draw() {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(randomInt(INT_MIN, INT_MAX)) -
                                          INT_MIN);
    }
    const Isaac::RandomContext& context() const { return m_prng.m_context; }
};

TEST(IsaacTest, ZeroSeedGivesThePublishedSequence) {
    Isaac isaac(1, 0, 0);
    isaac.seedInit(0, 0, 0, nullptr);
    EXPECT_EQ(isaac.m_context.count, 256u);
    isaac.isaac(&isaac.m_context);
    const auto& r = isaac.m_context.results;
    for (std::size_t i = 0; i < kFirstRunHead.size(); ++i) EXPECT_EQ(r[i], kFirstRunHead[i]) << i;
    for (std::size_t i = 0; i < kFirstRunTail.size(); ++i)
        EXPECT_EQ(r[248 + i], kFirstRunTail[i]) << i;
    isaac.isaac(&isaac.m_context);
    for (std::size_t i = 0; i < kSecondRunHead.size(); ++i) EXPECT_EQ(r[i], kSecondRunHead[i]) << i;
}

TEST(IsaacTest, DrawsTakeResultsFromTheLastIndexDownAndRefillAfter256) {
    SeededGenerator gen(0, 0, 0, nullptr);
    const std::array<std::uint32_t, 256> initial = gen.context().results;
    for (int i = 255; i >= 0; --i) ASSERT_EQ(gen.draw(), initial[i]) << i;
    EXPECT_EQ(gen.context().count, 0u);
    // Draw 257 runs isaac: the published run, handed out from its last word.
    std::vector<std::uint32_t> next;
    for (int i = 0; i < 256; ++i) next.push_back(gen.draw());
    EXPECT_EQ(gen.context().count, 0u);
    for (std::size_t i = 0; i < kFirstRunTail.size(); ++i) EXPECT_EQ(next[7 - i], kFirstRunTail[i]);
    for (std::size_t i = 0; i < kFirstRunHead.size(); ++i)
        EXPECT_EQ(next[255 - i], kFirstRunHead[i]);
    for (int i = 0; i < 255; ++i) gen.draw();
    EXPECT_EQ(gen.draw(), kSecondRunHead[0]);
}

TEST(IsaacTest, SeedingIsReproducibleAndKeepsTheAccumulators) {
    std::array<std::uint32_t, 256> seed;
    for (std::uint32_t i = 0; i < seed.size(); ++i) seed[i] = i * 2654435761u;
    SeededGenerator a(7, 8, 9, seed.data()), b(7, 8, 9, seed.data());
    // The accumulators given to seedInit change the sequence (the reference clears them).
    SeededGenerator other(7, 8, 10, seed.data());
    EXPECT_EQ(a.context().results, b.context().results);
    EXPECT_NE(a.context().results, other.context().results);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(a.draw(), b.draw());

    // Any non-zero accumulator given to the constructor seeds with zeros: reproducible.
    Isaac x(5, 0, 0), y(5, 0, 0);
    EXPECT_EQ(x.m_context.results, y.m_context.results);
    EXPECT_EQ(x.m_context.aa, y.m_context.aa);
}

TEST(IsaacTest, InitialisationWithoutSeedClearsTheAccumulators) {
    Isaac x(5, 6, 7), y(1, 2, 3);
    x.randomInit(&x.m_context, false);
    y.randomInit(&y.m_context, false);
    EXPECT_EQ(x.m_context.results, y.m_context.results);
    EXPECT_EQ(x.m_context.count, 256u);
}

TEST(RandomGeneratorTest, EachGeneratorHasItsOwnKernelSeed) {
    // Created in the same instant, they still differ (a clock seed would make them equal).
    Isaac a, b;
    EXPECT_NE(a.m_context.results, b.m_context.results);
    RandomGenerator g1, g2;
    std::array<char, 32> s1{}, s2{};
    g1.randomString(s1.data(), 32);
    g2.randomString(s2.data(), 32);
    EXPECT_NE(s1, s2);
}

TEST(RandomGeneratorTest, RangesAndEnds) {
    SeededGenerator gen(0, 0, 0, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(gen.randomInt(5, 5), 5);
    std::array<int, 256> seen{};
    for (int i = 0; i < 100000; ++i) {
        const int v = gen.randomInt(1, 255);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 255);
        ++seen[v];
    }
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[255], 0);
    // Each end has half the chance of an inner value.
    std::array<int, 3> thirds{};
    for (int i = 0; i < 60000; ++i) ++thirds[gen.randomInt(0, 2)];
    EXPECT_NEAR(thirds[0], 15000, 750);
    EXPECT_NEAR(thirds[1], 30000, 750);
    EXPECT_NEAR(thirds[2], 15000, 750);
    // Negative and full ranges do not overflow.
    for (int i = 0; i < 1000; ++i) {
        const int v = gen.randomInt(-10, -3);
        ASSERT_GE(v, -10);
        ASSERT_LE(v, -3);
    }
}

TEST(RandomGeneratorTest, RandomStrings) {
    RandomGenerator gen;
    std::array<char, 17> buffer;
    buffer.fill('\0');
    buffer[16] = 'x';
    EXPECT_EQ(gen.randomString(buffer.data(), 16), 16);
    for (int i = 0; i < 16; ++i) EXPECT_NE(buffer[i], '\0') << i;
    EXPECT_EQ(buffer[16], 'x');

    for (int count : {0, -1}) {
        try {
            gen.randomString(buffer.data(), count);
            ADD_FAILURE() << "no throw for " << count;
        } catch (int thrown) {
            EXPECT_EQ(thrown, 0);
        }
    }
    try {
        gen.randomString(nullptr, 8);
        ADD_FAILURE() << "no throw for a null buffer";
    } catch (int thrown) {
        EXPECT_EQ(thrown, 0);
    }
}

}  // namespace
