// The report page in a real browser: headless Chromium loads the page of a
// recording damaged on purpose, its DOM after the page's script ran shows the
// marks and the findings, and its screenshot is a drawn page of the window's
// size. Skipped where the machine has no Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Chromium.h"
#include "Digest.h"
#include "PageReader.h"
#ifdef KELVARA_HAVE_ZLIB
#include "PngImage.h"
#endif
#include "Sha256.h"
#include "SyntheticRecording.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// The page of the damaged recording and of the DHAV sample, made in the
// scratch folder with the inputs named as a person in that folder would.
class ReportInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (ChromiumProgram().empty()) GTEST_SKIP() << "no chromium on this machine";
        std::filesystem::current_path(Scratch(""));
        WriteFile("damaged.dav", MakeRecording(DamagedPlan()).bytes);
        WriteFile("camera.dav", Slurp(Sample("camera.dav")));
        // Read as the library's handle reads, which drops the P frames behind
        // the gaps, so that the page shows dropped records as well.
        const Outcome run =
            Kelvara({"report", "--force", "--reading", "immediate", "damaged.dav", "camera.dav", "-o", "browser.html"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string input_ = Scratch("damaged.dav");
};

// The page's own script runs only where the build can name it by its digest
// in the page's policy (a build without a digest library gives static pages).
bool PageScriptRuns() { return kelvara_tool::DigestAvailable(); }
#define REQUIRE_PAGE_SCRIPT()                                                                                  \
    do {                                                                                                       \
        if (!PageScriptRuns()) GTEST_SKIP() << "this build's pages run no script (no digests)";            \
    } while (0)

TEST_F(ReportInBrowser, RenderedDomShowsTheMarksAndTheFindingsInfoReports) {
    std::string dom;
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(Scratch("browser.html"))), dom), 0);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    // The page's script ran: it put zoom buttons above each timeline.
    if (PageScriptRuns()) EXPECT_EQ(ElementsOfClass(dom, "zoom").size(), 2u);
    EXPECT_EQ(CountOf(dom, "<svg"), 2u);

    const json s = json::parse(Kelvara({"info", "--json", "--reading", "immediate", input_}).out);
    const std::string svg = Between(dom, "<svg", "</svg>");
    const std::string table = Between(dom, "<table class=\"findings\">", "</table>");
    auto markOf = [&](const std::string& kind, const std::string& record) {
        for (const Element& e : ElementsOfClass(svg, "mark"))
            if (e.Attr("data-kind") == kind && e.Attr("data-record") == record) return true;
        return false;
    };
    auto rowOf = [&](const std::string& kind, const std::string& record, const std::string& time) {
        for (const Element& e : ElementsOfClass(table, "finding"))
            if (e.Attr("data-kind") == kind && e.Attr("data-record") == record && e.Attr("data-time") == time)
                return true;
        return false;
    };
    ASSERT_EQ(s["dropped_frames"].size(), 2u);
    ASSERT_EQ(s["sequence_breaks"].size(), 2u);
    ASSERT_EQ(s["time_jumps"].size(), 1u);
    for (const json& d : s["dropped_frames"]) {
        const std::string record = std::to_string(d["first_index"].get<int>());
        EXPECT_TRUE(markOf("dropped", record)) << record;
        EXPECT_TRUE(rowOf("dropped", record, d["time_before"])) << record;
    }
    // A sequence break has no time in the summary: the frame's own, to the
    // millisecond: video frames 110 (22 s in) and 453 (90.6 s in, 30.6 s
    // after the jump), each the one after the dropped P frame.
    const char* breakTimes[] = {"2024-05-10T12:00:22.000", "2024-05-10T13:01:30.600"};
    for (size_t i = 0; i < 2; ++i) {
        const std::string record = std::to_string(s["sequence_breaks"][i]["index"].get<int>());
        EXPECT_TRUE(markOf("sequence-break", record)) << record;
        EXPECT_TRUE(rowOf("sequence-break", record, breakTimes[i])) << record;
    }
    const std::string jumped = std::to_string(s["time_jumps"][0]["index"].get<int>());
    EXPECT_TRUE(markOf("time-jump", jumped));
    EXPECT_TRUE(rowOf("time-jump", jumped, s["time_jumps"][0]["to"]));
    EXPECT_EQ(ElementsOfClass(table, "finding").size(), 5u);
    // The marks lie in the order of the recording from left to right.
    std::vector<std::pair<double, std::string>> marks;
    for (const Element& e : ElementsOfClass(svg, "mark"))
        marks.emplace_back(e.Number(e.tag == "rect" ? "x" : "x1"), e.Attr("data-kind"));
    std::sort(marks.begin(), marks.end());
    std::vector<std::string> order;
    for (const auto& mark : marks) order.push_back(mark.second);
    EXPECT_EQ(order, (std::vector<std::string>{"dropped", "sequence-break", "time-jump", "dropped", "sequence-break"}));
}

