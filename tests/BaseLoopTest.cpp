// The base loop on its own, through a minimal format: every way out of
// InputData, the phases between calls, the guards and the getters.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/WorkBuffer.h"
#include "support/FrameCollector.h"
#include "support/FrameCompare.h"
#include "support/TestFormat.h"

using namespace kelvara_test;
using NAVO_STREAM::kLargeFrameLimit;
using NAVO_STREAM::kWorkBufferSize;

namespace {

// The parser's initializer reads work.data(), so `work` has to stay declared above it. Tests that
// need a fresh start replace the parser and keep the buffer.
class BaseLoop : public ::testing::Test {
protected:
    std::vector<uint8_t> work = std::vector<uint8_t>(kWorkBufferSize);
    std::unique_ptr<TestFormat> parser = std::make_unique<TestFormat>(work.data());

    // Records can point straight into `chunk`, so it must outlive the use of what Drain returns.
    int32_t Feed(Bytes& chunk) { return parser->InputData(chunk.data(), uint32_t(chunk.size())); }

    // Returns the parser's own records, not copies, and the next accepted chunk takes them back.
    // Tests that compare frames across several calls use FeedInChunks instead.
    std::vector<const H264_FRAME_INFO*> Drain() {
        std::vector<const H264_FRAME_INFO*> out;
        while (const H264_FRAME_INFO* r = parser->GetNextFrame()) out.push_back(r);
        return out;
    }

    std::vector<KeptFrame> FeedInChunks(const Bytes& stream, const Chunking& sizes) {
        return FeedAndDrainFrom(*parser, stream, sizes);
    }

    bool InWork(const uint8_t* p) const { return p >= work.data() && p < work.data() + work.size(); }
};

// With a head of 8 bytes each, the frames take 48, 11 and 108 bytes and start at 0, 48 and 59, 167
// bytes in all. Tests below count on these offsets.
Bytes ThreeFrames() {
    Bytes s = TestFrame(Filler(40, 1));
    Append(s, TestFrame(Filler(3, 2)));
    Append(s, TestFrame(Filler(100, 3)));
    return s;
}

}  // namespace

TEST_F(BaseLoop, BadArgumentsChangeNothing) {
    Bytes head = TestFrameHeadOnly(50);
    ASSERT_EQ(Feed(head), 0);  // a frame is now pending
    // Read before the two bad calls, a null pointer with a length and a valid pointer with length
    // 0. Both return -1 and must leave these counts as they are.
    const uint32_t held = parser->HeldBytes(), need = parser->NeedBytes();
    uint8_t byte = 0;
    EXPECT_EQ(parser->InputData(nullptr, 10), -1);
    EXPECT_EQ(parser->InputData(&byte, 0), -1);
    EXPECT_EQ(parser->HeldBytes(), held);
    EXPECT_EQ(parser->NeedBytes(), need);
}

TEST_F(BaseLoop, SameFramesWhateverTheChunking) {
    Bytes stream = ThreeFrames();
    Append(stream, TestFrameHeadOnly(0));  // the next head lets the last frame's tail pass
    const std::vector<KeptFrame> whole = FeedInChunks(stream, {});
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].payload, Filler(40, 1));
    EXPECT_EQ(whole[1].payload, Filler(3, 2));
    EXPECT_EQ(whole[2].payload, Filler(100, 3));
    for (const Chunking& plan : ManyChunkings(stream.size())) {
        parser = std::make_unique<TestFormat>(work.data());
        const std::vector<KeptFrame> got = FeedInChunks(stream, plan);
        EXPECT_TRUE(SameFrames(got, whole)) << "chunking starting " << (plan.empty() ? 0 : plan[0]);
    }
}

TEST_F(BaseLoop, ShortFirstChunkIsHeldWithoutCallingTheHooks) {
    Bytes stream = ThreeFrames();
    // Ten bytes are held without a look for a head. The rest is joined behind them in the work
    // buffer, which is why the three frames lie there and not in `rest`.
    Bytes first(stream.begin(), stream.begin() + 10), rest(stream.begin() + 10, stream.end());
    EXPECT_EQ(Feed(first), 0);
    EXPECT_EQ(parser->headCalls, 0);
    EXPECT_EQ(parser->HeldBytes(), 10u);
    EXPECT_EQ(Feed(rest), 0);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 3u);
    for (const H264_FRAME_INFO* f : frames) EXPECT_TRUE(InWork(f->pFrame));
}

