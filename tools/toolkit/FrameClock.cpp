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

}  // namespace kelvara_tool
