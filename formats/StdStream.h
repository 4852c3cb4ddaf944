// The JFAV frame format: the DHAV layout behind the magic "JFAV", with the type
// codes of the parser's code table.
#pragma once

#include <cstdint>

#include "AvFrameStream.h"

namespace NAVO_STREAM {

class StdStream : public AvFrameStream {
public:
    explicit StdStream(uint8_t* workBuffer, const ReadingSetup& setup = {});
    ~StdStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;
    void DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const override;
};

}  // namespace NAVO_STREAM
