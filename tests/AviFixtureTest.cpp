// Real AVI files made by scripts/make-avi-fixtures.sh, cut through a handle
// that finds the format itself: the frames must be exactly the data chunks
// that an independent walk of the RIFF structure finds, with the key frames
// and the description the file's header gives.
#include <gtest/gtest.h>

#include <memory>

#include "api/H264StreamParser.h"
#include "core/WorkBuffer.h"
#include "detect/AviHeader.h"
#include "formats/AVIStream.h"
#include "support/AviExpect.h"
#include "support/SeededRandom.h"

using namespace kelvara_test;
using NAVO_STREAM::H264StreamParser;

namespace {

struct FixtureCase {
    const char* file;
    int32_t encodeType;  // from the video handler code
    int32_t audioCodec;  // 14 G.711, 15 other; 0 for no audio
    int32_t audioBits;
};

// The header goes in the first chunk so the probe sees the whole of it; the
// rest in `sizes`.
std::vector<KeptFrame> CutThroughHandle(const Bytes& file, size_t first, const Chunking& sizes) {
    std::unique_ptr<H264StreamParser> handle(H264StreamParser::Create(0, 0));
    const Bytes header(file.begin(), file.begin() + long(std::min(first, file.size())));
    std::vector<KeptFrame> out = FeedAndDrainFrom(*handle, header);
    if (first < file.size())
        for (const KeptFrame& f : FeedAndDrainFrom(*handle, Bytes(file.begin() + long(first), file.end()), sizes))
            out.push_back(f);
    EXPECT_EQ(handle->GetStreamType(), STREAM_TYPE_AVI);
    return out;
}

class AviFixtures : public ::testing::TestWithParam<FixtureCase> {
protected:
    Bytes file;
    RiffContents contents;
    void SetUp() override {
        file = ReadFileBytes(std::string(KELVARA_FIXTURE_DIR) + "/" + GetParam().file);
        ASSERT_FALSE(file.empty()) << GetParam().file;
        contents = WalkRiff(file);
        ASSERT_TRUE(contents.valid);
    }
};

TEST_P(AviFixtures, WholeFileGivesExactlyItsDataChunks) {
    const std::vector<KeptFrame> frames = CutThroughHandle(file, file.size(), {});
    EXPECT_TRUE(CutsExactly(frames, file, contents));
    const std::vector<ExpectedAviFrame> expected = ExpectedAviFrames(file, contents);
    size_t keys = 0;
    for (const ExpectedAviFrame& e : expected) keys += e.mediaType == 1 && e.frameType == 0;
    EXPECT_GE(keys, 1u);
    EXPECT_LT(keys, expected.size());
}

TEST_P(AviFixtures, FramesCarryTheDescriptionOfTheHeader) {
    const FixtureCase& c = GetParam();
    const std::vector<KeptFrame> kept = KeptOnly(CutThroughHandle(file, file.size(), {}));
    ASSERT_FALSE(kept.empty());
    const int32_t rate = int32_t(1000000 / contents.microsPerFrame);
    for (const KeptFrame& f : kept) {
        if (f.info.nMediaType == FRAME_MEDIA_VIDEO) {
            EXPECT_EQ(f.info.nWidth, int32_t(contents.width));
            EXPECT_EQ(f.info.nHeight, int32_t(contents.height));
            EXPECT_EQ(f.info.nFrameRate, rate);
            EXPECT_EQ(f.info.nEncodeType, c.encodeType);
            EXPECT_EQ(f.info.nVideoCodec, c.encodeType);
        } else {
            ASSERT_EQ(f.info.nMediaType, FRAME_MEDIA_AUDIO);
            EXPECT_EQ(f.info.nEncodeType, c.audioCodec);
            EXPECT_EQ(f.info.nBitsPerSample, c.audioBits);
            EXPECT_EQ(f.info.nSampleRate, 8000);
            EXPECT_EQ(f.info.nChannels, 1);
        }
    }
}

TEST_P(AviFixtures, EveryChunkingGivesTheSameDataChunks) {
    const Chunking plans[] = {{1}, {3}, {7}, {17, 4, 9}, {1000}, {4093}, {65536}};
    for (const Chunking& sizes : plans)
        EXPECT_TRUE(CutsExactly(CutThroughHandle(file, contents.headerEnd, sizes), file, contents))
            << "chunks of " << sizes[0];
    for (size_t split = contents.headerEnd; split < contents.headerEnd + 300; ++split)
        EXPECT_TRUE(CutsExactly(CutThroughHandle(file, split, {}), file, contents)) << "split at " << split;
}

INSTANTIATE_TEST_SUITE_P(
    Files, AviFixtures,
    ::testing::Values(FixtureCase{"h264-176x144-25fps.avi", 2, 0, 0},
                      FixtureCase{"h264-176x144-25fps-lowercase.avi", 2, 0, 0},
                      FixtureCase{"h264-176x144-25fps-mulaw.avi", 2, 15, 8},
                      FixtureCase{"h264-176x144-25fps-mulaw-G711.avi", 2, 14, 16},
                      FixtureCase{"h264-176x144-25fps-mulaw-odml.avi", 2, 15, 8},
                      FixtureCase{"hevc-320x240-15fps-alaw.avi", 0, 15, 8},
                      FixtureCase{"hevc-320x240-15fps-alaw-HEVC-G711.avi", 4, 14, 16},
                      FixtureCase{"hevc-320x240-15fps-alaw-hev1.avi", 4, 15, 8}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return "File" + std::to_string(info.index); });

// Every file from its first byte, the header region included, through the
// AVI parser built with the description the probe reads from the header.
class AviFilesFromTheFirstByte : public ::testing::TestWithParam<std::string> {};

Chunking RandomSizes(uint32_t seed) {
    SeededRandom random(seed);
    Chunking sizes;
    for (int i = 0; i < 200; ++i) sizes.push_back(random.Between(1, 6000));
    return sizes;
}

TEST_P(AviFilesFromTheFirstByte, EveryChunkingGivesExactlyTheDataChunksAndNoDroppedRecord) {
    const Bytes file = ReadFileBytes(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam();
    const RiffContents contents = WalkRiff(file);
    ASSERT_TRUE(contents.valid);
    const NAVO_STREAM::AviDescription description = NAVO_STREAM::ReadAviDescription(file.data(), uint32_t(file.size()), 4);
    std::vector<uint8_t> work(NAVO_STREAM::kWorkBufferSize);
    const Chunking plans[] = {{}, {1}, {13}, {188}, {4096}, RandomSizes(1), RandomSizes(2), RandomSizes(3)};
    for (const Chunking& sizes : plans) {
        NAVO_STREAM::AVIStream parser(work.data(), description);
        const std::vector<KeptFrame> frames = FeedAndDrainFrom(parser, file, sizes);
        EXPECT_TRUE(CutsExactly(frames, file, contents))
            << GetParam() << ", " << sizes.size() << " chunk sizes from " << (sizes.empty() ? 0 : sizes[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FixturesAndSample, AviFilesFromTheFirstByte,
    ::testing::Values(std::string(KELVARA_SAMPLES_DIR) + "/camera.avi",
                      std::string(KELVARA_FIXTURE_DIR) + "/h264-176x144-25fps.avi",
                      std::string(KELVARA_FIXTURE_DIR) + "/h264-176x144-25fps-mulaw.avi",
                      std::string(KELVARA_FIXTURE_DIR) + "/h264-176x144-25fps-mulaw-odml.avi",
                      std::string(KELVARA_FIXTURE_DIR) + "/hevc-320x240-15fps-alaw.avi"),
    [](const ::testing::TestParamInfo<std::string>& info) { return "File" + std::to_string(info.index); });

// The ODML file's standard indexes lie between data chunks, and its super
// indexes in the header name the data chunk ids.
TEST(AviFixtureOdml, StandardIndexesLieBetweenDataChunks) {
    const Bytes file = ReadFileBytes(std::string(KELVARA_FIXTURE_DIR) + "/h264-176x144-25fps-mulaw-odml.avi");
    const RiffContents contents = WalkRiff(file);
    ASSERT_TRUE(contents.valid);
    size_t between = 0;
    for (size_t i = 1; i + 1 < contents.data.size(); ++i)
        between += contents.data[i].id.rfind("ix", 0) == 0 && contents.data[i + 1].id.rfind("ix", 0) != 0;
    EXPECT_GE(between, 1u);
    const std::string text(file.begin(), file.begin() + long(contents.headerEnd));
    EXPECT_NE(text.find("indx"), std::string::npos);
}

// The H.265 file holds slices whose NAL header's low five bits are 0 but that
// open no parameter set; they are P frames.
TEST(AviFixtureKeyFrames, H265SlicesThatOpenNoParameterSetArePFrames) {
    const Bytes file = ReadFileBytes(std::string(KELVARA_FIXTURE_DIR) + "/hevc-320x240-15fps-alaw-HEVC-G711.avi");
    const RiffContents contents = WalkRiff(file);
    size_t lookalikes = 0;
    for (const ExpectedAviFrame& e : ExpectedAviFrames(file, contents)) {
        if (e.mediaType != 1 || e.frameType == 0) continue;
        for (size_t i = 0; i < 100 && i + 3 < e.payload.size(); ++i)
            if (e.payload[i] == 0 && e.payload[i + 1] == 0 && e.payload[i + 2] == 1 && (e.payload[i + 3] & 0x1F) == 0) {
                ++lookalikes;
                break;
            }
    }
    EXPECT_GT(lookalikes, 0u);  // so the cut below has such frames to tell apart
    EXPECT_TRUE(CutsExactly(CutThroughHandle(file, file.size(), {}), file, contents));
}

}  // namespace
