// Placeholder until the parser lands: recognises nothing yet.
#pragma once

#include <cstdint>

#include "../core/StreamParser.h"

namespace NAVO_STREAM {

class StdStream : public StreamParser {
public:
    explicit StdStream(uint8_t* workBuffer) : StreamParser(workBuffer) {}
    bool IsFrameHead(const uint32_t*) override { return false; }
};

}  // namespace NAVO_STREAM
