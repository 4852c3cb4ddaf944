// Placeholder until the parser lands: recognises nothing yet.
#pragma once

#include <cstdint>

#include "../core/StreamParser.h"

namespace NAVO_STREAM {

class AVIStream : public StreamParser {
public:
    AVIStream(uint8_t* workBuffer, const H264_FRAME_INFO& description) : StreamParser(workBuffer) { (void)description; }
    bool IsFrameHead(const uint32_t*) override { return false; }
};

}  // namespace NAVO_STREAM
