// The DHAV and JFAV parsers over streams: checksums and resync, the sequence
// test of P and B frames, the tail check, state that outlives a head, and one
// kit of streams fed in every chunking to both twins.
#include <gtest/gtest.h>

#include "support/AvTwins.h"

using namespace kelvara_test;

namespace {

using AvStream = AvTwinTest;

// "K" kept, "D" dropped, one letter a record.
std::string Pattern(const std::vector<KeptFrame>& frames) {
    // A head that is refused leaves no record and so no letter: the string can be shorter than the
    // number of frames fed.
    std::string out;
    for (const KeptFrame& f : frames) out += f.dropped() ? 'D' : 'K';
    return out;
}

TEST_P(AvStream, WrongChecksumGivesOneDroppedRecordAndTheNextFrameStillComesOut) {
    AvFrame bad;
    bad.type = GetParam().p;
    // Sequence 1 equals the key frame's, and P(2) is then one step on, so the later K does not
    // depend on whether the damaged head counts in the sequence test.
    bad.sequence = 1;
    bad.payload = Filler(40, 4);
    bad.checksumAdjust = 1;
    Bytes stream = Key(1);
    Append(stream, Frame(bad));
    Append(stream, P(2));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    EXPECT_EQ(Pattern(got), "KDK");
    ASSERT_EQ(got.size(), 3u);
    // The 2 here is the filler seed that P and Inter use when given no payload, not the sequence
    // number.
    EXPECT_EQ(got[2].payload, Filler(30, 2));
    // The checksum passes with the correct byte: the same frame is taken.
    bad.checksumAdjust = 0;
    // The fresh parser has seen no sequence number, so the repaired frame is judged on its
    // checksum and not on what came before.
    Renew();
    EXPECT_EQ(Pattern(Feed(Terminated(Frame(bad)))), "K");
}

TEST_P(AvStream, WrongChecksumWhoseFrameLengthSpellsTheMagicLetsThatHeadBeParsed) {
    // The length field of the damaged header is itself the start of a frame.
    Bytes inner = P(5, Filler(20, 6));
    AvFrame bad;
    bad.type = GetParam().p;
    Bytes stream = Frame(bad);
    // Twelve bytes stay, so byte 12, where the length field begins, is the first magic byte of
    // `inner`. The damaged header is then 12 bytes of each frame. A parser that went on behind all
    // 24 header bytes would step over the magic of `inner` and lose it.
    stream.resize(12);
    Append(stream, inner);
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    EXPECT_EQ(Pattern(got), "DK");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].frame, inner);
}

TEST_P(AvStream, HeaderCutOffIsParsedWithTheNextChunk) {
    const Bytes stream = Terminated(Key(1));
    // Cut 4 ends the first chunk right behind the magic, 23 leaves one of the 24 header bytes
    // missing, 24 is the exact header and 27 goes three bytes past it. The second size is larger
    // than any rest, so everything else comes in one chunk.
    for (uint32_t cut : {4u, 19u, 23u, 24u, 27u}) {  // 19 behind the magic: one header byte short
        Renew();
        const std::vector<KeptFrame> got = Feed(stream, {cut, 1u << 30});
        ASSERT_EQ(got.size(), 1u) << "cut " << cut;
        EXPECT_EQ(got[0].info.nWidth, 704);
        EXPECT_EQ(got[0].frame, Key(1));
    }
}

// One run of the sequence test: the key frames set the last number, then the inter frames
// alternate between P and B, starting with P. `pattern` has one letter for each entry of `inter`;
// the letters of the key frames are put in front by the test.
struct SequenceCase {
    const char* what;
    std::vector<uint32_t> keys;  // sequence numbers: key frames first
    std::vector<uint32_t> inter;
    std::string pattern;  // of the inter frames
};

