#include "AviClock.h"

namespace kelvara_tool {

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
