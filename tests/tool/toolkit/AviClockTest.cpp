// The times of AVI chunks as their stream headers define them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AviClock.h"
#include "Codecs.h"

namespace kelvara_tool {
namespace {

// All seven parameters are uint32_t, so two swapped arguments still compile; note that rate comes
// before scale.
AviStreamFacts Audio(uint32_t tag, uint32_t rate, uint32_t scale, uint32_t sampleSize, uint32_t sampleRate,
                     uint32_t bytesPerSecond, uint32_t blockAlign) {
    AviStreamFacts a;
    a.compression = tag;
    a.rate = rate;
    a.scale = scale;
    a.sampleSize = sampleSize;
    a.sampleRate = sampleRate;
    a.bytesPerSecond = bytesPerSecond;
    a.blockAlign = blockAlign;
    return a;
}

struct AudioCase {
    const char* what;
    AviStreamFacts audio;
    std::vector<uint32_t> chunkBytes;
    // The start of each chunk, so a chunk's own size shows only in the times after it.
    std::vector<int64_t> millis;
    // Empty for the byte-timed cases, whose count is then worked out per chunk: 4096 bytes / 4 =
    // 1024 samples.
    std::optional<int64_t> samples;  // of every chunk
};

// Block-timed chunks advance by scale / rate seconds: 32 / 1225 s is 26.12 ms, so the fourth MP3
// chunk starts at 78.37 and reads 78. Byte-timed ones advance by the bytes before them: 4096 /
// 176400 s is 23.2 ms.
const AudioCase kAudioCases[] = {
    {"MP3 as FFmpeg writes it: no sample size, a block of 1152 samples a chunk, whatever its bytes",
     Audio(kFormatTagMp3, 1225, 32, 0, 44100, 0, 1152),
     {417, 418, 418, 1},
     {0, 26, 52, 78},
     1152},
    {"AAC: a block of 1024 samples a chunk",
     Audio(kFormatTagAac, 11025, 256, 0, 44100, 8625, 768),
     {300, 7, 512},
     {0, 23, 46},
     1024},
    {"stereo 16-bit PCM: bytes over the bytes of a second",
     Audio(kFormatTagPcm, 44100, 1, 4, 44100, 176400, 4),
     {4096, 4096, 17640},
     {0, 23, 46},
     std::nullopt},
    {"PCM whose header leaves the sample size 0 is still timed by its bytes",
     Audio(kFormatTagPcm, 8000, 1, 0, 8000, 16000, 2),
     {3200, 3200, 3200},
     {0, 200, 400},
     std::nullopt},
    {"G.711 without bytes a second: sample size over rate and scale",
     Audio(kFormatTagALaw, 8000, 1, 1, 8000, 0, 1),
     {800, 800},
     {0, 100},
     std::nullopt},
};

TEST(AviClockAudio, EachChunkIsTimedAsItsStreamHeaderDefines) {
    for (const AudioCase& c : kAudioCases) {
        SCOPED_TRACE(c.what);
        // The clock carries its position from call to call, so each case needs a new one to start
        // at 0.
        AviClock clock(nullptr, &c.audio, 0);
        for (size_t i = 0; i < c.chunkBytes.size(); ++i) {
            // The 8000 passed here differs from the 44100 in three of the headers, and the times
            // expected there follow the header.
            const AviClock::AudioChunk chunk = clock.NextAudio(c.chunkBytes[i], false, 8000, 8);
            EXPECT_EQ(chunk.millis, c.millis[i]) << "chunk " << i;
            // Byte-timed chunks hold their bytes over the block alignment.
            const std::optional<int64_t> samples =
                c.samples ? c.samples : std::optional<int64_t>(c.chunkBytes[i] / c.audio.blockAlign);
            EXPECT_EQ(chunk.samples, samples) << "chunk " << i;
        }
    }
}

TEST(AviClockAudio, AnEmptyBlockChunkTakesNoTimeADroppedOneKeepsItsPlace) {
    const AviStreamFacts mp3 = Audio(kFormatTagMp3, 1225, 32, 0, 44100, 0, 1152);
    AviClock clock(nullptr, &mp3, 0);
    const struct {
        uint32_t bytes;
        bool dropped;
        // The rows build on each other: the two empty chunks leave the clock at 26, while the
        // dropped one at 52 uses up a block, which puts the last chunk at 3 * 26.12 = 78.
        int64_t millis;
    } chunks[] = {{417, false, 0}, {0, false, 26}, {0, false, 26}, {418, false, 26}, {0, true, 52}, {418, false, 78}};
    for (const auto& c : chunks) EXPECT_EQ(clock.NextAudio(c.bytes, c.dropped, 44100, 0).millis, c.millis);
}

TEST(AviClockVideo, FramesFollowTheStreamRateAsAFraction) {
    AviStreamFacts ntsc;
    ntsc.rate = 30000;
    ntsc.scale = 1001;
    AviClock clock(&ntsc, nullptr, 33366);
    // Stops the test here when there is no rate, since the next line dereferences it.
    ASSERT_TRUE(clock.VideoRate());
    EXPECT_EQ(clock.VideoRate()->Text(), "29.97");
    // Frame 3 falls at 100.1 ms; adding up whole 33 ms steps would give 99, and the 29 passed in
    // would put frame 1 at 34.
    for (int64_t expected : {0, 33, 66, 100, 133}) EXPECT_EQ(clock.NextVideo(29), expected);
    // Without rates in the stream header the main header's frame time serves.
    AviStreamFacts silent;
    // 40000 microseconds a frame make 25 frames a second, which wins over the 30 passed below.
    AviClock fallback(&silent, nullptr, 40000);
    EXPECT_EQ(fallback.VideoRate()->Text(), "25");
    for (int64_t expected : {0, 40, 80}) EXPECT_EQ(fallback.NextVideo(30), expected);
}

TEST(AviClockVideo, RatesOfAnySizeNeverWrapTheTimeAround) {
    // One frame every 4000000000 seconds: from the 4611687th frame on the
    // product of frame number and interval no longer fits in 64 bits, and
    // long before that the times reach the latest offset.
    AviStreamFacts slow;
    slow.rate = 1;
    slow.scale = 4000000000u;
    AviClock clock(&slow, nullptr, 0);
    int64_t last = -1;
    for (int i = 0; i < 5000000; ++i) {
        const int64_t t = clock.NextVideo(25);
        // Equal times are allowed because the clock stays at its latest offset once it gets there.
        ASSERT_GE(t, last) << "frame " << i;
        last = t;
    }
    // Five million frames run past the 4611687th, so the limit must still hold where the product
    // would wrap.
    EXPECT_EQ(last, kLatestOffsetMillis);
}

}  // namespace
}  // namespace kelvara_tool
