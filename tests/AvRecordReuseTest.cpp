// Which earlier use a DHAV or JFAV record shows: the pool hands out the record
// that went back longest ago, and a complete header whose frame is not taken
// at once (its extension area still to come, or refused) has taken a record
// and given it back, so the pool has turned by one for each such offer.
#include <gtest/gtest.h>

#include "support/AvTwins.h"

using namespace kelvara_test;

namespace {

using AvRecordReuse = AvTwinTest;

// Enough key frames to use every record of a fresh pool once, each with a
// width of its own; drained, they leave the pool in the order they were used.
constexpr uint32_t kMarkedRecords = 100;
constexpr uint32_t kLastMarkedSequence = kMarkedRecords;

uint32_t MarkedWidth(uint32_t use) { return 8 * (use + 1); }

Bytes MarkedKeyFrames(const AvRecordReuse& t) {
    Bytes stream;
    for (uint32_t use = 0; use < kMarkedRecords; ++use) {
        AvFrame f;
        f.magic = t.GetParam().magic;
        f.type = t.GetParam().key;
        f.sequence = use + 1;
        f.extension = PictureBlocks(1, MarkedWidth(use), 576, 2, 25);
        f.payload = Filler(10, uint8_t(use));
        Append(stream, AvFrameBytes(f));
    }
    return stream;
}

// A P frame whose extension area (not read for P frames) can be cut off.
Bytes PWithExtension(const AvRecordReuse& t, uint32_t sequence) {
    AvFrame f;
    f.magic = t.GetParam().magic;
    f.type = t.GetParam().p;
    f.sequence = sequence;
    f.extension = Filler(8, 40);
    f.payload = Filler(30, 41);
    return AvFrameBytes(f);
}

// The width a P record shows once the pool has turned `turns` times.
int32_t WidthAfterTurns(uint32_t turns) { return int32_t(MarkedWidth(turns)); }

class AvRecordReuseTest : public AvRecordReuse {
protected:
    // Parses the marked key frames in one chunk, then `stream` in `plan`, and
    // returns the records of `stream`.
    std::vector<KeptFrame> AfterMarkedRecords(const Bytes& stream, const Chunking& plan) {
        Renew();
        const std::vector<KeptFrame> marks = Feed(MarkedKeyFrames(*this));
        EXPECT_EQ(marks.size(), kMarkedRecords);
        EXPECT_EQ(parser->FrameList().RecordCount(), kMarkedRecords);
        return Feed(stream, plan);
    }
};

TEST_P(AvRecordReuseTest, ExtensionStillToComeTurnsThePoolOncePerOffer) {
    const Bytes p = PWithExtension(*this, kLastMarkedSequence + 1);
    struct Case {
        const char* what;
        Chunking plan;
        uint32_t turns;
    };
    // The head is offered once the 20 header bytes behind its magic are in
    // hand; with 1-byte chunks it is offered again for each of the 8
    // extension bytes still missing.
    const Case cases[] = {
        {"whole", {}, 0},
        {"header and no extension byte", {24, 1u << 30}, 1},
        {"header and seven extension bytes", {31, 1u << 30}, 1},
        {"the whole extension area", {32, 1u << 30}, 0},
        {"header then two chunks within the extension", {24, 3, 1u << 30}, 2},
        {"1-byte chunks", {1}, 8},
    };
    for (const Case& c : cases) {
        const std::vector<KeptFrame> got = AfterMarkedRecords(p, c.plan);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_FALSE(got[0].dropped()) << c.what;
        EXPECT_EQ(got[0].info.nWidth, WidthAfterTurns(c.turns)) << c.what;
        EXPECT_EQ(parser->FrameList().RecordCount(), kMarkedRecords) << c.what;
    }
}

TEST_P(AvRecordReuseTest, RefusedHeadsGiveTheirRecordBack) {
    // Refused heads are passed over; the P frame behind each comes out.
    AvFrame shortLength;
    shortLength.magic = GetParam().magic;
    shortLength.type = GetParam().p;
    shortLength.payload = Filler(12, 42);
    shortLength.frameLengthAdjust = -int(shortLength.payload.size()) - 1;
    AvFrame unorderedBlocks;
    unorderedBlocks.magic = GetParam().magic;
    unorderedBlocks.type = GetParam().key;
    unorderedBlocks.sequence = kLastMarkedSequence;
    unorderedBlocks.extension = {0x80, 1, 44, 36, 0x82, 0, 2, 25};
    unorderedBlocks.payload = Filler(12, 43);
    AvFrame shortAudio;
    shortAudio.magic = GetParam().magic;
    shortAudio.type = GetParam().audio;
    shortAudio.extension = {0x83, 1};
    shortAudio.payload = Filler(12, 44);
    struct Case {
        const char* what;
        AvFrame refused;
    };
    const Case cases[] = {
        {"frame length below header, extension and tail", shortLength},
        {"key frame blocks in neither order", unorderedBlocks},
        {"audio extension too short for its fields", shortAudio},
    };
    for (const Case& c : cases) {
        Bytes stream = AvFrameBytes(c.refused);
        Append(stream, P(kLastMarkedSequence + 1));
        // Refused once its extension area is in hand; with 1-byte chunks it
        // is first offered once for each extension byte still missing.
        const uint32_t extension = uint32_t(c.refused.extension.size());
        const struct {
            Chunking plan;
            uint32_t turns;
        } plans[] = {{{}, 1}, {{24 + extension, 1u << 30}, 1}, {{1}, extension + 1}};
        for (const auto& p : plans) {
            const std::vector<KeptFrame> got = AfterMarkedRecords(stream, p.plan);
            ASSERT_EQ(got.size(), 1u) << c.what;
            EXPECT_FALSE(got[0].dropped()) << c.what;
            EXPECT_EQ(got[0].info.nWidth, WidthAfterTurns(p.turns)) << c.what << ", " << p.turns << " turns";
        }
    }
}

TEST_P(AvRecordReuseTest, HeaderNotYetCompleteTakesNoRecord) {
    // 19 header bytes behind the magic in the first chunk: not offered as
    // complete, so the pool does not turn.
    const Bytes p = PWithExtension(*this, kLastMarkedSequence + 1);
    const std::vector<KeptFrame> got = AfterMarkedRecords(p, {23, 1u << 30});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nWidth, WidthAfterTurns(0));
}

