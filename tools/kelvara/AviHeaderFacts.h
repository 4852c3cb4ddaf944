// What an AVI file's header says of its video stream 0 and audio stream 1,
// read by the tool from the header's own bytes: the frame rate as the
// stream header's rate over scale, the video handler code, the audio format.
#pragma once

#include <cstdint>
#include <optional>

#include "Input.h"

namespace kelvara_tool {

struct AviHeaderFacts {
    uint32_t videoRate = 0, videoScale = 0;  // frames per second = rate / scale
    uint32_t videoHandler = 0;               // big-endian four characters, e.g. "H264"
    uint32_t audioFormatTag = 0, audioChannels = 0, audioSampleRate = 0, audioBlockAlign = 0, audioBits = 0;
    uint32_t audioBytesPerSecond = 0;
    std::optional<uint64_t> moviEnd;  // the end of the list of data chunks in the file
};

// Reads the header from the file's first bytes when they are in memory.
std::optional<AviHeaderFacts> ReadAviHeaderFacts(const StreamBytes& bytes);

}  // namespace kelvara_tool
