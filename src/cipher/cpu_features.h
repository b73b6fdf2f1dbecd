// The optional instruction groups of the processor that the digest, cipher and CRC kernels
// can take, read once with the cpuid instruction. It sits with the cipher library, the lowest
// folder, so core's CRC kernels can use it too. On other processors every group reads absent
// and the portable code runs.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qk::cpu {

struct Features {
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;  // carry-less multiplication (CRC folding)
    bool aes = false;     // AES rounds
    bool sha = false;     // SHA-1 and SHA-256 rounds and message schedule
    bool avx512 = false;      // AVX-512 F, VL and BW, with the system saving the 512-bit state
    bool vpclmulqdq = false;  // carry-less multiplication on every lane of a vector register
};

// Reads the feature bits: leaf 1 (EDX bit 26 SSE2; ECX bits 1 PCLMULQDQ, 9 SSSE3, 19 SSE4.1,
// 25 AES, 27 OSXSAVE) and leaf 7 subleaf 0 (EBX bits 16 AVX512F, 29 SHA, 30 AVX512BW, 31
// AVX512VL; ECX bit 10 VPCLMULQDQ). AVX-512 counts only where the system saves the vector
// state (XCR0 bits 1, 2 and 5 to 7).
inline Features detect_features() {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        f.sse2 = (edx >> 26) & 1;
        f.pclmul = (ecx >> 1) & 1;
        f.ssse3 = (ecx >> 9) & 1;
        f.sse41 = (ecx >> 19) & 1;
        f.aes = (ecx >> 25) & 1;
    }
    const bool osxsave = max_leaf >= 1 && ((ecx >> 27) & 1) != 0;
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.sha = (ebx >> 29) & 1;
        f.vpclmulqdq = (ecx >> 10) & 1;
        const bool avx512 = ((ebx >> 16) & 1) && ((ebx >> 30) & 1) && ((ebx >> 31) & 1);
        if (avx512 && osxsave) {
            unsigned xcr0_low = 0, xcr0_high = 0;
            __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
            f.avx512 = (xcr0_low & 0xE6u) == 0xE6u;
        }
    }
#endif
    return f;
}

// The features of this processor, detected on first use.
inline const Features& features() {
    static const Features detected = detect_features();
    return detected;
}

// Whether the SHA-1 and SHA-256 round instructions can run here (their code also needs
// SSE4.1).
inline bool has_sha_instructions() {
    const Features& cpu = features();
    return cpu.sha && cpu.sse41;
}

}  // namespace qk::cpu
