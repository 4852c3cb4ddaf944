// kelvara convert to outputs that cannot be rewound (standard output, a
// FIFO) and from inputs that are still coming (a stream piped in, a file
// still being written), judged by ffprobe and ffmpeg: the times read the same
// as from a file, and a conversion killed half way leaves a file that plays
// up to its last fragment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;

bool ConverterMissing() {
    return Shell("(ffprobe -version && ffmpeg -version)").status != 0 ||
           Kelvara({"convert", Sample("camera.dav"), "-", "--format", "mkv"}).err.find("without FFmpeg") !=
               std::string::npos;
}

#define REQUIRE_CONVERT() \
    if (ConverterMissing()) GTEST_SKIP() << "no ffprobe/ffmpeg, or kelvara built without FFmpeg's libraries"

// "pts,dts" of every packet of stream `index`, in the order ffprobe reads them.
std::string PacketTimes(const std::string& file, int index) {
    const Outcome run = Shell("ffprobe -v error -select_streams " + std::to_string(index) +
                              " -show_entries packet=pts_time,dts_time -of csv=p=0 " + Quote(file));
    EXPECT_EQ(run.status, 0) << run.err;
    std::string times;  // without the side data that ffprobe prints after some packets
    for (const std::string& line : run.Lines()) {
        const size_t second = line.find(',', line.find(',') + 1);
        if (!line.empty()) times += line.substr(0, second) + "\n";
    }
    return times;
}

int VideoPackets(const std::string& file) {
    const Outcome run = Shell(
        "ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets "
        "-of csv=p=0 " +
        Quote(file));
    return run.status == 0 ? std::atoi(run.out.c_str()) : -1;
}

// The container's duration as ffprobe reads it; -1 where it has none.
double FormatDuration(const std::string& file) {
    const Outcome run = Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(file));
    return run.status == 0 && run.out.find_first_of("0123456789") == 0 ? std::stod(run.out) : -1;
}

// ffmpeg decodes the whole file and has nothing to say.
void ExpectDecodesCleanly(const std::string& file) {
    const Outcome run = Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null -");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << file;
}

TEST(StreamedOutput, TimesReadTheSameThroughAPipeOrFifoAsFromAFile) {
    REQUIRE_CONVERT();
    for (const char* container : {"mp4", "mov", "mkv"}) {
        const std::string file = Scratch(std::string("as-file.") + container);
        fs::remove(file);
        const Outcome written = Kelvara({"convert", "--no-progress", Sample("camera.dav"), file});
        ASSERT_EQ(written.status, 0) << written.err;
        const std::string fifo = Scratch("convert.fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        for (const std::string& output : {std::string("-"), fifo}) {
            SCOPED_TRACE(std::string(container) + " to " + output);
            FifoReader reader(fifo);
            const Outcome run =
                Kelvara({"convert", "--no-progress", Sample("camera.dav"), output, "--format", container});
            const std::string& fromFifo = reader.Finish();
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string streamed = Scratch(std::string("streamed.") + container);
            WriteFile(streamed, output == "-" ? run.out : fromFifo);
            for (int stream : {0, 1}) {
                SCOPED_TRACE("stream " + std::to_string(stream));
                const std::string expected = PacketTimes(file, stream);
                // 200 video frames; 8 s of audio in packets of 40 ms, or of 128 ms as AAC.
                EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), stream == 0 ? 200 : 62);
                EXPECT_EQ(PacketTimes(streamed, stream), expected);
            }
        }
    }
}

// The twenty seconds of a recording that the live cases feed: the test
// pattern at 25 frames per second with a key frame every 25, and a tone,
// wrapped by the sample muxer.
constexpr int kKeyInterval = 25;

std::string TwentySeconds() {
#ifdef KELVARA_SAMPLEMUX
    const std::string dav = Scratch("twenty-seconds.dav");
    if (fs::exists(dav)) return dav;
    const std::string video = Scratch("twenty.h264"), audio = Scratch("twenty.alaw");
    const Outcome made = Shell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=20 -c:v libx264 -preset "
        "ultrafast -threads 1 -g " +
        std::to_string(kKeyInterval) + " -bf 0 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert -f h264 " +
        Quote(video) +
        " && ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=20 -c:a pcm_alaw "
        "-f alaw " +
        Quote(audio) + " && " + Quote(KELVARA_SAMPLEMUX) + " dhav " + Quote(video) + " " + Quote(audio) + " " +
        Quote(dav));
    return made.status == 0 ? dav : "";
#else
    return "";
#endif
}

// The complete fragments in a converted file so far: MP4's movie fragments
// (top-level boxes), Matroska's clusters.
int Fragments(const std::string& file, const std::string& container) {
    const std::string bytes = Slurp(file);
    int fragments = 0;
    if (container == "mkv") {
        const std::string cluster("\x1F\x43\xB6\x75", 4);
        for (size_t at = bytes.find(cluster); at != std::string::npos; at = bytes.find(cluster, at + 4)) ++fragments;
        return fragments;
    }
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | uint8_t(bytes[at + i]);
        if (size < 8 || at + size > bytes.size()) break;
        fragments += bytes.compare(at + 4, 4, "moof") == 0 ? 1 : 0;
        at += size;
    }
    return fragments;
}

