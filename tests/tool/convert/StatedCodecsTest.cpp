// kelvara info and convert on recordings whose streams say for themselves
// what they hold: AVI files as FFmpeg writes them with its own defaults (PCM,
// G.711, MP3 and AAC audio; avc1, hvc1 and untagged H.265 video; 29.97
// frames a second), and a DHAV recording whose codec byte says H.264 over
// H.265 pictures. FFmpeg makes the inputs and judges the outputs: the codecs
// ffprobe finds, and audio and video that last as long as each other and as
// the recording, to within one frame.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "FfmpegJudge.h"
#include "H265Pictures.h"
#include "ToolFixtures.h"
#include "support/AccessUnits.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// Length of each generated source, picture and sound alike. At 25 frames a second it makes 100
// pictures, which the cut test relies on: from second 2 on, 50 are left.
constexpr int kSeconds = 4;

// Builds the input half of an ffmpeg command line; callers append the codec options, since ffmpeg
// applies an option to the file named after it. `video` is a rate in text, so "30000/1001" reaches
// ffmpeg as an exact fraction. `audio` is a sample rate in Hz, and an empty one gives a recording
// without sound.
std::string Source(const std::string& video, const std::string& audio) {
    std::string args = "-f lavfi -i testsrc=size=176x144:rate=" + video + ":duration=" + std::to_string(kSeconds);
    if (!audio.empty())
        args += " -f lavfi -i sine=frequency=440:sample_rate=" + audio + ":duration=" + std::to_string(kSeconds);
    return args;
}

// -g 25 allows at most 25 pictures between key frames, one second at 25 frames a second. The
// ultrafast preset also turns B-frames off, so pictures are stored in the order they are shown.
const char* const kX264 = "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p";
// x265 writes its own log whatever ffmpeg's -v says, so it is silenced separately. The key frame
// distance matters here: the test that cuts at second 2 needs a key frame to begin from.
const char* const kX265 = "-c:v libx265 -preset ultrafast -g 25 -pix_fmt yuv420p -x265-params log-level=none";

// Writes `name` into the scratch folder with ffmpeg; skips the test where
// this ffmpeg lacks an encoder the recording needs.
#define MAKE_RECORDING(name, args)                                                                            \
    do {                                                                                                      \
        const Outcome ffmpeg = Shell("ffmpeg -nostdin -v error -y " + std::string(args) + " " + Quote(name)); \
        if (ffmpeg.status != 0) GTEST_SKIP() << "ffmpeg cannot make " << name << ": " << ffmpeg.err;          \
    } while (0)

// A file's streams as ffprobe reads them, and where each ends: the latest
// end of one of its packets (its time and duration).
struct Streams {
    json video, audio;  // null where there is none
    // These stay 0 when the file has no packets of that stream.
    double videoEnd = 0, audioEnd = 0;
    double lastStart = 0;  // of a packet of either stream
    size_t videoFrames = 0;
};

// ffprobe writes times as JSON strings, hence the stod. The packet must have `key` or `otherwise`:
// operator[] on a const json neither adds a missing key nor returns null for it.
double Seconds(const json& packet, const char* key, const char* otherwise) {
    const json& value = packet.contains(key) ? packet[key] : packet[otherwise];
    return std::stod(value.get<std::string>());
}