INSTANTIATE_TEST_SUITE_P(Twins, AvRecordReuseTest, ::testing::Values(kDhavTwin, kJfavTwin), TwinName);

// JFAV answers a header whose byte 7 is not 0 before it takes a record.
TEST(JfavRecordReuse, ByteSevenRefusalTakesNoRecord) {
    std::vector<uint8_t> work(NAVO_STREAM::kWorkBufferSize);
    NAVO_STREAM::StdStream parser(work.data());
    auto feed = [&](const Bytes& stream, const Chunking& plan) { return FeedAndDrainFrom(parser, stream, plan); };
    Bytes marks;
    for (uint32_t use = 0; use < kMarkedRecords; ++use) {
        AvFrame f;
        f.magic = kJfavMagic;
        f.sequence = use + 1;
        f.extension = PictureBlocks(1, MarkedWidth(use), 576, 2, 25);
        Append(marks, AvFrameBytes(f));
    }
    ASSERT_EQ(feed(marks, {}).size(), kMarkedRecords);
    AvFrame refused;
    refused.magic = kJfavMagic;
    refused.type = 0xFC;
    refused.byte7 = 1;
    refused.payload = Filler(12, 45);
    Bytes stream = AvFrameBytes(refused);
    AvFrame p;
    p.magic = kJfavMagic;
    p.type = 0xFC;
    p.sequence = kLastMarkedSequence + 1;
    p.payload = Filler(12, 46);
    Append(stream, AvFrameBytes(p));
    const std::vector<KeptFrame> got = feed(stream, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nWidth, int32_t(MarkedWidth(0)));
}

}  // namespace
