#include "VectorPaths.h"

#if KELVARA_SSE2_PATHS
#include <cpuid.h>
#endif

namespace NAVO_STREAM {

bool ProcessorRunsSse2() {
#if KELVARA_SSE2_PATHS && defined(__x86_64__)
    return true;
#elif KELVARA_SSE2_PATHS
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1, EDX bit 26.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

namespace {

#if KELVARA_AVX2_PATHS
// Whether the system saves every register that `stateBits` of XCR0 name, and
// the processor reports every feature of `leafSevenBits` (leaf 7, EBX).
bool Runs(unsigned stateBits, unsigned leafSevenBits) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1: the system saves extended state (OSXSAVE) and AVX is there.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & stateBits) != stateBits) return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & leafSevenBits) == leafSevenBits;
}
#endif

}  // namespace

bool ProcessorRunsAvx2() {
#if KELVARA_AVX2_PATHS
    // The SSE and AVX registers: XCR0 bits 1 and 2.
    return Runs(0x6, bit_AVX2);
#else
    return false;
#endif
}

bool ProcessorRunsAvx512Bw() {
#if KELVARA_AVX2_PATHS
    // With the mask registers and both halves of the 512-bit ones: bits 5 to 7.
    return Runs(0xE6, bit_AVX512F | bit_AVX512BW);
#else
    return false;
#endif
}

VectorSupport VectorSupport::OfProcessor() {
    VectorSupport support;
    support.known = true;
    support.sse2 = ProcessorRunsSse2();
    support.avx2 = support.sse2 && ProcessorRunsAvx2();
    support.avx512bw = support.avx2 && ProcessorRunsAvx512Bw();
    return support;
}

}  // namespace NAVO_STREAM
