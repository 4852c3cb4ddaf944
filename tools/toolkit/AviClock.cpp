#include "AviClock.h"

#include "Codecs.h"

namespace kelvara_tool {

namespace {

// A compressed block holds a few thousand samples (MP3 1152, AAC 1024); a
// header that makes one longer than this does not tell its length.
constexpr uint64_t kMostSamplesInABlock = 1 << 20;

}  // namespace

AviClock::AviClock(const AviStreamFacts* video, const AviStreamFacts* audio, uint32_t microsPerFrame) {
    if (video != nullptr) videoRate_ = FrameRate::Of(video->rate, video->scale);
    if (!videoRate_.Known()) videoRate_ = FrameRate::Of(1000000, microsPerFrame);
    if (audio != nullptr) {
        audioRate_ = audio->rate;
        audioScale_ = audio->scale;
        audioSampleSize_ = audio->sampleSize;
        audioSampleRate_ = audio->sampleRate;
        audioBytesPerSecond_ = audio->bytesPerSecond;
        audioBlockAlign_ = audio->blockAlign;
        audioFormatTag_ = FormatTagOf(*audio);
    }
}

std::optional<FrameRate> AviClock::VideoRate() const {
    if (!videoRate_.Known()) return std::nullopt;
    return videoRate_;
}

int64_t AviClock::NextVideo(int32_t recordFrameRate) {
    const uint64_t n = videoFrames_++;
    if (videoRate_.Known()) return videoRate_.MillisOfFrame(n);
    return FrameRate::Whole(recordFrameRate).MillisOfFrame(n);
}

// A stream header without a sample size counts chunks, one block each. A
// constant-rate format (PCM, G.711) is timed by its bytes even so: some
// writers leave its sample size 0, and one sample per chunk would make
// seconds of audio last a few milliseconds.
bool AviClock::ChunkTimedAudio() const {
    return audioSampleSize_ == 0 && audioRate_ > 0 && audioScale_ > 0 && !IsConstantRateFormat(audioFormatTag_);
}

AviClock::AudioChunk AviClock::NextAudio(uint32_t bytes, bool dropped, int32_t recordSampleRate, int32_t storedBits) {
    AudioChunk chunk;
    // A dropped chunk keeps its block's place, so that the loss stays a gap.
    const uint64_t chunksBefore = audioChunks_;
    if (bytes > 0 || dropped) ++audioChunks_;
    const uint64_t bytesBefore = audioBytes_;
    audioBytes_ += bytes;
    if (ChunkTimedAudio()) {
        chunk.millis = ScaledMillis(chunksBefore, audioScale_, audioRate_);
        const uint64_t samples = (uint64_t(audioScale_) * audioSampleRate_ + audioRate_ / 2) / audioRate_;
        if (samples > 0 && samples <= kMostSamplesInABlock) chunk.samples = int64_t(samples);
        return chunk;
    }
    uint64_t perSecond = audioBytesPerSecond_;
    if (perSecond == 0 && audioSampleSize_ > 0 && audioRate_ > 0 && audioScale_ > 0)
        perSecond = uint64_t(audioSampleSize_) * audioRate_ / audioScale_;
    if (perSecond == 0 && audioSampleRate_ > 0 && audioBlockAlign_ > 0)
        perSecond = uint64_t(audioSampleRate_) * audioBlockAlign_;
    if (perSecond == 0 && recordSampleRate > 0 && storedBits > 0)
        perSecond = uint64_t(recordSampleRate) * uint64_t(storedBits) / 8;
    chunk.millis = ScaledMillis(bytesBefore, 1, perSecond);
    if (audioBlockAlign_ > 0) chunk.samples = int64_t(bytes / audioBlockAlign_);
    return chunk;
}

}  // namespace kelvara_tool