// `page` with the script element `script` (tags and all) let through its
// Content-Security-Policy beside the page's own.
std::string AllowScript(std::string page, const std::string& script) {
    const std::string body = script.substr(script.find('>') + 1, script.rfind("</script>") - script.find('>') - 1);
    const size_t at = page.find("script-src ");
    if (at != std::string::npos)
        page.insert(at + 11, "'sha256-" + kelvara_tool::Sha256Base64(body) + "' ");
    return page;
}

TEST_F(ReportInBrowser, PointerOverTheTimelineShowsTheSecondUnderItAndZoomWidensIt) {
    REQUIRE_PAGE_SCRIPT();
    // The page with a script of the test behind it that moves the pointer
    // over the timeline, a third of the way into the plot (inside second 40 of
    // 120), presses the second zoom button and keeps what the page showed.
    const std::string page = Slurp(Scratch("browser.html"));
    const std::string probe = R"(<script>
      var svg = document.querySelector('svg'), box = svg.getBoundingClientRect();
      var plotLeft = 130, plot = 1000 - 130 - 40, x = plotLeft + plot * 40.5 / 120;
      svg.dispatchEvent(new MouseEvent('mousemove', {clientX: box.left + x * box.width / 1000,
                                                     clientY: box.top + 60, bubbles: true}));
      document.body.setAttribute('data-hover', document.getElementById('hover').textContent);
      document.querySelectorAll('.zoom button')[1].click();
      document.body.setAttribute('data-width', svg.getAttribute('width'));
    </script></body>)";
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    WriteFile(Scratch("probe.html"), AllowScript(page.substr(0, end) + probe + page.substr(end + 7), probe));
    std::string dom;
    ASSERT_EQ(RunChromium("--window-size=1100,900 --dump-dom " + Quote(FileUrl(Scratch("probe.html"))), dom), 0);
    const std::string body = Between(dom, "<body", ">");
    EXPECT_NE(body.find("data-hover=\"2024-05-10T12:00:40.000\nrecords 10, video frames 5, video rate"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("kbit/s"), std::string::npos) << body;
    EXPECT_NE(body.find("data-width=\"2000\""), std::string::npos) << body;
}

#ifdef KELVARA_HAVE_ZLIB
// Pixels of the red of the dropped records' hatching and outline.
size_t RedPixels(const PngImage& image) {
    size_t red = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        red += image.rgb[i] > 150 && image.rgb[i + 1] < 60 && image.rgb[i + 2] < 80 ? 1 : 0;
    return red;
}
#endif

