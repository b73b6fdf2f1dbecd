// The ISAAC generator on 32-bit words.
#include "core/isaac_prng.h"

#include "core/kernel_random.h"

template <typename T>
ISAACCryptoPRNGTemplate<T>::ISAACCryptoPRNGTemplate(T a, T b, T c) {
    if (a != 0 || b != 0 || c != 0) {
        seedInit(a, b, c, nullptr);
        return;
    }
    // Key material: the whole seed from the kernel, never from the clock.
    std::array<T, RANDSIZ + 3> words;
    kernel_random_bytes(words.data(), sizeof(words));
    seedInit(words[RANDSIZ], words[RANDSIZ + 1], words[RANDSIZ + 2], words.data());
}

template <typename T>
void ISAACCryptoPRNGTemplate<T>::seedInit(T a, T b, T c, const T* seed) {
    for (int i = 0; i < RANDSIZ; ++i) m_context.results[i] = seed != nullptr ? seed[i] : 0;
    m_context.aa = a;
    m_context.bb = b;
    m_context.cc = c;
    randomInit(&m_context, true);
}

template <typename T>
void ISAACCryptoPRNGTemplate<T>::mix(T& a, T& b, T& c, T& d, T& e, T& f, T& g, T& h) {
    // clang-format off
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
    // clang-format on
}

template <typename T>
void ISAACCryptoPRNGTemplate<T>::randomInit(RandomContext* ctx, bool useSeed) {
    T a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x9e3779b9;  // the golden ratio
    for (int i = 0; i < 4; ++i) mix(a, b, c, d, e, f, g, h);

    auto& m = ctx->memory;
    // One pass over `source` (the seed, then the state itself), eight words at a time.
    auto pass = [&](const std::array<T, RANDSIZ>* source) {
        for (int i = 0; i < RANDSIZ; i += 8) {
            // clang-format off
            if (source != nullptr) {
                const auto& s = *source;
                a += s[i];     b += s[i + 1]; c += s[i + 2]; d += s[i + 3];
                e += s[i + 4]; f += s[i + 5]; g += s[i + 6]; h += s[i + 7];
            }
            mix(a, b, c, d, e, f, g, h);
            m[i] = a;     m[i + 1] = b; m[i + 2] = c; m[i + 3] = d;
            m[i + 4] = e; m[i + 5] = f; m[i + 6] = g; m[i + 7] = h;
            // clang-format on
        }
    };
    if (useSeed) {
        pass(&ctx->results);
        pass(&ctx->memory);  // so that every seed word affects every state word
    } else {
        ctx->aa = ctx->bb = ctx->cc = 0;
        pass(nullptr);
    }
    isaac(ctx);
    ctx->count = RANDSIZ;
}

template <typename T>
void ISAACCryptoPRNGTemplate<T>::isaac(RandomContext* ctx) {
    auto& m = ctx->memory;
    auto& r = ctx->results;
    // Words are addressed by bits 2..9 of a value, and of the value shifted by RANDSIZL.
    auto at = [&m](T x) -> T { return m[(x >> 2) & (RANDSIZ - 1)]; };
    T a = ctx->aa;
    T b = ctx->bb + ++ctx->cc;
    constexpr int half = RANDSIZ / 2;
    for (int i = 0; i < RANDSIZ; ++i) {
        switch (i & 3) {
            case 0:
                a ^= a << 13;
                break;
            case 1:
                a ^= a >> 6;
                break;
            case 2:
                a ^= a << 2;
                break;
            default:
                a ^= a >> 16;
                break;
        }
        const T x = m[i];
        a += m[(i + half) & (RANDSIZ - 1)];
        const T y = at(x) + a + b;
        m[i] = y;
        b = at(y >> RANDSIZL) + x;
        r[i] = b;
    }
    ctx->aa = a;
    ctx->bb = b;
}

template class ISAACCryptoPRNGTemplate<std::uint32_t>;