TEST_F(BaseLoop, FramesOfAChunkWithNothingHeldPointIntoTheChunk) {
    Bytes stream = ThreeFrames();
    Feed(stream);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 3u);  // the last ends with the chunk, where nothing contradicts it
    // With nothing carried in, frames are cut from the caller's memory without a copy. The second
    // starts at 8 + 40 = 48 and its data at 56.
    EXPECT_EQ(frames[0]->pFrame, stream.data());
    EXPECT_EQ(frames[1]->pFrame, stream.data() + 48);
    EXPECT_EQ(frames[1]->pData, stream.data() + 56);
}

TEST_F(BaseLoop, HeadWhoseHeaderIsCutOffIsCarriedAndCutFromTheWorkBuffer) {
    Bytes first = Filler(20);
    Append(first, {'T', 'F', 'R', 'M', 5, 0});  // two of the four length bytes
    Bytes second = {0, 0};
    Append(second, Filler(5));
    Append(second, TestFrameHeadOnly(0));
    EXPECT_EQ(Feed(first), 0);
    // The 20 filler bytes are let go and the 6 bytes of the head are held. The missing length
    // bytes come with the next chunk, and 05 00 00 00 then reads as 5.
    EXPECT_EQ(parser->HeldBytes(), 6u);
    EXPECT_EQ(Feed(second), 0);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->pFrame, work.data());
    EXPECT_EQ(frames[0]->nDataLen, 5u);
}

TEST_F(BaseLoop, FrameEndingExactlyAtTheChunkEndKeepsTheLastFourBytes) {
    Bytes chunk = TestFrame(Filler(30));
    Feed(chunk);
    ASSERT_EQ(Drain().size(), 1u);
    // The frame of 38 bytes has been given out, yet its last four bytes stay held for the next
    // call. NeedBytes at 0 shows that no frame is pending.
    EXPECT_EQ(parser->HeldBytes(), 4u);
    EXPECT_EQ(parser->NeedBytes(), 0u);
}

TEST_F(BaseLoop, FrameOverThreeChunksIsQueuedByTheThird) {
    // The frame takes 3008 bytes: 1000, 1000 and the first 1008 of the last chunk. Comparing the
    // whole payload at the end covers both joins.
    Bytes stream = TestFrame(Filler(3000));
    Append(stream, TestFrameHeadOnly(0));
    Bytes a(stream.begin(), stream.begin() + 1000), b(stream.begin() + 1000, stream.begin() + 2000),
        c(stream.begin() + 2000, stream.end());
    Feed(a);
    EXPECT_TRUE(Drain().empty());
    Feed(b);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(parser->HeldBytes(), 2000u);
    Feed(c);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->pFrame, work.data());
    EXPECT_EQ(frames[0]->pData - frames[0]->pFrame, 8);
    EXPECT_EQ(Bytes(frames[0]->pData, frames[0]->pData + frames[0]->nDataLen), Filler(3000));
}

TEST_F(BaseLoop, LargeFrameLimitIsHalfTheWorkBuffer) {
    struct Case {
        uint32_t needAfterHeader;
        bool assembled;
    };
    for (const Case c : {Case{kLargeFrameLimit - 1, true}, Case{kLargeFrameLimit, false}}) {
        parser = std::make_unique<TestFormat>(work.data());
        Bytes stream = TestFrame(Filler(c.needAfterHeader));
        Append(stream, TestFrameHeadOnly(0));
        // The first 20 bytes hold the head and 12 payload bytes. At the limit the frame is given
        // up at once, with a record of zero lengths, although only kLargeFrameLimit - 12 bytes are
        // missing: the length in the head is what counts. With one byte less, the parser waits for
        // the rest.
        Bytes first(stream.begin(), stream.begin() + 20), rest(stream.begin() + 20, stream.end());
        Feed(first);
        auto frames = Drain();
        if (!c.assembled) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0]->nDataLen, 0u);
            EXPECT_EQ(frames[0]->nFrameLen, 0u);
            EXPECT_EQ(parser->HeldBytes(), 0u);
            continue;
        }
        EXPECT_TRUE(frames.empty());
        Feed(rest);
        frames = Drain();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]->nDataLen, c.needAfterHeader);
    }
}

