// Detection as a decision: looks at one chunk and answers which format it
// found. The handle acts on the answer; nothing here builds or holds a parser.
#pragma once

#include <cstdint>

#include "../formats/AviDescription.h"
#include "../core/FrameInfo.h"

namespace NAVO_STREAM {

struct Detection {
    // The stream type found, STREAM_TYPE_STARTCODE_TENTATIVE when only the
    // start-code audio head was seen, STREAM_TYPE_AUTO when none.
    int32_t streamType = STREAM_TYPE_AUTO;
    // False when the chunk showed any evidence but the start-code audio head:
    // a parser held from earlier chunks no longer fits the stream.
    bool heldParserMayStay = true;
    // For STREAM_TYPE_AVI: the file's stream parameters, and where in the
    // chunk its "RIFF" begins.
    AviDescription avi;
    uint32_t aviFileAt = 0;
};

// The handle's start-code variant decides some of the tests; `vectors` says
// whether the processor runs the probe's SSE2 path, `wide` its AVX2 path.
// Reads no byte outside the chunk.
Detection DetectStreamType(const uint8_t* data, uint32_t length, int32_t variant, bool vectors, bool wide = false);

}  // namespace NAVO_STREAM