TEST_F(ReportInBrowser, SingleDroppedRecordsAreThinMarksAndATruncatedTailIsMarked) {
    // Ten seconds at 5 video frames a second, one record dropped in each of
    // the seconds 1 to 5; and the same cut short inside its last frame.
    RecordingPlan plan;
    plan.seconds = 10;
    Recording five = MakeRecording(plan);
    for (size_t frame : {6, 11, 16, 21, 26}) five.bytes[five.heads[2 * frame] + 23] ^= 0x5A;
    WriteFile("five.dav", five.bytes);
    Recording cut = MakeRecording(plan);
    cut.bytes.resize(cut.heads[2 * 49] + 50);
    WriteFile("cut.dav", cut.bytes);
    ASSERT_EQ(Kelvara({"report", "five.dav", "-o", "five.html", "--force"}).status, 0);
    ASSERT_EQ(Kelvara({"report", "cut.dav", "-o", "cut.html", "--force"}).status, 0);
    std::string dom;
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(Scratch("cut.html"))), dom), 0);
    size_t tails = 0;
    for (const Element& e : ElementsOfClass(Between(dom, "<svg", "</svg>"), "mark"))
        tails += e.Attr("data-kind") == "incomplete-tail" ? 1 : 0;
    EXPECT_EQ(tails, 1u);
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(Scratch("five.html"))), dom), 0);
    size_t drops = 0;
    for (const Element& e : ElementsOfClass(Between(dom, "<svg", "</svg>"), "mark"))
        drops += e.Attr("data-kind") == "dropped" ? 1 : 0;
    EXPECT_EQ(drops, 5u);
#ifdef KELVARA_HAVE_ZLIB
    // Drawn, five thin marks of the timeline's height hold a few hundred red
    // pixels; one block over the five seconds (as buckets of a second joined
    // drew them) holds several times as many.
    const std::string shot = Scratch("five-screenshot.png");
    std::filesystem::remove(shot);
    std::string out;
    ASSERT_EQ(
        RunChromium("--window-size=1100,900 --screenshot=" + Quote(shot) + " " + Quote(FileUrl(Scratch("five.html"))),
                    out),
        0);
    const PngImage image = DecodePng(Slurp(shot));
    ASSERT_EQ(image.error, "");
    const size_t red = RedPixels(image);
    EXPECT_GT(red, 100u) << "the marks are drawn";
    EXPECT_LT(red, 1500u) << "the marks are thin";
#endif
}

TEST_F(ReportInBrowser, ScreenshotIsADrawnPageOfTheWindowSize) {
    const std::string shot = Scratch("report-screenshot.png");
    std::filesystem::remove(shot);
    std::string out;
    ASSERT_EQ(
        RunChromium(
            "--window-size=1100,1500 --screenshot=" + Quote(shot) + " " + Quote(FileUrl(Scratch("browser.html"))), out),
        0);
    const std::string file = Slurp(shot);
    // The header: a PNG image of the window's size.
    ASSERT_GT(file.size(), 24u);
    ASSERT_EQ(file.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    ASSERT_EQ(file.compare(12, 4, "IHDR"), 0);
    auto be32 = [&file](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
    };
    EXPECT_EQ(be32(16), 1100u);
    EXPECT_EQ(be32(20), 1500u);
    // A blank window compresses to a few kilobytes; a drawn page does not.
    EXPECT_GT(file.size(), 50u * 1024);
#ifdef KELVARA_HAVE_ZLIB
    const PngImage image = DecodePng(file);
    ASSERT_EQ(image.error, "");
    // A good part of it not white, in many colours (the timeline's blues and
    // the red hatching of the dropped records among them).
    size_t inked = 0;
    std::set<uint32_t> colours;
    bool red = false, blue = false;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const int r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
        if (r + g + b < 600) ++inked;
        colours.insert(uint32_t(r >> 4) << 8 | uint32_t(g >> 4) << 4 | uint32_t(b >> 4));
        red = red || (r > 150 && g < 60 && b < 80);
        blue = blue || (b > 110 && r < 80 && g < 110);
    }
    EXPECT_GT(inked, image.rgb.size() / 3 / 20) << "pixels with ink";
    EXPECT_GT(colours.size(), 50u);
    EXPECT_TRUE(red) << "the dropped records' hatching";
    EXPECT_TRUE(blue) << "the video rate";
#endif
}

