// The ISAAC generator (Bob Jenkins' published 32-bit ISAAC with a 256-word state), from
// which the random texts of the vault handshake and the temporary keys of the management
// client are drawn.
//
// One difference from the published reference: seeding keeps the accumulators aa, bb and
// cc that seedInit was given, where the reference clears them. With all three 0 and an
// all-zero seed the output is the published zero-seed sequence.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T>
class ISAACCryptoPRNGTemplate {
    // Every output depends on 32-bit wrap-around; a wider word would change them all.
    static_assert(std::is_unsigned_v<T> && std::numeric_limits<T>::digits == 32,
                  "ISAAC runs on unsigned 32-bit words");

  public:
    static constexpr int RANDSIZL = 8;
    static constexpr int RANDSIZ = 1 << RANDSIZL;  // 256 words

    struct RandomContext {
        T count = 0;                       // results not yet handed out
        std::array<T, RANDSIZ> results{};  // the output, and the seed before randomInit
        std::array<T, RANDSIZ> memory{};   // the internal state
        T aa = 0;
        T bb = 0;
        T cc = 0;
    };

    // With any of a, b, c non-zero: seedInit(a, b, c, null). With all three 0: seeded from
    // the kernel's random generator (256 seed words and the three accumulators).
    explicit ISAACCryptoPRNGTemplate(T a = 0, T b = 0, T c = 0);
    virtual ~ISAACCryptoPRNGTemplate() = default;

    // Takes 256 seed words (null: zeros) and the accumulators, then randomInit(true):
    // the same seed always gives the same sequence.
    virtual void seedInit(T a, T b, T c, const T* seed);
    // Builds the state from the result array (useSeed) or from the constants alone, then
    // runs isaac once; count becomes 256.
    virtual void randomInit(RandomContext* ctx, bool useSeed);
    // The next 256 results.
    virtual void isaac(RandomContext* ctx);
    // The eight-word scramble of the initialisation.
    virtual void mix(T& a, T& b, T& c, T& d, T& e, T& f, T& g, T& h);

    // Drawn from directly by its owner: results are handed out from index count - 1 down.
    RandomContext m_context;
};

extern template class ISAACCryptoPRNGTemplate<std::uint32_t>;
