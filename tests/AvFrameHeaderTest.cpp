// The DHAV and JFAV headers: what each field of a head puts into the record,
// for both twins, and the heads they pass over.
#include <gtest/gtest.h>

#include "support/AvTwins.h"
#include "support/TimeZone.h"

using namespace kelvara_test;

namespace {

using AvHeader = AvTwinTest;

// One key frame to build and the scan mode its record must show. Only scan codes 0 and 1 set the
// field, to 2 and 1; the cases with 2, 3 and 7 leave it at 0.
struct KeyBlocksCase {
    uint8_t scan;
    bool codecFirst;
    int32_t scanMode;  // 0 when the scan code leaves the fresh record's field alone
};

TEST_P(AvHeader, KeyFrameBlocksInEitherOrderGivePictureFields) {
    const KeyBlocksCase cases[] = {{0, false, 2}, {0, true, 2},  {1, false, 1},
                                   {2, true, 0},  {3, false, 0}, {7, true, 0}};
    for (const KeyBlocksCase& c : cases) {
        Renew();
        AvFrame f;
        f.type = GetParam().key;
        f.extension = PictureBlocks(c.scan, 352, 288, 2, 30, c.codecFirst);
        f.payload = Filler(50);
        const std::vector<KeptFrame> got = Feed(Terminated(Frame(f)));
        ASSERT_EQ(got.size(), 1u);
        const H264_FRAME_INFO& r = got[0].info;
        SCOPED_TRACE(::testing::Message() << "scan " << int(c.scan) << (c.codecFirst ? " codec first" : ""));
        EXPECT_EQ(r.nMediaType, FRAME_MEDIA_VIDEO);
        EXPECT_EQ(r.nFrameType, 0);
        EXPECT_EQ(r.nWidth, 352);
        EXPECT_EQ(r.nHeight, 288);
        EXPECT_EQ(r.nFrameRate, 30);
        EXPECT_EQ(r.nScanMode, c.scanMode);
        EXPECT_EQ(r.nEncodeType, 2);
        EXPECT_EQ(r.nVideoCodec, 2);
        // Header of 24 bytes, extension of 8, payload of 50 and tail of 8 make 90. The payload
        // therefore starts at 24 + 8 = 32, which the pointer check below relies on.
        EXPECT_EQ(r.nFrameLen, 24u + 8u + 50u + 8u);
        EXPECT_EQ(r.nDataLen, 50u);
        EXPECT_EQ(r.pData, r.pFrame + 32);
        EXPECT_EQ(got[0].payload, Filler(50));
    }
}

// What a key frame's codec byte leads to. With `taken` false the key frame gives no record at all,
// and the other two expectations are not looked at.
struct CodecCase {
    uint8_t codec;
    bool taken;
    int32_t encodeType, videoCodec;  // 0: left as the fresh record held it
};

TEST_P(AvHeader, VideoCodecByteSetsEncodeTypeAndCodec) {
    // The twins differ in two ways. DHAV refuses codec bytes 3 and 0, while JFAV takes the frame
    // and leaves both fields at 0. Byte 8 sets both fields to 2 in DHAV but neither in JFAV. Byte
    // 1 sets only the encode type in both.
    const std::vector<CodecCase> dhav = {{1, true, 2, 0},    {2, true, 2, 2},  {8, true, 2, 2},
                                         {0x0C, true, 4, 4}, {3, false, 0, 0}, {0, false, 0, 0}};
    const std::vector<CodecCase> jfav = {{1, true, 2, 0},    {2, true, 2, 2}, {8, true, 0, 0},
                                         {0x0C, true, 4, 4}, {3, true, 0, 0}, {0, true, 0, 0}};
    for (const CodecCase& c : GetParam().jfav ? jfav : dhav) {
        Renew();
        SCOPED_TRACE(::testing::Message() << "codec byte " << int(c.codec));
        Bytes stream = Key(7, c.codec);
        // Sequence 8 directly follows the key frame's 7, so the P frame cannot be dropped for a
        // gap when the key frame is taken.
        Append(stream, P(8));
        const std::vector<KeptFrame> got = Feed(Terminated(stream));
        // A refused key frame is passed over: the P frame behind it still comes out.
        ASSERT_EQ(got.size(), c.taken ? 2u : 1u);
        const H264_FRAME_INFO& last = got.back().info;
        EXPECT_EQ(last.nFrameType, 1);
        EXPECT_FALSE(got.back().dropped());
        if (!c.taken) continue;
        EXPECT_EQ(got[0].info.nFrameType, 0);
        EXPECT_EQ(got[0].info.nEncodeType, c.encodeType);
        EXPECT_EQ(got[0].info.nVideoCodec, c.videoCodec);
        // The P frame inherits the key frame's encode type.
        EXPECT_EQ(last.nEncodeType, c.encodeType);
    }
}

TEST_P(AvHeader, HeadsWithoutUsableExtensionArePassedOver) {
    AvFrame neither;  // the two blocks' tags are 0x80 and 0x82
    neither.type = GetParam().key;
    neither.extension = {0x80, 1, 44, 36, 0x82, 0, 2, 25};
    neither.payload = Filler(60, 5);
    AvFrame shortKey;  // one block only
    shortKey.type = GetParam().key;
    shortKey.extension = {0x80, 1, 44, 36};
    shortKey.payload = Filler(60, 5);
    AvFrame shortAudio;  // no room for the codec and rate bytes
    shortAudio.type = GetParam().audio;
    shortAudio.extension = {0x83, 1};
    shortAudio.payload = Filler(60, 5);
    AvFrame tooShort;  // a frame length that leaves no room for the tail
    tooShort.type = GetParam().p;
    tooShort.extension = {1, 2, 3, 4};
    tooShort.payload = Filler(20);
    // The whole frame would be 24 + 4 + 20 + 8 = 56 bytes, and 56 - 21 = 35 is one less than the
    // 36 that header, extension and tail need by themselves.
    tooShort.frameLengthAdjust = -21;
    for (const AvFrame& bad : {neither, shortKey, shortAudio, tooShort}) {
        Renew();
        Bytes stream = Frame(bad);
        // The good frame stands directly behind the bad one, so it comes out only if the parser
        // resumes its search after refusing a head.
        Append(stream, Key(3));
        const std::vector<KeptFrame> got = Feed(Terminated(stream));
        // Only the good key frame comes out, in the same call.
        ASSERT_EQ(got.size(), 1u) << "type " << int(bad.type) << " extension " << bad.extension.size();
        EXPECT_EQ(got[0].info.nFrameType, 0);
        EXPECT_FALSE(got[0].dropped());
        EXPECT_EQ(parser->HeldBytes(), 12u);  // the terminator only: nothing was held up
    }
}

// The smallest length a head may state: 24 + 2 + 8 = 34 leaves exactly nothing for the payload.
// One byte less is refused, as the tooShort case above shows.
TEST_P(AvHeader, FrameLengthOfHeaderExtensionAndTailGivesEmptyPayload) {
    AvFrame f;
    f.type = GetParam().p;
    f.extension = {9, 9};
    const std::vector<KeptFrame> got = Feed(Terminated(Frame(f)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nFrameLen, 34u);
    EXPECT_EQ(got[0].info.nDataLen, 0u);  // nothing to carry: reads as dropped
}

// The three bytes put into the extension and the fields expected from them. The encode type is
// given per twin because codec 10 reads as 22 in DHAV and stays 10 in JFAV; the other codecs here
// pass through unchanged in both.
struct AudioCase {
    uint8_t channels, codec, rate;
    int32_t dhavEncode, jfavEncode, bits, sampleRate;
};

TEST_P(AvHeader, AudioFieldsFromTheExtension) {
    // The sample size follows the codec and not the rate: 7 and 30 give 8 bits, the other codecs
    // here 16. Rate codes 0 and 2 both mean 8000.
    const AudioCase cases[] = {{1, 10, 8, 22, 10, 16, 44100}, {2, 14, 2, 14, 14, 16, 8000},
                               {1, 7, 9, 7, 7, 8, 48000},     {1, 30, 1, 30, 30, 8, 4000},
                               {1, 22, 0, 22, 22, 16, 8000},  {2, 31, 4, 31, 31, 16, 16000}};
    for (const AudioCase& c : cases) {
        Renew();
        SCOPED_TRACE(::testing::Message() << "codec " << int(c.codec) << " rate " << int(c.rate));
        const std::vector<KeptFrame> got = Feed(Terminated(Audio(c.channels, c.codec, c.rate)));
        ASSERT_EQ(got.size(), 1u);
        const H264_FRAME_INFO& r = got[0].info;
        EXPECT_EQ(r.nMediaType, FRAME_MEDIA_AUDIO);
        EXPECT_EQ(r.nEncodeType, GetParam().jfav ? c.jfavEncode : c.dhavEncode);
        EXPECT_EQ(r.nChannels, c.channels);
        EXPECT_EQ(r.nBitsPerSample, c.bits);
        EXPECT_EQ(r.nSampleRate, c.sampleRate);
        EXPECT_EQ(r.nDataLen, 20u);
    }
}

struct TypeCodeCase {
    uint8_t code;
    int32_t mediaType, frameType;  // frameType 0 also where the head sets none (a fresh record)
};

TEST_P(AvHeader, TypeCodesGiveTheKindOfFrame) {
    // DHAV's codes are fixed; JFAV's follow the code variant, and a variant
    // other than 0 and 1 keeps the table of the last one that was.
    struct Plan {
        std::vector<int32_t> variants;
        std::vector<TypeCodeCase> cases;
    };
    // Under DHAV a code outside the four picture and audio codes is still a head and gives a data
    // frame, even 0x00.
    const std::vector<TypeCodeCase> fixed = {{0xFD, 1, 0}, {0xFC, 1, 1}, {0xFE, 1, 2}, {0xF0, 2, 0},
                                             {0xF1, 3, 0}, {0xFA, 3, 0}, {0x00, 3, 0}};
    const std::vector<TypeCodeCase> variant0 = {{0xFD, 1, 0}, {0xFC, 1, 1}, {0xFA, 1, 2},
                                                {0xF0, 2, 0}, {0xF1, 3, 0}, {0xFE, 3, 0}};
    // Against variant 0, the key and P codes change places, 0xFE becomes the B code, and 0xFA and
    // 0xF0 become audio and data.
    const std::vector<TypeCodeCase> variant1 = {{0xFC, 1, 0}, {0xFD, 1, 1}, {0xFE, 1, 2},
                                                {0xFA, 2, 0}, {0xF1, 3, 0}, {0xF0, 3, 0}};
    std::vector<Plan> plans;
    if (GetParam().jfav) {
        plans.push_back(Plan{{0}, variant0});
        plans.push_back(Plan{{1}, variant1});
        // Sets 1 and then 7 on the same parser. The table must stay that of variant 1, so the
        // order of the two matters.
        plans.push_back(Plan{{1, 7}, variant1});
    } else {
        // DHAV runs the same table under both variants to show that setting one changes nothing
        // for it.
        plans.push_back(Plan{{0}, fixed});
        plans.push_back(Plan{{1}, fixed});
    }
    for (const Plan& plan : plans) {
        for (const TypeCodeCase& c : plan.cases) {
            Renew();
            // Set after Renew and before any input, since the codes must be in force when the head
            // is read.
            for (int32_t v : plan.variants) parser->SetCodeVariant(v);
            SCOPED_TRACE(::testing::Message()
                         << "code " << std::hex << int(c.code) << " variant " << plan.variants.back());
            AvFrame f;
            f.type = c.code;
            // Audio heads need their own extension or they would be passed over. The data cases
            // carry picture blocks too, which must not make them video.
            f.extension =
                c.mediaType == FRAME_MEDIA_AUDIO ? AudioExtension(1, 14, 2) : PictureBlocks(1, 352, 288, 2, 25);
            f.payload = Filler(16);
            const std::vector<KeptFrame> got = Feed(Terminated(Frame(f)));
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].info.nMediaType, c.mediaType);
            EXPECT_EQ(got[0].info.nFrameType, c.frameType);
            EXPECT_EQ(got[0].info.nDataLen, 16u);
            // Frame type 0 alone does not mean a key frame, because audio and data records read 0
            // as well; the media type has to be checked with it.
            if (c.mediaType == FRAME_MEDIA_VIDEO && c.frameType == 0) {
                EXPECT_EQ(got[0].info.nWidth, 352);
            }
        }
    }
}

