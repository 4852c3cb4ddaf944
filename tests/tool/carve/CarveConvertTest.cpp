// `kelvara carve --convert` and `--report` on an image that holds the DHAV
// sample cut into blocks laid in shuffled order among random bytes, and the
// AVI sample whole: every recording is converted beside it into a file that
// FFmpeg reads and decodes without a word, the manifest gives each converted
// file with its SHA-256 (or why there is none), and the report page has a
// section, with its timeline, for every recording written, that a browser
// opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "Digests.h"
#include "FfmpegJudge.h"
#include "ToolRunner.h"
#include "tool/report/Chromium.h"
#include "tool/report/PageReader.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;

std::string Noise(size_t length, std::mt19937& random) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

// The DHAV sample in blocks of 32 KiB, shuffled, each behind random bytes,
// then the AVI sample.
std::string MakeBlockImage(const std::string& name) {
    std::mt19937 random(7);
    const std::string dav = Slurp(Sample("camera.dav"));
    std::vector<std::string> blocks;
    for (size_t at = 0; at < dav.size(); at += 32768) blocks.push_back(dav.substr(at, 32768));
    std::shuffle(blocks.begin(), blocks.end(), random);
    std::string bytes;
    for (const std::string& block : blocks) bytes += Noise(9000, random) + block;
    bytes += Noise(4000, random) + Slurp(Sample("camera.avi")) + Noise(4000, random);
    const std::string path = Scratch(name);
    WriteFile(path, bytes);
    return path;
}

std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

struct ConvertCase {
    const char* format;
    const char* container;  // the format_name ffprobe gives
};

TEST(CarveConvert, EachRecordingIsConvertedBesideItAndTheManifestGivesItsDigest) {
    REQUIRE_CONVERT();
    const std::string image = MakeBlockImage("carve-blocks.bin");
    const ConvertCase cases[] = {
        {"mkv", "matroska,webm"}, {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"mov", "mov,mp4,m4a,3gp,3g2,mj2"}};
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string folder = Scratch(std::string("carved-") + c.format);
        fs::remove_all(folder);
        const Outcome run = Kelvara({"carve", image, "-o", folder, "--convert", c.format, "--no-progress"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto manifest = nlohmann::json::parse(Slurp(folder + "/manifest.json"));
        std::set<std::string> formats;
        for (const auto& recording : manifest["recordings"]) {
            const std::string file = recording["file"];
            SCOPED_TRACE(file);
            formats.insert(recording["format"].get<std::string>());
            ASSERT_TRUE(recording["converted"]["file"].is_string()) << recording["converted"].dump();
            const std::string converted = recording["converted"]["file"];
            EXPECT_EQ(converted, Stem(file) + "." + c.format);
            const std::string path = folder + "/" + converted;
            EXPECT_EQ(recording["converted"]["sha256"], Sha256Sum(path));
            const Outcome probe = Shell("ffprobe -v error -show_entries format=format_name:stream=codec_name -of "
                                        "default=nw=1 " + Quote(path));
            EXPECT_EQ(probe.status, 0) << probe.err;
            EXPECT_NE(probe.out.find(std::string("format_name=") + c.container), std::string::npos) << probe.out;
            EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
            ExpectDecodesCleanly(path);
        }
        EXPECT_EQ(formats, (std::set<std::string>{"DHAV", "AVI"}));
        EXPECT_NE(run.out.find("2 of 2 converted to " + std::string(c.format)), std::string::npos) << run.out;
        const std::string csv = Slurp(folder + "/manifest.csv");
        EXPECT_NE(csv.find(",converted,converted_sha256,"), std::string::npos) << csv;
    }
}

// A conversion that cannot be made leaves the recording written, says why in
// the manifest, and does not change the carve's exit status: the converted
// file's place is taken by a folder, or by the image itself (never written).
TEST(CarveConvert, ARecordingThatCannotBeConvertedIsWrittenWithTheReason) {
    REQUIRE_CONVERT();
    const std::string blocks = MakeBlockImage("carve-blocks-blocked.bin");
    const std::string convertedName = "ch00-2024-05-10T12-30-45.mkv";
    for (const bool imageInTheWay : {false, true}) {
        SCOPED_TRACE(imageInTheWay ? "the image in the way" : "a folder in the way");
        const std::string folder = Scratch("carved-blocked");
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::string image = blocks;
        if (imageInTheWay) {
            image = folder + "/" + convertedName;
            fs::copy_file(blocks, image);
        } else {
            fs::create_directory(folder + "/" + convertedName);
        }
        const std::string before = Slurp(image);
        const Outcome run = Kelvara({"carve", image, "-o", folder, "--force", "--convert", "mkv", "--no-progress"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto manifest = nlohmann::json::parse(Slurp(folder + "/manifest.json"));
        size_t refused = 0;
        for (const auto& recording : manifest["recordings"]) {
            EXPECT_EQ(recording["sha256"], Sha256Sum(folder + "/" + recording["file"].get<std::string>()));
            if (recording["format"] != "DHAV") continue;
            ++refused;
            EXPECT_TRUE(recording["converted"]["file"].is_null()) << recording["converted"].dump();
            EXPECT_FALSE(recording["converted"]["reason"].get<std::string>().empty());
        }
        EXPECT_EQ(refused, 1u);
        EXPECT_NE(run.out.find("1 of 2 converted"), std::string::npos) << run.out;
        if (imageInTheWay) {
            EXPECT_EQ(Slurp(image), before) << "the image was written";
        }
    }
}

TEST(CarveReport, ThePageHasASectionWithATimelineForEveryRecording) {
    const std::string image = MakeBlockImage("carve-blocks-report.bin");
    const std::string folder = Scratch("carved-report");
    fs::remove_all(folder);
    const Outcome run = Kelvara({"carve", image, "-o", folder, "--report", "--no-progress"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto manifest = nlohmann::json::parse(Slurp(folder + "/manifest.json"));
    const std::string page = Slurp(folder + "/report.html");
    const std::vector<std::string> sections = InputSections(page);
    ASSERT_EQ(sections.size(), manifest["recordings"].size());
    ASSERT_EQ(sections.size(), 2u);
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string file = manifest["recordings"][i]["file"];
        SCOPED_TRACE(file);
        EXPECT_NE(Unescape(sections[i]).find(file), std::string::npos);
        EXPECT_NE(sections[i].find("<svg class=\"timeline\""), std::string::npos);
    }
    // Opened in a browser, the page's script puts zoom buttons above each
    // timeline: every recording's and the channel's.
    if (ChromiumProgram().empty()) GTEST_SKIP() << "no Chromium to open the page in";
    std::string dom;
    ASSERT_EQ(RunChromium("--dump-dom " + Quote(FileUrl(folder + "/report.html")), dom), 0);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    EXPECT_EQ(ElementsOfClass(dom, "zoom").size(), sections.size() + ElementsOfClass(page, "channel-timeline").size());
}

}  // namespace
}  // namespace kelvara_tool_test
