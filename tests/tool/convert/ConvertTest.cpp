// kelvara convert end to end on the samples and on damaged copies of them,
// judged by FFmpeg's own tools: ffprobe reads the container (codecs, sizes,
// frame counts, key frames, times), ffmpeg decodes it without a complaint and
// its decoded pictures are those of the source the sample was made from.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DhavEdit.h"
#include "FfmpegJudge.h"
#include "Processes.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// stat follows symbolic links, so a link whose target is gone counts as absent, as does a file
// that stat fails on for another reason.
bool Exists(const std::string& name) {
    struct stat s;
    return stat(name.c_str(), &s) == 0;
}

// The files in the scratch folder whose names begin with `prefix`.
int FilesStartingWith(const std::string& prefix) {
    // The -a is needed because the callers look for names that begin with a dot. With -F the dots
    // in the prefix are plain characters, not wildcards. When nothing matches, grep prints 0 but
    // exits with status 1, so the status tells nothing about an error here and the printed count
    // is what matters.
    const Outcome run =
        Shell("ls -a " + Quote(std::string(KELVARA_TEST_SCRATCH)) + " | grep -c -F -- " + Quote(prefix));
    return std::atoi(run.out.c_str());
}

// One packet as ffprobe lists it: the time in seconds, whether its flags hold a K, and the size
// left as ffprobe's text because it is only compared for equality.
struct Packet {
    double pts;
    bool key;
    std::string size;
};

// What ffprobe says about a file.
struct Probe {
    json streams, format;
    std::vector<Packet> video, audio;

    // Gives the first stream of that type, or nullptr when there is none. The pointer leads into
    // `streams`, so it must not outlive the Probe.
    const json* Stream(const char* type) const {
        for (const json& s : streams)
            if (s["codec_type"] == type) return &s;
        return nullptr;
    }
    // Positions count in `video`, which ProbeFile has sorted by time, so they are places in
    // presentation order and not in the file.
    std::vector<size_t> KeyPositions() const {
        std::vector<size_t> keys;
        for (size_t i = 0; i < video.size(); ++i)
            if (video[i].key) keys.push_back(i);
        return keys;
    }
    // ffprobe writes the duration as a JSON string of seconds, hence the conversion from text.
    double Duration() const { return std::stod(format["duration"].get<std::string>()); }
    // The largest step between two video frames that follow each other.
    double LargestVideoStep() const {
        // Stays 0 when there are fewer than two frames.
        double step = 0;
        for (size_t i = 1; i < video.size(); ++i) step = std::max(step, video[i].pts - video[i - 1].pts);
        return step;
    }
};

