// The start-code format: its heads, header fields, sequence test, tail codes
// and the clock that dates P and audio frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/WorkBuffer.h"
#include "formats/NewStream.h"
#include "support/FrameCollector.h"
#include "support/FrameCompare.h"
#include "support/StartCodeBuilder.h"
#include "support/TimeZone.h"

using namespace kelvara_test;
using NAVO_STREAM::NewStream;

namespace {

// Builds start-code streams piece by piece, runs them through a NewStream and compares the records
// it hands out with fixed numbers. Parse makes a new parser on the fixture's work buffer, picks
// the code table before the first byte goes in, then feeds and drains it. The parser stays in the
// fixture afterwards, so a test can go on feeding it with the clock, sequence byte and record pool
// as the first stream left them. Tests that call Parse without Terminated let the data end right
// behind the last bytes they built.
class StartCodeStream : public ::testing::Test {
protected:
    // A key head carries calendar fields, yet its nTimeStamp is compared with a fixed count of
    // seconds, so the zone is pinned to keep the expected number the same on every machine.
    ScopedTimeZone zone{"UTC0"};
    // The parser is given a bare pointer into this vector, so the vector must not be resized while
    // a parser lives. It is declared before `parser` because members are destroyed in reverse
    // order, which ends the parser first.
    std::vector<uint8_t> work = std::vector<uint8_t>(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<NewStream> parser;

    // Replaces the parser on every call, so no clock, sequence byte or pooled record passes from
    // one case of a loop to the next. To continue with that state, call parser->InputData after
    // this instead of calling Parse again.
    std::vector<KeptFrame> Parse(const Bytes& stream, int32_t variant = 0, const Chunking& sizes = {}) {
        parser = std::make_unique<NewStream>(work.data());
        parser->SetCodeVariant(variant);
        return FeedAndDrainFrom(*parser, stream, sizes);
    }
};

const StartCodes& CodesOf(int32_t variant) { return variant == 0 ? kVariant0 : kVariant1; }

}  // namespace

// The expected values are the same for both variants: only the key, P, B and audio codes come from
// the variant's table, while the data and extended heads use one code for both.
TEST_F(StartCodeStream, EveryHeadOfBothVariantsIsDecoded) {
    for (const int32_t variant : {0, 1}) {
        const StartCodes& c = CodesOf(variant);
        PictureHeader key;
        key.codec = 4;
        key.rate = 0x39;  // rate 57, scan field 1
        key.width = 1920;
        key.height = 1080;
        key.date = PackDate(2016, 7, 15, 8, 9, 10);
        key.sequence = 9;
        Bytes stream = PictureFrame(c.key, key, Filler(30, 1));
        Append(stream, PFrame(c.p, 10, Filler(20, 2)));
        Append(stream, ShortFrame(c.audio, 14, 9, Filler(40, 3)));
        Append(stream, ShortFrame(kDataCode, 2, 0, Filler(17, 4)));
        Append(stream, PictureFrame(c.b, key, Filler(25, 5)));
        Append(stream, ExtKeyFrame(key, Filler(33, 6)));
        Append(stream, ExtPFrame(Filler(19, 7)));
        Append(stream, ShortFrame(kExtAudioCode, 7, 4, Filler(21, 8)));
        const auto frames = Parse(Terminated(stream), variant);
        ASSERT_EQ(frames.size(), 8u) << "variant " << variant;

        const H264_FRAME_INFO& i = frames[0].info;
        EXPECT_EQ(i.nMediaType, 1);
        EXPECT_EQ(i.nFrameType, 0);
        EXPECT_EQ(i.nEncodeType, 4);
        EXPECT_EQ(i.nVideoCodec, 4);
        EXPECT_EQ(i.nFrameRate, 57);
        EXPECT_EQ(i.nScanMode, 1);
        EXPECT_EQ(i.nWidth, 1920);
        EXPECT_EQ(i.nHeight, 1080);
        EXPECT_EQ(i.nYear, 2016);
        EXPECT_EQ(i.nMonth, 7);
        EXPECT_EQ(i.nDay, 15);
        EXPECT_EQ(i.nTimeStamp, 1468570150);  // 2016-07-15 08:09:10 UTC
        // nFrameLen counts the head as well as the payload: 16 bytes for a key head, 8 for a P
        // head and 20 for the extended key head, as the checks further down show.
        EXPECT_EQ(i.nFrameLen, 30u + 16);
        EXPECT_EQ(frames[0].payload, Filler(30, 1));

        const H264_FRAME_INFO& p = frames[1].info;
        EXPECT_EQ(p.nFrameType, 1);
        EXPECT_EQ(p.nEncodeType, 4);  // the key head's codec carries over
        EXPECT_EQ(p.nTimeStamp, 17);  // 1000 / 57 ms after the key head
        EXPECT_EQ(p.nWidth, 352);     // the first key head's size is not taken over
        EXPECT_EQ(p.nFrameLen, 20u + 8);

        const H264_FRAME_INFO& a = frames[2].info;
        EXPECT_EQ(a.nMediaType, 2);
        EXPECT_EQ(a.nEncodeType, 14);
        EXPECT_EQ(a.nChannels, 1);
        EXPECT_EQ(a.nSampleRate, 48000);
        EXPECT_EQ(a.nBitsPerSample, 16);
        // The same 17 as the P frame before it: audio is dated from the clock but does not move it
        // on. These are milliseconds within the clock's second, whereas a key head's nTimeStamp is
        // in seconds since 1970.
        EXPECT_EQ(a.nTimeStamp, 17);

        EXPECT_EQ(frames[3].info.nMediaType, 3);
        EXPECT_EQ(frames[3].info.nFrameType, 5);

        const H264_FRAME_INFO& b = frames[4].info;
        EXPECT_EQ(b.nFrameType, 3);
        // Stays 3 although the head was built with codec 4; a B head's codec field does not reach
        // nEncodeType.
        EXPECT_EQ(b.nEncodeType, 3);
        EXPECT_EQ(b.nWidth, 1920);

        const H264_FRAME_INFO& ext = frames[5].info;
        EXPECT_EQ(ext.nFrameType, 0);
        // The extended key head reports 2 here and shows its codec, 4, in nVideoCodec alone.
        EXPECT_EQ(ext.nEncodeType, 2);
        EXPECT_EQ(ext.nVideoCodec, 4);
        EXPECT_EQ(ext.nScanMode, 0);
        EXPECT_EQ(ext.nWidth, 1920);
        EXPECT_EQ(ext.nFrameLen, 33u + 20);

        const H264_FRAME_INFO& extP = frames[6].info;
        EXPECT_EQ(extP.nEncodeType, 2);
        EXPECT_EQ(extP.nWidth, 1920);  // the second key head's size is taken over
        EXPECT_EQ(extP.nDataLen, 19u);

        const H264_FRAME_INFO& extA = frames[7].info;
        EXPECT_EQ(extA.nChannels, 2);
        EXPECT_EQ(extA.nBitsPerSample, 16);
        EXPECT_EQ(extA.nSampleRate, 16000);
    }
}

// The stream fed whole sets the reference, and every chunking must give the same frames. It holds
// one key frame, five pairs of P and audio, and one data frame: 1 + 5 * 2 + 1 = 12.
TEST_F(StartCodeStream, SameFramesWhateverTheChunking) {
    PictureHeader key;
    Bytes stream = PictureFrame(kVariant1.key, key, Filler(300, 1));
    for (uint8_t s = 1; s < 6; ++s) {
        Append(stream, PFrame(kVariant1.p, s, Filler(50 + s, s)));
        Append(stream, ShortFrame(kVariant1.audio, 14, 2, Filler(16, s + 10)));
    }
    Append(stream, ShortFrame(kDataCode, 6, 0, Filler(3, 40)));
    stream = Terminated(stream);
    const auto whole = Parse(stream, 1);
    ASSERT_EQ(whole.size(), 12u);
    // Checked on the reference first; otherwise chunkings that all drop the same frame would still
    // agree with it.
    for (const auto& f : whole) EXPECT_FALSE(f.dropped());
    for (const Chunking& plan : ManyChunkings(stream.size()))
        EXPECT_TRUE(SameFrames(Parse(stream, 1, plan), whole)) << "first chunk " << (plan.empty() ? 0 : plan[0]);
}

TEST_F(StartCodeStream, StartCodeSplitOverTwoChunksIsFoundInTheSecond) {
    PictureHeader key;
    // Thirty bytes that belong to no frame push the start code to offset 30, so a first chunk of
    // 32 bytes ends after its two zeros.
    Bytes all = Filler(30);
    Bytes frame = PictureFrame(kVariant0.key, key, Filler(40));
    Append(all, frame);
    all = Terminated(all);
    // 00 00 at the end of the first chunk, 01 FD at the start of the second.
    const auto frames = Parse(all, 0, {32, 1u << 20});
    // Finding the frame takes the two zeros kept from the first chunk; a parser that looked at
    // each chunk alone would see no start code at all.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, Filler(40));
}

TEST_F(StartCodeStream, PictureValidityBoundsAndRefusedHeadsCostNothingElse) {
    struct Case {
        uint8_t rate;
        uint32_t widthUnits, heightUnits;
        bool taken;
    };
    // Sizes are in units of 8 pixels, so 88 by 72 is 704x576. The rows sit on both sides of each
    // bound: rates 1 to 100 pass, 0 and 101 do not; 1 to 512 units pass, which is 8 to 4096
    // pixels, and 0 and 513 do not.
    const Case cases[] = {{25, 88, 72, true},   {0, 88, 72, false},   {101, 88, 72, false}, {100, 88, 72, true},
                          {25, 0, 72, false},   {25, 513, 72, false}, {25, 88, 0, false},   {25, 88, 513, false},
                          {25, 512, 512, true}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        // Key and B heads are held to the same bounds. The extended key head is not: a later test
        // sends one with rate 0 and gets its frame.
        for (const uint8_t code : {kVariant0.key, kVariant0.b}) {
            PictureHeader h;
            h.rate = c.rate;
            h.width = c.widthUnits * 8;
            h.height = c.heightUnits * 8;
            Bytes stream = PictureFrame(code, h, Filler(20, 1));
            Append(stream, ShortFrame(kDataCode, 6, 0, Filler(20, 2)));
            const auto frames = Parse(Terminated(stream));
            // A refused head is passed over; the frame behind it still comes out.
            ASSERT_EQ(frames.size(), c.taken ? 2u : 1u) << int(c.rate) << " " << c.widthUnits << "x" << c.heightUnits;
            // The data frame is last whether or not the picture head was taken, so this one check
            // covers both outcomes.
            EXPECT_EQ(frames.back().info.nMediaType, 3);
            EXPECT_FALSE(frames.back().dropped());
            if (c.taken) {
                EXPECT_EQ(frames[0].info.nWidth, int32_t(c.widthUnits * 8));
            }
        }
    }
}

TEST_F(StartCodeStream, SequenceTestDropsTheFrameAfterAGap) {
    struct Case {
        uint8_t keySequence;
        std::vector<uint8_t> pSequences;
        std::vector<bool> dropped;
    };
    // A P frame passes when its number equals the stored one or is one more, modulo 256: after 254
    // come 255 and 0, and 5 after 5 is no gap. Going back from 5 to 4 counts as a gap. The tested
    // number is stored even when the frame is dropped, which is why 8 passes after the dropped 7.
    const Case cases[] = {
        {254, {255, 0, 1}, {false, false, false}},  // 255 to 0 wraps
        {5, {7, 8}, {true, false}},                 // a gap, then tested against the dropped frame's number
        {5, {4}, {true}},
        {5, {5, 6}, {false, false}},
        {5, {6, 0, 200}, {false, true, false}},  // after a 0 any value passes
    };
    for (const Case& c : cases) {
        PictureHeader key;
        key.sequence = c.keySequence;
        Bytes stream = PictureFrame(kVariant0.key, key, Filler(20));
        for (uint8_t s : c.pSequences) Append(stream, PFrame(kVariant0.p, s, Filler(30, s)));
        const auto frames = Parse(Terminated(stream));
        ASSERT_EQ(frames.size(), 1 + c.pSequences.size());
        // frames[0] is the key frame, so the i-th P frame sits at 1 + i.
        for (size_t i = 0; i < c.dropped.size(); ++i)
            EXPECT_EQ(frames[1 + i].dropped(), c.dropped[i]) << "key " << int(c.keySequence) << " P " << i;
    }
}

TEST_F(StartCodeStream, PFrameAfterAGapIsDroppedAlsoWhereItsLastByteEndsTheData) {
    // Whatever the frame's last byte and whatever follows it in hand, the
    // frame after a gap is handed out dropped, never one byte short.
    PictureHeader key;
    key.sequence = 5;
    Bytes stream = PictureFrame(kVariant0.key, key, Filler(20));
    Bytes payload = Filler(30);
    // Zero is also the first byte of a start code, so the data ends in a byte that could open
    // another head.
    payload.back() = 0x00;
    Append(stream, PFrame(kVariant0.p, 9, payload));
    // No Terminated here: the zero must be the very last byte the parser has. The sequence jumps
    // from 5 to 9, so the frame has to come out marked as dropped.
    const auto frames = Parse(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].dropped());
}

