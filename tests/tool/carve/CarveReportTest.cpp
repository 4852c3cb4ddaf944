// `kelvara carve --report` over an image of two cameras whose recordings,
// made at different times, lie in shuffled blocks among other bytes, and a
// second image with one more: the page opens with one timeline per channel
// that holds every recording of that channel, from either image, as a span
// named by its file, in time order with the gaps between them; a browser
// runs the page's script over every timeline (zoom buttons, and the hover
// that names the recording under the pointer).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "CarveScenes.h"
#include "Sha256.h"
#include "ToolRunner.h"
#include "tool/report/Chromium.h"
#include "tool/report/PageReader.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;
using kelvara_carve_test::Filler;

// Channel 1 from second 0, 30 and 60 (ten seconds each), channel 2 from
// second 5 (fifteen), each recording with sequence numbers of its own, in
// blocks of 16 to 64 KiB among zeros and text (so that frames cut by a
// block's end are put back together); the AVI sample behind them.
std::string MakeTwoCameraImage(const std::string& name) {
    using kelvara_carve_test::MakeRecording;
    const uint32_t dhav = kelvara_test::kDhavMagic;
    const kelvara_carve_test::Scene scene = kelvara_carve_test::LayOut(
        {MakeRecording(dhav, 1, 0, 10, 1, 11, 2000), MakeRecording(dhav, 1, 30, 10, 5001, 12, 2000),
         MakeRecording(dhav, 1, 60, 10, 9001, 13, 2000), MakeRecording(dhav, 2, 5, 15, 1, 14, 2000)},
        25, {32 * kelvara_carve_test::kSector, 64 * kelvara_carve_test::kSector, 128 * kelvara_carve_test::kSector},
        {Filler::Zeros, Filler::Text});
    std::string bytes(scene.image.begin(), scene.image.end());
    bytes += std::string(4096, '\0') + Slurp(Sample("camera.avi")) + std::string(4096, '\0');
    const std::string path = Scratch(name);
    WriteFile(path, bytes);
    return path;
}

// A second medium of the same recorder: channel 1 from second 45, between
// two recordings of the first image.
std::string MakeSecondImage(const std::string& name) {
    const auto recording = kelvara_carve_test::MakeRecording(kelvara_test::kDhavMagic, 1, 45, 5, 20001, 15, 2000);
    const std::string path = Scratch(name);
    WriteFile(path, std::string(8192, '\0') + std::string(recording.bytes.begin(), recording.bytes.end()) +
                        std::string(8192, '\0'));
    return path;
}

// The recordings of one channel's timeline, left to right.
struct Drawn {
    std::string file, first;
    double x;
};

std::vector<Drawn> SpansOf(const std::string& svg) {
    std::vector<Drawn> spans;
    for (const Element& g : ElementsOfClass(svg, "recording")) {
        const size_t at = svg.find(g.open);
        const Element rect{"rect", Between(svg, "<rect", ">", at), ""};
        spans.push_back({Unescape(g.Attr("data-file")), g.Attr("data-first"), rect.Number("x")});
    }
    return spans;
}