TEST_P(AvStream, PAndBFramesOutOfSequenceAreDropped) {
    // A number passes when it equals the last one or is one more, and a dropped frame still
    // becomes the last one. After key 100, 101 and 101 pass, 103 is dropped, and 104 passes
    // because it follows 103. Likewise 99 after 101 is dropped, yet 100 behind it is kept.
    const SequenceCase cases[] = {
        {"equal passes, a gap drops one", {100}, {101, 101, 103, 104}, "KKDK"},
        {"going back drops", {100}, {101, 99, 100}, "KDK"},
        {"first after construction passes", {}, {5000, 5001}, "KK"},
        {"zero counts as none seen", {}, {0, 0, 1, 7}, "KKKD"},
        {"no wrap-around past the top", {0xFFFFFFFF}, {0, 1}, "DK"},
        {"top number itself follows", {0xFFFFFFFE}, {0xFFFFFFFF, 0xFFFFFFFF}, "KK"},
    };
    for (const SequenceCase& c : cases) {
        Bytes stream;
        for (uint32_t k : c.keys) Append(stream, Key(k));
        bool b = false;
        for (uint32_t s : c.inter) {
            Append(stream, Inter(b ? GetParam().b : GetParam().p, s));
            b = !b;
        }
        // The terminator puts a magic behind the last frame, so its tail check has something to
        // find.
        stream = Terminated(stream);
        for (const Chunking& plan : ManyChunkings(stream.size())) {
            Renew();
            const std::vector<KeptFrame> got = Feed(stream, plan);
            const std::string expected = std::string(c.keys.size(), 'K') + c.pattern;
            ASSERT_EQ(Pattern(got), expected) << c.what << ", chunking starting " << (plan.empty() ? 0 : plan[0]);
            for (size_t i = c.keys.size(); i < got.size(); ++i) {
                // A dropped frame still describes itself; a kept one has all of its bytes.
                EXPECT_EQ(got[i].info.nMediaType, FRAME_MEDIA_VIDEO);
                // `b` starts false, so even positions behind the keys are P frames (type 1) and
                // odd ones B frames (type 2).
                EXPECT_EQ(got[i].info.nFrameType, (i - c.keys.size()) % 2 == 0 ? 1 : 2);
                if (!got[i].dropped()) {
                    EXPECT_EQ(got[i].payload, Filler(30, 2));
                }
            }
        }
    }
}

TEST_P(AvStream, RefusedKeyFrameStillSetsTheSequence) {
    AvFrame refused;
    refused.type = GetParam().key;
    refused.sequence = 100;
    // These blocks stand in an order that is refused for a key frame, which yields no record at
    // all, not even a dropped one.
    refused.extension = {0x80, 1, 44, 36, 0x82, 0, 2, 25};
    refused.payload = Filler(20, 8);
    Bytes stream = Frame(refused);
    Append(stream, P(102));
    Append(stream, P(103));
    // Three frames give two letters. 102 is dropped because the refused key frame left 100 behind;
    // had it not counted, 102 would be the first number seen and the result "KK".
    EXPECT_EQ(Pattern(Feed(Terminated(stream))), "DK");
}

TEST_P(AvStream, PAndBFramesTakeTheEncodeTypeOfTheLastKeyFrame) {
    Bytes stream = P(1);
    Append(stream, Key(2, 2));
    Append(stream, P(3));
    Append(stream, Key(4, 0x0C));
    Append(stream, Inter(GetParam().b, 5));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    ASSERT_EQ(Pattern(got), "KKKKK");
    // With no key frame seen yet, the P frame shows the parser's starting value, which differs
    // between the twins.
    EXPECT_EQ(got[0].info.nEncodeType, GetParam().jfav ? 2 : 1);
    EXPECT_EQ(got[1].info.nEncodeType, 2);
    EXPECT_EQ(got[2].info.nEncodeType, 2);
    EXPECT_EQ(got[3].info.nEncodeType, 4);
    EXPECT_EQ(got[3].info.nVideoCodec, 4);
    EXPECT_EQ(got[4].info.nEncodeType, 4);
    EXPECT_EQ(got[4].info.nFrameType, 2);
}

TEST_P(AvStream, SequenceAndEncodeTypeOutliveReset) {
    Bytes first = Terminated(Key(10, 0x0C));
    Feed(first);
    EXPECT_EQ(parser->Reset(1), 0);
    // 12 is a gap only if the 10 from before Reset is remembered; a cleared sequence would let it
    // pass as the first.
    Bytes stream = P(12);
    Append(stream, P(13));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    ASSERT_EQ(Pattern(got), "DK");
    EXPECT_EQ(got[0].info.nEncodeType, 4);
    EXPECT_EQ(got[1].info.nEncodeType, 4);
}

