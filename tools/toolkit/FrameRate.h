// A frame rate as the stream states it: `frames` in `seconds`, so that the
// rates of television (30000 in 1001 seconds) keep their exact value and
// their frame times do not drift.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>

namespace kelvara_tool {

// The latest offset from the start a time is given: about 31 years, longer
// than any recording, and far enough from the ends of 64-bit arithmetic for
// the converter to turn it into samples of any rate.
constexpr int64_t kLatestOffsetMillis = 1000000000000;

// The milliseconds of `count` units of `seconds` / `per` seconds each,
// rounded down, 0 where `per` is 0, and at most kLatestOffsetMillis: a
// header's rates may be any 32-bit numbers, so a product too large for 64
// bits is worked out in floating point.
inline int64_t ScaledMillis(uint64_t count, uint32_t seconds, uint64_t per) {
    if (per == 0) return 0;
    const uint64_t each = 1000 * uint64_t(seconds);
    if (each == 0 || count <= UINT64_MAX / each)
        return int64_t(std::min<uint64_t>(count * each / per, uint64_t(kLatestOffsetMillis)));
    const long double exact = static_cast<long double>(count) * static_cast<long double>(each) / per;
    return exact >= static_cast<long double>(kLatestOffsetMillis) ? kLatestOffsetMillis : int64_t(exact);
}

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
    int64_t MillisOfFrame(uint64_t n) const { return Known() ? ScaledMillis(n, seconds, frames) : 0; }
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
    bool operator<(const FrameRate& o) const { return uint64_t(frames) * o.seconds < uint64_t(o.frames) * seconds; }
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
