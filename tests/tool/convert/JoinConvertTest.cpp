// `kelvara convert IN... OUT` joins several inputs as one recording, and
// `--all-channels` writes every camera to a file of its own; `--manifest`
// tells what went where. The inputs are cut from the DHAV sample, so the
// joined output must decode to exactly what the whole sample converts to:
// ffmpeg's framemd5 of every decoded picture and audio frame, with its time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "H265Pictures.h"
#include "SampleParts.h"
#include "Digests.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Every decoded frame of every stream with its time and checksum, and
// whether ffmpeg had anything to say while decoding.
std::vector<std::string> Decoded(const std::string& file) {
    const Outcome run = Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0 -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << file;
    std::vector<std::string> frames;
    for (const std::string& line : run.Lines())
        if (!line.empty() && line[0] != '#') frames.push_back(line);
    return frames;
}

const std::vector<std::string>& WholeSample() {
    static const std::vector<std::string> whole = [] {
        const std::string out = Scratch("join-whole.mkv");
        EXPECT_EQ(Kelvara({"convert", Sample("camera.dav"), out, "--force"}).status, 0);
        return Decoded(out);
    }();
    return whole;
}

struct Part {
    const char* name;
    size_t from, to;  // key frames of the sample
    int seconds;      // its times moved by
};

std::vector<std::string> Written(const std::vector<Part>& parts) {
    std::vector<std::string> names;
    for (const Part& p : parts) names.push_back(Scratched(p.name, SamplePart(p.from, p.to, p.seconds)));
    return names;
}