struct LiveCase {
    const char* what;
    const char* container;
    bool follow;  // a growing file read with --follow; else a pipe into standard input
};

const LiveCase kLive[] = {
    {"Matroska from a pipe", "mkv", false},
    {"fragmented MP4 from a pipe", "mp4", false},
    {"Matroska from a growing file", "mkv", true},
    {"fragmented MP4 from a growing file", "mp4", true},
};

// Starts the live conversion of `c` to `out` with the first `fed` bytes of
// `recording` in hand.
std::unique_ptr<Spawned> StartLive(const LiveCase& c, const std::string& recording, size_t fed, const std::string& out,
                                   const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"convert", "--no-progress"};
    if (c.follow) {
        WriteFile(Scratch("growing.dav"), recording.substr(0, fed));
        args.insert(args.end(), {"--follow", Scratch("growing.dav"), out});
    } else {
        args.insert(args.end(), {"-", out});
    }
    args.insert(args.end(), more.begin(), more.end());
    auto tool = std::make_unique<Spawned>(args);
    if (!c.follow) tool->Feed(recording.substr(0, fed));
    return tool;
}

// The live cases feed the twenty seconds, made once.
class LiveConversion : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CONVERT();
        const std::string dav = TwentySeconds();
        if (dav.empty()) GTEST_SKIP() << "no 20 s recording could be made (libx264 or the sample muxer missing)";
        recording = Slurp(dav);
    }
    std::string recording;
};

TEST_F(LiveConversion, AKilledConversionPlaysUpToItsLastFragment) {
    for (const LiveCase& c : kLive) {
        SCOPED_TRACE(c.what);
        const std::string out = Scratch(std::string("killed.") + c.container);
        fs::remove(out);
        // Twelve of the twenty seconds come; then the stream stalls, open.
        auto tool = StartLive(c, recording, recording.size() * 12 / 20, out);
        ASSERT_TRUE(tool->Started());
        // The kill comes once five fragments are out and the tool waits for
        // more input. (A kill inside a write can cut the fragment being
        // written, whatever the writer: the system may end a write midway.)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string seen;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string now = Slurp(out);
            if ((Fragments(out, c.container) >= 5 && now == seen) || std::chrono::steady_clock::now() > deadline) break;
            seen = now;
        }
        tool->Kill();
        ASSERT_GE(Fragments(out, c.container), 5) << Spawned::Err();
        EXPECT_GE(VideoPackets(out), 4 * kKeyInterval);
        ExpectDecodesCleanly(out);
        for (const auto& entry : fs::directory_iterator(Scratch("")))
            EXPECT_EQ(entry.path().filename().string().find(".killed."), std::string::npos) << entry.path();
    }
}

TEST_F(LiveConversion, AStreamThatEndsIsConvertedWhole) {
    for (const LiveCase& c : kLive) {
        SCOPED_TRACE(c.what);
        const std::string out = Scratch(std::string("whole.") + c.container);
        fs::remove(out);
        const std::vector<std::string> idle = {"--follow-idle", "1"};
        auto tool = StartLive(c, recording, recording.size() / 2, out, c.follow ? idle : std::vector<std::string>{});
        ASSERT_TRUE(tool->Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The rest comes later: appended to the file, or written to the pipe
        // and the pipe closed.
        if (c.follow) {
            std::ofstream(Scratch("growing.dav"), std::ios::binary | std::ios::app)
                .write(recording.data() + recording.size() / 2,
                       std::streamsize(recording.size() - recording.size() / 2));
        } else {
            tool->Feed(recording.substr(recording.size() / 2));
            tool->CloseInput();
        }
        EXPECT_EQ(tool->Wait(), 0) << Spawned::Err();
        EXPECT_EQ(VideoPackets(out), 500);
        // Finished once the input ended: its duration is known (with AAC's
        // 128 ms of priming before 0 in the MP4).
        EXPECT_NEAR(FormatDuration(out), 20.0, 0.15);
        ExpectDecodesCleanly(out);
    }
}

TEST_F(LiveConversion, AStreamThatIsNoRecordingLeavesNoFile) {
    for (const LiveCase& c : kLive) {
        SCOPED_TRACE(c.what);
        const std::string out = Scratch(std::string("nothing.") + c.container);
        fs::remove(out);
        const std::string noise(200000, '\x5A');
        auto tool = StartLive(c, noise, noise.size(), out,
                              c.follow ? std::vector<std::string>{"--follow-idle", "0.2"} : std::vector<std::string>{});
        tool->CloseInput();
        EXPECT_EQ(tool->Wait(), 1);
        EXPECT_NE(Spawned::Err().find("no stream recognised"), std::string::npos) << Spawned::Err();
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace kelvara_tool_test
