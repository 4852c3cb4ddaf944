// The report's collector and timeline on frames made here: the buckets stay
// within their bound and lose no frame, the running clock stands still across
// a time jump, and each channel gets a lane of its own.
#include <gtest/gtest.h>

#include <string>

#include "InputReport.h"
#include "PageReader.h"
#include "TimelineSvg.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::Bucket;
using kelvara_tool::CivilFromFields;
using kelvara_tool::FindingsAtFrame;
using kelvara_tool::InputReport;
using kelvara_tool::RecordingCollector;
using kelvara_tool::ReportFrame;

ReportFrame Video(uint64_t index, int64_t millis, bool key = false) {
    ReportFrame f;
    f.index = index;
    f.video = true;
    f.key = key;
    f.payloadBytes = 1000;
    f.time = CivilFromFields(2024, 5, 10, 0, 0, 0) + millis;
    return f;
}

TEST(ReportCollector, BucketsStayWithinTheirBoundAndLoseNoFrame) {
    RecordingCollector collector(50);
    const uint64_t frames = 10 * 3600;  // ten hours at one frame a second
    for (uint64_t i = 0; i < frames; ++i) collector.Add(Video(i, int64_t(i) * 1000, i % 10 == 0), {});
    for (const auto* series : {&collector.ByTime(), &collector.ByRecord()}) {
        EXPECT_LE(series->Buckets().size(), 50u);
        EXPECT_GT(series->Buckets().size(), 25u);
        uint64_t records = 0, keys = 0;
        for (const Bucket& b : series->Buckets()) records += b.records, keys += b.keyFrames;
        EXPECT_EQ(records, frames);
        EXPECT_EQ(keys, frames / 10);
    }
    // Widths double from one second: 36000 seconds in at most 50 buckets.
    EXPECT_EQ(collector.ByTime().Width(), 1024 * 1000);
    EXPECT_EQ(collector.ClockEnd(), int64_t(frames) * 1000);
}

TEST(ReportCollector, ClockTakesOneUsualStepAcrossAJumpAndGoesOnAfterIt) {
    RecordingCollector collector;
    collector.Add(Video(0, 0), {});
    collector.Add(Video(1, 1000), {});
    FindingsAtFrame jump;
    jump.timeJump = true;
    collector.Add(Video(2, 3600 * 1000), jump);  // an hour later
    collector.Add(Video(3, 3601 * 1000), {});
    collector.Add(Video(4, 3600 * 1000 + 500), {});  // a little back: no step
    collector.Add(Video(5, 3602 * 1000), {});
    ASSERT_EQ(collector.Findings().size(), 1u);
    EXPECT_EQ(collector.Findings()[0].at, 2000);
    EXPECT_EQ(collector.Findings()[0].record, 2u);
    const auto& buckets = collector.ByTime().Buckets();
    ASSERT_EQ(buckets.size(), 5u);
    EXPECT_EQ(buckets[2].records, 1u);
    EXPECT_EQ(buckets[3].records, 2u);  // 13:00:01 and the frame a little back
    // Times along the axis read the clock after the jump.
    EXPECT_EQ(buckets[1].TimeAt(1000), CivilFromFields(2024, 5, 10, 0, 0, 1));
    EXPECT_EQ(buckets[2].TimeAt(2000), CivilFromFields(2024, 5, 10, 1, 0, 0));
    EXPECT_EQ(buckets[3].TimeAt(3500), CivilFromFields(2024, 5, 10, 1, 0, 1, 500));
    EXPECT_EQ(collector.ClockEnd(), 4000 + 1000);
}

TEST(ReportCollector, EachChannelHasALaneOnTheTimeline) {
    InputReport report;
    report.name = "two cameras";
    report.ok = true;
    for (uint64_t i = 0; i < 40; ++i) {
        ReportFrame f = Video(i, int64_t(i / 2) * 1000);
        // Channel 3 all along, channel 5 in the first ten seconds only.
        f.channel = i % 2 == 0 ? 3 : 5;
        if (f.channel == 5 && i >= 20) f.channel = 3;
        report.collector.Add(f, {});
    }
    EXPECT_EQ(report.collector.LaneChannels(), (std::vector<int32_t>{3, 5}));
    const std::string svg = kelvara_tool::RenderTimeline(report, 1);
    std::vector<std::string> labels;
    for (const Element& e : ElementsOfClass(svg, "lane-label")) labels.push_back(e.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"video kbit/s", "key frames", "audio", "channel 3", "channel 5"}));
    // One run of presence per lane that has frames: channel 3 over the whole
    // width, channel 5 over the first half.
    const auto present = ElementsOfClass(svg, "present");
    ASSERT_EQ(present.size(), 2u);
    EXPECT_NEAR(present[1].Number("width"), present[0].Number("width") / 2, 1.0);
}

}  // namespace
}  // namespace kelvara_tool_test