TEST_P(AvHeader, OtherMagicIsNoHead) {
    AvFrame other;
    other.magic = GetParam().jfav ? kDhavMagic : kJfavMagic;
    other.type = GetParam().key;
    other.extension = PictureBlocks(1, 352, 288, 2, 25);
    other.payload = Filler(30);
    // Complete and well formed for the other twin, so the magic is the only reason left to pass it
    // over.
    Bytes stream = AvFrameBytes(other);
    Append(stream, P(1));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nFrameType, 1);
}

TEST_P(AvHeader, ByteSevenRefusesOnlyJfavHeads) {
    AvFrame f;
    f.type = GetParam().p;
    f.byte7 = 1;
    f.payload = Filler(30);
    Bytes stream = Frame(f);
    Append(stream, P(2));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    // The frame with byte 7 set comes out first under DHAV, giving two records; under JFAV only
    // the plain P frame behind it is left.
    ASSERT_EQ(got.size(), GetParam().jfav ? 1u : 2u);
    EXPECT_EQ(got.back().info.nFrameType, 1);
    EXPECT_FALSE(got.back().dropped());
    EXPECT_EQ(got.back().payload, Filler(30, 2));
    // Passed over at once, not held up until the buffer overflows.
    EXPECT_EQ(parser->HeldBytes(), 12u);
}

