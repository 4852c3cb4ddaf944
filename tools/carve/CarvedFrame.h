// What the scan keeps of each frame it finds in an image: where its bytes lie
// and the facts by which recordings are put back together. Kept small, as an
// image of terabytes holds millions of frames.
#pragma once

#include <cstdint>

#include "CivilTime.h"

namespace kelvara_carve {

struct CarvedFrame {
    uint64_t offset = 0;  // of the head, in the image
    kelvara_tool::CivilMillis time = 0;  // the recording's second (DHAV, JFAV), or 0
    uint32_t length = 0;  // the whole frame, head to tail
    uint32_t sequence = 0;
    int8_t streamType = 0;  // STREAM_TYPE_DHAV, STREAM_TYPE_JFAV or STREAM_TYPE_STARTCODE
    uint8_t frameRate = 0;  // a key frame's (a head's rate field is one byte), else 0
    uint8_t channel = 0;
    uint8_t variant = 0;     // of a start-code frame
    uint8_t mediaType = 0;   // 1 video, 2 audio, 3 data
    bool hasSequence = false;
    bool keyFrame = false;
    // A head whose own fields are sound but whose frame did not end where
    // its length says (the bytes behind it are another block's): the first
    // part of a frame cut by a block's end, or a damaged frame.
    bool cut = false;

    uint64_t End() const { return offset + length; }
};

// The sieve and the join hold every frame of an image at once.
static_assert(sizeof(CarvedFrame) <= 32, "a carved frame is kept in 32 bytes");

}  // namespace kelvara_carve
