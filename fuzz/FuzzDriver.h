// Drives a parser from a fuzz input and checks every record it hands out.
//
// Input layout: byte 0 configures the host (create type, variant), byte 1 the
// length of the plan (1 to 16 steps), then the plan's steps, then the stream.
// Each step is one byte: its low three bits choose the action, the rest an
// argument (chunk size, how far to drain, reset mode and type). The plan runs
// round and round until the stream is used up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/RecordInvariants.h"

namespace kelvara_fuzz {

using kelvara_test::ByteRange;

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Chunk sizes a step can ask for: the small ones that cut heads and headers
// apart, primes, powers of two around them, and sizes past a whole stream.
inline constexpr uint32_t kChunkSizes[32] = {1,   2,   3,   4,    5,    7,    8,     11,     13,    15,      16,
                                             17,  19,  20,  23,   24,   31,   32,    64,     100,   127,     255,
                                             256, 511, 1000, 1024, 4096, 8191, 65536, 100000, 1u << 20, 0xFFFFFFFF};

inline constexpr int32_t kResetModes[4] = {0, 1, 2, 7};
inline constexpr int32_t kResetTypes[8] = {0, 4, 6, 8, 10, 11, 4, -1};

// Host: Feed(data, len), Next(), NextKey(), Reset(mode, type), BadCalls(),
// WorkBuffer() and Type().
template <typename Host>
class Driver {
public:
    explicit Driver(Host& h) : host(h) {}

    void Run(const uint8_t* data, size_t size) {
        if (size < 2) return;
        const size_t planLength = 1 + data[1] % 16;
        if (size < 2 + planLength) return;
        const uint8_t* plan = data + 2;
        const uint8_t* stream = plan + planLength;
        size_t left = size - 2 - planLength;
        CheckType();
        size_t step = 0, idleSteps = 0;
        while (left > 0) {
            const uint8_t op = plan[step++ % planLength];
            const size_t used = Step(op, stream, left);
            stream += used;
            left -= used;
            // A plan that never feeds would never end: the rest goes in whole.
            idleSteps = used == 0 ? idleSteps + 1 : 0;
            if (idleSteps > planLength) {
                FeedAndDrain(stream, left, 0);
                left = 0;
            }
        }
        Drain(0);
        Release();
    }

private:
    size_t Step(uint8_t op, const uint8_t* stream, size_t left) {
        const uint8_t arg = op >> 3;
        switch (op & 7) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const size_t take = left < kChunkSizes[arg] ? left : kChunkSizes[arg];
            FeedAndDrain(stream, take, op & 3);
            return take;
        }
        case 4:
            host.Reset(kResetModes[arg & 3], kResetTypes[arg >> 2 & 7]);
            CheckType();
            Drain(0);
            return 0;
        case 5:
            // Bad arguments change nothing: the last chunk's records stay valid.
            host.BadCalls();
            CheckType();
            Drain(arg & 1);
            return 0;
        case 6: {
            const size_t take = left < kChunkSizes[arg] ? left : kChunkSizes[arg];
            FeedAndDrain(stream, take, 3);
            return take;
        }
        default:
            FeedAndDrain(stream, left, 0);
            return left;
        }
    }

    // drainMode 0: all with Next; 1: with NextKey; 2: none (the records are
    // lost at the next feed); 3: Next and NextKey in turn.
    void FeedAndDrain(const uint8_t* stream, size_t length, int drainMode) {
        if (length == 0) return;
        // The previous chunk is freed first, so a record or a parser that still
        // used it would be caught. The new one is exactly as long as the data.
        Release();
        chunk.reset(new uint8_t[length]);
        chunkSize = uint32_t(length);
        std::memcpy(chunk.get(), stream, length);
        const int32_t result = host.Feed(chunk.get(), chunkSize);
        if (result != 0 && result != -1) Fail("InputData returned neither 0 nor -1");
        CheckType();
        if (drainMode != 2) Drain(drainMode);
    }

    void Drain(int drainMode) {
        for (int turn = 0;; ++turn) {
            const bool key = drainMode == 1 || (drainMode == 3 && turn % 2 == 1);
            const H264_FRAME_INFO* record = key ? host.NextKey() : host.Next();
            if (record == nullptr) return;
            if (key && record->nFrameType != 0) Fail("GetNextKeyFrame returned a record whose nFrameType is not 0");
            Check(*record);
        }
    }

    void Check(const H264_FRAME_INFO& record) {
        if (const char* fault = kelvara_test::RecordFault(record, ByteRange{chunk.get(), chunkSize}, host.WorkBuffer()))
            Fail(fault);
        // Read every byte the record names, so a stale or foreign address is
        // caught by the sanitizer even where the range test above could not see it.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < record.nDataLen; ++i) sum += record.pData[i];
        if (record.nDataLen > 0) sum += record.pFrame[0] + record.pFrame[record.nFrameLen - 1];
        checksum += sum;
    }

    void CheckType() {
        if (!kelvara_test::KnownStreamType(host.Type())) Fail("unknown stream type");
    }

    void Release() {
        chunk.reset();
        chunkSize = 0;
    }

    Host& host;
    std::unique_ptr<uint8_t[]> chunk;
    uint32_t chunkSize = 0;

public:
    volatile uint32_t checksum = 0;
};

}  // namespace kelvara_fuzz
