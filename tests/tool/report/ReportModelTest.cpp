// `kelvara report` over the tool's model of a recording: a lane for each
// camera as the frames' heads number them and --channel as in every
// subcommand, AVI drawn over its times counted from the start, the incomplete
// tail of a stream cut short, and the page written to standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageReader.h"
#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

// Keeps the order in which ElementsOfClass gives the elements, so a test that compares the whole
// vector fails on a missing, an extra or a misplaced label alike.
std::vector<std::string> TextsOfClass(const std::string& markup, const std::string& cls) {
    std::vector<std::string> texts;
    for (const Element& e : ElementsOfClass(markup, cls)) texts.push_back(e.text);
    return texts;
}

// The labels are read from the timeline alone, cut out of the page with Between. The three fixed
// lanes come first, then one lane per channel in rising order; if the two cameras were merged
// there would be four labels instead of five.
TEST(ReportChannels, EachCameraHasALaneOfItsOwn) {
    const std::string name = Fixture("report-two-cameras.dav", TwoCameras());
    const Outcome run = Kelvara({"report", "--force", name, "-o", Scratch("two-cameras.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("two-cameras.html"));
    const std::vector<std::string> labels = TextsOfClass(Between(page, "<svg", "</svg>"), "lane-label");
    EXPECT_EQ(labels, (std::vector<std::string>{"video kbit/s", "key frames", "audio", "channel 0", "channel 1"}));
    // Judged within each camera, the interleaved numbering breaks nothing.
    EXPECT_NE(page.find("No dropped records, sequence breaks or time jumps."), std::string::npos);
}

// Reads the same recording as the test above, but with --channel 1: the lane of channel 0 must go
// while the three fixed lanes stay.
TEST(ReportChannels, ChannelOptionKeepsOneCamera) {
    const std::string name = Fixture("report-two-cameras.dav", TwoCameras());
    const Outcome run = Kelvara({"report", "--force", "--channel", "1", name, "-o", Scratch("camera-1.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("camera-1.html"));
    const std::vector<std::string> labels = TextsOfClass(Between(page, "<svg", "</svg>"), "lane-label");
    EXPECT_EQ(labels, (std::vector<std::string>{"video kbit/s", "key frames", "audio", "channel 1"}));
    // The summary stands in the page as escaped HTML, so it is unescaped before plain text is
    // looked for. Both searches include the padding between the columns and so depend on the
    // summary's layout too.
    const std::string summary = Unescape(Between(page, "<pre class=\"summary\">", "</pre>"));
    EXPECT_NE(summary.find("records             20 (20 I)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("channels            1 (20 frames)"), std::string::npos) << summary;
}

TEST(ReportAvi, TimelineIsDrawnOverTheTimesCountedFromTheStart) {
    const Outcome run = Kelvara({"report", "--force", Sample("camera.avi"), "-o", Scratch("avi.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("avi.html"));
    const std::string svg = Between(page, "<svg", "</svg>");
    const std::vector<std::string> ticks = TextsOfClass(svg, "tick-label");
    // Stops the test before ticks[0] is read from a timeline that has no labels.
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], "00:00:00");
    for (const std::string& tick : ticks) EXPECT_EQ(tick.size(), 8u) << tick;  // a time, never "#120"
    EXPECT_NE(svg.find("video kbit/s"), std::string::npos);
    EXPECT_TRUE(ElementsOfClass(svg, "tick-date").empty()) << "an offset has no date";
    EXPECT_NE(svg.find("time from the start of the file"), std::string::npos);
    // The overview gives the file's own times, which stay out of the span of
    // the recorders' clocks.
    const std::string row = Between(page, "<tr class=\"overview-row\">", "</tr>");
    EXPECT_NE(row.find("<td class=\"time\">00:00:00.000</td>"), std::string::npos) << row;
    // The only input has offsets instead of a recorder's clock, so the page has no span of clock
    // times to state.
    EXPECT_EQ(page.find("recorded from"), std::string::npos);
    EXPECT_NE(page.find("No dropped records, sequence breaks or time jumps."), std::string::npos);
}

TEST(ReportFindings, InputEndingInsideAFrameListsItsIncompleteTail) {
    const std::string sample = Slurp(Sample("camera.dav"));
    const std::vector<size_t> heads = DhavHeads(sample);
    ASSERT_GT(heads.size(), 100u);
    // Frames 0 to 99 stay whole and the cut falls 40 bytes behind the start of frame 100. The tail
    // is therefore expected under the number 100, which the unfinished frame would have had, and
    // at the offset of its head.
    const size_t head = heads[100];
    const std::string name = Scratch("cut-short.dav");
    WriteFile(name, sample.substr(0, head + 40));  // 40 bytes of frame 100
    const Outcome run = Kelvara({"report", "--force", name, "-o", Scratch("cut-short.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("cut-short.html"));
    const std::string row = Between(page, "<tr class=\"finding\" data-kind=\"incomplete-tail\"", "</tr>");
    EXPECT_NE(row.find("data-record=\"100\" data-offset=\"" + std::to_string(head) + "\""), std::string::npos) << row;
    EXPECT_NE(row.find("the input ends inside a frame: 40 bytes of it are there"), std::string::npos) << row;
    EXPECT_NE(page.find("; 1 with findings."), std::string::npos);
}

TEST(ReportOutput, DashWritesThePageToStandardOutput) {
    const Outcome run = Kelvara({"report", "--no-progress", Sample("camera.dav"), "-o", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // rfind from position 0 can match only at the very start, so this fails if anything is printed
    // ahead of the page.
    EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(run.out.find("</html>\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvara_tool_test
