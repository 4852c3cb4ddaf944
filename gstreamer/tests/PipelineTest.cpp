// kelvarademux in pipelines, against what `kelvara` says of the same
// recordings: the frames it puts out, their times and flags, the findings of
// damaged recordings, cameras, push and pull mode and seeking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "CivilTime.h"
#include "DhavEdit.h"
#include "Pipelines.h"
#include "ToolFixtures.h"

namespace kelvara_gst_test {
namespace {

using kelvara_tool_test::Kelvara;
using kelvara_tool_test::Sample;
using nlohmann::json;

// Paths of the build tree hold no quotes.
std::string FileSource(const std::string& path) { return "filesrc location=\"" + path + "\""; }

// The row must hold a time that parses, since the result is dereferenced directly; OutputRows
// keeps only rows that have one.
int64_t Millis(const json& row) { return kelvara_tool::ParseIsoTime(row["time"].get<std::string>())->begin; }

// The rows of the frames that become buffers: kept video and audio with a
// payload and a time.
std::vector<json> OutputRows(const std::string& path) {
    std::vector<json> rows;
    for (const json& row : Kelvara({"frames", "--json", path}).JsonLines()) {
        const std::string kind = row["kind"];
        // A row without data_len counts as having a length of 0 and is left out as well.
        if (row["dropped"] || row.value("data_len", 0) == 0 || !row.contains("time")) continue;
        if (kind == "I" || kind == "P" || kind == "B" || kind == "audio") rows.push_back(row);
    }
    return rows;
}

// The count is taken behind the decoder, so a frame that the demuxer loses, or that the parser or
// decoder refuses, lowers it.
TEST(DemuxerDecoding, EveryVideoFrameOfTheDhavSampleDecodes) {
    const Counted counted = RunCounting(FileSource(Sample("camera.dav")) +
                                        " ! kelvarademux ! h264parse ! avdec_h264 ! fakesink name=count");
    EXPECT_TRUE(counted.errors.empty()) << counted.errors.front();
    EXPECT_TRUE(counted.ended);
    EXPECT_EQ(counted.buffers, 200u);
}

// The DHAV sample from its first key frame on, behind bytes without a head,
// so that the key frame's head lies across the end of the first detection
// window.
std::string BehindNoise() {
    // The noise is 65526 bytes long, which leaves the first 10 bytes of the key frame's head
    // before offset 65536 and the rest behind it.
    std::string noise(65536 - 10, '\0');
    // Computed from the index rather than drawn at random, so that the file is the same on each
    // run.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
    const std::string path = kelvara_tool_test::Scratch("behind-noise.dav");
    // Tied to the contents of camera.dav: a sample with another data frame in front needs another
    // number here.
    const size_t keyFrame = 52;  // behind the sample's data frame
    kelvara_tool_test::WriteFile(path, noise + kelvara_tool_test::Slurp(Sample("camera.dav")).substr(keyFrame));
    return path;
}

// A sample by name, or the file that the test makes.
std::string Input(const std::string& name) { return name == "behind-noise.dav" ? BehindNoise() : Sample(name); }

class DemuxerTimes : public testing::TestWithParam<const char*> {};

// Buffers are matched to the tool's rows by their offset in the file, so the order in which audio
// and video arrive plays no part. Of the payload only the size is compared, not the bytes.
TEST_P(DemuxerTimes, BuffersCarryTheToolsTimesLessTheFirstFrameAndItsKeyFlags) {
    const std::string path = Input(GetParam());
    const std::vector<json> rows = OutputRows(path);
    ASSERT_FALSE(rows.empty());
    const PipelineRun run = RunDemuxer(FileSource(path));
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_EQ(run.buffers.size(), rows.size());
    std::map<uint64_t, const json*> byOffset;
    for (const json& row : rows) byOffset[row["offset"]] = &row;
    // Time zero is the first kept row, be it audio or video. A frame recorded 40 ms after it must
    // carry a pts of 40 * GST_MSECOND.
    const int64_t first = Millis(rows.front());
    for (const SeenBuffer& b : run.buffers) {
        ASSERT_TRUE(byOffset.count(b.offset)) << "a buffer from offset " << b.offset;
        const json& row = *byOffset[b.offset];
        const std::string kind = row["kind"];
        EXPECT_EQ(b.pad, std::string(kind == "audio" ? "audio_0" : "video_0"));
        EXPECT_EQ(b.pts, GstClockTime(Millis(row) - first) * GST_MSECOND) << "offset " << b.offset;
        EXPECT_EQ(b.delta, kind == "P" || kind == "B") << "offset " << b.offset;
        EXPECT_EQ(b.bytes.size(), row["data_len"].get<size_t>());
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, DemuxerTimes,
                         testing::Values("camera.dav", "camera-jfav.dav", "startcode-v0.bin", "behind-noise.dav"));

// Writes the file through a pipe in pieces of changing sizes.
PipelineRun RunFromPipe(const std::string& path, const std::vector<size_t>& pieces) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    const std::string bytes = kelvara_tool_test::Slurp(path);
    // The writing needs a thread of its own: a pipe holds only a limited amount, so writing a long
    // file before the pipeline reads would block. The thread uses `ends`, `bytes` and `pieces` by
    // reference and must be joined before they go.
    std::thread writer([&] {
        size_t at = 0;
        for (size_t i = 0; at < bytes.size(); ++i) {
            // The sizes are used in turn and start over: {13, 2048, 999} writes 13, 2048, 999, 13
            // bytes and so on, the last piece being cut to what is left.
            const size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - at);
            if (write(ends[1], bytes.data() + at, piece) != ssize_t(piece)) break;
            at += piece;
        }
        // Closing the write end is what tells fdsrc that the input is over; with it open, the
        // pipeline would wait for more bytes and not reach its end.
        close(ends[1]);
    });
    // The block size caps one read at 1500 bytes, so a larger piece reaches the demuxer in several
    // buffers.
    PipelineRun run = RunDemuxer("fdsrc fd=" + std::to_string(ends[0]) + " blocksize=1500");
    // Joined before the read end is closed, since writing to a pipe that has no reader raises
    // SIGPIPE.
    writer.join();
    close(ends[0]);
    return run;
}

struct PipeCase {
    const char* sample;
    std::vector<size_t> pieces;
};

class DemuxerPushMode : public testing::TestWithParam<PipeCase> {};

// Both runs must agree buffer by buffer in the order seen across all pads, in times, offsets,
// flags and bytes. The run from the file is the measure, so it must not be empty, or two empty
// runs would pass.
TEST_P(DemuxerPushMode, PipeGivesTheBuffersOfTheFile) {
    const std::string path = Input(GetParam().sample);
    const PipelineRun pulled = RunDemuxer(FileSource(path));
    const PipelineRun pushed = RunFromPipe(path, GetParam().pieces);
    ASSERT_TRUE(pushed.errors.empty()) << pushed.errors.front();
    ASSERT_FALSE(pulled.buffers.empty());
    ASSERT_EQ(pushed.buffers.size(), pulled.buffers.size());
    for (size_t i = 0; i < pulled.buffers.size(); ++i) EXPECT_EQ(pushed.buffers[i], pulled.buffers[i]) << "buffer " << i;
}

// Pieces of 1 and 7 bytes can leave a frame's head spread over several reads, while 100000 bytes
// go in with a single call.
INSTANTIATE_TEST_SUITE_P(Chunkings, DemuxerPushMode,
                         testing::Values(PipeCase{"camera.dav", {1, 7, 4093, 65537, 300}},
                                         PipeCase{"camera-jfav.dav", {100000}},
                                         PipeCase{"startcode-v0.bin", {13, 2048, 999}},
                                         PipeCase{"behind-noise.dav", {5000, 1, 70000}}));

// Two cameras, each with video and audio.
std::string TwoCamerasWithAudio() {
    using namespace kelvara_tool_test;
    kelvara_test::Bytes stream;
    for (uint32_t i = 0; i < 20; ++i) {
        // Ten rounds share a date, and the counter below starts over with the next ten: round 13
        // of camera 1 gets At(46) and the counter 20000 + 3 * 100 = 20300.
        const uint32_t date = At(45 + i / 10);
        for (uint8_t camera = 0; camera < 2; ++camera) {
            const uint16_t counter = uint16_t(camera * 20000 + (i % 10) * 100);
            // The first argument runs from 100 to 119 for camera 0 and from 500 to 519 for camera
            // 1, so the two cameras' ranges do not overlap.
            kelvara_test::Append(stream, OnChannel(KeyFrame(100 + 400 * camera + i, date), camera, counter));
            kelvara_test::Append(stream, OnChannel(AudioFrame(date), camera, counter));
        }
    }
    return Fixture("two-cameras.dav", stream);
}

// `properties` is appended to the demuxer's description as it stands. `named` lists the channels
// from the info messages in the order they came; in the cases below these are the cameras that are
// left out.
struct CameraCase {
    const char* properties;
    std::set<std::string> pads;
    std::vector<gint> named;
};

class DemuxerCameras : public testing::TestWithParam<CameraCase> {};

TEST_P(DemuxerCameras, ChannelPropertyChoosesThePadSets) {
    const PipelineRun run = RunDemuxer(FileSource(TwoCamerasWithAudio()), GetParam().properties);
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    std::set<std::string> pads;
    for (const auto& [pad, count] : run.CountByPad()) {
        pads.insert(pad);
        // The recording has 20 rounds with one video and one audio frame per camera, so a pad that
        // exists must have put out 20 buffers whichever cameras were chosen.
        EXPECT_EQ(count, 20u) << pad;
    }
    EXPECT_EQ(pads, GetParam().pads);
    EXPECT_EQ(run.namedChannels, GetParam().named);
}

// Without the property only camera 0 is put out and camera 1 is named; with -1 both are put out
// and none is named.
INSTANTIATE_TEST_SUITE_P(
    Channels, DemuxerCameras,
    testing::Values(CameraCase{"", {"video_0", "audio_0"}, {1}},
                    CameraCase{"channel=1", {"video_1", "audio_1"}, {0}},
                    CameraCase{"channel=-1", {"video_0", "audio_0", "video_1", "audio_1"}, {}}));

TEST(DemuxerCameraChoice, CameraNotInTheRecordingIsAnErrorNamingThoseThatAre) {
    const PipelineRun run = RunDemuxer(FileSource(TwoCamerasWithAudio()), "channel=5");
    EXPECT_TRUE(run.buffers.empty());
    // The run stops at the first error, so the size can only be 0 or 1 here.
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors.front(), "the recording holds no camera 5 (it holds 0, 1)");
}