TEST_F(StartCodeStream, EmptyPFrameAfterAGapIsDroppedAndTheFramesBehindItComeOut) {
    // Dropped with its own lengths, not given up as too large: the key frame
    // behind it in the same chunk is found.
    PictureHeader key;
    key.sequence = 5;
    Bytes stream = PictureFrame(kVariant0.key, key, Filler(20));
    Append(stream, PFrame(kVariant0.p, 9, {}));
    // Ten follows the dropped P frame's nine, so nothing about the number gives a reason to drop
    // the key frame.
    key.sequence = 10;
    Append(stream, PictureFrame(kVariant0.key, key, Filler(30)));
    const auto frames = Parse(stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[1].dropped());
    // Eight bytes is the P head alone: a dropped frame without payload still reports its true
    // length.
    EXPECT_EQ(frames[1].info.nFrameLen, 8u);
    EXPECT_FALSE(frames[2].dropped());
    EXPECT_EQ(frames[2].info.nFrameType, 0);
    EXPECT_EQ(frames[2].info.nDataLen, 30u);
}

TEST_F(StartCodeStream, CodeVariantOutsideZeroAndOneKeepsTheTableLastChosen) {
    // After variant 1 and then 5, the heads are those of variant 1: its key
    // code opens a key frame, and variant 0's key code is variant 1's P head.
    PictureHeader key;
    key.sequence = 5;
    Bytes stream = PictureFrame(kVariant1.key, key, Filler(20));
    Append(stream, PFrame(kVariant1.p, 6, Filler(10)));
    // Built by hand because Parse sets the variant only once, and this test needs a valid choice
    // followed by one out of range.
    parser = std::make_unique<NewStream>(work.data());
    parser->SetCodeVariant(1);
    parser->SetCodeVariant(5);
    const auto frames = FeedAndDrainFrom(*parser, Terminated(stream));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].info.nFrameType, 0);
    EXPECT_EQ(frames[0].info.nDataLen, 20u);
    EXPECT_EQ(frames[1].info.nFrameType, 1);
    EXPECT_EQ(frames[1].info.nDataLen, 10u);
}

