// Placeholder until the parser lands: recognises nothing yet.
#pragma once

#include <cstdint>

#include "../core/StreamParser.h"

namespace NAVO_STREAM {

class DhStdStream : public StreamParser {
public:
    explicit DhStdStream(uint8_t* workBuffer) : StreamParser(workBuffer) {}
    bool IsFrameHead(const uint32_t*) override { return false; }
};

}  // namespace NAVO_STREAM