TEST_P(AvHeader, DataSubtypeFiveIsFrameTypeSix) {
    const std::vector<KeptFrame> got = Feed(Terminated(Data(5, Filler(20))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nMediaType, FRAME_MEDIA_DATA);
    EXPECT_EQ(got[0].info.nFrameType, 6);
    EXPECT_EQ(got[0].payload, Filler(20));
}

// A text block and whether each twin accepts its stated length, which may differ from the real
// length of the text. Refusing the length does not refuse the frame: a record comes out either
// way.
struct TextCase {
    const char* what;
    std::string text;
    uint32_t statedLength;
    uint32_t extra;  // payload bytes behind the text
    bool dhavTakes, jfavTakes;
};

TEST_P(AvHeader, TextBlockNamesTheTextAndEndsItWithAZeroByte) {
    const std::string hundred(100, 'a'), twoHundred(200, 'b');
    // Two limits meet here. DHAV takes at most 99 characters, while JFAV has no such limit in
    // these cases. For both, the zero byte at 24 + 12 + length must lie inside the frame. With the
    // text "abc" and no extra bytes the frame has 24 + 15 + 8 = 47 bytes: length 10 puts the zero
    // at 46, the last byte, and length 11 puts it at 47, one past the end. For the huge length, a
    // sum in 32 bits would wrap to 20 and seem to fit.
    const TextCase cases[] = {
        {"five letters", "hello", 5, 10, true, true},
        {"empty", "", 0, 10, true, true},
        {"99", std::string(99, 'c'), 99, 4, true, true},
        {"100", hundred, 100, 4, false, true},
        {"200", twoHundred, 200, 0, false, true},
        // The zero byte may fall in the tail, never behind the frame.
        {"into the tail", "abc", 5, 0, true, true},
        {"to the frame's last byte", "abc", 3 + 7, 0, true, true},
        {"past the frame", "abc", 3 + 8, 0, false, false},
        {"huge", "abc", 0xFFFFFFF0, 0, false, false},
    };
    for (const TextCase& c : cases) {
        Renew();
        SCOPED_TRACE(c.what);
        Bytes payload = TextBlock(c.text, c.statedLength);
        Append(payload, Filler(c.extra, 9));
        const std::vector<KeptFrame> got = Feed(Terminated(Data(6, payload)));
        ASSERT_EQ(got.size(), 1u);
        const KeptFrame& k = got[0];
        const bool takes = GetParam().jfav ? c.jfavTakes : c.dhavTakes;
        EXPECT_EQ(k.info.nMediaType, FRAME_MEDIA_DATA);
        EXPECT_EQ(k.info.nFrameType, 5);
        // Holds whether or not the length is accepted: the data starts behind the 24-byte header
        // and the block's own 12 bytes.
        EXPECT_EQ(k.info.pData, k.info.pFrame + 24 + 12);
        // Used only where the length is taken; for the huge case this sum wraps in 32 bits and is
        // no valid offset.
        const size_t zeroAt = 24 + 12 + c.statedLength;
        if (takes && c.statedLength == 0) {
            EXPECT_TRUE(k.dropped());  // an empty text has nothing to carry
        } else if (takes) {
            EXPECT_EQ(k.info.nDataLen, c.statedLength);
            // Checked with ASSERT because the next line indexes the frame at this offset.
            ASSERT_LT(zeroAt, k.info.nFrameLen);
            EXPECT_EQ(k.frame[zeroAt], 0);
            if (c.text.size() <= c.statedLength) {
                EXPECT_EQ(std::string(k.frame.begin() + 36, k.frame.begin() + 36 + long(c.text.size())), c.text);
            }
        } else {
            // The rest of the payload behind the block's head, nothing written.
            EXPECT_EQ(k.info.nDataLen, payload.size() - 12);
            // The frame is built again from the same payload, so a zero byte written before the
            // length was refused would show as a difference.
            Bytes expected = Data(6, payload);
            EXPECT_EQ(k.frame, expected);
        }
        // Must hold in every branch: whatever length the block states, the data may not reach past
        // the end of the frame.
        EXPECT_LE(k.info.pData + k.info.nDataLen, k.info.pFrame + k.info.nFrameLen);
    }
}

TEST_P(AvHeader, PayloadWithoutTextBlockIsLeftAlone) {
    // The first payload differs from a text block only in its tag. The second has the right tag
    // but 11 bytes, one short of the 12-byte head, so its length field must not be read.
    Bytes notText = {'T', 'E', 'X', 'X', 0, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    Bytes tooShort = {'T', 'E', 'X', 'T', 0, 0, 0, 0, 2, 0, 0};  // no room for the whole length field
    for (const Bytes& payload : {notText, tooShort}) {
        Renew();
        const std::vector<KeptFrame> got = Feed(Terminated(Data(6, payload)));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].info.pData, got[0].info.pFrame + 24);
        EXPECT_EQ(got[0].payload, payload);
        EXPECT_EQ(got[0].info.nFrameType, 0);  // not set: a fresh record's value
    }
}

