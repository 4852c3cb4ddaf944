// Millisecond recording times for the formats whose records carry less.
//
// DHAV and JFAV heads carry the second in their packed date and a 16-bit
// millisecond counter that wraps. Within one second of one channel a frame's
// milliseconds are the counter's advance since the first frame of that
// second; where the counter does not move (recorders that leave it 0), video
// frames are spaced by the frame rate, counted by their sequence numbers
// where they have them (so that a lost frame still takes its interval), and
// other frames take the time of the video frame before them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "CivilTime.h"

namespace kelvara_tool {

class AvFrameClock {
public:
    // `frameRate` is that of the channel's last key frame, where known.
    // `sequence` is a video frame's sequence number, where known.
    CivilMillis Time(uint8_t channel, CivilMillis second, uint16_t counter, bool video,
                     std::optional<int32_t> frameRate, std::optional<uint32_t> sequence = std::nullopt);

private:
    struct Channel {
        CivilMillis second = 0;
        uint16_t firstCounter = 0;
        uint32_t videoInSecond = 0;             // video frames of this second before this one
        std::optional<uint32_t> firstSequence;  // of the first video frame of this second
        int64_t lastVideoMillis = 0;
        int32_t frameRate = 25;
    };
    std::map<uint8_t, Channel> channels_;
};

}  // namespace kelvara_tool
