// A recording whose video has B frames: its frames come in decoding order
// and carry decoding times alone, and the decoder puts the pictures out in
// their order with rising times.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CivilTime.h"
#include "DhavEdit.h"
#include "Pipelines.h"
#include "ToolFixtures.h"

namespace kelvara_gst_test {
namespace {

using kelvara_tool_test::Kelvara;
using kelvara_tool_test::Sample;
using kelvara_tool_test::Scratch;
using nlohmann::json;

// Reads Exp-Golomb codes from the bytes of a slice header.
class BitReader {
public:
    BitReader(const std::string& bytes, size_t at) : bytes_(bytes), bit_(at * 8) {}
    unsigned Bit() {
        const unsigned bit = bit_ / 8 < bytes_.size() ? (uint8_t(bytes_[bit_ / 8]) >> (7 - bit_ % 8)) & 1 : 1;
        ++bit_;
        return bit;
    }
    unsigned Unsigned() {
        int zeros = 0;
        while (Bit() == 0 && zeros < 31) ++zeros;
        unsigned value = 0;
        for (int i = 0; i < zeros; ++i) value = value << 1 | Bit();
        return (1u << zeros) - 1 + value;
    }

private:
    const std::string& bytes_;
    size_t bit_;
};

// Whether the frame of `length` bytes at `at` holds a B slice.
bool HoldsBSlice(const std::string& stream, size_t at, size_t length) {
    for (size_t i = at; i + 4 < at + length; ++i) {
        if (stream.compare(i, 3, std::string("\0\0\1", 3)) != 0) continue;
        const int type = stream[i + 3] & 0x1F;
        if (type != 1 && type != 5) continue;
        BitReader header(stream, i + 4);
        header.Unsigned();                       // first_mb_in_slice
        return header.Unsigned() % 5 == 1;  // slice_type: B
    }
    return false;
}

// Four seconds of the test pattern with two B frames between references,
// muxed as DHAV by the samples' muxer, whose heads call every frame after a
// key frame P: the heads of B frames are marked as such.
std::string DhavWithBFrames() {
    const std::string h264 = Scratch("bframes.h264"), dav = Scratch("bframes.dav");
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=4 -c:v libx264 "
        "-preset veryfast -threads 1 -g 25 -bf 2 -pix_fmt yuv420p -bsf:v h264_metadata=aud=insert -f h264 " +
        h264 + " && " + KELVARA_SAMPLEMUX + " dhav " + h264 + " " + Sample("source/sine.alaw") + " " + dav;
    if (std::system(make.c_str()) != 0) return "";
    std::string stream = kelvara_tool_test::Slurp(dav);
    for (const json& row : Kelvara({"frames", "--json", dav}).JsonLines()) {
        if (row["kind"] != "P" || !HoldsBSlice(stream, row["offset"], row["frame_len"])) continue;
        const size_t head = row["offset"];
        stream[head + 4] = char(0xFE);
        kelvara_tool_test::Rechecksum(stream, head);
    }
    kelvara_tool_test::WriteFile(dav, stream);
    return dav;
}

TEST(DemuxerBFrames, FramesCarryDecodingTimesAndDecodeInPictureOrder) {
    const std::string path = DhavWithBFrames();
    ASSERT_FALSE(path.empty());
    std::map<uint64_t, int64_t> timeAt;
    size_t bFrames = 0;
    std::optional<int64_t> first;
    for (const json& row : Kelvara({"frames", "--json", path}).JsonLines()) {
        if (row["kind"] == "data") continue;
        const int64_t t = kelvara_tool::ParseIsoTime(row["time"].get<std::string>())->begin;
        if (!first) first = t;
        if (row["kind"] != "audio") timeAt[row["offset"]] = t - *first;
        bFrames += row["kind"] == "B";
    }
    ASSERT_GT(bFrames, 0u);

    const PipelineRun run = RunDemuxer("filesrc location=\"" + path + "\"");
    ASSERT_TRUE(run.errors.empty()) << run.errors.front();
    size_t video = 0;
    for (const SeenBuffer& b : run.buffers) {
        if (b.pad != "video_0") continue;
        ++video;
        ASSERT_TRUE(timeAt.count(b.offset));
        EXPECT_EQ(b.dts, GstClockTime(timeAt[b.offset]) * GST_MSECOND) << b.offset;
        EXPECT_EQ(b.pts, GST_CLOCK_TIME_NONE) << b.offset;
    }
    EXPECT_EQ(video, timeAt.size());

    // Decoded, the pictures come in their order with rising times.
    InitGstreamer();
    GstElement* pipeline = gst_parse_launch(
        ("filesrc location=\"" + path + "\" ! kelvarademux ! h264parse ! avdec_h264 ! fakesink name=out").c_str(),
        nullptr);
    ASSERT_NE(pipeline, nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    std::vector<GstClockTime> shown;
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            static_cast<std::vector<GstClockTime>*>(data)->push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
            return GST_PAD_PROBE_OK;
        },
        &shown, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    PipelineRun decoded;
    detail::WaitForEnd(pipeline, decoded);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
    ASSERT_EQ(shown.size(), timeAt.size());
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << "picture " << i;
}

}  // namespace
}  // namespace kelvara_gst_test