TEST_P(AvStream, TailCheckLooksForTheNextMagic) {
    const Bytes frame = P(1);
    struct Case {
        const char* what;
        Bytes behind;
        bool kept;
    };
    Bytes magic;
    PutBe32(magic, GetParam().magic);
    const Bytes firstMagicByte(magic.begin(), magic.begin() + 1);
    const Bytes threeMagicBytes(magic.begin(), magic.begin() + 3);
    // Differs from the magic in the fourth byte only. Together with the shorter cases it shows
    // that just the bytes in hand are compared: a partial match passes, a mismatch drops.
    Bytes wrongLast = threeMagicBytes;
    wrongLast.push_back(0x00);
    const Case cases[] = {{"end of the data", {}, true},
                          {"first magic byte, then the end", firstMagicByte, true},
                          {"three magic bytes, then the end", threeMagicBytes, true},
                          {"a zero byte", {0x00}, false},
                          {"magic with a wrong last byte", wrongLast, false}};
    for (const Case& c : cases) {
        Renew();
        Bytes stream = frame;
        Append(stream, c.behind);
        // Fed without a terminator, since its magic would change what stands behind the frame.
        const std::vector<KeptFrame> got = Feed(stream);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].dropped(), !c.kept) << c.what;
    }
}

TEST_P(AvStream, MagicSplitAcrossChunksKeepsBothFrames) {
    Bytes stream = P(1);
    const size_t cut = stream.size() + 2;  // "DH" | "AV"
    Append(stream, P(2, Filler(30, 3)));
    // The first chunk holds the first frame and half of the next magic. The tail check must accept
    // that half, and the second head must still be found once the other half arrives.
    const std::vector<KeptFrame> got = Feed(Terminated(stream), {uint32_t(cut), 1u << 30});
    ASSERT_EQ(Pattern(got), "KK");
    EXPECT_EQ(got[1].payload, Filler(30, 3));
}

// The shared kit: the same streams whatever the chunking, over both twins.
struct KitCase {
    // The patterns are those of the stream fed in one chunk. They are kept per twin because a
    // garbage header can give a dropped record in one and no record in the other.
    const char* name;
    std::string dhavPattern, jfavPattern;
    Bytes (*build)(const AvStream&);
    // A frame followed by anything but the next magic (garbage, or its own
    // tail when its length is short) fails its tail check, unless the data in
    // hand happens to end right there: then it is kept.
    bool tailMayFallAtChunkEnd = false;
};

// The frames of `whole`, where a frame dropped there may be kept whole here.
::testing::AssertionResult SameFramesOrKeptAtChunkEnd(const std::vector<KeptFrame>& got,
                                                      const std::vector<KeptFrame>& whole) {
    if (got.size() != whole.size()) return ::testing::AssertionFailure() << got.size() << " frames vs " << whole.size();
    for (size_t i = 0; i < got.size(); ++i) {
        // The allowance goes one way: a frame dropped in `whole` may be kept in `got`, and then
        // only its length and a payload start at least 24 bytes into the frame are checked. A
        // frame kept in `whole` gets the full comparison.
        if (!whole[i].dropped() || got[i].dropped()) {
            ::testing::AssertionResult same = SameDescribedFrames({got[i]}, {whole[i]});
            if (!same) return ::testing::AssertionFailure() << "frame " << i << ": " << same.message();
        } else if (got[i].info.nFrameLen != whole[i].info.nFrameLen || got[i].info.pFrame + 24 > got[i].info.pData) {
            return ::testing::AssertionFailure() << "frame " << i << " kept with other bounds";
        }
    }
    return ::testing::AssertionSuccess();
}

Bytes Normal(const AvStream& t) {
    Bytes s = t.Key(1);
    Append(s, t.P(2));
    Append(s, t.Inter(t.GetParam().b, 3));
    Append(s, t.Audio(2, 14, 9));
    Append(s, t.Data(6, [] {
        Bytes p = TextBlock("caption", 7);
        Append(p, Filler(5, 4));
        return p;
    }()));
    Append(s, t.Data(5, Filler(9, 5)));
    // Type 0x77 is outside the sequence test: 0 after 3 would drop a P or B frame, but this one is
    // expected to be kept.
    Append(s, t.Inter(0x77, 0, Filler(3, 6)));
    Append(s, t.Key(4, 0x0C, Filler(300, 7)));
    Append(s, t.P(5, Filler(1, 19)));
    return t.Terminated(s);
}

Bytes GarbageBetween(const AvStream& t) {
    // Leading garbage gives no record. The key frame, P(2) and the audio frame each have garbage
    // behind them and are dropped; P(3) has the terminator's magic and is kept, hence "DDDK".
    Bytes s = Filler(33, 11);
    Append(s, t.Key(1));
    Append(s, Filler(1, 12));
    Append(s, t.P(2));
    Append(s, Filler(50, 13));
    Append(s, t.Audio(1, 10, 8));
    Append(s, Filler(17, 14));
    Append(s, t.P(3));
    return t.Terminated(s);
}