// A missing tail does not make the frame vanish. It still comes out, marked as dropped, so each
// case expects exactly one frame and only the mark differs.
TEST_F(StartCodeStream, FrameIsKeptOnlyWhenATailCodeOrTheEndOfTheDataFollows) {
    PictureHeader key;
    struct Case {
        Bytes behind;
        bool kept;
    };
    // With data behind the payload, it must be a start code whose last byte is a tail code: 00 00
    // 02 fails on the third byte, B6 on the fourth. Where the data runs out first, what is there
    // must still fit a start code, so two zeros pass and a lone 01 does not.
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0xFB}, true},  // no head, but a tail code
        {{0x00, 0x00, 0x01, 0xF1}, true},
        {{0x00, 0x00, 0x01, 0xA0}, true},
        {{0x00, 0x00, 0x02, 0xFD}, false},
        {{0x00, 0x00, 0x01, 0xB6}, false},
        {{0x01}, false},
        {{}, true},  // the payload ends with the data in hand
        {{0x00, 0x00}, true},
    };
    for (const Case& c : cases) {
        Bytes stream = PictureFrame(kVariant0.key, key, Filler(20));
        Append(stream, c.behind);
        // Terminated would put bytes of its own behind the case's, and those are what is being
        // tested.
        const auto frames = Parse(stream);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].dropped(), !c.kept) << "behind: " << c.behind.size() << " bytes";
    }
}

