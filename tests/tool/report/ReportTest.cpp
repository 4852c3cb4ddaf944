// `kelvara report` end to end: the page of the samples against what `info`
// says of them, the findings of recordings damaged on purpose in the table and
// on the timeline, bad inputs and outputs, and the size of the page of a long
// recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DhavEdit.h"
#include "PageReader.h"
#include "Digests.h"
#include "SyntheticRecording.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// The order matters: sections are matched to these names by index, and the expected title names
// the first three and counts the rest, so a change here needs a change of that title and of the
// counts of 4.
const char* const kSamples[] = {"camera.dav", "camera-jfav.dav", "startcode-v0.bin", "camera.avi"};

// Returns the path so that the caller can hand it straight to the tool. The recording itself stays
// with the caller, whose tests take expected offsets from its heads.
std::string WriteRecording(const std::string& name, const Recording& recording) {
    const std::string path = Scratch(name);
    WriteFile(path, recording.bytes);
    return path;
}

// Runs the tool once for the page and then once per sample for `info`, and compares the two texts
// whole, so the summary in the page cannot drift from what `info` prints.
TEST(ReportSamples, EachSampleHasASectionWithTheSummaryInfoPrints) {
    std::vector<std::string> args = {"report", "--no-progress", "--force"};
    for (const char* s : kSamples) args.push_back(Sample(s));
    args.insert(args.end(), {"-o", Scratch("samples.html")});
    const Outcome run = Kelvara(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string page = Slurp(Scratch("samples.html"));
    // Four inputs, of which the title names three, leave "and 1 more".
    EXPECT_NE(page.find("<title>Recording report: 4 files (camera.dav, camera-jfav.dav, startcode-v0.bin and 1 more)"
                        "</title>"),
              std::string::npos);
    const auto sections = InputSections(page);
    ASSERT_EQ(sections.size(), 4u);
    for (size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(kSamples[i]);
        // The page gives the input's SHA-256 where the build computes digests,
        // as info --hash does.
        std::vector<std::string> args = {"info", "--no-progress", Sample(kSamples[i])};
        if (DigestsBuilt()) args.push_back("--hash");
        const Outcome info = Kelvara(args);
        ASSERT_EQ(info.status, 0);
        const auto summary = ElementsOfClass(sections[i], "summary");
        ASSERT_EQ(summary.size(), 1u);
        // Between keeps both of its delimiters. The opening tag is 21 characters long, so
        // substr(21) drops it, while the closing tag stays and is added to the expected text
        // instead.
        EXPECT_EQ(Unescape(Between(sections[i], "<pre class=\"summary\">", "</pre>").substr(21)), info.out + "</pre>");
        EXPECT_EQ(CountOf(sections[i], "<svg"), 1u);
    }
    // One overview row per input, naming it.
    const auto rows = ElementsOfClass(page, "overview-row");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NE(Between(page, "<table class=\"overview\">", "</table>")
                  .find("title=\"" + Sample("camera.avi") + "\">camera.avi</a>"),
              std::string::npos);
}

// Most checks here compare two counts: the longer text contains the shorter one, so equal counts
// mean that each occurrence of the shorter is part of an allowed longer one. A single address
// elsewhere in the page makes the first count larger.
TEST(ReportSamples, PageLoadsNothingFromOutsideItself) {
    std::vector<std::string> args = {"report", "--no-progress", "--force"};
    for (const char* s : kSamples) args.push_back(Sample(s));
    args.insert(args.end(), {"-o", Scratch("closed.html")});
    ASSERT_EQ(Kelvara(args).status, 0);
    const std::string page = Slurp(Scratch("closed.html"));
    EXPECT_EQ(CountOf(page, "http"), CountOf(page, "http-equiv=\"Content-Security-Policy\""));
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(page.find("=\"//"), std::string::npos) << "no address relative to a protocol";
    EXPECT_EQ(CountOf(page, "url("), CountOf(page, "url(#"));
    EXPECT_EQ(CountOf(page, "href=\""), CountOf(page, "href=\"#"));
    // More than three means at least four links to input sections, as many as there are inputs.
    EXPECT_GT(CountOf(page, "href=\"#input-"), 3u);
}

// The findings rows of a page, by kind: record number, time and offset.
struct Row {
    // The values stay the strings of the attributes, so the comparison also covers how the page
    // writes numbers and times.
    std::string kind, record, time, offset;
};
// Gives the rows in the order of the page, which need not be the order in which a test builds its
// expected rows.
std::vector<Row> FindingRows(const std::string& page) {
    std::vector<Row> rows;
    for (const Element& e : ElementsOfClass(page, "finding"))
        rows.push_back({e.Attr("data-kind"), e.Attr("data-record"), e.Attr("data-time"), e.Attr("data-offset")});
    return rows;
}

// The expected rows come from two sources: `info --json` gives the record numbers and times, and
// the recording's own heads give the byte offset of each record. Both commands need the same
// --reading, or they would not drop the same records.
TEST(ReportFindings, TableListsWhatInfoFindsWithTimesAndOffsets) {
    // Read as the library's handle reads, which drops the P frames behind
    // the gaps, so that there are dropped records to list as well.
    const Recording recording = MakeRecording(DamagedPlan());
    const std::string input = WriteRecording("damaged-report.dav", recording);
    const Outcome info = Kelvara({"info", "--json", "--reading", "immediate", input});
    ASSERT_EQ(info.status, 0) << info.err;
    const json s = json::parse(info.out);
    // These three counts make sure that the damage really produced every kind looked for, 2 + 2 +
    // 1 = 5 rows; without them two empty lists would agree.
    ASSERT_EQ(s["dropped_frames"].size(), 2u) << s.dump(1);
    ASSERT_EQ(s["sequence_breaks"].size(), 2u) << s.dump(1);
    ASSERT_EQ(s["time_jumps"].size(), 1u) << s.dump(1);

    const Outcome run = Kelvara({"report", "--force", "--reading", "immediate", input, "-o", Scratch("damaged.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Row> expected;
    for (const json& d : s["dropped_frames"]) {
        const uint64_t at = d["first_index"];
        // A dropped run is listed under its first record and with the time info gives as
        // time_before.
        expected.push_back({"dropped", std::to_string(at), d["time_before"], std::to_string(recording.heads[at])});
    }
    for (const json& b : s["sequence_breaks"]) {
        const uint64_t at = b["index"];
        // The empty time marks a row whose time is not compared below.
        expected.push_back({"sequence-break", std::to_string(at), "", std::to_string(recording.heads[at])});
    }
    for (const json& j : s["time_jumps"]) {
        const uint64_t at = j["index"];
        expected.push_back({"time-jump", std::to_string(at), j["to"], std::to_string(recording.heads[at])});
    }
    std::vector<Row> rows = FindingRows(Slurp(Scratch("damaged.html")));
    ASSERT_EQ(rows.size(), expected.size());
    // The page's rows and the expected ones, which are grouped by kind, are brought into one order
    // by record number. The numbers are compared as integers because as text "1000" would sort
    // before "204". No two findings share a record, so the order is unambiguous.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return std::stoul(a.record) < std::stoul(b.record); });
    std::sort(expected.begin(), expected.end(),
              [](const Row& a, const Row& b) { return std::stoul(a.record) < std::stoul(b.record); });
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        EXPECT_EQ(rows[i].record, expected[i].record);
        // Sequence breaks come from `info` without a time here, so only their kind, record and
        // offset are checked.
        if (!expected[i].time.empty()) {
            EXPECT_EQ(rows[i].time, expected[i].time);
        }
        EXPECT_EQ(rows[i].offset, expected[i].offset);
    }
}

// x of the timeline's tick labelled `label`.
double TickX(const std::string& svg, const std::string& label) {
    // Returns the first match, so a label that occurs twice on an axis gives the position of the
    // earlier element.
    for (const Element& e : ElementsOfClass(svg, "tick-label"))
        if (e.text == label) return e.Number("x");
    // ADD_FAILURE marks the test as failed but lets it run on. The 0 returned afterwards is only a
    // filler, and later position failures in the same test may follow from it.
    ADD_FAILURE() << "no tick labelled " << label;
    return 0;
}

// The timeline's mark of `kind` whose first finding is record `record`.
Element Mark(const std::string& svg, const std::string& kind, const std::string& record) {
    // Both attributes have to match, since marks of different kinds stand on one timeline and are
    // told apart by data-kind.
    for (const Element& e : ElementsOfClass(svg, "mark"))
        if (e.Attr("data-kind") == kind && e.Attr("data-record") == record) return e;
    ADD_FAILURE() << "no " << kind << " mark for record " << record;
    // An empty element lets the caller go on after the recorded failure; checks of its attributes
    // may then fail as well.
    return {};
}

// Takes the ticks as a ruler: their labels give times and their x values give positions, and each
// mark is then checked against the ruler instead of against fixed coordinates.
TEST(ReportTimeline, MarksSitWhereTheAxisShowsTheirTimes) {
    const std::string input = WriteRecording("marks.dav", MakeRecording(DamagedPlan()));
    ASSERT_EQ(Kelvara({"report", "--force", "--reading", "immediate", input, "-o", Scratch("marks.html")}).status, 0);
    const std::string svg = Between(Slurp(Scratch("marks.html")), "<svg", "</svg>");
    // Ticks every 15 seconds of recording; across the clock jump the axis
    // goes on by one second, so the tick after 12:00:45 reads 13:01:00.
    const double x15 = TickX(svg, "12:00:15"), x30 = TickX(svg, "12:00:30"), x45 = TickX(svg, "12:00:45");
    const double x100 = TickX(svg, "13:01:00"), x130 = TickX(svg, "13:01:30");
    // Width of one second, from two ticks that lie 15 seconds apart.
    const double second = (x30 - x15) / 15;
    EXPECT_NEAR(x45 - x30, x30 - x15, 0.2);
    EXPECT_NEAR(x100 - x45, x30 - x15, 0.2);
    // Thirty seconds between the labels, so twice the step of 15, which shows that the scale
    // behind the jump is the same as before it.
    EXPECT_NEAR(x130 - x100, 2 * (x30 - x15), 0.2);

    // The record dropped after the cut lies in second 12:00:20; the frame
    // after it, whose number breaks the sequence, in second 12:00:22.
    const Element dropped = Mark(svg, "dropped", "202");
    EXPECT_EQ(dropped.tag, "rect");
    // 12:00:20 is 5 seconds past the tick at 12:00:15. One second of tolerance is allowed because
    // the mark may begin anywhere within that second.
    EXPECT_NEAR(dropped.Number("x"), x15 + 5 * second, second);
    EXPECT_EQ(dropped.Attr("data-time"), "2024-05-10T12:00:20.000");
    const Element broken = Mark(svg, "sequence-break", "204");
    EXPECT_NEAR(broken.Number("x1"), x15 + 7 * second, second);
    // A sequence break has a place but no duration, so its line is upright, unlike the rectangle
    // of a dropped run.
    EXPECT_EQ(broken.Number("x1"), broken.Number("x2"));
    // The jump stands where the first frame of 13:01:00 is.
    const Element jump = Mark(svg, "time-jump", "584");
    EXPECT_NEAR(jump.Number("x1"), x100, 0.2);
    EXPECT_NE(svg.find("clock jump to 13:01:00"), std::string::npos);
    // The second run of damage, after the jump, in second 13:01:30.
    EXPECT_NEAR(Mark(svg, "dropped", "888").Number("x"), x130, second);
    EXPECT_NEAR(Mark(svg, "sequence-break", "890").Number("x1"), x130, second);
}

// Ten seconds at 5 video frames a second with the head checksum of video
// frames 6, 11, 16, 21 and 26 spoiled: one record dropped in each of the
// seconds 1 to 5.
Recording FiveSingleDrops() {
    RecordingPlan plan;
    plan.seconds = 10;
    Recording recording = MakeRecording(plan);
    // Each video frame is followed by its audio, so video frame n is record 2n: frame 6 is
    // heads[12]. XOR with a value other than zero is sure to change the byte, whatever the
    // checksum was.
    for (size_t frame : {6, 11, 16, 21, 26}) recording.bytes[recording.heads[2 * frame] + 23] ^= 0x5A;
    return recording;
}

// The drops lie one second apart with kept frames between them, so they must show as five marks
// and not as one long one.
TEST(ReportTimeline, EachDroppedRunIsDrawnOverItsOwnSpanHoweverShort) {
    const std::string input = WriteRecording("five-drops.dav", FiveSingleDrops());
    ASSERT_EQ(Kelvara({"report", input, "-o", Scratch("five-drops.html"), "--force"}).status, 0);
    const std::string svg = Between(Slurp(Scratch("five-drops.html")), "<svg", "</svg>");
    // The labels are two seconds apart on this axis, hence the half.
    const double x0 = TickX(svg, "12:00:00"), second = (TickX(svg, "12:00:02") - x0) / 2;
    std::vector<Element> drops;
    for (const Element& e : ElementsOfClass(svg, "mark"))
        if (e.Attr("data-kind") == "dropped") drops.push_back(e);
    ASSERT_EQ(drops.size(), 5u);
    for (size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE(i);
        // Frame 6 + 5i is recorded 1.2 + i seconds in; the mark starts at
        // the frame before it and ends at the next kept one.
        EXPECT_NEAR(drops[i].Number("x"), x0 + (1.0 + double(i)) * second, second * 0.25);
        // The lower bound keeps a very short run visible. The upper one, half a second, keeps it
        // from covering kept frames as far as the next drop.
        EXPECT_GE(drops[i].Number("width"), 2.0);
        EXPECT_LE(drops[i].Number("width"), second * 0.5);
    }
}

// Ten seconds at 5 video frames a second give video frames 0 to 49. With the audio between them
// the last one is record 2 * 49 = 98, and it is recorded 49 / 5 = 9.8 seconds in.
TEST(ReportTimeline, ATruncatedRecordingShowsItsTailInTheOverviewAndOnTheTimeline) {
    RecordingPlan plan;
    plan.seconds = 10;
    Recording recording = MakeRecording(plan);
    // Cut 50 bytes into the last video frame.
    recording.bytes.resize(recording.heads[2 * 49] + 50);
    const std::string input = WriteRecording("cut-short.dav", recording);
    ASSERT_EQ(Kelvara({"report", input, "-o", Scratch("cut-short.html"), "--force"}).status, 0);
    const std::string page = Slurp(Scratch("cut-short.html"));
    const std::string overview = Between(page, "<table class=\"overview\">", "</table>");
    EXPECT_NE(overview.find("<th>incomplete tail</th>"), std::string::npos);
    // The overview gives the size of the tail, the 50 bytes left of the cut frame, where an input
    // without a tail shows "-".
    EXPECT_NE(Between(overview, "<tr class=\"overview-row\">", "</tr>").find("<td class=\"num\">50 bytes</td>"),
              std::string::npos)
        << overview;
    const std::string svg = Between(page, "<svg", "</svg>");
    std::vector<Element> tails;
    for (const Element& e : ElementsOfClass(svg, "mark"))
        if (e.Attr("data-kind") == "incomplete-tail") tails.push_back(e);
    ASSERT_EQ(tails.size(), 1u);
    // It stands after the last frame, 9.8 s in, at the end of the axis.
    const double x0 = TickX(svg, "12:00:00"), second = (TickX(svg, "12:00:02") - x0) / 2;
    EXPECT_NEAR(tails[0].Number("x"), x0 + 9.8 * second, 0.25 * second);
    // The tail takes up no recorded time, so it needs a least width to be seen at the end of the
    // axis.
    EXPECT_GE(tails[0].Number("width"), 2.0);
    EXPECT_EQ(tails[0].Attr("data-record"), "98");
}

// One frame with a wrong date must count as a single bad time, not as a jump away and another jump
// back, which is why the time jump column has to stay 0.
TEST(ReportFindings, AFrameDatedADayEarlyIsABadTimeInTheOverviewTheTableAndTheTimeline) {
    RecordingPlan plan;
    plan.seconds = 10;
    Recording recording = MakeRecording(plan);
    // Video frame 22 is record 2 * 22 = 44, and at 5 frames a second it is recorded 22 / 5 = 4.4
    // seconds in.
    ShiftDay(recording.bytes, recording.heads[2 * 22], -1);  // video frame 22, 4.4 s in
    const std::string input = WriteRecording("bad-date.dav", recording);
    ASSERT_EQ(Kelvara({"report", input, "-o", Scratch("bad-date.html"), "--force"}).status, 0);
    const std::string page = Slurp(Scratch("bad-date.html"));
    const std::string row = Between(page, "<tr class=\"overview-row\">", "</tr>");
    // Dropped runs, sequence breaks, time jumps, bad times, incomplete tail.
    EXPECT_NE(row.find("<td class=\"num\">0</td><td class=\"num\">0</td><td class=\"num\">0</td><td "
                       "class=\"num\">1</td><td class=\"num\">-</td>"),
              std::string::npos)
        << row;
    const auto findings = ElementsOfClass(Between(page, "<table class=\"findings\">", "</table>"), "finding");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].Attr("data-kind"), "bad-time");
    EXPECT_EQ(findings[0].Attr("data-record"), "44");
    // The time given is the one that fits the frame's neighbours, on 10 May, and not the date a
    // day earlier that the frame itself carries. The mark can thus stand at its place on the axis.
    EXPECT_EQ(findings[0].Attr("data-time"), "2024-05-10T12:00:04.400");
    const std::string svg = Between(page, "<svg", "</svg>");
    const double x0 = TickX(svg, "12:00:00"), second = (TickX(svg, "12:00:02") - x0) / 2;
    EXPECT_NEAR(Mark(svg, "bad-time", "44").Number("x1"), x0 + 4.4 * second, 0.1 * second);
}

// A clock that jumps at every frame gives more time jumps than the summary
// lists: the overview counts them all, as info does.
TEST(ReportFindings, OverviewCountsTheFindingsBeyondTheListedOnes) {
    RecordingPlan plan;
    plan.startHour = 0;
    // 404 seconds at 25 frames without audio make 10100 records. All but the first are shifted,
    // which leaves room above the 10000 jumps asserted below.
    plan.seconds = 404;
    plan.videoPerSecond = 25;
    plan.videoBytes = 60;
    plan.audio = false;
    Recording recording = MakeRecording(plan);
    // The shift grows with k, so each frame moves away from the one before it; one constant shift
    // would give a single jump. Frame 0 keeps its time because a jump needs a frame before it.
    for (size_t k = 1; k < recording.heads.size(); ++k) ShiftTime(recording.bytes, recording.heads[k], int(4 * k));
    const std::string input = WriteRecording("jumps-everywhere.dav", recording);
    const Outcome info = Kelvara({"info", "--json", input});
    ASSERT_EQ(info.status, 0) << info.err;
    const json s = json::parse(info.out);
    // Makes sure the list in the summary really was cut off, as otherwise the sum below would not
    // test anything beyond the listed jumps.
    ASSERT_TRUE(s["unlisted_findings"].contains("time_jumps")) << info.out.substr(0, 400);
    const uint64_t jumps = s["time_jumps"].size() + s["unlisted_findings"]["time_jumps"].get<uint64_t>();
    ASSERT_GT(jumps, 10000u);
    ASSERT_EQ(Kelvara({"report", input, "-o", Scratch("jumps-everywhere.html"), "--force"}).status, 0);
    const std::string row = Between(Slurp(Scratch("jumps-everywhere.html")), "<tr class=\"overview-row\">", "</tr>");
    EXPECT_NE(row.find("<td class=\"num\">" + std::to_string(jumps) + "</td>"), std::string::npos) << row;
}

// The picture size changes once within the recording. The page has to show the first parameters,
// one row for the change and one mark, all without counting the change as a finding of another
// kind.
TEST(ReportTimeline, ParameterChangesAreMarkedAndListedWhereTheyHappen) {
    RecordingPlan plan;
    plan.seconds = 30;
    plan.resizeFrom = 80;  // the key frame of second 16
    const Recording recording = MakeRecording(plan);
    const std::string input = WriteRecording("resized.dav", recording);
    ASSERT_EQ(Kelvara({"report", "--force", input, "-o", Scratch("resized.html")}).status, 0);
    const std::string page = Slurp(Scratch("resized.html"));
    EXPECT_NE(page.find("At the start: video codec H.264; picture size 352x288; frame rate 5 fps;"), std::string::npos);
    const auto changes = ElementsOfClass(page, "change");
    ASSERT_EQ(changes.size(), 1u);
    const std::string row = Between(page, "<tr class=\"change\">", "</tr>");
    // Video frame 80 is record 160 (each video frame is followed by its
    // audio). Its head straddles two chunks of input, and its offset is still
    // the exact one.
    EXPECT_NE(row.find("<td>picture size</td><td>352x288</td><td>704x576</td>"
                       "<td class=\"time\">2024-05-10T12:00:16.000</td><td class=\"num\">#160</td>"
                       "<td class=\"num\">" +
                       std::to_string(recording.heads[160]) + "</td>"),
              std::string::npos)
        << row;
    const std::string svg = Between(page, "<svg", "</svg>");
    const auto marks = ElementsOfClass(svg, "mark");
    // The recording is otherwise undamaged, so the change has to be the only mark.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Attr("data-kind"), "change");
    const double x10 = TickX(svg, "12:00:10"), x15 = TickX(svg, "12:00:15");
    // The mark is a path, and its data begins with a one-letter command followed by x. substr(1)
    // skips the letter and stod stops at the end of the number. The ticks are 5 seconds apart, so
    // a fifth of their distance past 12:00:15 is 12:00:16.
    EXPECT_NEAR(std::stod(marks[0].Attr("d").substr(1)), x15 + (x15 - x10) / 5, 0.5) << marks[0].open;
}

// The two bad inputs stand between two good ones, so the last section shows that reading goes on
// after a failure. The page is written in full even though the status is 1.
TEST(ReportBadInput, FailedInputIsListedWithItsReasonWhileTheOthersAreReported) {
    WriteFile(Scratch("noise.bin"), std::string(100000, 'x'));
    const Outcome run = Kelvara({"report", "--force", Sample("camera.dav"), Scratch("missing.dav"), Scratch("noise.bin"),
                                 Sample("camera.avi"), "-o", Scratch("partly.html")});
    EXPECT_EQ(run.status, 1);
    // One line on standard error for each input that failed, and none for the good ones.
    EXPECT_EQ(CountOf(run.err, "\n"), 2u) << run.err;
    EXPECT_NE(run.err.find("missing.dav: cannot open: No such file or directory"), std::string::npos) << run.err;
    const std::string page = Slurp(Scratch("partly.html"));
    const auto sections = InputSections(page);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_NE(sections[0].find("<svg"), std::string::npos);
    EXPECT_NE(sections[1].find("Could not be read: cannot open: No such file or directory."), std::string::npos);
    EXPECT_NE(sections[2].find("Could not be read: no stream recognised."), std::string::npos);
    EXPECT_NE(sections[3].find("<svg"), std::string::npos);
    EXPECT_EQ(ElementsOfClass(page, "failed").size(), 2u);
    EXPECT_NE(page.find("2 could not be read"), std::string::npos);
}

// An input that is recognised but holds no whole frame is not a failure: the status is 0, unlike
// for the noise in the test above.
TEST(ReportBadInput, InputWithoutFramesSaysSoAndDrawsNoTimeline) {
    WriteFile(Scratch("head-only.dav"), Slurp(Sample("camera.dav")).substr(0, 30));
    const Outcome run = Kelvara({"report", "--force", Scratch("head-only.dav"), "-o", Scratch("head-only.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("head-only.html"));
    EXPECT_NE(page.find("No frames found."), std::string::npos);
    // The sentence that reports no findings would mislead here, since no frame was there to be
    // judged.
    EXPECT_EQ(page.find("No dropped records"), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
}

TEST(ReportOutput, OutputThatCannotBeWrittenIsOneLineAndLeavesNothing) {
    const std::string dir = Scratch("out-dir");
    std::filesystem::create_directories(dir);
    // A folder that is not there cannot be written to (status 1); a folder as
    // the output is refused before anything is read, as every subcommand
    // refuses it (status 2).
    const struct {
        std::string output, message;
        int status;
    } cases[] = {
        {Scratch("no-such-dir/page.html"), ": cannot create: No such file or directory", 1},
        {dir, ": is a directory", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome run = Kelvara({"report", Sample("camera.dav"), "-o", c.output});
        EXPECT_EQ(run.status, c.status);
        // Compares the whole of standard error, so a second line or a different prefix fails too.
        EXPECT_EQ(run.err, "kelvara: " + c.output + c.message + "\n");
    }
    // The missing parent folder must not be created on the way, and the existing folder must not
    // be left with a partly written file.
    EXPECT_FALSE(std::filesystem::exists(Scratch("no-such-dir")));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(ReportOutput, OutputNamingAnInputIsRefusedAndTheInputKept) {
    WriteFile(Scratch("keep.dav"), Slurp(Sample("camera.dav")));
    // create_symlink fails if the name exists, and a link may remain from an earlier run. remove
    // does nothing when there is none.
    std::filesystem::remove(Scratch("keep-link.dav"));
    std::filesystem::create_symlink(Scratch("keep.dav"), Scratch("keep-link.dav"));
    // The input is named once by its own path and once through a symbolic link, which a plain
    // comparison of the two path strings would not notice.
    for (const char* output : {"keep.dav", "keep-link.dav"}) {
        const Outcome run = Kelvara({"report", Scratch("keep.dav"), "-o", Scratch(output)});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is the input " + Scratch("keep.dav") + "; not overwritten"), std::string::npos)
            << run.err;
        // Checked after each run, because a status of 2 alone would not show that the bytes were
        // left as they were.
        EXPECT_EQ(Slurp(Scratch("keep.dav")), Slurp(Sample("camera.dav")));
    }
}

TEST(ReportOutput, ReplacesAnOldPageWholeAndLeavesNoTemporaryFile) {
    const std::string dir = Scratch("replace");
    // Starts from an empty folder, since the test counts the files in it at the end and leftovers
    // would spoil the count.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/page.html", "an older page");
    const Outcome run = Kelvara({"report", "--force", Sample("camera.dav"), "-o", dir + "/page.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(dir + "/page.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    // Only page.html may be there; a temporary file left beside it would make the count 2.
    EXPECT_EQ(files, 1u);
}

TEST(ReportScale, DayLongRecordingGivesASmallPageOfBoundedTimeline) {
    RecordingPlan plan;
    plan.startHour = 0;
    // One record a second from midnight, so the record number equals the seconds recorded: record
    // 43200 is noon, 43200 / 3600 = 12.
    plan.seconds = 86400;
    plan.videoPerSecond = 1;
    plan.keyEvery = 30;
    plan.videoBytes = 40;
    plan.audio = false;
    plan.jumpFrom = 43200;  // and the clock set an hour forward at noon
    plan.jumpBy = 3600;
    const Recording recording = MakeRecording(plan);
    const std::string input = WriteRecording("day.dav", recording);
    const Outcome run = Kelvara({"report", "--force", input, "-o", Scratch("day.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = Slurp(Scratch("day.html"));
    EXPECT_LT(page.size(), 200u * 1024) << "bytes of the page";
    const std::string svg = Between(page, "<svg", "</svg>");
    // Closing tags are counted as well, so the number of elements is at most this count.
    EXPECT_LT(CountOf(svg, "<"), 300u) << "SVG elements";
    const std::string data = Between(page, "id=\"buckets-1\">", "</script>");
    // Between leaves the end of the opening tag and the closing tag in place; the JSON lies
    // between the first '>' and the last '<'.
    const json buckets = json::parse(data.substr(data.find('>') + 1, data.rfind('<') - data.find('>') - 1));
    EXPECT_LE(buckets.size(), 300u);
    // Bucket widths double from one second. At 256 seconds the day would need 338 buckets, more
    // than 300; at 512 seconds it needs 169, so a count of 150 or less would mean the buckets were
    // merged once too often.
    EXPECT_GT(buckets.size(), 150u);
    // The axis covers the day in ticks of three hours, an hour later from
    // the jump on, which is marked once.
    EXPECT_EQ(TickX(svg, "00:00:00"), 130);
    const double step = TickX(svg, "03:00:00") - 130;
    // The labels are four hours apart but only three hours were recorded between them, because the
    // clock skips one at noon.
    EXPECT_NEAR(TickX(svg, "13:00:00") - TickX(svg, "09:00:00"), step, 0.2);
    EXPECT_NEAR(TickX(svg, "01:00:00") - TickX(svg, "22:00:00"), step, 0.2);
    // With the hour added, the recording runs past midnight by the clock, so the axis has to name
    // the next day.
    EXPECT_NE(svg.find(">2024-05-11</text>"), std::string::npos);
    EXPECT_EQ(ElementsOfClass(svg, "mark").size(), 1u);
    EXPECT_EQ(Mark(svg, "time-jump", "43200").Attr("data-time"), "2024-05-10T13:00:00.000");
}

}  // namespace
}  // namespace kelvara_tool_test
