// The handle across chunks while it probes: kept and replaced parsers of
// type 6, teardown by foreign evidence, dropped chunks, and the idle parser
// a reset leaves behind.
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "api/H264StreamParser.h"
#include "support/AvFrameBuilder.h"
#include "support/FrameCollector.h"
#include "support/StartCodeBuilder.h"

using namespace kelvara_test;
using NAVO_STREAM::H264StreamParser;

namespace {

// Each test starts with a fresh handle, which reports type 0 until a chunk gives evidence of a
// format.
class ProbeTransitions : public ::testing::Test {
protected:
    std::unique_ptr<H264StreamParser> handle{H264StreamParser::Create(0, 0)};

    // The host keeps each chunk until it has drained the frames cut from it.
    std::list<Bytes> chunks;
    // Stores a copy first, because the tests pass temporaries, and hands out a pointer into that
    // copy. The list keeps it in place while later chunks are added.
    int32_t Feed(const Bytes& chunk) {
        chunks.push_back(chunk);
        return handle->InputData(chunks.back().data(), uint32_t(chunks.back().size()));
    }
    // Copies each record before asking for the next, until null says that none is left.
    std::vector<KeptFrame> Drain() {
        std::vector<KeptFrame> out;
        while (const H264_FRAME_INFO* r = handle->GetNextFrame()) out.push_back(Keep(*r));
        return out;
    }
};

// The seed sets the payload, so a test can tell which audio frame came out.
Bytes Audio(uint8_t seed, size_t size = 40) { return ShortFrame(kVariant0.audio, 0, 2, Filler(uint32_t(size), seed)); }

Bytes ValidDhav() {
    AvFrame f;
    f.payload = Filler(30, 3);
    return AvFrameBytes(f);
}

TEST_F(ProbeTransitions, ChunkWithoutEvidenceIsDroppedAndTheNextIsProbedAfresh) {
    EXPECT_EQ(Feed(Filler(500, 1)), -1);
    EXPECT_EQ(handle->GetStreamType(), 0);
    EXPECT_EQ(handle->GetNextFrame(), nullptr);
    EXPECT_EQ(Feed(ValidDhav()), 0);
    EXPECT_EQ(handle->GetStreamType(), 8);
}

TEST_F(ProbeTransitions, AudioHeadsKeepTheTentativeParserAcrossChunks) {
    // The second audio frame straddles the chunks; only the parser of the
    // first chunk can complete it.
    Bytes stream = Audio(1);
    Append(stream, Audio(2));
    Append(stream, Audio(3));
    // Cuts 20 bytes into the second audio frame.
    const size_t cut = Audio(1).size() + 20;
    EXPECT_EQ(Feed(Bytes(stream.begin(), stream.begin() + long(cut))), 0);
    EXPECT_EQ(handle->GetStreamType(), 6);
    // Takes out what the first chunk finished, so that the frame checked below must come from the
    // second feed.
    Drain();
    EXPECT_EQ(Feed(Bytes(stream.begin() + long(cut), stream.end())), 0);
    EXPECT_EQ(handle->GetStreamType(), 6);
    const std::vector<KeptFrame> frames = KeptOnly(Drain());
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, Filler(40, 2));
}

TEST_F(ProbeTransitions, TentativeParserKeepsChunksWithoutEvidence) {
    EXPECT_EQ(Feed(Audio(1)), 0);
    // Returns 0, where a handle without a tentative parser gives -1 for such a chunk.
    EXPECT_EQ(Feed(Filler(100, 5)), 0);
    EXPECT_EQ(handle->GetStreamType(), 6);
}

TEST_F(ProbeTransitions, VideoHeadReplacesTheTentativeParser) {
    Bytes first = Audio(1);
    Append(first, Audio(2));
    first.resize(first.size() - 10);  // a frame left pending
    EXPECT_EQ(Feed(first), 0);
    ASSERT_EQ(handle->GetStreamType(), 6);
    // A key head in a chunk of its own, which settles type 4 where the audio heads gave the
    // tentative 6.
    Bytes second = PictureFrame(kVariant0.key, PictureHeader{}, Filler(50, 4));
    Append(second, PFrame(kVariant0.p, 1, Filler(30, 5)));
    EXPECT_EQ(Feed(second), 0);
    EXPECT_EQ(handle->GetStreamType(), 4);
    const std::vector<KeptFrame> frames = KeptOnly(Drain());
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0].info.nFrameType, 0);  // the pending audio frame went with the old parser
    EXPECT_EQ(frames[0].payload, Filler(50, 4));
}

TEST_F(ProbeTransitions, ForeignEvidenceTearsTheTentativeParserDown) {
    EXPECT_EQ(Feed(Audio(1)), 0);
    Bytes foreign = Filler(20, 6);
    Append(foreign, {0, 0, 1, 0xBA});
    Append(foreign, Filler(20, 7));
    // The four bytes between the filler form a start code that is no head of this format; with no
    // audio head beside it the chunk is refused.
    EXPECT_EQ(Feed(foreign), -1);
    EXPECT_EQ(handle->GetStreamType(), 0);
    EXPECT_EQ(handle->GetNextFrame(), nullptr);
    // The -1 shows that the tentative parser is gone, for it would have taken this chunk with 0.
    EXPECT_EQ(Feed(Filler(100, 8)), -1);
}

TEST_F(ProbeTransitions, AudioHeadBesideForeignEvidenceStartsAFreshTentativeParser) {
    EXPECT_EQ(Feed(Audio(1)), 0);
    // The foreign code comes first, yet the audio head behind it decides the result.
    Bytes chunk = {0, 0, 1, 0xB6};
    Append(chunk, Audio(2));
    EXPECT_EQ(Feed(chunk), 0);
    EXPECT_EQ(handle->GetStreamType(), 6);
}

TEST_F(ProbeTransitions, IdleParserAfterResetIsReplacedOrTornDown) {
    EXPECT_EQ(Feed(ValidDhav()), 0);
    ASSERT_EQ(handle->GetStreamType(), 8);
    // After the reset the type reads 0 again, and the idle parser refuses a chunk without
    // evidence, unlike a tentative one.
    EXPECT_EQ(handle->Reset(0, 7), 0);
    EXPECT_EQ(handle->GetStreamType(), 0);
    EXPECT_EQ(Feed(Filler(100, 2)), -1);  // no evidence: the idle parser stays idle
    EXPECT_EQ(handle->GetNextFrame(), nullptr);
    EXPECT_EQ(Feed(Audio(1)), 0);
    EXPECT_EQ(handle->GetStreamType(), 6);
    EXPECT_EQ(handle->Reset(0, 0), 0);
    Bytes foreign = {0, 0, 1, 0xB6};
    EXPECT_EQ(Feed(foreign), -1);
    EXPECT_EQ(handle->GetStreamType(), 0);
}

TEST_F(ProbeTransitions, SettledTypesAreNotProbedAgain) {
    EXPECT_EQ(Feed(ValidDhav()), 0);
    // On a fresh handle this picture head would be evidence for another type; here the chunk goes
    // to the settled parser, so the type stays 8.
    Bytes start = PictureFrame(kVariant0.key, PictureHeader{}, Filler(50, 4));
    EXPECT_EQ(Feed(start), 0);
    EXPECT_EQ(handle->GetStreamType(), 8);
}

}  // namespace