TEST_F(StartCodeStream, FrameBehindANonHeadTailCodeIsScannedOver) {
    PictureHeader key;
    Bytes stream = PictureFrame(kVariant0.key, key, Filler(20, 1));
    // This code ends the key frame before it but opens none itself, so its 28 bytes are passed
    // over until the data head is found.
    Append(stream, PFrame(0xFB, 1, Filler(20, 2)));  // 0xFB is no head in either variant
    Append(stream, ShortFrame(kDataCode, 6, 0, Filler(20, 3)));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].info.nMediaType, 3);
}

TEST_F(StartCodeStream, ClockDatesPFramesBetweenKeyHeads) {
    PictureHeader first;
    // The interval is 1000 / 30 cut to 33 ms, so the clock runs slightly fast: 31 frames move it
    // by 1023 ms, which is one second and 23 ms.
    first.rate = 30;
    first.date = PackDate(2020, 1, 1, 0, 0, 58);
    Bytes stream = PictureFrame(kVariant0.key, first, Filler(20));
    for (int i = 0; i < 31; ++i) Append(stream, PFrame(kVariant0.p, uint8_t(i + 1), Filler(20)));
    PictureHeader second = first;
    second.rate = 25;
    second.width = 1280;
    second.height = 720;
    second.date = PackDate(2020, 1, 1, 0, 1, 30);
    Append(stream, PictureFrame(kVariant0.key, second, Filler(20)));
    Append(stream, PFrame(kVariant0.p, 33, Filler(20)));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 34u);
    // 33 ms per frame: after 30 frames 990 ms, the 31st moves on a second.
    EXPECT_EQ(frames[30].info.nTimeStamp, 990);
    EXPECT_EQ(frames[30].info.nSecond, 58);
    EXPECT_EQ(frames[31].info.nTimeStamp, 23);
    EXPECT_EQ(frames[31].info.nSecond, 59);
    EXPECT_EQ(frames[31].info.nFrameRate, 25);  // the initial values until the second key head
    EXPECT_EQ(frames[31].info.nWidth, 352);
    EXPECT_EQ(frames[31].info.nHeight, 288);
    // The second key head sets the clock to its own date at 0 ms and the interval to 1000 / 25 =
    // 40 ms; the 23 ms reached before it are gone.
    const H264_FRAME_INFO& after = frames[33].info;
    EXPECT_EQ(after.nTimeStamp, 40);
    EXPECT_EQ(after.nMinute, 1);
    EXPECT_EQ(after.nSecond, 30);
    EXPECT_EQ(after.nWidth, 1280);
    EXPECT_EQ(after.nHeight, 720);
    EXPECT_EQ(after.nYear, 2020);
    EXPECT_EQ(after.nMonth, 1);
}

