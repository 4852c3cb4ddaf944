// The DHAV frame format: frames behind the magic "DHAV" with fixed type codes.
#pragma once

#include <cstdint>

#include "AvFrameStream.h"

namespace NAVO_STREAM {

class DhStdStream : public AvFrameStream {
public:
    explicit DhStdStream(uint8_t* workBuffer);
    ~DhStdStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;
};

}  // namespace NAVO_STREAM
