// The DHAV frame format: frames behind the magic "DHAV" with fixed type codes.
#pragma once

#include <cstdint>

#include "AvFrameStream.h"

namespace NAVO_STREAM {

class DhStdStream : public AvFrameStream {
public:
    explicit DhStdStream(uint8_t* workBuffer, const ReadingSetup& setup = {});
    ~DhStdStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;
    void DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const override;
};

}  // namespace NAVO_STREAM
