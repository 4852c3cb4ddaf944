// Recordings in which several cameras share one file: the subcommands that
// write one camera's stream refuse them unless told which camera (or every
// camera) to write, a channel the recording lacks is named with those it
// holds, and --all-channels writes every camera to files of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SampleParts.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;

bool ConverterBuilt() {
    return Kelvara({"convert", Sample("camera.dav"), "-", "--format", "mkv"}).err.find("without FFmpeg") ==
           std::string::npos;
}

// The files of the scratch folder whose names hold `part`, hidden ones too.
std::vector<std::string> ScratchFilesWith(const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Scratch("")))
        if (entry.path().filename().string().find(part) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

void RemoveScratchFilesWith(const std::string& part) {
    for (const std::string& name : ScratchFilesWith(part)) fs::remove(Scratch(name));
}

TEST(SeveralCameras, AreRefusedWithoutAChannelBeforeAnythingIsWritten) {
    const std::string two = Scratched("cameras-two.dav", TwoCameraSample());
    RemoveScratchFilesWith("cameras-out");
    std::vector<std::vector<std::string>> lines = {
        {"extract", two, "--video", Scratch("cameras-out.h264"), "--audio", Scratch("cameras-out.alaw")},
    };
    if (ConverterBuilt()) lines.push_back({"convert", two, Scratch("cameras-out.mkv")});
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0]);
        const Outcome run = Kelvara(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "kelvara: " + two +
                               ": holds channels 0 and 1 (one camera each): choose one with --channel N, or write "
                               "each with --all-channels\n");
        EXPECT_EQ(ScratchFilesWith("cameras-out"), std::vector<std::string>{});
        // The help says so.
        EXPECT_NE(Kelvara({args[0], "--help"})
                      .out.find("Several cameras: a recording whose frames belong to more "
                                "than one channel"),
                  std::string::npos);
    }
}

// Standard output cannot take back what it was given: the cameras are
// counted before the first byte goes out.
TEST(SeveralCameras, AreRefusedBeforeAByteGoesToStandardOutput) {
    const std::string two = Scratched("cameras-stdout.dav", TwoCameraSample());
    std::vector<std::vector<std::string>> lines = {{"extract", two, "--video", "-"}};
    if (ConverterBuilt()) lines.push_back({"convert", two, "-", "--format", "mkv"});
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0]);
        const Outcome run = Kelvara(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("holds channels 0 and 1 (one camera each)"), std::string::npos) << run.err;
    }
}

TEST(SeveralCameras, AChannelTheRecordingLacksIsRefusedNamingTheChannelsItHolds) {
    const std::string two = Scratched("cameras-lacks.dav", TwoCameraSample());
    const struct {
        std::string input;
        std::string holds;
    } inputs[] = {{two, "channels 0 and 1"}, {Sample("camera.avi"), "channel 0"}};
    for (const auto& in : inputs)
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"frames", in.input, "--channel", "2"},
              std::vector<std::string>{"info", in.input, "--channel", "2"},
              std::vector<std::string>{"extract", in.input, "--channel", "2", "--video", Scratch("lacks.h264")}}) {
            SCOPED_TRACE(args[0] + " " + in.input);
            const Outcome run = Kelvara(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "kelvara: " + in.input + ": has no channel 2; it holds " + in.holds + "\n");
            EXPECT_FALSE(fs::exists(Scratch("lacks.h264")));
        }
}

TEST(SeveralCameras, ExtractAllChannelsWritesEachCameraToItsOwnFiles) {
    const std::string two = Scratched("cameras-all.dav", TwoCameraSample());
    const std::string video = Slurp(Sample("source/testsrc.h264")), audio = Slurp(Sample("source/sine.alaw"));
    // A pattern with %d, and one without it: -chN goes before the extension.
    const struct {
        std::string videoPattern, audioPattern;
        std::string videoFile, audioFile;  // of channel N, with N for %d
    } cases[] = {
        {"allch-v%d.h264", "allch-a%d.alaw", "allch-v%d.h264", "allch-a%d.alaw"},
        {"allch.h264", "allch.alaw", "allch-ch%d.h264", "allch-ch%d.alaw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.videoPattern);
        RemoveScratchFilesWith("allch");
        const std::vector<std::string> args = {
            "extract", two, "--all-channels", "--video", Scratch(c.videoPattern), "--audio", Scratch(c.audioPattern)};
        const Outcome run = Kelvara(args);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int channel : {0, 1}) {
            auto named = [channel](std::string name) {
                return Scratch(name.replace(name.find("%d"), 2, std::to_string(channel)));
            };
            EXPECT_EQ(Slurp(named(c.videoFile)), video) << channel;
            EXPECT_EQ(Slurp(named(c.audioFile)), audio) << channel;
        }
        EXPECT_EQ(ScratchFilesWith("allch").size(), 4u);
        // The files a pattern names are held to the output rules: one that
        // exists is not replaced, and nothing else is written.
        fs::remove(Scratch(cases[0].videoFile == c.videoFile ? "allch-v1.h264" : "allch-ch1.h264"));
        const Outcome again = Kelvara(args);
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.err.find("exists; give --force to overwrite it"), std::string::npos) << again.err;
        EXPECT_EQ(ScratchFilesWith("allch").size(), 3u);
    }
}

TEST(SeveralCameras, AllChannelsRefusesWhatCannotNameOneFilePerCamera) {
    const std::string two = Scratched("cameras-refused.dav", TwoCameraSample());
    const Outcome toStdout = Kelvara({"extract", two, "--all-channels", "--video", "-"});
    EXPECT_EQ(toStdout.status, 2);
    EXPECT_NE(toStdout.err.find("one file per channel cannot go to standard output"), std::string::npos);
    EXPECT_EQ(toStdout.out, "");
    const Outcome both = Kelvara({"extract", two, "--all-channels", "--channel", "1", "--video", Scratch("x.h264")});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--channel excludes --all-channels"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace kelvara_tool_test