// Runs ffprobe once and sorts its packets into the video and audio lists. The checks here are
// EXPECT and not ASSERT because gtest's ASSERT macros need a function that returns void.
Probe ProbeFile(const std::string& file) {
    const Outcome run = Shell("ffprobe -v error -show_streams -show_format -show_packets -of json " + Quote(file));
    EXPECT_EQ(run.status, 0) << run.err;
    // With -v error anything ffprobe prints on standard error is a complaint about the file, so
    // even a run that ends with status 0 has to be silent.
    EXPECT_EQ(run.err, "");
    Probe probe;
    const json all = json::parse(run.out);
    probe.streams = all["streams"];
    probe.format = all["format"];
    // Maps a stream's index to the list its packets go to. The pointers lead into the local
    // `probe` and are used only before it is returned.
    std::vector<Packet>* byStream[8] = {};
    for (const json& s : probe.streams) {
        const int index = s["index"];
        // A stream that is not video is counted as audio. Streams with index 8 or higher get no
        // entry, and the packet loop passes over their packets.
        if (index < 8) byStream[index] = s["codec_type"] == "video" ? &probe.video : &probe.audio;
    }
    for (const json& p : all["packets"]) {
        const int index = p["stream_index"];
        if (index >= 8 || byStream[index] == nullptr) continue;
        // Times and sizes arrive as JSON strings. A key frame's flags look like "K__", so finding
        // the letter K is enough.
        byStream[index]->push_back({std::stod(p["pts_time"].get<std::string>()),
                                    p["flags"].get<std::string>().find('K') != std::string::npos,
                                    p["size"].get<std::string>()});
    }
    // Packets come in file order; presentation order is by time.
    std::sort(probe.video.begin(), probe.video.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    return probe;
}

// The checksums of the first `frames` decoded pictures of a file's video.
std::vector<std::string> PictureChecksums(const std::string& input, int frames, const std::string& inputOptions = "") {
    // framemd5 prints one line for each decoded picture. The input options stand before -i because
    // ffmpeg applies options to the file that follows them. A video with fewer pictures gives a
    // shorter list, not an error.
    const Outcome run = Shell("ffmpeg -nostdin -v error " + inputOptions + " -i " + Quote(input) +
                              " -map 0:v:0 -frames:v " + std::to_string(frames) + " -f framemd5 -");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> sums;
    // Lines beginning with # are the header. Of the others only the text after the last comma, the
    // checksum, is kept. The times before it are dropped, so the same pictures compare equal in
    // containers with different time bases.
    for (const std::string& line : run.Lines())
        if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

// For 120 frames and an interval of 25 this gives 0, 25, 50, 75 and 100. The interval must not be
// 0, or the loop would never end.
std::vector<size_t> EveryKeyOf(size_t frames, size_t interval) {
    std::vector<size_t> keys;
    for (size_t i = 0; i < frames; i += interval) keys.push_back(i);
    return keys;
}

// The video stream as ffprobe reads it: codec, picture size, frame count and
// a key frame every `keyInterval`.
void ExpectVideo(const Probe& p, const char* codec, int width, int height, size_t frames, size_t keyInterval) {
    // A failed ASSERT leaves only this function, not the test that called it. Callers that go on
    // to use the frames therefore ask HasFatalFailure() afterwards.
    ASSERT_NE(p.Stream("video"), nullptr);
    EXPECT_EQ((*p.Stream("video"))["codec_name"], codec);
    EXPECT_EQ((*p.Stream("video"))["width"], width);
    EXPECT_EQ((*p.Stream("video"))["height"], height);
    ASSERT_EQ(p.video.size(), frames);
    EXPECT_EQ(p.KeyPositions(), EveryKeyOf(frames, keyInterval));
}

// Converts and expects success.
Outcome Convert(const std::vector<std::string>& args) {
    // The arguments follow the subcommand in the order given. A failed run is recorded but still
    // returned, so the caller's own checks run as well and show more of what went wrong.
    std::vector<std::string> all = {"convert", "--no-progress"};
    all.insert(all.end(), args.begin(), args.end());
    const Outcome run = Kelvara(all);
    EXPECT_EQ(run.status, 0) << run.err;
    return run;
}

// The samples: 200 frames of the source pictures at 25 per second, a key
// frame every 25, with 8 seconds of G.711 A-law audio beside them.
struct SampleCase {
    // One conversion and what to expect of it. `container` becomes the output's extension, and no
    // --format is given unless `options` holds one, so the extension chooses the format.
    // `recordingTime` tells whether a creation_time tag must be present or must be absent.
    const char* file;
    std::vector<std::string> options;
    const char* container;
    const char* audioCodec;  // as ffprobe names it
    bool recordingTime;
};

// In this table the A-law audio is carried as it is in MKV and MOV and becomes AAC in MP4.
// camera.dav and camera.avi each appear twice so that both ways are tried on the same input.
const SampleCase kSamples[] = {
    {"camera.dav", {}, "mp4", "aac", true},       {"camera-jfav.dav", {}, "mkv", "pcm_alaw", true},
    {"startcode-v0.bin", {}, "mp4", "aac", true}, {"startcode-v1.bin", {"--variant", "1"}, "mkv", "pcm_alaw", true},
    {"camera.avi", {}, "mkv", "pcm_alaw", false}, {"camera.avi", {}, "mp4", "aac", false},
    {"camera.dav", {}, "mov", "pcm_alaw", true},
};

TEST(ConvertSamples, EveryFormatGivesAPlayableFileWithTheSourcePicturesAndTimes) {
    REQUIRE_CONVERT();
    // Thirty pictures reach past the second key frame, at 25, so the comparison covers more than
    // one group of pictures.
    const std::vector<std::string> source = PictureChecksums(Sample("source/testsrc.h264"), 30);
    // Without this check two failed decodes would give two empty lists, which compare equal.
    ASSERT_EQ(source.size(), 30u);
    for (const SampleCase& c : kSamples) {
        // The name holds both sample and container, as in sample-camera.dav.mp4, so the cases that
        // share a sample do not overwrite each other's output.
        const std::string out = Scratch(std::string("sample-") + c.file + "." + c.container);
        SCOPED_TRACE(out);
        std::vector<std::string> args = {Sample(c.file), out, "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = Convert(args);
        if (std::string(c.audioCodec) == "aac") {
            EXPECT_NE(run.err.find("G.711 A-law audio converted to AAC"), std::string::npos) << run.err;
        }
        const Probe p = ProbeFile(out);
        ExpectVideo(p, "h264", 352, 288, 200, 25);
        // The lines below dereference the first frame and the streams, which is only valid if
        // ExpectVideo got through its ASSERT checks.
        if (HasFatalFailure()) return;
        EXPECT_DOUBLE_EQ(p.video.front().pts, 0.0);
        for (size_t i = 1; i < p.video.size(); ++i) ASSERT_GT(p.video[i].pts, p.video[i - 1].pts) << i;
        // The last of 200 frames starts at 199 x 0.04 = 7.96 s and lasts 0.04 s more, which gives
        // the duration of 8.0 s checked next, within one frame.
        EXPECT_NEAR(p.video.back().pts, 7.96, 0.001);
        EXPECT_NEAR(p.Duration(), 8.0, 0.04);
        ASSERT_NE(p.Stream("audio"), nullptr);
        EXPECT_EQ((*p.Stream("audio"))["codec_name"], c.audioCodec);
        // ffprobe reports the sample rate as a string, unlike width and height, which are numbers.
        EXPECT_EQ((*p.Stream("audio"))["sample_rate"], "8000");
        const json& tags = p.format["tags"];
        if (c.recordingTime)
            EXPECT_EQ(tags.value("creation_time", ""), "2024-05-10T12:30:45.000000Z");
        else
            EXPECT_FALSE(tags.is_object() && tags.contains("creation_time"));
        ExpectDecodesCleanly(out);
        // The checksums must match exactly, so a lossy re-encoding of the video would fail here
        // even if it looked the same.
        EXPECT_EQ(PictureChecksums(out, 30), source);
    }
}

TEST(ConvertSamples, AudioCarriedAsItIsDecodesToTheSourceTone) {
    REQUIRE_CONVERT();
    const std::string out = Scratch("tone.mkv");
    Convert({Sample("camera.dav"), out, "--force"});
    // Both sides are decoded to raw 16-bit samples. The source file is bare A-law without a
    // header, so its rate and channel count have to be given before its -i.
    const Outcome decoded = Shell("ffmpeg -nostdin -v error -i " + Quote(out) + " -map 0:a -f s16le -");
    const Outcome source = Shell("ffmpeg -nostdin -v error -f alaw -ar 8000 -ac 1 -i " +
                                 Quote(Sample("source/sine.alaw")) + " -f s16le -");
    // 8 s x 8000 samples x 2 bytes = 128000 bytes.
    EXPECT_EQ(decoded.out.size(), 128000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary audio.
    EXPECT_TRUE(decoded.out == source.out);
}

TEST(ConvertSamples, H265WithPicturesOutOfDecodingOrderKeepsTheirOrder) {
    REQUIRE_CONVERT();
    // 15 frames at 15 per second, B frames among them.
    const std::string avi = std::string(KELVARA_FIXTURES) + "/avi/hevc-320x240-15fps-alaw-hev1.avi";
    // The pictures as ffmpeg decodes the video of the AVI file taken out as is.
    const std::string elementary = Scratch("hevc-source.hevc");
    // Copying the stream without decoding it gives a reference that does not depend on the
    // converter. The -y replaces the file an earlier run may have left.
    ASSERT_EQ(
        Shell("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -map 0:v -c copy -f hevc " + Quote(elementary)).status,
        0);
    const std::vector<std::string> source = PictureChecksums(elementary, 15);
    ASSERT_EQ(source.size(), 15u);
    for (const char* container : {"mp4", "mkv"}) {
        const std::string out = Scratch(std::string("hevc.") + container);
        SCOPED_TRACE(out);
        Convert({avi, out, "--force"});
        const Probe p = ProbeFile(out);
        // Keys are expected at 0 and 12 of the 15 frames, counted by time. With B frames the
        // packets lie in the file in another order, so this relies on the sorting in ProbeFile.
        ExpectVideo(p, "hevc", 320, 240, 15, 12);
        if (HasFatalFailure()) return;
        EXPECT_NEAR(p.Duration(), 1.0, 1.0 / 15);
        ExpectDecodesCleanly(out);
        EXPECT_EQ(PictureChecksums(out, 15), source);
    }
}

// A damaged copy of camera.dav (heads: the data frame, then video frame i at
// 1 + 2i and its audio at 2 + 2i).
struct DamageCase {
    const char* what;
    // Edits the stream in place. `heads` holds offsets into the undamaged sample, so after an edit
    // that changes the length they no longer fit the bytes behind it.
    void (*damage)(std::string& stream, const std::vector<size_t>& heads);
    size_t videoFrames;
    std::vector<size_t> keys;
    // Expected length of the output in seconds. Where frames are missing inside the recording it
    // stays at 8.0, because the gap keeps its time.
    double duration;
    double largestStep;   // between two video frames that follow each other
    const char* message;  // part of standard error
};

// Index into the heads, not a byte offset: video frame 4 is head 9 and its audio is head 10.
size_t VideoHead(size_t i) { return 1 + 2 * i; }

// Redates the sample as if it had started 600 ms into 12:30:45: video frame
// i and its audio in the second that 600 + 40 i ms falls in, the counter
// standing at 0 or counting those milliseconds.
void StartInsideSecond(std::string& s, const std::vector<size_t>& h, bool counterRuns) {
    if (counterRuns) SetCounter(s, h[0], 600);  // the data frame before video frame 0
    for (size_t i = 0; 2 + 2 * i < h.size(); ++i) {
        const int millis = 600 + 40 * int(i);
        // The sample already has frame i in second i / 25, so only the difference is added. Frame
        // 9 at 960 ms needs 0, frame 10 at 1000 ms needs 1, frame 25 at 1600 ms needs 0 again, and
        // frame 35 at 2000 ms needs 1.
        const int later = millis / 1000 - int(i) / 25;
        for (size_t head : {h[VideoHead(i)], h[VideoHead(i) + 1]}) {
            if (later != 0) ShiftTime(s, head, later);
            // The largest value is 600 + 40 x 199 = 8560, which fits into 16 bits.
            if (counterRuns) SetCounter(s, head, uint16_t(millis));
        }
    }
}

// Expected numbers follow from the damage. Without frame 4 there are 199 frames, each later key
// moves down by one (25 becomes 24), and frames 3 and 5 lie 0.08 s apart. A cut inside frame 120
// leaves frames 0 to 119, which is 120 x 0.04 = 4.8 s. The lambdas capture nothing, as they must
// to convert to plain function pointers.
const DamageCase kDamage[] = {
    {"flipped checksum byte of P frame 4: it is dropped, the P frame after it is written",
     [](std::string& s, const std::vector<size_t>& h) { s[h[VideoHead(4)] + 23] ^= 0x5A; },
     199,
     {0, 24, 49, 74, 99, 124, 149, 174},
     8.0,
     0.08,
     "1 dropped record (not written) in 1 run"},
    {"cut inside video frame 120",
     [](std::string& s, const std::vector<size_t>& h) { s.resize(h[VideoHead(120)] + 100); }, 120, EveryKeyOf(120, 25),
     4.8, 0.04, "an incomplete frame at the end"},
    {"frames 51 to 54 missing: a gap in the sequence numbers; the P frame after it is written",
     [](std::string& s, const std::vector<size_t>& h) {
         // Removes four video frames and the audio between them in one piece. 196 frames remain,
         // the key at 75 moves to 71, and the step from frame 50 to 55 is 5 x 0.04 = 0.20 s.
         s.erase(h[VideoHead(51)], h[VideoHead(55)] - h[VideoHead(51)]);
     },
     196,
     {0, 25, 50, 71, 96, 121, 146, 171},
     8.0,
     0.20,
     "sequence break"},
    {"recording time 10 s later from frame 100 on: a gap",
     [](std::string& s, const std::vector<size_t>& h) {
         // Shifts audio and video alike from that head to the end. The usual step of 0.04 s grows
         // to 10.04 s and the length from 8 s to 18 s.
         for (size_t i = VideoHead(100); i < h.size(); ++i) ShiftTime(s, h[i], 10);
     },
     200, EveryKeyOf(200, 25), 18.0, 10.04, "time jump"},
    {"recording time 3 s earlier from frame 100 on: a new run",
     [](std::string& s, const std::vector<size_t>& h) {
         // A step back in time leaves no gap in the output: the new run follows on directly, so
         // the length and the largest step are those of the undamaged sample.
         for (size_t i = VideoHead(100); i < h.size(); ++i) ShiftTime(s, h[i], -3);
     },
     200, EveryKeyOf(200, 25), 8.0, 0.04, "new run"},
    {"P frame 60 dated a day early, its checksum valid: a bad time, written at its neighbours' time",
     [](std::string& s, const std::vector<size_t>& h) { ShiftDay(s, h[VideoHead(60)], -1); }, 200, EveryKeyOf(200, 25),
     8.0, 0.04, "1 bad time"},
    {"the recording starts 600 ms into its second, the counter standing",
     [](std::string& s, const std::vector<size_t>& h) { StartInsideSecond(s, h, false); }, 200, EveryKeyOf(200, 25),
     8.0, 0.04, ""},
    {"the recording starts 600 ms into its second, the counter running",
     [](std::string& s, const std::vector<size_t>& h) { StartInsideSecond(s, h, true); }, 200, EveryKeyOf(200, 25), 8.0,
     0.04, ""},
    {"P frame 4 holds no start code: nothing of it can be carried, so it is left out and not counted",
     [](std::string& s, const std::vector<size_t>& h) {
         // The length 5 is given because the text begins with zero bytes, at which a plain C
         // string would end. The fill starts at this mark and stops 8 bytes before the next head,
         // so the frame's beginning, its last 8 bytes and its length stay as they were.
         const size_t payload = s.find(std::string("\0\0\0\1\x09", 5), h[VideoHead(4)]);
         std::fill(s.begin() + long(payload), s.begin() + long(h[VideoHead(4) + 1] - 8), '\x55');
     },
     199,
     {0, 24, 49, 74, 99, 124, 149, 174},
     8.0,
     0.08,
     "352x288, 199 frames"},
    {"the first key frame missing: the file starts at the next one",
     [](std::string& s, const std::vector<size_t>& h) { s.erase(h[VideoHead(0)], h[VideoHead(1)] - h[VideoHead(0)]); },
     175, EveryKeyOf(175, 25), 7.0, 0.04, "24 video frames before the first key frame left out"},
};

// Each case damages a fresh copy, converts it to MP4 and compares the result with the row. In the
// last row frame 0 is gone, so frames 1 to 24 have no key frame to start from. 175 frames remain,
// which last 7 s.
TEST(ConvertDamage, DroppedFramesAreNeverWrittenAndGapsStayGaps) {
    REQUIRE_CONVERT();
    const std::string sample = Slurp(Sample("camera.dav"));
    const std::vector<size_t> heads = DhavHeads(sample);
    // One data frame and 200 pairs of video and audio make 401. The rows of kDamage index the
    // heads by this layout, so another sample would break them.
    ASSERT_EQ(heads.size(), 401u);
    int serial = 0;
    for (const DamageCase& c : kDamage) {
        SCOPED_TRACE(c.what);
        std::string stream = sample;
        c.damage(stream, heads);
        const std::string in = Scratch("damaged" + std::to_string(++serial) + ".dav");
        const std::string out = in + ".mp4";
        WriteFile(in, stream);
        const Outcome run = Convert({in, out, "--force"});
        // An empty message is found in every text, so the rows that give "" check nothing on
        // standard error.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const Probe p = ProbeFile(out);
        ASSERT_EQ(p.video.size(), c.videoFrames);
        ASSERT_FALSE(p.video.empty());
        EXPECT_TRUE(p.video.front().key);
        EXPECT_DOUBLE_EQ(p.video.front().pts, 0.0);
        EXPECT_EQ(p.KeyPositions(), c.keys);
        // Times must rise strictly, so a frame with a bad date still needs a time of its own
        // between its neighbours.
        for (size_t i = 1; i < p.video.size(); ++i) ASSERT_GT(p.video[i].pts, p.video[i - 1].pts) << i;
        EXPECT_NEAR(p.LargestVideoStep(), c.largestStep, 0.001);
        EXPECT_NEAR(p.Duration(), c.duration, 0.04);
        ExpectDecodesCleanly(out);
    }
}

// A copy of camera.dav with the heads that `keep` keeps, and every head's
// channel byte set to `channel`.
std::string EditedSample(const std::string& name, bool (*keep)(size_t head), int channel = 0) {
    const std::string sample = Slurp(Sample("camera.dav"));
    const std::vector<size_t> heads = DhavHeads(sample);
    std::string out;
    for (size_t i = 0; i < heads.size(); ++i) {
        if (!keep(i)) continue;
        // A frame reaches to the next head, and the last one to the end of the sample.
        const size_t end = i + 1 < heads.size() ? heads[i + 1] : sample.size();
        std::string frame = sample.substr(heads[i], end - heads[i]);
        frame[6] = char(channel);
        // The channel byte has just been changed, so the checksum has to be made valid again.
        // Otherwise the frame could be dropped as damaged, as the first row of kDamage shows.
        Rechecksum(frame, 0);
        out += frame;
    }
    const std::string file = Scratch(name);
    WriteFile(file, out);
    return file;
}

TEST(ConvertRefusals, BadInputsAndOutputsWriteNothingAndSayWhyInOneLine) {
    REQUIRE_CONVERT();
    const std::string dav = Sample("camera.dav");
    WriteFile(Scratch("kept.mp4"), "keep me");
    const std::string self = Scratch("self.dav");
    WriteFile(self, Slurp(dav));
    // A link left by an earlier run would make ln fail. If there is none, remove fails and that
    // does not matter.
    std::remove(Scratch("self-link.mp4").c_str());
    // The target is a bare name because a relative link is resolved from the folder that holds the
    // link.
    ASSERT_EQ(Shell("ln -s self.dav " + Quote(Scratch("self-link.mp4"))).status, 0);
    std::string garbage;
    // Gives the same bytes on every run, with values from 20 to 219. There is no zero byte, so no
    // start code can arise, and neighbours differ by 7 or by the wrap at 200, so the letters DHAV
    // cannot either.
    for (int i = 0; i < 200000; ++i) garbage += char(20 + (i * 7) % 200);
    WriteFile(Scratch("garbage.bin"), garbage);
    // Head 0 is the data frame, so the input is a recognised recording with neither video nor
    // audio.
    const std::string dataOnly = EditedSample("data-only.dav", [](size_t head) { return head == 0; });
    // The two cases that write onto their own input pass --force, so the refusal cannot come from
    // the rule about existing files. The first also names a format, so its .dav extension cannot
    // be the reason either.
    const RefusalCase cases[] = {
        {"existing output", {dav, Scratch("kept.mp4")}, 1, "kept.mp4: exists; give --force to overwrite it"},
        {"output is the input", {self, self, "--force", "--format", "mkv"}, 2, "self.dav: is the input"},
        {"output links to the input", {self, Scratch("self-link.mp4"), "--force"}, 2, "is the input"},
        {"missing input", {Scratch("no-such.dav"), Scratch("refused-missing.mp4")}, 1, "no-such.dav: cannot open"},
        {"unrecognised input", {Scratch("garbage.bin"), Scratch("refused-garbage.mp4")}, 1, "no stream recognised"},
        {"nothing to write", {dataOnly, Scratch("refused-empty.mkv")}, 1, "refused-empty.mkv: nothing to write"},
        {"output folder missing", {dav, Scratch("no-such-folder/x.mp4")}, 1, "x.mp4: cannot create"},
        {"unknown container", {dav, Scratch("refused.avi")}, 2, "give --format mp4, mkv or mov"},
        {"unknown format", {dav, Scratch("refused.mp4"), "--format", "flv"}, 2, "'flv' is not mp4, mkv or mov"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because Convert would report the expected failure status as a test
        // failure.
        std::vector<std::string> args = {"convert", "--no-progress"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = Kelvara(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The earlier refusals must have left the existing output and the input that was named as
    // output byte for byte as they were.
    EXPECT_EQ(Slurp(Scratch("kept.mp4")), "keep me");
    EXPECT_TRUE(Slurp(self) == Slurp(dav));
    for (const char* name : {"refused-missing.mp4", "refused-garbage.mp4", "refused-empty.mkv", "refused.mp4"}) {
        EXPECT_FALSE(Exists(Scratch(name))) << name;
        // A leftover would be found under a dot followed by the output's name.
        EXPECT_EQ(FilesStartingWith(std::string(".") + name), 0) << name;  // no temporary file left behind
    }
}

TEST(ConvertRefusals, ForceReplacesAnExistingOutput) {
    REQUIRE_CONVERT();
    WriteFile(Scratch("replaced.mkv"), "old");
    Convert({Sample("camera.dav"), Scratch("replaced.mkv"), "--force"});
    EXPECT_EQ(ProbeFile(Scratch("replaced.mkv")).video.size(), 200u);
    EXPECT_EQ(FilesStartingWith(".replaced.mkv"), 0);
}

struct WindowCase {
    const char* what;
    const char* sample;
    const char* output;
    const char* from;
    const char* to;
    // The end of a window includes the whole second it names. In the DHAV row 12:30:49 is second 4
    // of the recording and ends with frame 124, so 124 - 75 + 1 = 50 frames remain, which last 2.0
    // s.
    size_t videoFrames;
    double duration;
    const char* creationTime;  // empty: none
};

// Both windows begin at the samples' video frame 75, a key frame.
const WindowCase kWindows[] = {
    {"DHAV: from 12:30:47.500 the first key frame is frame 75 (12:30:48); to the end of 12:30:49 is frame 124",
     "camera.dav", "window.mp4", "2024-05-10T12:30:47.500", "2024-05-10T12:30:49", 50, 2.0,
     "2024-05-10T12:30:48.000000Z"},
    {"AVI: offsets from the start at the header's 25 frames per second, 3 s to the end of second 5 are frames "
     "75 to 149",
     "camera.avi", "window-avi.mkv", "3", "5", 75, 3.0, ""},
};

TEST(ConvertOptions, TimeWindowStartsAtTheFirstKeyFrameInsideIt) {
    REQUIRE_CONVERT();
    // Eighty pictures are needed because the windows start at frame 75 and five pictures from
    // there are compared.
    const std::vector<std::string> source = PictureChecksums(Sample("source/testsrc.h264"), 80);
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.what);
        const std::string out = Scratch(c.output);
        Convert({Sample(c.sample), out, "--force", "--from", c.from, "--to", c.to});
        const Probe p = ProbeFile(out);
        ASSERT_EQ(p.video.size(), c.videoFrames);
        EXPECT_EQ(p.KeyPositions(), EveryKeyOf(c.videoFrames, 25));
        // Times are counted anew from the window's first key frame and not from the start of the
        // recording.
        EXPECT_DOUBLE_EQ(p.video.front().pts, 0.0);
        EXPECT_NEAR(p.Duration(), c.duration, 0.04);
        // A missing tag reads as "", which is what the AVI row expects. The DHAV row expects the
        // time of the first written frame, 12:30:48, and not the 12:30:47.500 that was asked for.
        EXPECT_EQ(p.format["tags"].value("creation_time", ""), c.creationTime);
        EXPECT_EQ(PictureChecksums(out, 5), std::vector<std::string>(source.begin() + 75, source.begin() + 80));
    }
}

TEST(ConvertOptions, DateWindowIsRefusedForAnAviFile) {
    REQUIRE_CONVERT();
    const Outcome dated = Kelvara({"convert", "--no-progress", Sample("camera.avi"), Scratch("window-avi-date.mkv"),
                                   "--force", "--from", "2024-05-10T12:30:47"});
    EXPECT_EQ(dated.status, 2);
    EXPECT_NE(dated.err.find("AVI times count from the start"), std::string::npos) << dated.err;
    EXPECT_FALSE(Exists(Scratch("window-avi-date.mkv")));
}

TEST(ConvertOptions, NoAudioLeavesTheAudioOut) {
    REQUIRE_CONVERT();
    const std::string out = Scratch("silent.mp4");
    Convert({Sample("startcode-v0.bin"), out, "--force", "--no-audio"});
    const Probe p = ProbeFile(out);
    EXPECT_EQ(p.Stream("audio"), nullptr);
    EXPECT_EQ(p.video.size(), 200u);
}

TEST(ConvertOptions, RecordingWithoutVideoConvertsItsAudio) {
    REQUIRE_CONVERT();
    // Even heads are the data frame, 0, and the audio frames, 2 + 2i. The video frames sit at the
    // odd ones.
    const std::string in = EditedSample("audio-only.dav", [](size_t head) { return head % 2 == 0; });
    const std::string out = Scratch("audio-only.mkv");
    Convert({in, out, "--force"});
    const Probe p = ProbeFile(out);
    EXPECT_EQ(p.Stream("video"), nullptr);
    ASSERT_NE(p.Stream("audio"), nullptr);
    EXPECT_EQ((*p.Stream("audio"))["codec_name"], "pcm_alaw");
    EXPECT_NEAR(p.Duration(), 8.0, 0.04);
    ExpectDecodesCleanly(out);
}

TEST(ConvertOptions, ChannelKeepsOneCamera) {
    REQUIRE_CONVERT();
    // Keeps every frame and only moves the recording to channel 3, so all 200 video frames must
    // come through the filter.
    const std::string in = EditedSample(
        "channel3.dav", [](size_t) { return true; }, 3);
    Convert({in, Scratch("channel3.mp4"), "--force", "--channel", "3"});
    EXPECT_EQ(ProbeFile(Scratch("channel3.mp4")).video.size(), 200u);
    // A channel the recording does not hold is refused, naming the ones it does.
    const Outcome other = Kelvara({"convert", in, Scratch("channel2.mp4"), "--channel", "2"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("has no channel 2; it holds channel 3"), std::string::npos) << other.err;
    EXPECT_FALSE(Exists(Scratch("channel2.mp4")));
}

TEST(ConvertOptions, StandardOutputCarriesAPlayableStream) {
    REQUIRE_CONVERT();
    for (const char* format : {"mkv", "mp4"}) {
        SCOPED_TRACE(format);
        // The output name "-" has no extension to choose a container from, so --format is given. A
        // pipe cannot be rewound, so the MP4 must be readable without changes to bytes already
        // sent.
        const Outcome run = Kelvara({"convert", "--no-progress", Sample("camera-jfav.dav"), "-", "--format", format});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string file = Scratch(std::string("piped.") + format);
        WriteFile(file, run.out);
        const Probe p = ProbeFile(file);
        EXPECT_EQ(p.video.size(), 200u);
        EXPECT_EQ(p.KeyPositions(), EveryKeyOf(200, 25));
        ExpectDecodesCleanly(file);
    }
}

// Lets whole packet lists be compared with ==. Comparing the times exactly is sound because equal
// text from ffprobe converts to the same double.
bool operator==(const Packet& a, const Packet& b) { return a.pts == b.pts && a.key == b.key && a.size == b.size; }

TEST(ConvertChunking, EveryChunkSizeAndStandardInputGiveTheSamePackets) {
    REQUIRE_CONVERT();
    const std::string reference = Scratch("chunks-64K.mkv");
    Convert({Sample("startcode-v0.bin"), reference, "--force"});
    const Probe expected = ProbeFile(reference);
    ASSERT_EQ(expected.video.size(), 200u);
    // A chunk size of 1 splits every header and start code across reads. 7919 is prime, so its
    // boundaries do not line up with sizes that are powers of two.
    for (const char* chunk : {"1", "1K", "7919", "1M"}) {
        SCOPED_TRACE(chunk);
        const std::string out = Scratch(std::string("chunks-") + chunk + ".mkv");
        Convert({Sample("startcode-v0.bin"), out, "--force", "--chunk", chunk});
        const Probe p = ProbeFile(out);
        EXPECT_TRUE(p.video == expected.video);
        EXPECT_TRUE(p.audio == expected.audio);
    }
    // Here the second argument names the file fed to standard input, so the format has to be
    // recognised without a file name.
    const Outcome piped =
        Kelvara({"convert", "--no-progress", "-", Scratch("chunks-stdin.mkv"), "--force"}, Sample("startcode-v0.bin"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    const Probe p = ProbeFile(Scratch("chunks-stdin.mkv"));
    EXPECT_TRUE(p.video == expected.video);
    EXPECT_TRUE(p.audio == expected.audio);
}

}  // namespace
}  // namespace kelvara_tool_test
