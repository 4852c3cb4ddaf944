#include "VectorPaths.h"

#if KELVARA_SSE2_PATHS && !defined(__x86_64__)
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

}  // namespace NAVO_STREAM
