// A frame rate as the stream states it: `frames` in `seconds`, so that the
// rates of television (30000 in 1001 seconds) keep their exact value and
// their frame times do not drift.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>

namespace kelvara_tool {

struct FrameRate {
    uint32_t frames = 0;
    uint32_t seconds = 1;

    // Reduced, so that 50/2 and 25/1 are one rate; 0/1 for a rate of nothing.
    static FrameRate Of(uint32_t frames, uint32_t seconds) {
        if (frames == 0 || seconds == 0) return {0, 1};
        const uint32_t common = std::gcd(frames, seconds);
        return {frames / common, seconds / common};
    }
    static FrameRate Whole(int32_t perSecond) { return Of(perSecond > 0 ? uint32_t(perSecond) : 0, 1); }

    bool Known() const { return frames > 0; }
    double Value() const { return Known() ? double(frames) / double(seconds) : 0.0; }
    // The rate to three decimals, as people write it: 25, 29.97, 59.94.
    double Rounded() const { return std::round(Value() * 1000.0) / 1000.0; }
    // Where frame `n` begins, in milliseconds from the first.
    int64_t MillisOfFrame(uint64_t n) const {
        return Known() ? int64_t(n * 1000 * uint64_t(seconds) / frames) : 0;
    }
    // The interval of one frame, to the millisecond (33 for 29.97).
    int64_t IntervalMillis() const { return MillisOfFrame(1); }
    // "25" or "29.97".
    std::string Text() const {
        if (seconds == 1) return std::to_string(frames);
        char text[32];
        std::snprintf(text, sizeof text, "%g", Rounded());
        return text;
    }

    bool operator==(const FrameRate& o) const { return frames == o.frames && seconds == o.seconds; }
    bool operator!=(const FrameRate& o) const { return !(*this == o); }
    bool operator<(const FrameRate& o) const {
        return uint64_t(frames) * o.seconds < uint64_t(o.frames) * seconds;
    }
};

// In a JSON document a whole rate is an integer and any other a number to
// three decimals.
template <typename Json>
void to_json(Json& json, const FrameRate& rate) {
    if (rate.seconds == 1)
        json = rate.frames;
    else
        json = rate.Rounded();
}

}  // namespace kelvara_tool