TEST_F(StartCodeStream, PFramesBeforeAnyKeyHeadCarryNoClockFields) {
    Bytes stream = PFrame(kVariant0.p, 1, Filler(20, 1));
    Append(stream, PFrame(kVariant0.p, 2, Filler(20, 2)));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 2u);
    for (const KeptFrame& f : frames) {
        // With no key head to take a codec from, P frames report 2.
        EXPECT_EQ(f.info.nEncodeType, 2);
        EXPECT_EQ(f.info.nYear, 0);  // fresh records: nothing was written there
        EXPECT_EQ(f.info.nTimeStamp, 0);
        // Not even the initial 352 is written before a key head has come.
        EXPECT_EQ(f.info.nWidth, 0);
    }
}

TEST_F(StartCodeStream, CodecNibbleFollowsOnlyTheKeyHead) {
    PictureHeader h265;
    h265.codec = 4;
    PictureHeader other;
    other.codec = 5;
    Bytes stream = PictureFrame(kVariant0.key, h265, Filler(20));
    // Codec 5 arrives in an extended key head and in a B head, and neither may replace the 4 that
    // the P frame takes from the plain key head.
    Append(stream, ExtKeyFrame(other, Filler(20)));
    Append(stream, PictureFrame(kVariant0.b, other, Filler(20)));
    Append(stream, PFrame(kVariant0.p, 0, Filler(20)));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].info.nEncodeType, 4);
    EXPECT_EQ(frames[3].info.nEncodeType, 4);
}

