// Whether the hunt and the probe may search sixteen bytes at a time. The
// SSE2 paths are built on every x86 target, with a target attribute where the
// build does not assume SSE2 (the 32-bit DLL), and taken only where the
// processor reports SSE2: each handle or parser asks the processor once, when
// it is built, and keeps the answer. Elsewhere the plain paths serve.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KELVARA_SSE2_PATHS 1
// A function that uses SSE2 instructions, called only when the processor has them.
#define KELVARA_SSE2_FUNCTION __attribute__((target("sse2")))
#else
#define KELVARA_SSE2_PATHS 0
#define KELVARA_SSE2_FUNCTION
#endif

// Thirty-two bytes at a time (AVX2) on x86 builds, taken only where the
// processor and the system report AVX2. Where the processor has AVX-512 with
// byte operations (BW), the hunt for several values and followers goes
// sixty-four bytes at a time in front.
// The wide paths load and store only unaligned and keep their values in
// registers; in 32-bit builds, whose callers keep the stack aligned to four
// bytes only (the Windows ones), each wide function also realigns the stack
// on entry, so that whatever the compiler spills there lies where it expects.
#if defined(__x86_64__) && defined(__GNUC__)
#define KELVARA_AVX2_PATHS 1
#define KELVARA_AVX2_FUNCTION __attribute__((target("avx2")))
#define KELVARA_AVX512_FUNCTION __attribute__((target("avx512f,avx512bw")))
#elif defined(__i386__) && defined(__GNUC__)
#define KELVARA_AVX2_PATHS 1
#define KELVARA_AVX2_FUNCTION __attribute__((target("avx2"), force_align_arg_pointer))
#define KELVARA_AVX512_FUNCTION __attribute__((target("avx512f,avx512bw"), force_align_arg_pointer))
#else
#define KELVARA_AVX2_PATHS 0
#define KELVARA_AVX2_FUNCTION
#define KELVARA_AVX512_FUNCTION
#endif

namespace NAVO_STREAM {

// Whether sixteen bytes at a time beat the C run-time's memchr for one byte
// value alone: glibc's memchr is vectorised, the Windows run-time's reads a
// byte at a time.
#if defined(_WIN32)
constexpr bool kBlocksServeOneValue = true;
#else
constexpr bool kBlocksServeOneValue = false;
#endif

// What the processor and the system run of the vector paths. Asking costs
// microseconds where the processor is virtual (each CPUID and XGETBV leaves
// the guest), so a handle asks once, when it is built, and hands the answer
// to every parser it installs; `known` false leaves a parser to ask itself.
struct VectorSupport {
    bool known = false;
    bool sse2 = false;
    bool avx2 = false;
    bool avx512bw = false;

    static VectorSupport OfProcessor();
};

// Asks the processor (CPUID) where it must; true on every 64-bit x86.
bool ProcessorRunsSse2();

// Asks the processor (CPUID) and whether the system saves its 32-byte
// registers (XGETBV); false where the build has no AVX2 paths.
bool ProcessorRunsAvx2();

// The same for AVX-512 F and BW and the system saving their registers.
bool ProcessorRunsAvx512Bw();

}  // namespace NAVO_STREAM
