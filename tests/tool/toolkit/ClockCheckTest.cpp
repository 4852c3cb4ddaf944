// The look-ahead that settles recording times: which frames it finds off
// their clock, how it times them, how long it holds a frame back, and that a
// held frame keeps its own bytes while the record's are reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ClockCheck.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::ClockCheck;
using kelvara_tool::FrameFacts;
using kelvara_tool::FrameKind;

constexpr int64_t kDay = 86400000, kHour = 3600000;

struct TimedFrame {
    char kind;  // 'V' video, 'A' audio
    int64_t time;
};

struct Released {
    uint64_t index;
    int64_t time;
    bool bad;
    uint8_t firstByte;
    uint64_t takenBefore;  // frames taken when it came out
};

// Feeds the frames through one check, each with a payload in one buffer that
// the next frame overwrites, as a record's bytes are.
std::vector<Released> Check(const std::vector<TimedFrame>& frames) {
    std::vector<Released> out;
    uint64_t taken = 0;
    ClockCheck check([&](const FrameFacts& f, int32_t) {
        out.push_back({f.index, *f.time, f.badTime.has_value(), f.payload[0], taken});
    });
    std::vector<uint8_t> record(4);
    for (const TimedFrame& t : frames) {
        FrameFacts f;
        f.index = taken;
        f.described = true;
        f.kind = t.kind == 'V' ? FrameKind::P : FrameKind::Audio;
        if (taken == 0) f.frameRate = kelvara_tool::FrameRate::Whole(25);
        f.channel = 0;
        f.time = t.time;
        record.assign(4, uint8_t(taken));
        f.payload = record.data();
        f.dataLen = uint32_t(record.size());
        ++taken;
        check.Take(f, 8, std::nullopt);
    }
    check.Finish();
    return out;
}

struct ClockCase {
    const char* what;
    std::vector<TimedFrame> frames;
    std::vector<int64_t> times;  // as handed on
    std::vector<uint64_t> bad;   // frames timed from their neighbours
};

const ClockCase kCases[] = {
    {"a lone video frame a day early is timed between its neighbours",
     {{'V', 0}, {'V', 40}, {'V', 80}, {'V', 120 - kDay}, {'V', 160}, {'V', 200}},
     {0, 40, 80, 120, 160, 200},
     {3}},
    {"a lone audio frame a day late takes the time of the video frame before it",
     {{'V', 0}, {'A', 0}, {'V', 40}, {'A', 40 + kDay}, {'V', 80}, {'A', 80}, {'V', 120}},
     {0, 0, 40, 40, 80, 80, 120},
     {3}},
    {"audio that keeps two seconds behind the video is no bad time",
     {{'V', 0}, {'A', -2000}, {'V', 40}, {'A', -1960}, {'V', 80}, {'A', -1920}, {'V', 120}},
     {0, -2000, 40, -1960, 80, -1920, 120},
     {}},
    {"two frames off the clock and then back: both are bad times",
     {{'V', 0}, {'V', 40}, {'V', 5000}, {'V', 5040}, {'V', 160}, {'V', 200}},
     {0, 40, 80, 120, 160, 200},
     {2, 3}},
    {"a jump that three frames follow stands",
     {{'V', 0}, {'V', 40}, {'V', kHour}, {'V', kHour + 40}, {'V', kHour + 80}, {'V', kHour + 120}},
     {0, 40, kHour, kHour + 40, kHour + 80, kHour + 120},
     {}},
    {"a clock set back that three frames follow stands",
     {{'V', kHour}, {'V', kHour + 40}, {'V', 80}, {'V', 120}, {'V', 160}, {'V', 200}},
     {kHour, kHour + 40, 80, 120, 160, 200},
     {}},
    {"frames within three intervals of the clock are on it",
     {{'V', 0}, {'V', 40}, {'V', 200}, {'V', 240}, {'A', 1100}, {'V', 280}},
     {0, 40, 200, 240, 1100, 280},
     {}},
    {"a doubt that the input ends in leaves the times as stated",
     {{'V', 0}, {'V', 40}, {'V', 80 - kDay}},
     {0, 40, 80 - kDay},
     {}},
};

TEST(ClockCheck, FramesOffTheirClockAreBadTimesOnlyWhereTheClockComesBack) {
    for (const ClockCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<Released> out = Check(c.frames);
        ASSERT_EQ(out.size(), c.frames.size());
        std::vector<int64_t> times;
        std::vector<uint64_t> bad;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].index, i);  // in stream order
            EXPECT_EQ(out[i].firstByte, uint8_t(i)) << "the held frame lost its bytes";
            times.push_back(out[i].time);
            if (out[i].bad) bad.push_back(i);
        }
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(bad, c.bad);
    }
}

TEST(ClockCheck, AFrameIsHeldBackByAtMostThreeVideoFramesOfItsChannel) {
    std::vector<TimedFrame> frames;
    for (int64_t i = 0; i < 20; ++i) {
        const int64_t t = (i < 10 ? 0 : kHour) + i * 40;  // the clock jumps at frame 10
        frames.push_back({'V', t});
        frames.push_back({'A', t});
    }
    const std::vector<Released> out = Check(frames);
    ASSERT_EQ(out.size(), frames.size());
    uint64_t longest = 0;
    for (const Released& r : out) longest = std::max(longest, r.takenBefore - (r.index + 1));
    // The jump's frame waits for three video frames, with their audio.
    EXPECT_EQ(longest, 6u);
    EXPECT_EQ(out[20].time, kHour + 400);
}

TEST(ClockCheck, FramesThatNothingDecidesAreHeldInBoundedNumbers) {
    // A video frame and its audio, then an audio frame a day off and audio
    // alone after it: no video frame comes to decide the doubt.
    std::vector<TimedFrame> frames = {{'V', 0}, {'A', 0}, {'A', kDay}};
    for (int64_t i = 1; i <= 3000; ++i) frames.push_back({'A', kDay + 40 * i});
    const std::vector<Released> out = Check(frames);
    ASSERT_EQ(out.size(), frames.size());
    uint64_t longest = 0;
    for (const Released& r : out) longest = std::max(longest, r.takenBefore - (r.index + 1));
    EXPECT_LE(longest, 1000u);
    EXPECT_EQ(out[2].time, kDay);  // as stated
    EXPECT_FALSE(out[2].bad);
}

TEST(ClockCheck, APartialSecondWaitsForItsShiftAndMovesByIt) {
    std::vector<int64_t> times;
    ClockCheck check([&](const FrameFacts& f, int32_t) { times.push_back(*f.time); });
    FrameFacts f;
    f.described = true;
    f.kind = FrameKind::P;
    f.channel = 0;
    for (int64_t t : {0, 40, 80}) {
        f.time = t;
        check.Take(f, 8, 1);
    }
    EXPECT_TRUE(times.empty());
    f.time = 1000;
    check.Take(f, 8, std::nullopt);
    check.MovePartialSecond(2, 500);  // another partial second's: these frames stay
    EXPECT_TRUE(times.empty());
    check.MovePartialSecond(1, 880);
    EXPECT_EQ(times, (std::vector<int64_t>{880, 920, 960, 1000}));
}

}  // namespace
}  // namespace kelvara_tool_test