// Keeps the first video and the first audio stream and measures them by their packets, not by the
// durations the container declares. A later stream of the same kind counts towards lastStart
// alone.
Streams ProbeStreams(const std::string& file) {
    Streams s;
    const Outcome probe = Shell("ffprobe -v error -show_streams -show_packets -of json " + Quote(file));
    EXPECT_EQ(probe.status, 0) << probe.err;
    const json all = json::parse(probe.out);
    // -1 matches no packet's stream_index, so a missing stream collects no end time and no frames.
    int videoIndex = -1, audioIndex = -1;
    for (const json& stream : all["streams"]) {
        if (stream["codec_type"] == "video" && s.video.is_null()) {
            s.video = stream;
            videoIndex = stream["index"];
        }
        if (stream["codec_type"] == "audio" && s.audio.is_null()) {
            s.audio = stream;
            audioIndex = stream["index"];
        }
    }
    for (const json& p : all["packets"]) {
        // AVI packets have a decoding time alone.
        const double start = Seconds(p, "pts_time", "dts_time");
        // A packet without a duration ends where it starts.
        const double end = start + std::stod(p.value("duration_time", "0"));
        // The latest start is not always that of the last packet: streams are interleaved, and
        // B-frames are stored after a picture shown later than they are. The ends below are maxima
        // for the same reason.
        s.lastStart = std::max(s.lastStart, start);
        if (p["stream_index"] == videoIndex) {
            s.videoEnd = std::max(s.videoEnd, end);
            ++s.videoFrames;
        }
        if (p["stream_index"] == audioIndex) s.audioEnd = std::max(s.audioEnd, end);
    }
    return s;
}

// "00:00:06.008" as seconds.
double OffsetSeconds(const json& time) {
    const std::string text = time.is_string() ? time.get<std::string>() : "";
    // Eight characters are the least "HH:MM:SS" needs, so the substr calls below stay in range.
    // The -1 for a null or short value cannot pass for a real offset, which makes the comparison
    // fail instead of throwing. "01:02:03.500" gives 3600 + 120 + 3.5 = 3723.5.
    if (text.size() < 8) return -1;
    return std::stod(text.substr(0, 2)) * 3600 + std::stod(text.substr(3, 2)) * 60 + std::stod(text.substr(6));
}

// One recording to make and what must come of it. The names info gives and the names ffprobe gives
// are kept apart because the two tools spell codecs differently, and because the output may hold
// another audio codec than the input.
struct AviCase {
    const char* name;
    std::string ffmpeg;  // sources and codecs
    const char* container;
    // Used for arithmetic and for the tolerance of one frame; declaredRate holds the same rate as
    // the exact fraction ffprobe prints.
    double frameRate;
    const char* videoName;     // as info names it
    const char* videoCodec;    // as ffprobe names it in the output
    const char* declaredRate;  // the output's frame rate as ffprobe reads it
    const char* audioName;     // as info names it; null without audio
    // Expected both in the recording and in the output; not read when audioName is null.
    int channels;
    const char* audioCodec;  // as ffprobe names it in the output
};