TEST_F(StartCodeStream, AudioAndDataHeadsTakeTheirParametersFromTheirFirstBytes) {
    struct Case {
        uint8_t code, first, second;
        int32_t channels, bits, rate, frameType;
    };
    // The second byte picks the sample rate: 4 gives 16000 and 2 gives 8000. What the first byte
    // means can depend on the code: 7 is mono with 8 bits under the plain audio code but stereo
    // with 16 bits under the extended one, while 31 reads alike under both. A -1 marks a field the
    // row does not check.
    const Case cases[] = {
        {kExtAudioCode, 7, 4, 2, 16, 16000, -1},
        {kVariant0.audio, 7, 4, 1, 8, 16000, -1},
        {kVariant0.audio, 31, 2, 2, 16, 8000, -1},
        {kExtAudioCode, 31, 2, 2, 16, 8000, -1},
        {kDataCode, 2, 0, -1, -1, -1, 5},
        {kDataCode, 6, 0, -1, -1, -1, 6},
    };
    for (const Case& c : cases) {
        const auto frames = Parse(Terminated(ShortFrame(c.code, c.first, c.second, Filler(30))));
        ASSERT_EQ(frames.size(), 1u);
        const H264_FRAME_INFO& f = frames[0].info;
        if (c.channels >= 0) {
            EXPECT_EQ(f.nChannels, c.channels) << int(c.code) << "/" << int(c.first);
            EXPECT_EQ(f.nBitsPerSample, c.bits);
            EXPECT_EQ(f.nSampleRate, c.rate);
        } else {
            EXPECT_EQ(f.nFrameType, c.frameType);
        }
    }
}

TEST_F(StartCodeStream, ExtendedPHeadTakesAThirtyTwoBitLength) {
    Bytes stream = StartCode(kExtPCode);
    // The length 16, lowest byte first, with the payload directly behind it.
    Append(stream, {0x10, 0x00, 0x00, 0x00});
    Append(stream, Filler(16));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].info.nDataLen, 16u);
}

