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

bool ProcessorRunsAvx2() {
#if KELVARA_AVX2_PATHS
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1: the system saves extended state (OSXSAVE) and AVX is there.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    // The system saves the SSE and AVX registers (XCR0 bits 1 and 2).
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;
    // Leaf 7, subleaf 0: EBX bit 5.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
#else
    return false;
#endif
}

}  // namespace NAVO_STREAM