TEST(DemuxerWarnings, ManyFindingsEndInOneWarningThatSaysSo) {
    // Every key frame but the first behind a gap in the sequence.
    kelvara_test::Bytes stream;
    // The numbers go 100, 102, 104 and so on, skipping one each time, which makes 599 gaps among
    // 600 frames.
    for (uint32_t i = 0; i < 600; ++i)
        kelvara_test::Append(stream, kelvara_test::AvFrameBytes(kelvara_tool_test::KeyFrame(100 + 2 * i,
                                                                  kelvara_tool_test::At(i / 50), 100)));
    const PipelineRun run = RunDemuxer(FileSource(kelvara_tool_test::Fixture("gaps.dav", stream)));
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    // Fewer warnings than the 599 gaps: they stop at 501, the last of which gives no offset. The
    // DISCONT marks counted below do not stop with them.
    ASSERT_EQ(run.warningOffsets.size(), 501u);
    EXPECT_FALSE(run.warningOffsets.back().has_value());
    size_t discont = 0;
    for (const SeenBuffer& b : run.buffers) discont += b.discont;
    EXPECT_EQ(discont, 600u);  // the first buffer, and every one behind a gap
}

// A damaged copy of the DHAV sample, as the tool's tests make them.
struct DamageCase {
    // The name becomes part of the damaged file's name and of the test's name, so it has to differ
    // from case to case. `damage` edits the bytes in place, with rows taken from the undamaged
    // sample: their offsets hold only as long as nothing before them is added or removed.
    const char* name;
    std::function<void(std::string& bytes, const std::vector<json>& rows)> damage;
};

