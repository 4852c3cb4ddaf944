#include "FrameClock.h"

#include <algorithm>

namespace kelvara_tool {

namespace {

// A counter that runs on by a second or more within one second of the date
// is not counting milliseconds of that second: the time stays inside it.
constexpr int64_t kLastMillisecond = 999;

}  // namespace

CivilMillis AvFrameClock::Time(uint8_t channel, CivilMillis second, uint16_t counter, bool video,
                               std::optional<int32_t> frameRate, std::optional<uint32_t> sequence) {
    auto found = channels_.find(channel);
    const bool fresh = found == channels_.end();
    Channel& c = fresh ? channels_[channel] : found->second;
    if (frameRate && *frameRate > 0) c.frameRate = *frameRate;
    if (fresh || c.second != second) {
        c.second = second;
        c.firstCounter = counter;
        c.videoInSecond = 0;
        c.lastVideoMillis = 0;
        c.firstSequence.reset();
    }
    if (video && sequence && !c.firstSequence) c.firstSequence = sequence;
    // Frames of this second before this one: by the sequence numbers where
    // they run on plausibly (no more than a second's frames), else counted.
    uint32_t before = c.videoInSecond;
    if (video && sequence) {
        const uint32_t numbered = *sequence - *c.firstSequence;  // wraps
        if (numbered >= c.videoInSecond && numbered <= uint32_t(c.frameRate)) before = numbered;
    }
    const int64_t advance = uint16_t(counter - c.firstCounter);  // wraps at 65536
    int64_t millis;
    if (advance > 0)
        millis = advance < kLastMillisecond ? advance : kLastMillisecond;
    else if (video)
        millis = std::min<int64_t>(int64_t(before) * 1000 / c.frameRate, kLastMillisecond);
    else
        millis = c.lastVideoMillis;
    if (video) {
        c.videoInSecond = before + 1;
        c.lastVideoMillis = millis;
    }
    return second + millis;
}

AviClock::AviClock(const AviStreamFacts* video, const AviStreamFacts* audio) {
    if (video != nullptr) {
        videoRate_ = video->rate;
        videoScale_ = video->scale;
    }
    if (audio != nullptr) {
        audioSampleRate_ = audio->sampleRate;
        audioBlockAlign_ = audio->blockAlign;
    }
}

int64_t AviClock::NextVideo(int32_t recordFrameRate) {
    const uint64_t n = videoFrames_++;
    if (videoRate_ > 0 && videoScale_ > 0) return int64_t(n * 1000 * videoScale_ / videoRate_);
    return recordFrameRate > 0 ? int64_t(n * 1000 / uint64_t(recordFrameRate)) : 0;
}

int64_t AviClock::NextAudio(uint32_t bytes, int32_t recordSampleRate, int32_t storedBits) {
    const uint64_t before = audioBytes_;
    audioBytes_ += bytes;
    uint64_t perSecond = 0;
    if (audioSampleRate_ > 0 && audioBlockAlign_ > 0)
        perSecond = uint64_t(audioSampleRate_) * audioBlockAlign_;
    else if (recordSampleRate > 0 && storedBits > 0)
        perSecond = uint64_t(recordSampleRate) * uint64_t(storedBits) / 8;
    return perSecond > 0 ? int64_t(before * 1000 / perSecond) : 0;
}

}  // namespace kelvara_tool
