// A Windows host may call the DLL with its stack aligned to four bytes only.
// The wide search paths (thirty-two and sixty-four bytes at a time, where the
// processor has them) must run there as well: the hunt of a DHAV handle and
// the probe of a handle that has seen no head are fed from a stack pointer
// four bytes off sixteen, and must give exactly what the same calls give from
// an aligned stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/Api.h"
#include "support/RandomAvFrameStream.h"

using namespace kelvara_test;

namespace {

using InputDataFn = int32_t(KELVARA_CALL*)(void*, uint8_t*, uint32_t);

// Calls input(handle, data, length) with the stack pointer 8 bytes off
// sixteen at the call (so 4 off at the callee's first instruction, where a
// well-aligned caller leaves it 12 off), and gives back its result.
__attribute__((naked, noinline)) int32_t CallWithMisalignedStack(InputDataFn, void*, uint8_t*, uint32_t) {
    __asm__ volatile(
        "push %ebp\n\t"
        "mov %esp, %ebp\n\t"
        "and $-16, %esp\n\t"
        "sub $4, %esp\n\t"
        "push 20(%ebp)\n\t"  // length
        "push 16(%ebp)\n\t"  // data
        "push 12(%ebp)\n\t"  // handle
        "call *8(%ebp)\n\t"
        "mov %ebp, %esp\n\t"
        "pop %ebp\n\t"
        "ret\n\t");
}

struct Seen {
    std::vector<int32_t> results;
    std::vector<std::vector<uint8_t>> frames;
};

// Feeds `stream` in chunks of `chunk` bytes to a new handle of `type` and
// keeps every result and every frame's bytes.
Seen Feed(const ApiTable& api, int32_t type, Bytes& stream, size_t chunk, bool misaligned) {
    Seen seen;
    void* handle = api.Create(type, 0);
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const uint32_t n = uint32_t(std::min(chunk, stream.size() - at));
        seen.results.push_back(misaligned ? CallWithMisalignedStack(api.InputData, handle, stream.data() + at, n)
                                          : api.InputData(handle, stream.data() + at, n));
        while (const H264_FRAME_INFO* r = api.GetNextFrame(handle))
            seen.frames.emplace_back(r->pFrame, r->pFrame + r->nFrameLen);
    }
    api.Destroy(handle);
    return seen;
}

Bytes Noise(std::mt19937& rng, size_t size) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    // Now and then the magic's first letters, so the hunt stops in the noise.
    for (size_t i = 0; i + 2 < size; i += 97) bytes[i] = 'D', bytes[i + 1] = 'H', bytes[i + 2] = 'A';
    return bytes;
}

}  // namespace

TEST(MisalignedStack, HuntAndProbeGiveWhatAnAlignedStackGives) {
    ASSERT_FALSE(AvailableApis().empty());
    const ApiTable& api = AvailableApis().front();
    std::mt19937 rng(5);
    const GeneratedStream dhav = RandomAvFrameStream(3, DhavCodes());
    // Heads first, so the handle settles on DHAV and hunts through the noise.
    Bytes hunted = dhav.bytes;
    Append(hunted, Noise(rng, 150000));
    Append(hunted, dhav.bytes);
    // Noise first, probed chunk by chunk by a handle that has seen no head.
    Bytes probed = Noise(rng, 150000);
    Append(probed, dhav.bytes);
    for (Bytes* stream : {&hunted, &probed}) {
        for (const size_t chunk : {size_t(4096), size_t(65536)}) {
            const char* what = stream == &hunted ? "hunt" : "probe";
            const Seen aligned = Feed(api, STREAM_TYPE_AUTO, *stream, chunk, false);
            const Seen misaligned = Feed(api, STREAM_TYPE_AUTO, *stream, chunk, true);
            EXPECT_EQ(misaligned.results, aligned.results) << what << ", chunks of " << chunk;
            EXPECT_EQ(misaligned.frames, aligned.frames) << what << ", chunks of " << chunk;
            EXPECT_FALSE(aligned.frames.empty()) << what << ", chunks of " << chunk;
        }
    }
}