std::vector<json> AllRows(const std::string& path) { return Kelvara({"frames", "--json", path}).JsonLines(); }

// The first P frame from row `from` on.
const json& PredictedFrom(const std::vector<json>& rows, size_t from) {
    while (rows[from]["kind"] != "P") ++from;
    // The result refers into `rows` and is valid only as long as the caller's vector. The search
    // has no end check, so a P frame must exist from `from` on.
    return rows[from];
}

// The offsets where `kelvara info` finds something.
std::set<guint64> FindingOffsets(const std::string& path) {
    const json info = json::parse(Kelvara({"info", "--json", path}).out);
    // Sequence breaks and time jumps name a frame by its index, while dropped runs and the
    // incomplete tail bring their own offset; this map brings them all to offsets, which is what
    // the demuxer's warnings give.
    std::map<uint64_t, uint64_t> offsetOf;
    for (const json& row : AllRows(path))
        if (row.contains("offset")) offsetOf[row["index"]] = row["offset"];
    // A set, so a frame with both a sequence break and a time jump counts once.
    std::set<guint64> offsets;
    for (const json& run : info["dropped_frames"]) offsets.insert(run["offset"].get<guint64>());
    for (const char* list : {"sequence_breaks", "time_jumps"})
        for (const json& finding : info[list]) offsets.insert(offsetOf.at(finding["index"]));
    if (!info["incomplete_tail"].is_null()) offsets.insert(info["incomplete_tail"]["offset"].get<guint64>());
    return offsets;
}

