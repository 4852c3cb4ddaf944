// The video codec that header codes and the bytes of a key frame name, and
// the codec each frame is taken to hold where they disagree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameFacts.h"
#include "ParameterSets.h"

namespace kelvara_tool {
namespace {

// Shared by address: rows of kSettleCases point at this vector and the records point into its
// bytes, so it has to outlive both.
const std::vector<uint8_t> kH264Key = {0, 0,    0,    1,    0x67, 0x42, 0xC0, 0x1E, 0,    0,   0,
                                       1, 0x68, 0xCE, 0x3C, 0x80, 0,    0,    1,    0x65, 0x88};
const std::vector<uint8_t> kH265Key = {0,    0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01,
                                       0x01, 0, 0, 1, 0x44, 0x01, 0xC1, 0, 0, 1, 0x26, 0x01};
// Carries no parameter sets, so its bytes alone name no codec. Rows that put it behind a key frame
// expect its codec to come from its record, the file header or an earlier frame.
const std::vector<uint8_t> kPSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x02};

// Packs four characters with the first in the highest byte: "avc1" becomes 0x61766331. Each goes
// through uint8_t first, so that a negative char is not sign-extended over its neighbours, and is
// widened before the shift. Exactly four bytes are read with no look at a terminator, which lets
// "\0\0\0\0" stand for code 0 but requires every text passed in to have four.
uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

TEST(VideoCodecs, HeaderCodesNameTheirCodecInEitherCase) {
    const struct {
        const char* code;
        VideoCodec codec;
    } cases[] = {{"avc1", VideoCodec::H264},  {"H264", VideoCodec::H264},        {"hvc1", VideoCodec::H265},
                 {"HEVC", VideoCodec::H265},  {"FMP4", VideoCodec::Mpeg4Part2},  {"XVID", VideoCodec::Mpeg4Part2},
                 {"MJPG", VideoCodec::Mjpeg}, {"\0\0\0\0", VideoCodec::Unknown}, {"DIB ", VideoCodec::Unknown}};
    for (const auto& c : cases) EXPECT_EQ(VideoCodecOfCode(Code(c.code)), c.codec) << HandlerText(Code(c.code));
}

// A codec is named only when its sets are complete: sequence and picture sets for H.264, and the
// video set as well for H.265. With one missing the answer is Unknown, even if an IDR slice
// follows. The last row ends right after a first header byte, so the second may not be read
// without checking the size.
TEST(VideoCodecs, KeyFrameParameterSetsNameTheCodec) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        VideoCodec codec;
    } cases[] = {
        {"H.264 sequence and picture sets before an IDR slice", kH264Key, VideoCodec::H264},
        {"H.265 video, sequence and picture sets before an IDR slice", kH265Key, VideoCodec::H265},
        {"H.265 behind an access unit delimiter",
         {0, 0, 1, 0x46, 0x01, 0x10, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 1, 0x44, 0x01, 0xC1},
         VideoCodec::H265},
        {"an H.264 sequence set without its picture set",
         {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 1, 0x65, 0x88},
         VideoCodec::Unknown},
        {"H.265 sets without the picture set",
         {0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0x01},
         VideoCodec::Unknown},
        {"H.265 headers of another layer",
         {0, 0, 1, 0x40, 0x09, 0, 0, 1, 0x42, 0x09, 0, 0, 1, 0x44, 0x09},
         VideoCodec::Unknown},
        {"a P slice alone", kPSlice, VideoCodec::Unknown},
        {"a start code cut after its first header byte", {0, 0, 1, 0x40}, VideoCodec::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoCodecOfParameterSets(c.bytes.data(), c.bytes.size()), c.codec) << c.what;
}

// One video frame as a parser would give it: its kind and codec number, and
// the payload it points to.
struct VideoRecord {
    bool key;
    int32_t encodeType;
    const std::vector<uint8_t>* payload;
};

// The record borrows the payload, which therefore has to stay alive through the call. pData is not
// a pointer to const, hence the cast; the vectors behind it are const, so nothing may be written
// through it. The detail marks just the frame type and the codec number as fields the frame
// states, and everything else stays at its default.
FrameFacts DescribeVideo(FrameDescriber& describer, const VideoRecord& v, int32_t streamType) {
    H264_FRAME_INFO record{};
    record.nMediaType = FRAME_MEDIA_VIDEO;
    record.nFrameType = v.key ? 0 : 1;
    record.nEncodeType = v.encodeType;
    record.pData = const_cast<uint8_t*>(v.payload->data());
    record.nDataLen = uint32_t(v.payload->size());
    FrameDetail detail;
    detail.fields = NAVO_STREAM::kFieldFrameType | NAVO_STREAM::kFieldEncodeType;
    return describer.Describe(record, detail, streamType);
}