TEST_F(BaseLoop, OverflowGuardAcceptsAFullBufferAndThrowsAwayOneByteMore) {
    for (const uint32_t extra : {0u, 1u}) {
        parser = std::make_unique<TestFormat>(work.data());
        Bytes start = TestFrameHeadOnly(kLargeFrameLimit - 1);
        Append(start, Filler(100));
        Feed(start);
        ASSERT_EQ(parser->HeldBytes(), 108u);  // a pending frame
        // 108 bytes are held, so this chunk brings the total to exactly kWorkBufferSize or to one
        // more. In the second case carry and chunk are both thrown away, and InputData still
        // returns 0.
        Bytes last = Filler(kWorkBufferSize - 108 + extra);
        EXPECT_EQ(Feed(last), 0);
        const auto frames = Drain();
        if (extra == 0) {
            // Completed by the chunk that fills the buffer (and dropped, since
            // filler follows it).
            ASSERT_EQ(frames.size(), 1u);
            // Unlike a frame over the size limit, one dropped by the tail check keeps its frame
            // length, payload plus 8.
            EXPECT_EQ(frames[0]->nFrameLen, kLargeFrameLimit - 1 + 8);
        } else {
            EXPECT_TRUE(frames.empty());
            EXPECT_EQ(parser->HeldBytes(), 0u);
            EXPECT_EQ(parser->NeedBytes(), 0u);
        }
    }
}

TEST_F(BaseLoop, ThrownAwayChunkLeavesThePreviousFramesToTake) {
    Bytes start = ThreeFrames();
    Feed(start);
    // A chunk as large as the buffer overfills it with a single carried byte. On this way out the
    // records of the call before are not taken back, in contrast to the next test.
    Bytes huge = Filler(kWorkBufferSize);
    Feed(huge);  // the carry plus this chunk would overfill the buffer
    EXPECT_EQ(parser->HeldBytes(), 0u);
    EXPECT_EQ(Drain().size(), 3u);
}

TEST_F(BaseLoop, FramesNotTakenBeforeTheNextChunkAreGone) {
    Bytes stream = ThreeFrames();
    Bytes more = TestFrame(Filler(20));
    Append(more, TestFrameHeadOnly(0));
    Feed(stream);
    Feed(more);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->nDataLen, 20u);
}

TEST_F(BaseLoop, FailedTailCheckDropsTheFrameAndFindsTheHeadInsideIt) {
    // The outer frame claims 50 bytes and so ends inside the zeros; the two
    // frames inside its payload are found all the same.
    Bytes stream = TestFrameHeadOnly(50);
    // The outer frame ends at 58, and the zeros run from 43 to 72. The inner frames start at 13
    // and 31: the first ends at 31, where a head stands, the second at 43, where the zeros begin.
    Append(stream, Filler(5));
    Append(stream, TestFrame(Filler(10, 7)));
    Append(stream, TestFrame(Filler(4, 8)));
    Append(stream, Bytes(30, 0x00));
    Feed(stream);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->nDataLen, 0u);
    EXPECT_EQ(frames[1]->nDataLen, 10u);
    EXPECT_EQ(frames[1]->pFrame, stream.data() + 8 + 5);
    EXPECT_EQ(frames[2]->nDataLen, 0u);  // followed by zeros, not a head
}

TEST_F(BaseLoop, RefusedHeadIsPassedOverAndTheFramesBehindItComeOut) {
    Bytes stream = TestFrame(Filler(12, 1));
    Append(stream, RefusedTestHead());
    Append(stream, Filler(9));
    Append(stream, TestFrame(Filler(30, 2)));
    Append(stream, TestFrame(Filler(7, 3)));
    Append(stream, TestFrameHeadOnly(0));
    const auto whole = KeptOnly(FeedInChunks(stream, {}));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].payload, Filler(12, 1));
    EXPECT_EQ(whole[1].payload, Filler(30, 2));
    EXPECT_EQ(whole[2].payload, Filler(7, 3));
    for (const Chunking& plan : ManyChunkings(stream.size())) {
        parser = std::make_unique<TestFormat>(work.data());
        EXPECT_TRUE(SameFrames(KeptOnly(FeedInChunks(stream, plan)), whole));
    }
    // Nothing is held for the refused head once the stream has gone past it.
    EXPECT_LE(parser->HeldBytes(), 19u);
}