Bytes GarbageAtEnd(const AvStream& t) {
    // The terminator's magic is followed by a header of garbage: its checksum
    // fails (a dropped record), or, in JFAV, its byte 7 is not 0 (no record).
    Bytes s = Normal(t);
    // 80 bytes are more than the 20 a header needs behind its magic, so the head is judged instead
    // of waiting for more data.
    Append(s, Filler(80, 15));
    return s;
}

Bytes CorruptThenResync(const AvStream& t) {
    Bytes s = t.Key(1);
    AvFrame bad;
    bad.type = t.GetParam().p;
    bad.sequence = 2;
    bad.payload = Filler(30, 16);
    bad.checksumAdjust = 1;
    Append(s, t.Frame(bad));
    Append(s, t.P(2));
    bad.checksumAdjust = 0;
    // The sequence number is still 2, equal to that of the P frame before it, so the drop comes
    // from the tail check and not from the sequence test.
    bad.frameLengthAdjust = -5;  // its tail check lands inside its own tail
    Append(s, t.Frame(bad));
    Append(s, t.P(3));
    Append(s, t.P(9));  // a gap: dropped
    Append(s, t.P(10, Filler(700, 17)));
    return t.Terminated(s);
}

Bytes FrameCutOffAtEnd(const AvStream& t) {
    Bytes s = t.Key(1);
    Append(s, t.P(2));
    const Bytes last = t.P(3, Filler(200, 18));
    // The header is complete but the payload is not, so this frame gives no record, neither kept
    // nor dropped.
    Append(s, Bytes(last.begin(), last.begin() + 100));
    return s;
}

// The last field is set for the two streams in which a frame has something other than a magic
// behind it; the others must match the one-chunk result exactly. A new entry needs the same
// choice.
const KitCase kKit[] = {
    {"normal", "KKKKKKKKK", "KKKKKKKKK", Normal},
    {"garbage between frames", "DDDK", "DDDK", GarbageBetween, true},
    {"garbage at the end", "KKKKKKKKKD", "KKKKKKKKK", GarbageAtEnd},
    {"corrupt frames then resync", "KDKDKDK", "KDKDKDK", CorruptThenResync, true},
    {"frame cut off at the end", "KK", "KK", FrameCutOffAtEnd},
};

TEST_P(AvStream, KitStreamsGiveTheSameFramesInEveryChunking) {
    for (const KitCase& c : kKit) {
        const Bytes stream = c.build(*this);
        Renew();
        const std::vector<KeptFrame> whole = Feed(stream);
        ASSERT_EQ(Pattern(whole), GetParam().jfav ? c.jfavPattern : c.dhavPattern) << c.name;
        for (const KeptFrame& f : whole) {
            EXPECT_EQ(f.info.nReserved, 0);
            if (!f.dropped()) {
                EXPECT_EQ(f.frame.size(), f.info.nFrameLen);
            }
        }
        for (const Chunking& plan : ManyChunkings(stream.size())) {
            // A new parser for each plan is needed, since the sequence number and encode type
            // would carry over even through Reset.
            Renew();
            const std::vector<KeptFrame> got = Feed(stream, plan);
            ASSERT_TRUE(c.tailMayFallAtChunkEnd ? SameFramesOrKeptAtChunkEnd(got, whole)
                                                : SameDescribedFrames(got, whole))
                << c.name << ", chunking starting " << (plan.empty() ? 0 : plan[0]);
        }
    }
}

TEST_P(AvStream, TextFrameOfTheKitCarriesItsText) {
    const std::vector<KeptFrame> got = Feed(Normal(*this), {7});
    ASSERT_GE(got.size(), 5u);
    // Index 4 follows the order in Normal: key, P, B, audio, then the text frame. Changing that
    // order moves it.
    const KeptFrame& text = got[4];
    EXPECT_EQ(text.info.nFrameType, 5);
    EXPECT_EQ(std::string(text.payload.begin(), text.payload.end()), "caption");
    // Counts 24 header bytes, 12 bytes in front of the text and its 7 characters, which leads to
    // the byte right behind "caption".
    EXPECT_EQ(text.frame[24 + 12 + 7], 0);
}

// Each test above runs once per twin, so a new one must take its magic and type codes from
// GetParam().
INSTANTIATE_TEST_SUITE_P(Twins, AvStream, ::testing::Values(kDhavTwin, kJfavTwin), TwinName);

}  // namespace
