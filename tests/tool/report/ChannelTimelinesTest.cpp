// The page's timelines by channel, over inputs made by the test: each
// channel's recordings as spans in time order on one timeline, overlapping
// ones in rows of their own, the same moment at the same x on every channel,
// and the inputs without the recorder's clock named apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PageReader.h"
#include "ReportPage.h"
#include "Summary.h"

namespace kelvara_tool_test {
namespace {

using Reports = std::vector<std::unique_ptr<kelvara_tool::InputReport>>;

struct ChannelTimes {
    int channel;
    const char *first, *last;
};

// A read input whose summary gives these channels and times (none: a file
// without the recorder's clock, as an AVI export).
void AddInput(Reports& reports, const std::string& name, const std::vector<ChannelTimes>& channels) {
    auto report = std::make_unique<kelvara_tool::InputReport>();
    report->name = "/evidence/" + name;
    report->ok = true;
    kelvara_tool::Summary summary(3.0);
    summary.Finish(name, kelvara_tool::ReadResult{}, std::nullopt, std::nullopt);
    report->summary = summary.Document();
    for (const ChannelTimes& c : channels)
        report->summary["channels"].push_back(
            {{"channel", c.channel}, {"frames", 250}, {"first_time", c.first}, {"last_time", c.last}});
    reports.push_back(std::move(report));
}

struct DrawnSpan {
    std::string file;
    double x0, x1, y;
};

// Each channel's spans as drawn, in page order.
std::map<int, std::vector<DrawnSpan>> Timelines(const std::string& page) {
    std::map<int, std::vector<DrawnSpan>> found;
    const std::string section = Between(page, "<section class=\"channels\"", "</section>");
    for (const Element& timeline : ElementsOfClass(section, "channel-timeline")) {
        const std::string svg = Between(section, timeline.open, "</svg>");
        auto& spans = found[std::stoi(timeline.Attr("data-channel"))];
        for (const Element& g : ElementsOfClass(svg, "recording")) {
            const Element rect{"rect", Between(svg, "<rect", ">", svg.find(g.open)), ""};
            spans.push_back(
                {g.Attr("data-file"), rect.Number("x"), rect.Number("x") + rect.Number("width"), rect.Number("y")});
        }
    }
    return found;
}

kelvara_tool::PageParts WithChannelTimelines() {
    kelvara_tool::PageParts parts;
    parts.channelTimelines = true;
    return parts;
}

TEST(ChannelTimelines, EachChannelsRecordingsInTimeOrderOverlapsInRowsOfTheirOwn) {
    Reports reports;
    AddInput(reports, "b.dav", {{3, "2024-05-10T10:30:00.000", "2024-05-10T10:40:00.000"}});
    AddInput(reports, "a.dav", {{3, "2024-05-10T10:00:00.000", "2024-05-10T10:10:00.000"}});
    AddInput(reports, "c.dav", {{3, "2024-05-10T10:05:00.000", "2024-05-10T10:20:00.000"}});
    // Two cameras in one file: a span on each channel's timeline.
    AddInput(reports, "two.dav",
             {{4, "2024-05-10T10:00:00.000", "2024-05-10T10:30:00.000"},
              {3, "2024-05-10T10:50:00.000", "2024-05-10T10:55:00.000"}});
    AddInput(reports, "export.avi", {});
    auto failed = std::make_unique<kelvara_tool::InputReport>();
    failed->name = "/evidence/unreadable.dav";
    failed->failure = "cannot open";
    reports.push_back(std::move(failed));

    const std::string page = kelvara_tool::RenderReportPage(reports, "", WithChannelTimelines());
    const auto timelines = Timelines(page);
    ASSERT_EQ(timelines.size(), 2u);
    const std::vector<DrawnSpan>& three = timelines.at(3);
    std::vector<std::string> order;
    for (const DrawnSpan& s : three) order.push_back(s.file);
    EXPECT_EQ(order, (std::vector<std::string>{"a.dav", "c.dav", "b.dav", "two.dav"}));
    // a and c overlap: rows of their own; b begins after c ends, with the gap
    // between them drawn.
    EXPECT_NE(three[0].y, three[1].y);
    EXPECT_LT(three[1].x1, three[2].x0);
    EXPECT_LT(three[2].x1, three[3].x0);
    // The same moment is at the same x on both timelines.
    ASSERT_EQ(timelines.at(4).size(), 1u);
    EXPECT_EQ(timelines.at(4)[0].x0, three[0].x0);
    EXPECT_NEAR(timelines.at(4)[0].x1, three[2].x0, 0.15);  // 10:30, where b begins
    // The table gives the gaps: none before a, c overlaps a, b 10 min after c.
    const std::string table = Between(page, "<table class=\"channel-recordings\">", "</table>");
    EXPECT_EQ(ElementsOfClass(table, "channel-recording").size(), 4u);
    EXPECT_NE(table.find("overlaps"), std::string::npos);
    EXPECT_NE(table.find(">10 min 0 s</td><td class=\"num\">10 min 0 s</td>"), std::string::npos) << table;
    // The AVI export is named below the timelines; the input that could not
    // be read is not there (the overview names it).
    const std::string section = Between(page, "<section class=\"channels\"", "</section>");
    EXPECT_NE(Between(section, "<p class=\"untimed\">", "</p>").find("export.avi"), std::string::npos);
    EXPECT_EQ(section.find("unreadable.dav"), std::string::npos);

    // The report command's page has no timelines by channel.
    EXPECT_EQ(kelvara_tool::RenderReportPage(reports).find("class=\"channels\""), std::string::npos);
}

TEST(ChannelTimelines, ManyRecordingsAtOnceAreAllDrawnInABoundedHeight) {
    Reports reports;
    for (int i = 0; i < 30; ++i)
        AddInput(reports, "rec" + std::to_string(i) + ".dav",
                 {{1, "2024-05-10T10:00:00.000", "2024-05-10T10:01:00.000"}});
    const std::string page = kelvara_tool::RenderReportPage(reports, "", WithChannelTimelines());
    const std::vector<DrawnSpan> spans = Timelines(page).at(1);
    ASSERT_EQ(spans.size(), 30u);
    std::set<double> rows;
    for (const DrawnSpan& s : spans) rows.insert(s.y);
    EXPECT_LE(rows.size(), 12u);
    EXPECT_GT(rows.size(), 1u);
    // Those past the rows are drawn without their label; each is still named
    // by its tooltip and the table.
    const std::string section = Between(page, "<section class=\"channels\"", "</section>");
    EXPECT_EQ(CountOf(section, "class=\"span-label\""), rows.size());
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(section.find("<title>rec" + std::to_string(i) + ".dav\n"), std::string::npos) << i;
}

}  // namespace
}  // namespace kelvara_tool_test
