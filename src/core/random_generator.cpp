// RandomGenerator: random integers and byte strings from an ISAAC generator.
#include "core/random_generator.h"

#include <cmath>
#include <cstdint>

RandomGenerator::RandomGenerator() = default;

RandomGenerator::~RandomGenerator() = default;

int RandomGenerator::randomInt(int low, int high) {
    auto& ctx = m_prng.m_context;
    if (ctx.count == 0) {
        m_prng.isaac(&ctx);
        ctx.count = ISAACCryptoPRNGTemplate<std::uint32_t>::RANDSIZ;
    }
    const std::uint32_t u = ctx.results[--ctx.count];
    // In doubles and 64 bits: high - low may exceed the int range.
    const double span = static_cast<double>(high) - static_cast<double>(low);
    const double step = std::trunc(static_cast<double>(u) / 4294967295.0 * span + 0.5);
    return static_cast<int>(static_cast<std::int64_t>(low) + static_cast<std::int64_t>(step));
}

int RandomGenerator::randomString(char* buffer, int count) {
    if (count <= 0 || buffer == nullptr) throw 0;
    for (int i = 0; i < count; ++i) buffer[i] = static_cast<char>(randomInt(1, 255));
    return count;
}
