// RandomGenerator: random integers in a range and random byte strings for key material,
// drawn from an ISAAC generator that the kernel's random generator seeds.
#pragma once

#include <cstdint>

#include "core/isaac_prng.h"

class RandomGenerator {
  public:
    // Creates and seeds the generator from the kernel; two generators never share a seed.
    RandomGenerator();
    virtual ~RandomGenerator();

    // An integer in [low, high]: the next ISAAC word u gives
    // low + trunc(u / 4294967295.0 * (high - low) + 0.5), so both ends are reachable, each
    // with half the chance of an inner value.
    int randomInt(int low, int high);

    // Fills `count` bytes with values 1..255 and returns count; no terminator is written,
    // but as no byte is 0 the caller may add one. Throws the integer 0 for a count of 0 or
    // less or a null buffer.
    int randomString(char* buffer, int count);

  protected:
    // Drawn from directly: results go from index 255 down to 0, then a new isaac run.
    // Reachable so that a reproducible sequence can be set with seedInit.
    ISAACCryptoPRNGTemplate<std::uint32_t> m_prng;
};