TEST_P(AvHeader, PackedDateGivesRecordFieldsAndLocalTimeStamp) {
    // The time stamp is computed from local time, so the zone is fixed here to make the result
    // independent of the machine.
    ScopedTimeZone zone("UTC0");
    AvFrame f;
    f.type = GetParam().p;
    // From the top bit down the fields take 6, 4, 5, 5, 6 and 6 bits: 13 (years from 2000), 5, 10,
    // 12, 30 and 45. The head stores the value with its lowest byte first, at bytes 16 to 19.
    f.date = 0x3554C7AD;  // bytes AD C7 54 35
    f.payload = Filler(10);
    Bytes stream = Frame(f);
    ASSERT_EQ(stream[16], 0xAD);
    ASSERT_EQ(stream[19], 0x35);
    std::vector<KeptFrame> got = Feed(Terminated(stream));
    ASSERT_EQ(got.size(), 1u);
    const H264_FRAME_INFO& r = got[0].info;
    EXPECT_EQ(r.nYear, 2013);
    EXPECT_EQ(r.nMonth, 5);
    EXPECT_EQ(r.nDay, 10);
    EXPECT_EQ(r.nHour, 12);
    EXPECT_EQ(r.nMinute, 30);
    EXPECT_EQ(r.nSecond, 45);
    EXPECT_EQ(r.nTimeStamp, 1368189045);  // 2013-05-10 12:30:45 UTC

    // The same moment read in another zone, two hours east.
    ScopedTimeZone east("UTC-2");
    Renew();
    got = Feed(Terminated(stream));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.nTimeStamp, 1368189045 - 2 * 3600);
}

INSTANTIATE_TEST_SUITE_P(Twins, AvHeader, ::testing::Values(kDhavTwin, kJfavTwin), TwinName);

}  // namespace
