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
};

// Reads the feature bits: leaf 1 (EDX bit 26 SSE2; ECX bits 1 PCLMULQDQ, 9 SSSE3, 19 SSE4.1,
// 25 AES) and leaf 7 subleaf 0 (EBX bit 29 SHA).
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
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.sha = (ebx >> 29) & 1;
    }
#endif
    return f;
}

// The features of this processor, detected on first use.
inline const Features& features() {
    static const Features detected = detect_features();
    return detected;
}

}  // namespace qk::cpu
