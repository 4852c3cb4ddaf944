// A minimal format for exercising the base loop by itself: the head "TFRM", a
// 32-bit little-endian payload length, the payload. A length whose top byte
// is 0xEE marks a head the format refuses for good.
#pragma once

#include "Bytes.h"
#include "core/StreamParser.h"

namespace kelvara_test {

inline constexpr uint32_t kTestHead = 0x5446524D;  // "TFRM"
inline constexpr uint32_t kRefusedMark = 0xEE000000;

inline Bytes TestFrame(const Bytes& payload) {
    Bytes out;
    PutBe32(out, kTestHead);
    PutLe32(out, uint32_t(payload.size()));
    Append(out, payload);
    return out;
}

inline Bytes RefusedTestHead() {
    Bytes out;
    PutBe32(out, kTestHead);
    PutLe32(out, kRefusedMark);
    return out;
}

// A head that announces `length` payload bytes and brings none of them.
inline Bytes TestFrameHeadOnly(uint32_t length) {
    Bytes out;
    PutBe32(out, kTestHead);
    PutLe32(out, length);
    return out;
}

class TestFormat : public NAVO_STREAM::StreamParser {
public:
    using StreamParser::StreamParser;
    int headCalls = 0;
    int tailCalls = 0;

    bool IsFrameHead(const uint32_t* word) override { return *word == kTestHead; }

    NAVO_STREAM::HeadOutcome ParseFrameHead() override {
        using NAVO_STREAM::HeadOutcome;
        ++headCalls;
        if (Remaining() < 4) return HeadOutcome::NeedMoreBytes();
        H264_FRAME_INFO* frame = AcquireRecord();
        if (frame == nullptr) return HeadOutcome::OutOfMemory();
        const uint8_t* at = Cursor();
        const uint32_t length = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        if ((length & 0xFF000000) == kRefusedMark) return HeadOutcome::Refused();
        frame->nMediaType = 1;
        frame->nFrameType = 1;
        frame->nDataLen = length;
        frame->pFrame = Cursor() - 4;
        frame->pData = Cursor() + 4;
        frame->nFrameLen = length + 8;
        return HeadOutcome::Taken(4, length);
    }

    NAVO_STREAM::TailOutcome CheckFrameTail() override {
        ++tailCalls;
        return TailOutcomeOf(ReadBytesBehindOneOf(&kTestHead, 1));
    }
};

}  // namespace kelvara_test
