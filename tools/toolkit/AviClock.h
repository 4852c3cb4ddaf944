// Times of AVI frames. AVI files have no recording time: frames are timed
// from 0 by the header's frame rate (video) and sample rate (audio).
#pragma once

#include <cstdint>

#include "StreamReader.h"

namespace kelvara_tool {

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