// The container of a row decides whether its audio is copied or converted: A-law stays pcm_alaw in
// mkv, but the hevc-untagged row puts it into mp4 and expects aac. The x264-defaults row leaves
// the preset out, so its pictures include B-frames, and the ntsc row has a rate that is no whole
// number.
const AviCase kAviCases[] = {
    {"pcm-stereo.avi", Source("25", "44100") + " " + kX264 + " -c:a pcm_s16le -ac 2", "mkv", 25, "H.264", "h264",
     "25/1", "PCM", 2, "pcm_s16le"},
    {"alaw.avi", Source("25", "8000") + " " + kX264 + " -c:a pcm_alaw", "mkv", 25, "H.264", "h264", "25/1",
     "G.711 A-law", 1, "pcm_alaw"},
    {"mulaw.avi", Source("25", "8000") + " " + kX264 + " -c:a pcm_mulaw", "mov", 25, "H.264", "h264", "25/1",
     "G.711 µ-law", 1, "pcm_mulaw"},
    {"mp3.avi", Source("25", "44100") + " " + kX264 + " -c:a libmp3lame", "mp4", 25, "H.264", "h264", "25/1", "MP3", 1,
     "mp3"},
    {"mp3-stereo.avi", Source("25", "48000") + " " + kX264 + " -c:a libmp3lame -ac 2", "mkv", 25, "H.264", "h264",
     "25/1", "MP3", 2, "mp3"},
    {"aac.avi", Source("25", "44100") + " " + kX264 + " -c:a aac", "mov", 25, "H.264", "h264", "25/1", "AAC", 1, "aac"},
    {"mp2.avi", Source("25", "48000") + " " + kX264 + " -c:a mp2", "mkv", 25, "H.264", "h264", "25/1", "MP2", 1, "mp2"},
    {"ac3.avi", Source("25", "48000") + " " + kX264 + " -c:a ac3", "mp4", 25, "H.264", "h264", "25/1", "AC-3", 1,
     "ac3"},
    {"x264-defaults.avi", Source("25", "44100") + " -c:v libx264 -pix_fmt yuv420p -c:a libmp3lame", "mkv", 25, "H.264",
     "h264", "25/1", "MP3", 1, "mp3"},
    {"avc1.avi", Source("25", "") + " " + kX264 + " -tag:v avc1", "mp4", 25, "H.264", "h264", "25/1", nullptr, 0, ""},
    {"hvc1.avi", Source("25", "") + " " + kX265 + " -tag:v hvc1", "mkv", 25, "H.265", "hevc", "25/1", nullptr, 0, ""},
    {"hevc-untagged.avi", Source("25", "8000") + " " + kX265 + " -c:a pcm_alaw", "mp4", 25, "H.265", "hevc", "25/1",
     "G.711 A-law", 1, "aac"},
    {"ntsc.avi", Source("30000/1001", "") + " " + kX264, "mkv", 30000.0 / 1001.0, "H.264", "h264", "30000/1001",
     nullptr, 0, ""},
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages; without
// it a failing case would be printed as raw bytes.
void PrintTo(const AviCase& c, std::ostream* os) { *os << c.name; }

class StatedAviStreams : public testing::TestWithParam<AviCase> {};

// What ffprobe reads from the AVI file is the yardstick, first for info and then for the converted
// file. Measured ends are used instead of kSeconds because audio encoders work in whole frames and
// may end a little off 4 seconds.
TEST_P(StatedAviStreams, AreNamedTimedAndCarriedAsTheirHeadersState) {
    REQUIRE_CONVERT();
    const AviCase& c = GetParam();
    const std::string avi = Scratch(c.name);
    MAKE_RECORDING(avi, c.ffmpeg);
    // The tolerance for the ends of the streams: 0.04 s at 25 frames a second, about 0.033 s at
    // 29.97.
    const double frame = 1.0 / c.frameRate;
    const Streams recording = ProbeStreams(avi);

    const Outcome info = Kelvara({"info", "--no-progress", "--json", avi});
    ASSERT_EQ(info.status, 0) << info.err;
    const json s = json::parse(info.out);
    EXPECT_EQ(s["video_codecs"][0].value("name", ""), c.videoName);
    // Tight enough to tell 29.97 from 30, which lie 0.03 apart.
    EXPECT_NEAR(s["frame_rates"][0]["frame_rate"].get<double>(), c.frameRate, 0.005);
    // To the end of the last video frame, to the millisecond.
    EXPECT_NEAR(s["duration_seconds"].get<double>(), recording.videoEnd, 0.0015);
    // The last frame of either stream begins where FFmpeg reads it to.
    EXPECT_NEAR(OffsetSeconds(s["last_time"]), recording.lastStart, 0.0015);
    EXPECT_TRUE(s["time_jumps"].empty()) << s["time_jumps"].size() << " time jumps";
    EXPECT_EQ(s["dropped"], 0);
    if (c.audioName != nullptr) {
        // Fatal, because the lines below index the first entry, and a const json does not check
        // that it exists.
        ASSERT_EQ(s["audio"].size(), 1u);
        EXPECT_EQ(s["audio"][0].value("name", ""), c.audioName);
        EXPECT_EQ(s["audio"][0]["channels"], c.channels);
    }

    // No format option is given, so the suffix names the container. It is added to the whole name,
    // as in "alaw.avi.mkv", which keeps the outputs of different cases apart.
    const std::string out = avi + "." + c.container;
    const Outcome run = Kelvara({"convert", "--no-progress", avi, out, "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot be carried"), std::string::npos) << run.err;
    const Streams written = ProbeStreams(out);
    ASSERT_FALSE(written.video.is_null());
    EXPECT_EQ(written.video["codec_name"], c.videoCodec);
    // Compared as text, so a rounded rate such as 2997/100 fails where 30000/1001 is expected.
    EXPECT_EQ(written.video["r_frame_rate"], c.declaredRate);
    EXPECT_NEAR(written.videoEnd, recording.videoEnd, frame);
    if (c.audioName != nullptr) {
        ASSERT_FALSE(written.audio.is_null());
        EXPECT_EQ(written.audio["codec_name"], c.audioCodec);
        EXPECT_EQ(written.audio["channels"], c.channels);
        // As long as the recording's audio, and as far from the video's end.
        EXPECT_NEAR(written.audioEnd, recording.audioEnd, frame);
        // The two end checks alone would let audio and video drift apart by nearly two frames, one
        // late by 0.04 s and the other early by 0.04 s. This holds the distance between them to
        // one frame.
        EXPECT_NEAR(written.audioEnd - written.videoEnd, recording.audioEnd - recording.videoEnd, frame);
        // The recording's audio begins with its video, and so does the file's.
        EXPECT_EQ(written.audio.value("start_time", ""), "0.000000");
    }
    ExpectDecodesCleanly(out);
}

INSTANTIATE_TEST_SUITE_P(FfmpegDefaults, StatedAviStreams, testing::ValuesIn(kAviCases),
                         [](const testing::TestParamInfo<AviCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "pcm-stereo.avi" becomes "pcm_stereo_avi". Names must still differ
                             // after that. The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The codec must be named the same way twice: by info, which still describes the recording, and by
// convert, which refuses it.
TEST(StatedCodecs, VideoNotCutIntoFramesIsNamedWhereItIsRefused) {
    REQUIRE_CONVERT();
    const struct {
        const char* name;
        const char* codec;
        const char* named;
    } cases[] = {{"mpeg4.avi", "-c:v mpeg4", "MPEG-4 Part 2"}, {"mjpeg.avi", "-c:v mjpeg", "MJPEG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avi = Scratch(c.name);
        MAKE_RECORDING(avi, Source("25", "") + " " + c.codec);
        const Outcome info = Kelvara({"info", "--no-progress", "--json", avi});
        EXPECT_EQ(json::parse(info.out)["video_codecs"][0].value("name", ""), c.named);
        const std::string out = avi + ".mkv";
        const Outcome run = Kelvara({"convert", "--no-progress", avi, out, "--force"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string("nothing to write: ") + c.named + " video cannot be carried"),
                  std::string::npos)
            << run.err;
        // `test -e` exits with 1 when the path does not exist.
        EXPECT_EQ(Shell("test -e " + Quote(out)).status, 1) << "nothing is written";
    }
}

// No -tag:v is given, so the AVI file keeps the tag ffmpeg picks by default. A bare .hevc file has
// no container header to hold parameter sets, so they must come in the stream before the first
// picture, or the decoder complains.
TEST(StatedCodecs, UntaggedH265CutAtAKeyFrameDecodesFromItsFirstPicture) {
    REQUIRE_CONVERT();
    const std::string avi = Scratch("hevc-cut.avi");
    MAKE_RECORDING(avi, Source("25", "") + " " + kX265);
    const std::string cut = Scratch("hevc-cut.hevc");
    const Outcome run = Kelvara({"extract", "--no-progress", avi, "--video", cut, "--from", "2", "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 4 seconds at 25 frames make 100 pictures, and the cut at second 2 drops the first 50.
    EXPECT_NE(run.err.find("video: 50 frames"), std::string::npos) << run.err;
    ExpectDecodesCleanly(cut);
}

// Overwrites `width` bytes in place, lowest byte first as AVI stores numbers: 1 in four bytes
// becomes 01 00 00 00. The bytes must already exist, and width may be at most 4, since a longer
// shift of a 32-bit value is undefined.
void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

// The payload of the stream header of `type` ("vids", "auds") and of the
// format behind it.
size_t StreamHeaderAt(const std::string& avi, const char* type) {
    // A chunk is a four-byte tag, a four-byte size and then the payload, which for "strh" begins
    // with the stream type; hence the 8. A header of another type is passed over and the search
    // goes on behind its tag.
    for (size_t at = avi.find("strh"); at != std::string::npos; at = avi.find("strh", at + 4))
        if (avi.compare(at + 8, 4, type) == 0) return at + 8;
    return std::string::npos;
}

// Patches the rate fields of a good file, so that everything else in it stays valid and only the
// extreme numbers are put to the test.
TEST(StatedCodecs, HeaderRatesOfAnySizeAreReadWithoutFault) {
    REQUIRE_CONVERT();
    const std::string made = Scratch("rates-made.avi");
    // -t 1 stands after the inputs and so limits the output to one second, however long the
    // sources are.
    MAKE_RECORDING(made, Source("25", "44100") + " " + kX264 + " -c:a libmp3lame -t 1");
    const std::string original = Slurp(made);
    const size_t video = StreamHeaderAt(original, "vids"), audio = StreamHeaderAt(original, "auds");
    ASSERT_NE(video, std::string::npos);
    ASSERT_NE(audio, std::string::npos);
    // The format chunk follows the header of its own stream, so searching from the audio header
    // finds the audio format and not the video one. The 8 skips its tag and size.
    const size_t format = original.find("strf", audio) + 8;
    const struct {
        const char* what;
        // Rate divided by scale is frames per second, so scale divided by rate is how long one
        // frame lasts. The first row makes that 4294967295 seconds, the second a 4294967295th of a
        // second, and the third divides by zero unless the reader guards against it.
        uint32_t videoScale, videoRate, audioScale, audioRate, channels, sampleRate;
    } cases[] = {
        {"every rate at its largest", 0xFFFFFFFF, 1, 0xFFFFFFFF, 1, 0xFFFF, 0xFFFFFFFF},
        {"every rate at its smallest", 1, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0, 1},
        {"rates of 0", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that no patched field carries over into the next.
        std::string avi = original;
        // In the stream header the scale lies at byte 20 and the rate at 24; in the audio format
        // the channel count lies at byte 2 and the sample rate at 4.
        PutLe(avi, video + 20, c.videoScale, 4);
        PutLe(avi, video + 24, c.videoRate, 4);
        PutLe(avi, audio + 20, c.audioScale, 4);
        PutLe(avi, audio + 24, c.audioRate, 4);
        PutLe(avi, format + 2, c.channels, 2);
        PutLe(avi, format + 4, c.sampleRate, 4);
        const std::string in = Scratch("rates.avi");
        WriteFile(in, avi);
        const Outcome info = Kelvara({"info", "--no-progress", "--json", in});
        EXPECT_EQ(info.status, 0) << info.err;
        const Outcome run = Kelvara({"convert", "--no-progress", in, in + ".mkv", "--force"});
        // Whether such a file can be converted is left open: success and an orderly refusal both
        // pass, any other status fails.
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
    }
}

// The mean volume of a file's first audio stream, in dB, as ffmpeg measures it.
double MeanVolume(const std::string& file) {
    // volumedetect reports through ffmpeg's log on stderr, so this command must not use -v error
    // as the others do. The null output discards the decoded sound.
    const Outcome run =
        Shell("ffmpeg -nostdin -hide_banner -i " + Quote(file) + " -map 0:a:0 -af volumedetect -f null -");
    const size_t at = run.err.find("mean_volume: ");
    // 13 is the length of "mean_volume: ", and stod stops at the " dB" behind the number. Without
    // a measurement the result is 0.0, which the test below cannot mistake for the sine's level.
    return at == std::string::npos ? 0.0 : std::stod(run.err.substr(at + 13));
}

// 8-bit PCM is unsigned around 128, while the 16 and 24-bit kinds are signed, so each width has to
// be scaled its own way before encoding. A sample read at the wrong width or offset would show as
// a changed level.
TEST(StatedCodecs, PcmOfEveryWidthKeepsItsLoudnessThroughTheAacEncoder) {
    REQUIRE_CONVERT();
    const struct {
        const char* name;
        const char* codec;
    } cases[] = {{"pcm-u8.avi", "pcm_u8"}, {"pcm-s16.avi", "pcm_s16le"}, {"pcm-s24.avi", "pcm_s24le"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avi = Scratch(c.name);
        MAKE_RECORDING(avi, Source("25", "8000") + " " + kX264 + " -c:a " + c.codec);
        const std::string out = avi + ".mp4";
        const Outcome run = Kelvara({"convert", "--no-progress", avi, out, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("converted to AAC"), std::string::npos) << run.err;
        const double source = MeanVolume(avi);
        EXPECT_LT(source, -10.0);  // the sine's own level, well below full scale
        // 1 dB leaves room for the lossy encoder, yet a scaling wrong by a single bit would move
        // the level by about 6 dB.
        EXPECT_NEAR(MeanVolume(out), source, 1.0);
    }
}

// The disagreement must be reported by info, both as JSON and as text, and must not stop convert,
// which follows the pictures and says so.
TEST(StatedCodecs, DhavPicturesOfAnotherCodecThanItsByteSaysAreAFindingAndCarriedAsTheyAre) {
    REQUIRE_CONVERT();
    const std::string dav = H265PicturesUnderH264Byte("h265-under-h264-byte.dav");
    if (dav.empty()) GTEST_SKIP() << "ffmpeg cannot write H.265";
    const Outcome info = Kelvara({"info", "--no-progress", "--json", dav});
    ASSERT_EQ(info.status, 0) << info.err;
    const json s = json::parse(info.out);
    EXPECT_EQ(s["integrity"], "findings");
    ASSERT_EQ(s["codec_disagreements"].size(), 1u);
    EXPECT_EQ(s["codec_disagreements"][0]["stated"], "H.264");
    EXPECT_EQ(s["codec_disagreements"][0]["held"], "H.265");
    // Every picture of the recording disagrees, not just the first: the converted files below hold
    // 50 frames as well.
    EXPECT_EQ(s["codec_disagreements"][0]["count"], 50);
    const Outcome text = Kelvara({"info", "--no-progress", dav});
    EXPECT_NE(text.out.find("the header says H.264, the pictures are H.265"), std::string::npos) << text.out;

    for (const char* container : {"mp4", "mkv"}) {
        SCOPED_TRACE(container);
        const std::string out = dav + "." + container;
        const Outcome run = Kelvara({"convert", "--no-progress", dav, out, "--force"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("the header says H.264 video, the pictures are H.265; written as H.265"),
                  std::string::npos)
            << run.err;
        const Streams written = ProbeStreams(out);
        ASSERT_FALSE(written.video.is_null());
        EXPECT_EQ(written.video["codec_name"], "hevc");
        // 50 pictures in 2 seconds make 25 a second, so 0.04 is one frame.
        EXPECT_NEAR(written.videoEnd, 2.0, 0.04);
        EXPECT_EQ(written.videoFrames, 50u);
        ASSERT_FALSE(written.audio.is_null());
        EXPECT_NEAR(written.audioEnd, written.videoEnd, 0.04);
        ExpectDecodesCleanly(out);
    }
}

}  // namespace
}  // namespace kelvara_tool_test