// The handler and the picture format's compression code are set apart from each other, so that a
// row can leave one at zero and tag the other. The rate over the scale gives 25 frames a second.
AviFileFacts VideoHeader(const char* handler, const char* compression) {
    AviStreamFacts video;
    video.type = NAVO_STREAM::kAviVideoStreamId;
    video.handler = Code(handler);
    video.compression = Code(compression);
    video.rate = 25;
    video.scale = 1;
    AviFileFacts header;
    header.streams.push_back(video);
    return header;
}

struct SettleCase {
    const char* what;
    int32_t streamType;
    const char* handler;      // AVI only
    const char* compression;  // AVI only
    std::vector<VideoRecord> frames;
    VideoCodec held;  // of every frame
    // True where the header or the record names another codec than the pictures show; a row that
    // names none, such as the untagged AVI, expects false.
    bool disagrees;   // every frame
};

const SettleCase kSettleCases[] = {
    {"AVI tagged avc1 in the picture format alone",
     STREAM_TYPE_AVI,
     "\0\0\0\0",
     "avc1",
     {{true, 0, &kH264Key}, {false, 0, &kPSlice}},
     VideoCodec::H264,
     false},
    {"AVI tagged hvc1", STREAM_TYPE_AVI, "hvc1", "hvc1", {{true, 0, &kH265Key}}, VideoCodec::H265, false},
    {"untagged AVI: the key frame's sets name H.265 for the frames after it",
     STREAM_TYPE_AVI,
     "\0\0\0\0",
     "\0\0\0\0",
     {{true, 0, &kH265Key}, {false, 0, &kPSlice}},
     VideoCodec::H265,
     false},
    {"AVI whose handler says H.264 over H.265 pictures",
     STREAM_TYPE_AVI,
     "H264",
     "H264",
     {{true, 2, &kH265Key}, {false, 2, &kPSlice}},
     VideoCodec::H265,
     true},
    {"AVI of MPEG-4 Part 2", STREAM_TYPE_AVI, "FMP4", "FMP4", {{false, 0, &kPSlice}}, VideoCodec::Mpeg4Part2, false},
    {"DHAV whose codec byte says H.264 over H.265 pictures",
     STREAM_TYPE_DHAV,
     "",
     "",
     {{true, 2, &kH265Key}, {false, 2, &kPSlice}, {true, 2, &kH265Key}},
     VideoCodec::H265,
     true},
    {"DHAV of H.264 as its byte says",
     STREAM_TYPE_DHAV,
     "",
     "",
     {{true, 2, &kH264Key}, {false, 2, &kPSlice}},
     VideoCodec::H264,
     false},
};

// Each row gets a describer of its own, because what a key frame shows is carried to the frames
// after it and would otherwise leak into the next row. The order matters within a row too: the AVI
// header goes in before the first frame, and the frames follow in sequence. In the row tagged H264
// over H.265 pictures, the P slice has no sets, yet it is expected to hold H.265 and to disagree
// just as its key frame does.
TEST(VideoCodecs, EachFrameHoldsTheCodecItsBytesShowAndDisagreementsAreTold) {
    for (const SettleCase& c : kSettleCases) {
        SCOPED_TRACE(c.what);
        FrameDescriber describer;
        if (c.streamType == STREAM_TYPE_AVI) describer.TakeAviHeader(VideoHeader(c.handler, c.compression));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const FrameFacts f = DescribeVideo(describer, c.frames[i], c.streamType);
            EXPECT_EQ(f.heldCodec, c.held) << "frame " << i;
            EXPECT_EQ(f.CodecDisagrees(), c.disagrees) << "frame " << i;
            ASSERT_NE(f.codecName, nullptr);
            // The name has to follow the held codec and not the stated one, which differ in the
            // rows that disagree.
            EXPECT_STREQ(f.codecName, VideoCodecName(c.held));
        }
    }
}

}  // namespace
}  // namespace kelvara_tool