TEST_F(BaseLoop, RefusedHeadCostsNoRecord) {
    Bytes stream;
    for (int i = 0; i < 300; ++i) Append(stream, RefusedTestHead());
    Feed(stream);
    EXPECT_TRUE(Drain().empty());
    // The pool starts with 100 records. Had each of the 300 refused heads taken one, it would have
    // grown.
    EXPECT_EQ(parser->FrameList().RecordCount(), 100u);
    EXPECT_EQ(parser->FrameList().FreeCount(), 100u);
}

TEST_F(BaseLoop, MoreThanAHundredFramesInOneCallGrowThePool) {
    Bytes stream;
    for (int i = 0; i < 150; ++i) Append(stream, TestFrame(Filler(4, uint32_t(i))));
    Feed(stream);
    std::set<const H264_FRAME_INFO*> distinct;
    for (const H264_FRAME_INFO* r : Drain()) distinct.insert(r);
    // The last frame is a short tail, carried to the next call.
    EXPECT_EQ(distinct.size(), 149u);
    // 149 frames need 49 records beyond the first 100, and the pool grows to just that number.
    EXPECT_EQ(parser->FrameList().RecordCount(), 149u);
    Bytes again = stream;
    // The 12 carried bytes come first and complete a frame, which makes 151 in hand. The last one
    // is carried again, so 150 are queued.
    Feed(again);
    EXPECT_EQ(Drain().size(), 150u);
    EXPECT_EQ(parser->FrameList().RecordCount(), 150u);
    Feed(again);
    EXPECT_EQ(Drain().size(), 150u);
    EXPECT_EQ(parser->FrameList().RecordCount(), 150u);  // the pool keeps its size
}

TEST_F(BaseLoop, ResetModeTwoChangesNothingAndOtherModesDropEverything) {
    Bytes stream = ThreeFrames();
    // 157 bytes remain. The last frame starts at 59, so 98 of its 108 bytes are held and 10 are
    // needed.
    stream.resize(stream.size() - 10);
    Feed(stream);
    EXPECT_EQ(parser->Reset(2), 0);
    EXPECT_EQ(parser->HeldBytes(), 98u);  // the pending last frame
    EXPECT_EQ(parser->NeedBytes(), 10u);
    EXPECT_EQ(parser->Reset(1), 0);
    EXPECT_EQ(parser->HeldBytes(), 0u);
    EXPECT_EQ(parser->NeedBytes(), 0u);
    EXPECT_EQ(parser->GetNextFrame(), nullptr);
    // The next chunk is parsed from its first byte with nothing joined to it.
    Bytes next = TestFrame(Filler(9));
    // Were the 98 bytes still held, the first 10 of this chunk would complete the old frame.
    Feed(next);
    ASSERT_EQ(Drain().size(), 1u);
}

TEST_F(BaseLoop, EveryCodeVariantIsRemembered) {
    parser->SetCodeVariant(1);
    parser->SetCodeVariant(5);
    EXPECT_EQ(parser->CodeVariant(), 5);
}

TEST_F(BaseLoop, StraddlingFrameInAFullWorkBufferIsKeptWhereItLies) {
    // A carry followed by a chunk that fills the buffer to the brim, ending in
    // a frame that the next chunk completes.
    Bytes first = Filler(10);
    // 10 + (kWorkBufferSize - 1010) + 8 + 992 fills the buffer exactly. The frame starts 1000
    // bytes before its end and takes 5008, so there is no room behind it; its bytes end up at the
    // front, as the check on pFrame shows. The third chunk brings the missing 5000 - 992 = 4008.
    Bytes second = Filler(kWorkBufferSize - 10 - 1000);
    Append(second, TestFrameHeadOnly(5000));
    Append(second, Filler(992));
    Feed(first);
    Feed(second);
    EXPECT_EQ(parser->HeldBytes(), 1000u);
    Bytes third = Filler(4008);
    Append(third, TestFrameHeadOnly(0));
    Feed(third);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->nDataLen, 5000u);
    EXPECT_EQ(frames[0]->pFrame, work.data());
}
