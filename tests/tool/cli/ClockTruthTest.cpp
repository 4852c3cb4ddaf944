// Recorder clocks that do not run straight, through `kelvara info` and
// `kelvara frames`: a clock set back, two recordings joined, a clock that
// jumps ahead, and one frame dated a day early. The span runs from the
// earliest time to the latest, the duration is the sum of the continuous
// runs, and a lone frame off the clock is a bad time, timed from the frames
// around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// `seconds` of video at 25 frames a second from a time of day, a key frame
// on each second; the millisecond counter runs on across runs, as a
// recorder's does.
struct Run {
    int hour, minute, second, seconds;
    int startMillis = 0;  // into its first second
};

constexpr size_t kFramesPerSecond = 25;

Bytes Recording(const std::vector<Run>& runs, int dayEarlyFrame = -1) {
    Bytes stream;
    uint32_t sequence = 1;
    uint16_t tick = 0;
    int index = 0;
    for (const Run& run : runs) {
        for (size_t i = 0; i < size_t(run.seconds) * kFramesPerSecond; ++i, ++index, tick = uint16_t(tick + 40)) {
            const int total = (run.hour * 60 + run.minute) * 60 + run.second + (run.startMillis + int(i) * 40) / 1000;
            const int day = index == dayEarlyFrame ? 9 : 10;
            const uint32_t date = kelvara_test::PackDate(2024, 5, day, total / 3600, total / 60 % 60, total % 60);
            const AvFrame frame =
                i % kFramesPerSecond == 0 ? KeyFrame(sequence, date, 40) : PredictedFrame(sequence, date, 20);
            ++sequence;
            kelvara_test::Append(stream, OnChannel(frame, 0, tick));
        }
    }
    return stream;
}

struct ClockCase {
    const char* what;
    std::vector<Run> runs;
    const char *first, *last;
    double span, duration;
    size_t jumps;
};

const ClockCase kClocks[] = {
    {"the clock set back an hour after 30 s of 60",
     {{12, 30, 0, 30}, {11, 30, 30, 30}},
     "2024-05-10T11:30:30.000",
     "2024-05-10T12:30:29.960",
     3599.96,
     60.0,
     1},
    {"two recordings of the same minute joined",
     {{12, 30, 0, 60}, {12, 30, 0, 60}},
     "2024-05-10T12:30:00.000",
     "2024-05-10T12:30:59.960",
     59.96,
     120.0,
     1},
    {"a recording that starts 600 ms into its second joined to one that starts on it: the second's first "
     "partial second is timed back from its next second",
     {{12, 30, 0, 30}, {12, 30, 0, 30, 600}},
     "2024-05-10T12:30:00.000",
     "2024-05-10T12:30:30.560",
     30.56,
     60.0,
     1},
    {"the clock an hour ahead after 30 s of 60",
     {{12, 30, 0, 30}, {13, 30, 30, 30}},
     "2024-05-10T12:30:00.000",
     "2024-05-10T13:30:59.960",
     3659.96,
     60.0,
     1},
};

TEST(ClockRuns, SpanRunsFromTheEarliestTimeToTheLatestAndDurationAddsTheRuns) {
    for (const ClockCase& c : kClocks) {
        SCOPED_TRACE(c.what);
        const std::string name = Fixture("clock.dav", Recording(c.runs));
        const Outcome run = Kelvara({"info", "--json", name});
        ASSERT_EQ(run.status, 0) << run.err;
        const json s = json::parse(run.out);
        EXPECT_EQ(s["first_time"], c.first);
        EXPECT_EQ(s["last_time"], c.last);
        EXPECT_NEAR(s["span_seconds"].get<double>(), c.span, 1e-9);
        EXPECT_NEAR(s["duration_seconds"].get<double>(), c.duration, 1e-9);
        EXPECT_EQ(s["time_jumps"].size(), c.jumps);
        EXPECT_EQ(s["channels"][0]["first_time"], c.first);
        EXPECT_EQ(s["channels"][0]["last_time"], c.last);
        const std::string text = Kelvara({"info", name}).out;
        char span[64], duration[64];
        std::snprintf(span, sizeof span, "(span %.3f s)", c.span);
        std::snprintf(duration, sizeof duration, "duration            %.3f s", c.duration);
        EXPECT_NE(text.find(span), std::string::npos) << text;
        EXPECT_NE(text.find(duration), std::string::npos) << text;
    }
}

TEST(ClockRuns, ALoneFrameDatedADayEarlyIsABadTimeTimedFromItsNeighbours) {
    // Frame 110 is the eleventh of the fifth second.
    const std::string name = Fixture("bad-date.dav", Recording({{12, 30, 0, 10}}, 110));
    const json s = json::parse(Kelvara({"info", "--json", name}).out);
    EXPECT_EQ(s["bad_times"], json::parse(R"([{"index":110,"channel":0,"stated_time":"2024-05-09T12:30:04.000",
                                                "time":"2024-05-10T12:30:04.400"}])"));
    EXPECT_TRUE(s["time_jumps"].empty());
    EXPECT_EQ(s["integrity"], "findings");
    EXPECT_EQ(s["first_time"], "2024-05-10T12:30:00.000");
    EXPECT_NEAR(s["duration_seconds"].get<double>(), 10.0, 1e-9);
    EXPECT_NE(Kelvara({"info", name}).out.find("bad time            #110 channel 0: stated 2024-05-09T12:30:04.000"),
              std::string::npos);
    // The rows are the same read from the file and through a pipe.
    const Outcome fromFile = Kelvara({"frames", "--json", name});
    const Outcome fromPipe = Kelvara({"frames", "--json", "-", "--chunk", "1K"}, name);
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, fromFile.out);
    const auto rows = fromFile.JsonLines();
    ASSERT_EQ(rows.size(), 250u);
    EXPECT_EQ(rows[110]["time"], "2024-05-10T12:30:04.400");
    EXPECT_EQ(rows[110]["stated_time"], "2024-05-09T12:30:04.000");
    EXPECT_FALSE(rows[109].contains("stated_time"));
    EXPECT_FALSE(rows[111].contains("stated_time"));
}

}  // namespace
}  // namespace kelvara_tool_test
