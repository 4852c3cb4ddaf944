// Times of AVI frames. AVI files have no recording time: each stream is timed
// from 0 by its own stream header, as the format defines it. Video chunks
// are frames at rate / scale frames a second, an empty one a frame repeated.
// Audio whose header gives no sample size (MP3 and AAC as most writers store
// them) holds one block per chunk, each block scale / rate seconds long; an
// empty chunk, which writers put in to keep the streams interleaved, holds
// none. Other audio runs at a constant number of bytes a second, and a
// chunk's time is the bytes before it over that number.
#pragma once

#include <cstdint>
#include <optional>

#include "FrameRate.h"
#include "StreamReader.h"

namespace kelvara_tool {

class AviClock {
public:
    // Without a header the records' own frame and sample rates time the frames.
    AviClock() = default;
    // The file's video and audio streams, either absent; `microsPerFrame`
    // from the main header stands in for a video stream header without rates.
    AviClock(const AviStreamFacts* video, const AviStreamFacts* audio, uint32_t microsPerFrame);

    // The video rate the header states, when it states one.
    std::optional<FrameRate> VideoRate() const;
    // The next video chunk's time in milliseconds; `recordFrameRate` stands
    // in for a header without rates.
    int64_t NextVideo(int32_t recordFrameRate);

    struct AudioChunk {
        int64_t millis = 0;
        // The samples (of each channel) the chunk holds, where the header
        // tells them.
        std::optional<int64_t> samples;
    };
    // The next audio chunk of `bytes`, or one dropped (whose bytes are not
    // known); the record's sample rate and stored bits stand in for a header
    // without rates.
    AudioChunk NextAudio(uint32_t bytes, bool dropped, int32_t recordSampleRate, int32_t storedBits);

private:
    bool ChunkTimedAudio() const;

    FrameRate videoRate_;
    // Audio: the stream header's rate and scale and sample size, and the
    // format's rates.
    uint32_t audioRate_ = 0, audioScale_ = 0, audioSampleSize_ = 0;
    uint32_t audioSampleRate_ = 0, audioBytesPerSecond_ = 0, audioBlockAlign_ = 0;
    uint32_t audioFormatTag_ = 0;
    uint64_t videoFrames_ = 0;
    uint64_t audioChunks_ = 0, audioBytes_ = 0;
};

}  // namespace kelvara_tool