// The SHA-256 of `text` in base64, as a Content-Security-Policy names a script.
std::string Sha256Base64(const std::string& text) {
    kelvara_carve::Sha256 digest;
    digest.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const std::string hex = digest.FinishHex();
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
        const size_t held = std::min<size_t>(3, bytes.size() - i);  // bytes of this group
        for (size_t k = 0; k < 4; ++k) out += k <= held ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

class CarveReportPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string image = MakeTwoCameraImage("carve-two-cameras.bin");
        const std::string second = MakeSecondImage("carve-second-medium.bin");
        fs::remove_all(Folder());
        const Outcome run = Kelvara({"carve", image, second, "-o", Folder(), "--report", "--no-progress"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    static std::string Folder() { return Scratch("carved-two-cameras"); }
    static std::string Page() { return Slurp(Folder() + "/report.html"); }
};

TEST_F(CarveReportPage, EachChannelHasOneTimelineWithItsRecordingsInTimeOrder) {
    const auto manifest = nlohmann::json::parse(Slurp(Folder() + "/manifest.json"));
    // The manifest's recordings of each channel, from both images, in the
    // order of their first times.
    std::map<int, std::vector<std::pair<std::string, std::string>>> byTime;
    std::string avi;
    for (const auto& r : manifest["recordings"]) {
        if (r["channel"].is_null()) {
            avi = r["file"];
            continue;
        }
        byTime[r["channel"].get<int>()].emplace_back(r["first_time"], r["file"]);
    }
    std::map<int, std::vector<std::string>> expected;
    for (auto& [channel, recordings] : byTime) {
        std::sort(recordings.begin(), recordings.end());
        for (const auto& recording : recordings) expected[channel].push_back(recording.second);
    }
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected[1].size(), 4u) << manifest["recordings"].dump();
    ASSERT_EQ(expected[2].size(), 1u) << manifest["recordings"].dump();
    EXPECT_EQ(expected[1][2], "image2-ch01-2024-05-10T12-00-45.dav");

    const std::string page = Page();
    const std::string section = Between(page, "<section class=\"channels\"", "</section>");
    const std::vector<Element> timelines = ElementsOfClass(section, "channel-timeline");
    ASSERT_EQ(timelines.size(), expected.size());
    for (const Element& timeline : timelines) {
        const int channel = std::stoi(timeline.Attr("data-channel"));
        SCOPED_TRACE("channel " + std::to_string(channel));
        const std::vector<Drawn> spans = SpansOf(Between(section, timeline.open, "</svg>"));
        std::vector<std::string> files;
        for (const Drawn& s : spans) files.push_back(s.file);
        EXPECT_EQ(files, expected[channel]);
        for (size_t i = 1; i < spans.size(); ++i) {
            EXPECT_LT(spans[i - 1].first, spans[i].first);
            EXPECT_LT(spans[i - 1].x, spans[i].x);
        }
        // Each file is named on the timeline as text, not in its data alone.
        for (const std::string& file : expected[channel])
            EXPECT_NE(Between(section, timeline.open, "</svg>").find(">" + file + "</text>"), std::string::npos)
                << file;
    }
    // Channel 1's gaps are in its table: 20 s to the recording of 12:00:30,
    // 5 s to that of the second image and 10 s after it.
    const std::string table = Between(section, "<table class=\"channel-recordings\">", "</table>");
    for (const char* gap : {"20.040 s", "5.040 s", "10.040 s"}) EXPECT_NE(table.find(gap), std::string::npos) << gap;
    // The AVI file has no recorder's clock: named below the timelines, and
    // on none of them.
    EXPECT_NE(Between(section, "<p class=\"untimed\">", "</p>").find(avi), std::string::npos);
    // Every recording keeps its own section after the timelines.
    EXPECT_EQ(InputSections(page).size(), manifest["recordings"].size());
    EXPECT_LT(page.find("<section class=\"channels\""), page.find("<section class=\"input"));
}

TEST_F(CarveReportPage, ABrowserRunsThePageScriptOverEveryTimeline) {
    if (ChromiumProgram().empty()) GTEST_SKIP() << "no Chromium to open the page in";
    const std::string page = Page();
    // A script of the test behind the page's own, let through the page's
    // policy, points at the middle of channel 2's only recording and keeps
    // what the hover shows.
    const std::string probe = R"(<script>
      var svg = document.querySelector('svg.channel-timeline[data-channel="2"]');
      var rect = svg.querySelector('g.recording rect'), box = svg.getBoundingClientRect();
      var scale = box.width / svg.viewBox.baseVal.width;
      var x = rect.x.baseVal.value + rect.width.baseVal.value / 2, y = rect.y.baseVal.value + 5;
      svg.dispatchEvent(new MouseEvent('mousemove', {clientX: box.left + x * scale, clientY: box.top + y * scale,
                                                     bubbles: true}));
      document.body.setAttribute('data-hover', document.getElementById('hover').textContent);
    </script>)";
    std::string probed = page;
    const size_t policy = probed.find("script-src ");
    ASSERT_NE(policy, std::string::npos);
    const std::string body = probe.substr(probe.find('>') + 1, probe.rfind("</script>") - probe.find('>') - 1);
    probed.insert(policy + 11, "'sha256-" + Sha256Base64(body) + "' ");
    probed.insert(probed.rfind("</body>"), probe);
    WriteFile(Folder() + "/probe.html", probed);
    std::string dom;
    ASSERT_EQ(RunChromium("--window-size=1100,900 --dump-dom " + Quote(FileUrl(Folder() + "/probe.html")), dom), 0);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    // Zoom buttons above every timeline: the recordings' and the channels'.
    EXPECT_EQ(ElementsOfClass(dom, "zoom").size(),
              InputSections(page).size() + ElementsOfClass(page, "channel-timeline").size());
    const std::string hovered = Between(dom, "<body", ">");
    // Its file (from the first image) and its times on the channel.
    EXPECT_NE(hovered.find("data-hover=\"image1-ch02-2024-05-10T12-00-05.dav\n2024-05-10T12:00:05.000 to "
                           "2024-05-10T12:00:19.960 (14.960 s), "),
              std::string::npos)
        << hovered;
}

}  // namespace
}  // namespace kelvara_tool_test