TEST(JoinConvert, PartsCutFromOneRecordingGiveThatRecording) {
    REQUIRE_CONVERT();
    ASSERT_EQ(WholeSample().size(), 400u);  // 200 pictures, 200 audio frames
    const struct {
        const char* what;
        std::vector<Part> parts;  // in the order they are named
    } cases[] = {
        {"hourly parts named out of order",
         {{"cut-3.dav", 4, 6, 0}, {"cut-1.dav", 0, 2, 0}, {"cut-4.dav", 6, 99, 0}, {"cut-2.dav", 2, 4, 0}}},
        {"an overlap of two files", {{"lap-late.dav", 3, 99, 0}, {"lap-early.dav", 0, 5, 0}}},
        // The clock set back an hour between two exports that carry on one
        // numbering: their order stands, and the step back starts a new run
        // right after the frames before it.
        {"a clock set back between files that continue each other",
         {{"back-second.dav", 4, 99, -3600}, {"back-first.dav", 0, 4, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"convert"};
        for (const std::string& name : Written(c.parts)) args.push_back(name);
        const std::string out = Scratch("joined.mkv");
        args.insert(args.end(), {out, "--force"});
        const Outcome run = Kelvara(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(std::to_string(c.parts.size()) + " inputs -> " + out +
                               ": video H.264 352x288, 200 frames (8.000 s); audio G.711 A-law, 200 frames"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(Decoded(out), WholeSample());
    }
}

TEST(JoinConvert, AGapBetweenFilesStaysAsTime) {
    REQUIRE_CONVERT();
    const std::vector<std::string> names = Written({{"gap-late.dav", 4, 99, 10}, {"gap-early.dav", 0, 4, 0}});
    const std::string out = Scratch("gap.mkv");
    ASSERT_EQ(Kelvara({"convert", names[0], names[1], out, "--force"}).status, 0);
    const Outcome probe = Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " +
                                Quote(out) + " | sort -g");
    std::vector<double> times;
    for (const std::string& line : probe.Lines()) times.push_back(std::stod(line));
    ASSERT_EQ(times.size(), 200u);
    EXPECT_NEAR(times[100] - times[99], 10.04, 0.001);  // the first frame of the late part
    EXPECT_NEAR(times.back(), 17.96, 0.001);
    EXPECT_EQ(Decoded(out).size(), 400u);
}

TEST(JoinConvert, AnInputThatCannotBeReadIsLeftOutAndTheOthersConverted) {
    REQUIRE_CONVERT();
    std::vector<std::string> names = Written({{"bad-late.dav", 4, 99, 0}, {"bad-early.dav", 0, 4, 0}});
    const std::string junk = Scratched("bad-junk.dav", std::string(70000, 'j'));
    const std::string out = Scratch("bad.mkv");
    const Outcome run = Kelvara({"convert", names[0], junk, names[1], out, "--force"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kelvara: " + junk + ": no stream recognised; left out of the join\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(Decoded(out), WholeSample());
    // Standard input cannot be looked at twice, so it joins nothing; the one
    // input left is converted under its own name.
    const Outcome piped = Kelvara({"convert", "-", names[1], out, "--force"}, names[0]);
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("kelvara: standard input: standard input cannot be joined with other inputs; left out "
                             "of the join\n"),
              std::string::npos)
        << piped.err;
    EXPECT_NE(piped.err.find("kelvara: " + names[1] + " -> " + out + ": video H.264 352x288, 100 frames"),
              std::string::npos)
        << piped.err;
}

TEST(JoinConvert, InputsOneOutputCannotCarryAreRefusedBeforeAnythingIsWritten) {
    REQUIRE_CONVERT();
    const std::string early = Scratched("mix-early.dav", SamplePart(0, 4));
    // H.265 pictures, though their codec byte says H.264: the output would
    // carry the codec the pictures hold.
    const std::string h265 = H265PicturesUnderH264Byte("mix-h265.dav");
    if (h265.empty()) GTEST_SKIP() << "ffmpeg cannot write H.265";
    const struct {
        std::string other;
        std::string why;
    } cases[] = {
        {h265, early + " and " + h265 +
                   ": channel 0 has video H.264 in one and H.265 in the other; one output "
                   "cannot carry both (convert them apart)"},
        // Named as they would be read: by first time, offsets from 0 first.
        {Sample("camera.avi"), Sample("camera.avi") + " and " + early +
                                   ": one counts offsets from its start, the other the recorder's clock; they "
                                   "cannot share one time line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        const std::string out = Scratch("mix.mkv");
        fs::remove(out);
        const Outcome run = Kelvara({"convert", early, c.other, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "kelvara: " + c.why + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// The sample's key frames [from, to) as two cameras.
std::string TwoCameraPart(size_t from, size_t to) {
    std::string stream;
    for (const std::string& frame : FramesOf(SamplePart(from, to))) stream += frame + OnChannel(frame, 1);
    return stream;
}

TEST(JoinConvert, OnlyTheCameraWrittenMustMatchAcrossInputs) {
    REQUIRE_CONVERT();
    const std::string early = Scratched("cam-early.dav", TwoCameraPart(0, 4));
    // Channel 0 goes on as the sample; channel 1 holds H.265 pictures.
    const std::string h265 = H265PicturesUnderH264Byte("cam-late-h265.dav", 1);
    if (h265.empty()) GTEST_SKIP() << "ffmpeg cannot write H.265";
    const std::string late = Scratched("cam-late.dav", SamplePart(4, 99) + Slurp(h265));
    const std::string out = Scratch("cam-one.mkv");
    const Outcome all = Kelvara({"convert", early, late, Scratch("cam-all-%d.mkv"), "--all-channels", "--force"});
    EXPECT_EQ(all.status, 1);
    const bool named = all.err.find("channel 1 has video H.264 in one and H.265 in the other") != std::string::npos ||
                       all.err.find("channel 1 has video H.265 in one and H.264 in the other") != std::string::npos;
    EXPECT_TRUE(named) << all.err;
    const Outcome one = Kelvara({"convert", late, early, out, "--channel", "0", "--force"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Decoded(out), WholeSample());
}

TEST(JoinConvert, AllChannelsWritesEachCameraAndSeveralAreRefusedWithoutIt) {
    REQUIRE_CONVERT();
    const std::string two = Scratched("cams.dav", TwoCameraSample());
    for (int channel : {0, 1}) fs::remove(Scratch("cams-" + std::to_string(channel) + ".mkv"));
    const Outcome refused = Kelvara({"convert", two, Scratch("cams-%d.mkv")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("holds channels 0 and 1 (one camera each)"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Scratch("cams-0.mkv")) || fs::exists(Scratch("cams-%d.mkv")));
    const Outcome run = Kelvara({"convert", two, Scratch("cams-%d.mkv"), "--all-channels"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(Decoded(Scratch("cams-" + std::to_string(channel) + ".mkv")), WholeSample());
    }
    // Again without --force: the files exist, and none is replaced.
    const std::string before = Slurp(Scratch("cams-0.mkv"));
    const Outcome again = Kelvara({"convert", two, Scratch("cams-%d.mkv"), "--all-channels"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("cams-0.mkv: exists; give --force to overwrite it"), std::string::npos) << again.err;
    EXPECT_EQ(Slurp(Scratch("cams-0.mkv")), before);
}

// Decoded frames of one camera's video and audio tracks of a file.
std::vector<std::string> DecodedCamera(const std::string& file, int camera) {
    const std::string n = std::to_string(camera);
    const Outcome run =
        Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:v:" + n + " -map 0:a:" + n + " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> frames;
    for (const std::string& line : run.Lines())
        if (!line.empty() && line[0] != '#') frames.push_back(line);
    return frames;
}

TEST(JoinConvert, TracksPutEveryCameraInOneMatroskaFile) {
    REQUIRE_CONVERT();
    const std::string two = Scratched("tracks.dav", TwoCameraSample());
    const std::string out = Scratch("tracks.mkv");
    const Outcome run = Kelvara({"convert", two, out, "--tracks", "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Outcome probe =
        Shell("ffprobe -v error -show_entries stream=codec_type:stream_tags=title -of csv=p=0 " + Quote(out));
    EXPECT_EQ(probe.out, "video,channel 0\naudio,channel 0\nvideo,channel 1\naudio,channel 1\n");
    Decoded(out);  // the whole file decodes without a word
    for (int camera : {0, 1}) EXPECT_EQ(DecodedCamera(out, camera), WholeSample()) << camera;
    // The cameras' own files were temporary: none is left beside the output.
    for (const auto& entry : fs::directory_iterator(Scratch("")))
        EXPECT_EQ(entry.path().filename().string().find(".tracks.mkv.kelvara"), std::string::npos);
    const Outcome mp4 = Kelvara({"convert", two, Scratch("tracks.mp4"), "--tracks", "--force"});
    EXPECT_EQ(mp4.status, 2);
    EXPECT_NE(mp4.err.find("--tracks: every camera as a track of one file needs a Matroska file"), std::string::npos);
    EXPECT_FALSE(fs::exists(Scratch("tracks.mp4")));
}

TEST(JoinConvert, TheManifestTellsWhatWentWhereWithTheDigests) {
    REQUIRE_CONVERT();
    const std::vector<std::string> names = Written({{"man-late.dav", 4, 99, 0}, {"man-early.dav", 0, 4, 0}});
    const std::string out = Scratch("man.mkv"), manifest = Scratch("man.json");
    const Outcome run = Kelvara({"convert", names[0], names[1], out, "--manifest", manifest, "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json m = json::parse(Slurp(manifest));
    EXPECT_EQ(m["tool"], "kelvara");
    EXPECT_EQ("kelvara " + m["version"].get<std::string>() + "\n", Kelvara({"--version"}).out);
    EXPECT_EQ(m["options"]["format"], "mkv");
    EXPECT_EQ(m["options"]["force"], true);
    // The inputs in the order read, each with its size and digest.
    ASSERT_EQ(m["inputs"].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string& name = names[1 - i];
        EXPECT_EQ(m["inputs"][i]["file"], name);
        EXPECT_EQ(m["inputs"][i]["size"], fs::file_size(name));
        EXPECT_EQ(m["inputs"][i]["sha256"], Sha256Sum(name));
    }
    ASSERT_EQ(m["outputs"].size(), 1u);
    EXPECT_EQ(m["outputs"][0]["file"], out);
    EXPECT_EQ(m["outputs"][0]["sha256"], Sha256Sum(out));
    // Every packet written, each where `frames` shows its frame.
    ASSERT_EQ(m["packets"].size(), 400u);
    std::vector<json> rows[2];
    for (size_t i = 0; i < 2; ++i) rows[i] = Kelvara({"frames", "--json", names[1 - i]}).JsonLines();
    size_t video = 0;
    for (const json& packet : m["packets"]) {
        const size_t input = packet["input"];
        ASSERT_LT(input, 2u);
        bool found = false;
        for (const json& row : rows[input])
            found = found || (row["offset"] == packet["offset"] && row["frame_len"] == packet["frame_len"] &&
                              row["data_len"] == packet["data_len"]);
        EXPECT_TRUE(found) << packet.dump();
        video += packet["stream"] == "video" ? 1 : 0;
    }
    EXPECT_EQ(video, 200u);
}

}  // namespace
}  // namespace kelvara_tool_test