class DemuxerDamage : public testing::TestWithParam<DamageCase> {};

// The tool's findings on the damaged file are the expected values, so no offsets are written down
// here. They must not be empty, or damage that nobody noticed would pass.
TEST_P(DemuxerDamage, WarnsWhereTheToolFindsAndMarksTheNextBuffersDiscont) {
    std::string bytes = kelvara_tool_test::Slurp(Sample("camera.dav"));
    GetParam().damage(bytes, AllRows(Sample("camera.dav")));
    const std::string path = kelvara_tool_test::Scratch(std::string("damaged-") + GetParam().name + ".dav");
    kelvara_tool_test::WriteFile(path, bytes);
    const std::set<guint64> findings = FindingOffsets(path);
    ASSERT_FALSE(findings.empty());

    const PipelineRun run = RunDemuxer(FileSource(path));
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    std::set<guint64> warned;
    for (const auto& offset : run.warningOffsets) {
        // A warning without an offset is the one that closes a long list of findings, and these
        // cases must stay below that.
        ASSERT_TRUE(offset.has_value());
        warned.insert(*offset);
    }
    EXPECT_EQ(warned, findings);
    // Each pad's buffers are marked DISCONT at its first one and at the first
    // one behind a finding, and nowhere else.
    std::map<std::string, guint64> lastOffset;
    for (const SeenBuffer& b : run.buffers) {
        const auto last = lastOffset.find(b.pad);
        bool behindFinding = last == lastOffset.end();
        // A finding counts when it lies behind the pad's previous buffer and at or before this
        // one. With the last buffer at 1000 and a finding at 1500, the buffer at 2000 must be
        // marked; for the next one the last offset is 2000, and 1500 no longer counts. Offsets are
        // kept per pad, so one finding can mark a buffer on both audio and video.
        for (guint64 f : findings) behindFinding |= last != lastOffset.end() && f > last->second && f <= b.offset;
        EXPECT_EQ(b.discont, behindFinding) << b.pad << " at " << b.offset;
        lastOffset[b.pad] = b.offset;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DemuxerDamage,
    testing::Values(
        DamageCase{"zeros-over-a-frame",
                   [](std::string& b, const std::vector<json>& rows) {
                       const json& frame = PredictedFrom(rows, 40);
                       const size_t at = frame["offset"], length = frame["frame_len"];
                       // Replaced by as many zeros, so that the frames behind it keep their
                       // offsets.
                       b.replace(at, length, std::string(length, '\0'));
                   }},
        DamageCase{"flipped-head-bytes",
                   [](std::string& b, const std::vector<json>& rows) {
                       const size_t at = PredictedFrom(rows, 80)["offset"];
                       // XOR with a non-zero value changes a byte whatever it held, and the file
                       // keeps its length.
                       b[at + 9] ^= 0x5A;
                       b[at + 1] ^= 0x20;
                   }},
        DamageCase{"head-checksum-wrong",
                   [](std::string& b, const std::vector<json>& rows) {
                       // Only the byte at 9 changes here; the one at 1, which the case above flips
                       // too, stays as it was.
                       b[size_t(PredictedFrom(rows, 120)["offset"]) + 9] ^= 0x5A;
                   }},
        DamageCase{"cut-out",
                   [](std::string& b, const std::vector<json>& rows) {
                       const size_t from = rows[100]["offset"], to = rows[130]["offset"];
                       // Removes rows 100 to 129 whole. Both cuts fall on the start of a frame, so
                       // no partial frame is left behind.
                       b.erase(from, to - from);
                   }},
        DamageCase{"time-jump",
                   [](std::string& b, const std::vector<json>& rows) {
                       // All rows from 250 to the end move by the same amount, so their distances
                       // stay and the only jump is the one at row 250.
                       for (size_t i = 250; i < rows.size(); ++i)
                           kelvara_tool_test::ShiftTime(b, rows[i]["offset"], 20);
                   }},
        DamageCase{"truncated", [](std::string& b, const std::vector<json>& rows) {
                       b.resize(size_t(rows[300]["offset"]) + 100);
                   }}),
    [](const testing::TestParamInfo<DamageCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "cut-out"
        // becomes "cut_out".
        std::string name = info.param.name;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

struct SeekCase {
    double seconds;
    const char* keyFrameTime;  // of the key frame the reading starts from
};

class DemuxerSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(DemuxerSeek, StartsFromTheLastKeyFrameRecordedBeforeTheTarget) {
    const std::string path = Sample("camera.dav");
    const std::vector<json> rows = OutputRows(path);
    const json* key = nullptr;
    for (const json& row : rows)
        if (row["kind"] == "I" && row["time"] == GetParam().keyFrameTime) key = &row;
    ASSERT_NE(key, nullptr);
    const GstClockTime target = GstClockTime(GetParam().seconds * GST_SECOND);
    // The seek is made while the pipeline is paused, when first buffers have already left the
    // demuxer; those stay in the run with afterFlush unset.
    const PipelineRun run = RunDemuxer(FileSource(path), "", [&](GstElement* pipeline) {
        EXPECT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, gint64(target)));
    });
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    ASSERT_TRUE(run.ended);
    const SeenBuffer* first = nullptr;
    size_t video = 0;
    // Skips what came before the flush, which would otherwise make the recording's own first frame
    // look like the result of the seek.
    for (const SeenBuffer& b : run.buffers)
        if (b.afterFlush && b.pad == "video_0") {
            if (!first) first = &b;
            ++video;
        }
    ASSERT_NE(first, nullptr) << run.buffers.size() << " buffers, none after the seek";
    EXPECT_EQ(first->offset, (*key)["offset"].get<guint64>());
    EXPECT_FALSE(first->delta);
    EXPECT_TRUE(first->discont);
    // Times still count from the recording's first frame and not from the seek: a key frame
    // recorded 3 s after it carries 3 s.
    EXPECT_EQ(first->pts, GstClockTime(Millis(*key) - Millis(rows.front())) * GST_MSECOND);
    // From there on every video frame to the end.
    size_t expected = 0;
    // OutputRows leaves only video and audio, so whatever is not audio is video.
    for (const json& row : rows)
        if (row["kind"] != "audio" && row["offset"] >= (*key)["offset"]) ++expected;
    EXPECT_EQ(video, expected);
}

// Counted from the start at 12:30:45, a target of 3.5 s is 12:30:48.5, and the last key frame
// before it is the one at 48.000. The target of 0.2 s leads back to the first key frame.
INSTANTIATE_TEST_SUITE_P(Targets, DemuxerSeek,
                         testing::Values(SeekCase{3.5, "2024-05-10T12:30:48.000"},
                                         SeekCase{0.2, "2024-05-10T12:30:45.000"},
                                         SeekCase{7.9, "2024-05-10T12:30:52.000"}));

}  // namespace
}  // namespace kelvara_gst_test
