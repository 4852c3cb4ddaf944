// Millisecond recording times for the formats whose records carry less.
//
// DHAV and JFAV heads carry the second in their packed date and a 16-bit
// millisecond counter that wraps. Within one second of one channel a frame's
// milliseconds are the counter's advance since the first frame of that
// second; where the counter does not move (recorders that leave it 0), video
// frames are spaced by the frame rate, counted by their sequence numbers
// where they have them (so that a lost frame still takes its interval), and
// other frames take the time of the video frame before them.
//
// AVI files have no recording time: frames are timed from 0 by the header's
// frame rate (video) and sample rate (audio).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "CivilTime.h"
#include "StreamReader.h"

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

class AviClock {
public:
    // Without a header the records' own frame and sample rates time the frames.
    AviClock() = default;
    // The rates of the video stream (rate / scale frames a second) and of the
    // audio stream (sample rate × block align bytes a second), either absent.
    AviClock(const AviStreamFacts* video, const AviStreamFacts* audio);
    // `recordFrameRate` and `recordSampleRate` stand in for header fields that
    // are missing.
    int64_t NextVideo(int32_t recordFrameRate);
    int64_t NextAudio(uint32_t bytes, int32_t recordSampleRate, int32_t storedBits);

private:
    uint32_t videoRate_ = 0, videoScale_ = 0;
    uint32_t audioSampleRate_ = 0, audioBlockAlign_ = 0;
    uint64_t videoFrames_ = 0;
    uint64_t audioBytes_ = 0;
};

}  // namespace kelvara_tool