// A recording whose path, text frame and failing neighbour carry markup meant
// to build elements and run script in the examiner's browser: it stays text.
// Each payload, if it ever ran, would mark the page's body.
class HostileReportInBrowser : public ::testing::Test {
protected:
    static constexpr const char* kOpen = "<script>document.body.dataset.ran=1<";
    static constexpr const char* kMiddle = "script>\"><img src=x onerror=document.body.dataset.injected=1><";
    static constexpr const char* kLast = "style>.dav";

    void SetUp() override {
        if (ChromiumProgram().empty()) GTEST_SKIP() << "no chromium on this machine";
        // "</script>" and "</style>" hold a slash, so the path's folders end there.
        const std::string folder = Scratch(std::string(kOpen) + "/" + kMiddle);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(Scratch(""));
        name_ = std::string(kOpen) + "/" + kMiddle + "/" + kLast;
        RecordingPlan plan;
        plan.seconds = 6;
        kelvara_test::AvFrame text;
        text.type = 0xF1;
        text.subtype = 2;
        text.date = RecordingDate(plan, 0);
        text.extension = kelvara_test::TextBlock(name_, uint32_t(name_.size()));
        text.payload = kelvara_test::Filler(16, 3);
        const kelvara_test::Bytes textFrame = kelvara_test::AvFrameBytes(text);
        WriteFile(name_, std::string(textFrame.begin(), textFrame.end()) + MakeRecording(plan).bytes);
        const Outcome run = Kelvara({"report", "--no-progress", name_, name_ + ".missing", "-o", "hostile.html"});
        // The missing neighbour fails, and with it the exit status.
        ASSERT_EQ(run.status, 1) << run.err;
    }

    // The body's opening tag after the page's scripts ran.
    static std::string BodyOf(const std::string& dom) { return Between(dom, "<body", ">"); }

    std::string name_;
};

TEST_F(HostileReportInBrowser, MarkupInThePathAndTextsBuildsNoElementAndRunsNoScript) {
    std::string dom;
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(Scratch("hostile.html"))), dom), 0);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    // The page's own script and timeline data, its own style, and no more.
    EXPECT_EQ(CountOf(dom, "<script"), 2u);
    EXPECT_EQ(CountOf(dom, "<style"), 1u);
    EXPECT_EQ(BodyOf(dom).find("data-ran"), std::string::npos) << BodyOf(dom);
    EXPECT_EQ(BodyOf(dom).find("data-injected"), std::string::npos) << BodyOf(dom);
    // The page's own script ran (its zoom buttons are there), and the path is
    // shown as the text it is.
    if (PageScriptRuns()) EXPECT_EQ(ElementsOfClass(dom, "zoom").size(), 1u);
    EXPECT_NE(dom.find("&lt;script&gt;document.body.dataset.ran=1&lt;/script&gt;\"&gt;&lt;img src=x "
                       "onerror=document.body.dataset.injected=1&gt;&lt;/style&gt;.dav"),
              std::string::npos);
}

TEST_F(HostileReportInBrowser, PolicyStopsMarkupThatGotPastTheEscaping) {
    // As if a text had reached the page unescaped: an inline script and an
    // inline event handler right after <body>; the policy lets neither run,
    // while the page's own script still does.
    const std::string page = Slurp(Scratch("hostile.html"));
    const size_t body = page.find("<body>");
    ASSERT_NE(body, std::string::npos);
    const std::string injected =
        "<script>document.body.dataset.ran=1</script><img src=x onerror=\"document.body.dataset.injected=1\">";
    WriteFile(Scratch("injected.html"), page.substr(0, body + 6) + injected + page.substr(body + 6));
    std::string dom;
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(Scratch("injected.html"))), dom), 0);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    EXPECT_EQ(BodyOf(dom).find("data-ran"), std::string::npos) << BodyOf(dom);
    EXPECT_EQ(BodyOf(dom).find("data-injected"), std::string::npos) << BodyOf(dom);
    if (PageScriptRuns()) EXPECT_EQ(ElementsOfClass(dom, "zoom").size(), 1u);
}

}  // namespace
}  // namespace kelvara_tool_test