TEST_F(StartCodeStream, ReusedRecordKeepsTheFieldsItsNewFrameDoesNotSet) {
    PictureHeader key;
    Bytes stream;
    // One hundred frames use each record of a new pool once, so the next frame starts the second
    // round.
    for (int i = 0; i < 100; ++i) Append(stream, PictureFrame(kVariant0.key, key, Filler(20)));
    ASSERT_EQ(Parse(Terminated(stream)).size(), 100u);
    // The next frame gets the record that went back to the pool first: the
    // first key frame's.
    Bytes audio = Terminated(ShortFrame(kVariant0.audio, 14, 2, Filler(20)));
    // Fed to the parser that is already there, since Parse would build a new one with fresh
    // records.
    parser->InputData(audio.data(), uint32_t(audio.size()));
    const H264_FRAME_INFO* a = parser->GetNextFrame();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nMediaType, 2);
    // Left over from the key frame: an audio head writes neither the size nor nFrameType, so
    // callers must go by nMediaType before reading them.
    EXPECT_EQ(a->nWidth, 704);
    EXPECT_EQ(a->nFrameType, 0);
    EXPECT_EQ(a->nReserved, 0);
}

TEST_F(StartCodeStream, ExtKeyHeadWithoutARateKeepsTheClockInterval) {
    PictureHeader key;  // 25 frames a second
    PictureHeader ext;
    // A plain key head with rate 0 would be refused. This one is taken, and as 1000 / 0 gives no
    // interval, the 40 ms of the key head before it must stay.
    ext.rate = 0;
    Bytes stream = PictureFrame(kVariant0.key, key, Filler(20));
    Append(stream, ExtKeyFrame(ext, Filler(20)));
    Append(stream, PFrame(kVariant0.p, 1, Filler(20)));
    const auto frames = Parse(Terminated(stream));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].info.nTimeStamp, 40);
}

TEST_F(StartCodeStream, ResetKeepsTheClockButForgetsTheSequenceByte) {
    PictureHeader key;
    key.sequence = 50;
    Bytes first = Terminated(PictureFrame(kVariant0.key, key, Filler(20)));
    Parse(first);
    // Without this call the step from 50 to 90 would be a gap and the P frame would be dropped.
    parser->Reset(1);
    Bytes second = Terminated(PFrame(kVariant0.p, 90, Filler(20)));
    parser->InputData(second.data(), uint32_t(second.size()));
    const H264_FRAME_INFO* p = parser->GetNextFrame();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nDataLen, 20u);  // no gap: the stored sequence byte was cleared
    EXPECT_EQ(p->nTimeStamp, 40);  // the clock ran on
}

// A head that fails the validity test has taken a record and gives it back:
// the pool turns by one, so the next frame gets the record after it.
TEST_F(StartCodeStream, RefusedPictureHeadTurnsThePoolOnce) {
    Bytes marks;
    for (uint32_t use = 0; use < 100; ++use) {
        PictureHeader h;
        // Each record is marked with a width of its own, 8, 16 and so on up to 800, all inside the
        // valid range. A data head does not write the width, so the old value tells which record
        // was handed out.
        h.width = 8 * (use + 1);
        Append(marks, PictureFrame(kVariant0.key, h, Filler(20)));
    }
    ASSERT_EQ(Parse(Terminated(marks)).size(), 100u);
    PictureHeader refused;
    refused.rate = 0;
    Bytes stream = PictureFrame(kVariant0.key, refused, Filler(20, 1));
    Append(stream, ShortFrame(kDataCode, 6, 0, Filler(20, 2)));
    stream = Terminated(stream);
    parser->InputData(stream.data(), uint32_t(stream.size()));
    // The refused head took the record marked 8 and sent it to the back of the pool, which leaves
    // the one marked 16 for the data frame.
    const H264_FRAME_INFO* data = parser->GetNextFrame();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->nMediaType, 3);
    EXPECT_EQ(data->nWidth, 16);  // the second marked record's
    // The refused head must leave nothing in the queue, not even a dropped frame.
    EXPECT_EQ(parser->GetNextFrame(), nullptr);
}
