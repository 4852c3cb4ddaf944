// The AVI parser on its own, built with a stream description: which chunks
// are heads, the record fields, the tail test behind a data chunk, the
// key-frame scan, and whole files in every chunking.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "core/WorkBuffer.h"
#include "formats/AVIStream.h"
#include "support/AviBuilder.h"
#include "support/AviExpect.h"
#include "support/FrameCollector.h"

using namespace kelvara_test;

namespace {

// These values come back in the record fields, so the numbers expected by the field tests have to
// change with them.
NAVO_STREAM::AviDescription Description(int32_t audioCodec = 14) {
    NAVO_STREAM::AviDescription d;
    d.width = 704;
    d.height = 576;
    d.frameRate = 25;
    d.bitsPerSample = 16;
    d.sampleRate = 8000;
    d.videoEncodeType = 2;
    d.audioCodec = audioCodec;
    d.channels = 2;
    return d;
}

// The parser gets a raw pointer into `work`, which is declared first and so is destroyed last.
// SetUp builds a parser with the default description; a test that needs other settings calls Build
// again.
class AviParser : public ::testing::Test {
protected:
    std::vector<uint8_t> work = std::vector<uint8_t>(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<NAVO_STREAM::AVIStream> parser;

    // Replaces the parser, and with it the carried bytes and any unfinished pass-over, so one test
    // can run several independent streams. The buffer is not cleared in between.
    void Build(const NAVO_STREAM::AviDescription& description = Description()) {
        parser = std::make_unique<NAVO_STREAM::AVIStream>(work.data(), description);
    }
    void SetUp() override { Build(); }

    // Feeds the current parser without resetting it, so a second call goes on where the first
    // stopped; ResetEndsAPassOver depends on that.
    std::vector<KeptFrame> Cut(const Bytes& stream, const Chunking& sizes = {}) {
        return FeedAndDrainFrom(*parser, stream, sizes);
    }
};

Bytes Chunk(const std::string& id, const Bytes& payload) { return RiffChunk(id, payload); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_F(AviParser, VideoRecordTakesTheDescription) {
    Bytes stream = Chunk("00dc", H264KeyPayload(40, 1));
    // Gives the video chunk a known id behind it. With other bytes there, the tail test would drop
    // the frame.
    Append(stream, Chunk("01wb", Filler(20, 2)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 2u);
    const H264_FRAME_INFO& v = frames[0].info;
    EXPECT_EQ(v.nMediaType, FRAME_MEDIA_VIDEO);
    EXPECT_EQ(v.nDataLen, 40u);
    EXPECT_EQ(v.nFrameLen, 48u);
    EXPECT_EQ(v.pData - v.pFrame, 8);
    EXPECT_EQ(v.nFrameType, 0);
    EXPECT_EQ(v.nEncodeType, 2);
    EXPECT_EQ(v.nVideoCodec, 2);
    EXPECT_EQ(v.nWidth, 704);
    EXPECT_EQ(v.nHeight, 576);
    EXPECT_EQ(v.nFrameRate, 25);
}

TEST_F(AviParser, AudioRecordTakesTheDescriptionWithItsChannels) {
    // The odd payload of 21 bytes is followed by a pad byte that is in neither length: nDataLen
    // stays 21, and nFrameLen adds the eight bytes of id and size, 8 + 21 = 29.
    Bytes stream = Chunk("01wb", Filler(21, 2));
    Append(stream, Chunk("00dc", H264PPayload(30, 3)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 2u);
    const H264_FRAME_INFO& a = frames[0].info;
    EXPECT_EQ(a.nMediaType, FRAME_MEDIA_AUDIO);
    EXPECT_EQ(a.nDataLen, 21u);
    EXPECT_EQ(a.nFrameLen, 29u);
    EXPECT_EQ(a.nEncodeType, 14);
    EXPECT_EQ(a.nBitsPerSample, 16);
    EXPECT_EQ(a.nSampleRate, 8000);
    EXPECT_EQ(a.nChannels, 2);
}

// The audio format's channel count, 1 to 8; any other count is not trusted.
TEST_F(AviParser, AudioChannelsOutsideOneToEightReadAsOne) {
    // Both sides of each limit are tried: 0 and 9 lie just outside and read as 1, while 1 and 8
    // pass unchanged. The negative count shows that the range has to be tested on the signed
    // value.
    for (const auto& [stated, reported] : {std::pair{0, 1}, {1, 1}, {8, 8}, {9, 1}, {-2, 1}}) {
        NAVO_STREAM::AviDescription d = Description();
        d.channels = stated;
        Build(d);
        Bytes stream = Chunk("01wb", Filler(20, 2));
        Append(stream, Chunk("01wb", Filler(20, 3)));
        const std::vector<KeptFrame> frames = Cut(stream);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].info.nChannels, reported) << stated;
    }
}

TEST_F(AviParser, AudioOfAnotherCodecIsNumberFifteen) {
    Build(Description(0));
    Bytes stream = Chunk("01wb", Filler(20, 2));
    Append(stream, Chunk("01wb", Filler(20, 3)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].info.nEncodeType, 15);
}

TEST_F(AviParser, OnlyVideoStreamZeroAndAudioStreamOneAreHeads) {
    // The first three chunks must leave no record, not even a dropped one, since exactly three
    // frames are counted. The last three, 00db, 01wb and 00dc, become frames[0] to frames[2].
    Bytes stream = Chunk("02wb", Filler(30, 1));
    Append(stream, Chunk("01dc", Filler(30, 2)));
    Append(stream, Chunk("JUNK", Filler(30, 3)));
    Append(stream, Chunk("00db", H264PPayload(30, 4)));
    Append(stream, Chunk("01wb", Filler(30, 5)));
    Append(stream, Chunk("00dc", Filler(30, 6)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].info.nMediaType, FRAME_MEDIA_VIDEO);
    EXPECT_EQ(frames[0].payload, H264PPayload(30, 4));
    EXPECT_EQ(frames[1].info.nMediaType, FRAME_MEDIA_AUDIO);
    EXPECT_EQ(frames[2].payload, Filler(30, 6));
}

// The size field's high bytes are not read: three bytes for video, two for audio.
TEST_F(AviParser, ChunkSizesAreReadAsTwentyFourAndSixteenBits) {
    Bytes stream = Text("00dc");
    // The low 24 bits are 0x000010, so 16 payload bytes follow. Read as 32 bits the size would be
    // 83,886,096, and the frame would not end at the audio head.
    PutLe32(stream, 0x05000010);
    Append(stream, H264PPayload(16, 1));
    AppendText(stream, "01wb");
    // The low 16 bits are 0x0012 = 18. A third size byte, as video uses, would make it 0x070012 =
    // 458,770.
    PutLe32(stream, 0x00070012);
    Append(stream, Filler(0x12, 2));
    Append(stream, Chunk("00dc", H264PPayload(16, 3)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].info.nDataLen, 0x10u);
    EXPECT_EQ(frames[1].info.nDataLen, 0x12u);
}

// One payload for the key-frame scan: filler with payloadStart written over it. at +
// payloadStart.size() must not exceed size, or the copy in the test would run past the vector;
// EndsOnTheLastPayloadByte sits on that limit with 6 + 4 = 10.
struct KeyCase {
    const char* name;
    Bytes payloadStart;
    size_t at;         // where payloadStart lies in the payload
    size_t size;       // payload size
    int32_t frameType;
};

class AviKeyFrames : public AviParser, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AviKeyFrames, ParameterSetNearThePayloadStartMakesAKeyFrame) {
    const KeyCase& c = GetParam();
    Bytes payload = Filler(uint32_t(c.size), 7);
    std::copy(c.payloadStart.begin(), c.payloadStart.end(), payload.begin() + long(c.at));
    Bytes stream = Chunk("00dc", payload);
    Append(stream, Chunk("01wb", Filler(16, 8)));
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_FALSE(frames[0].dropped());
    EXPECT_EQ(frames[0].info.nFrameType, c.frameType);
}

// The header byte behind 00 00 01 decides. For H.264 its low five bits must be 7: 0x67 and 0x27
// pass, 0x41 (1) and 0x68 (8) do not. For H.265 the whole byte must be 0x40, so 0x00, 0x20 and
// 0x42 fail. A start code may lie at index 99 but not at 100, and 00 00 00 01 counts from its
// second zero. A payload of three bytes has no header byte to read.
INSTANTIATE_TEST_SUITE_P(
    Payloads, AviKeyFrames,
    ::testing::Values(KeyCase{"H264SequenceParameterSet", {0, 0, 0, 1, 0x67}, 0, 40, 0},
                      KeyCase{"H264SequenceParameterSetLowBits", {0, 0, 1, 0x27}, 0, 40, 0},
                      KeyCase{"H265VideoParameterSet", {0, 0, 0, 1, 0x40, 0x01}, 0, 40, 0},
                      KeyCase{"H264Slice", {0, 0, 0, 1, 0x41}, 0, 40, 1},
                      KeyCase{"H264PictureParameterSet", {0, 0, 1, 0x68}, 0, 40, 1},
                      // H.265 headers whose low five bits are 0 but that open no parameter set
                      KeyCase{"H265NonReferenceSlice", {0, 0, 1, 0x00, 0x01}, 0, 40, 1},
                      KeyCase{"H265BrokenLinkPicture", {0, 0, 1, 0x20, 0x01}, 0, 40, 1},
                      KeyCase{"H265SequenceParameterSet", {0, 0, 1, 0x42, 0x01}, 0, 40, 1},
                      KeyCase{"StartCodeAtPosition99", {0, 0, 1, 0x67}, 99, 140, 0},
                      KeyCase{"StartCodeAtPosition100", {0, 0, 1, 0x67}, 100, 140, 1},
                      KeyCase{"EndsOnTheLastPayloadByte", {0, 0, 1, 0x67}, 6, 10, 0},
                      KeyCase{"PayloadShorterThanFour", {0, 0, 1}, 0, 3, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(AviParser, KeyFrameIsTheOneWithAParameterSetStartingInTheFirstHundredBytes) {
    // Payloads made of the bytes that start codes are made of, against the
    // rule read byte by byte: a start 00 00 01 at some i below 100 whose
    // header byte (within the payload) opens an H.264 SPS or an H.265 VPS.
    std::mt19937 rng(21);
    // Zeros and ones are repeated to make start codes frequent: three of the eleven entries are 0
    // and two are 1. No chunk id can be spelled with these bytes, so a payload cannot contain a
    // head.
    const uint8_t alphabet[] = {0, 0, 0, 1, 1, 0x67, 0x27, 0x40, 0x41, 0x68, 0xFF};
    for (int round = 0; round < 400; ++round) {
        Bytes payload(1 + rng() % 139);  // an empty one would read as dropped
        for (uint8_t& b : payload) b = alphabet[rng() % sizeof alphabet];
        bool expected = false;
        // i + 3 < size keeps the header byte inside the payload: with 10 bytes the last start
        // tried is i = 6, whose header is byte 9. Bytes of the chunk behind must not make a key
        // frame.
        for (size_t i = 0; i < 100 && i + 3 < payload.size(); ++i) {
            const uint8_t h = payload[i + 3];
            if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 && ((h & 0x1F) == 7 || h == 0x40))
                expected = true;
        }
        Build();
        Bytes stream = Chunk("00dc", payload);
        Append(stream, Chunk("01wb", Filler(16, 8)));
        const std::vector<KeptFrame> frames = Cut(stream);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_FALSE(frames[0].dropped()) << "round " << round;
        EXPECT_EQ(frames[0].info.nFrameType, expected ? 0 : 1) << "round " << round;
    }
}

struct TailCase {
    const char* name;
    uint32_t payloadSize;
    Bytes behind;  // the bytes behind the video chunk's payload
    bool kept;
};

class AviTail : public AviParser, public ::testing::WithParamInterface<TailCase> {};

// The chunk is written without a pad byte; the cases bring their own zeros.
TEST_P(AviTail, DataChunkIsKeptWhenAChunkIdFollows) {
    const TailCase& c = GetParam();
    Bytes stream = Text("00dc");
    PutLe32(stream, c.payloadSize);
    Append(stream, H264KeyPayload(c.payloadSize, 3));
    Append(stream, c.behind);
    Append(stream, Filler(16, 4));  // bytes in hand behind the id, so the id is read whole
    const std::vector<KeptFrame> frames = Cut(stream);
    // Only a lower bound, as the bytes in `behind` may themselves start a chunk whose size is read
    // from the filler. The chunk under test is still frames[0], since a failed tail test leaves a
    // dropped record.
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(!frames[0].dropped(), c.kept);
    if (c.kept) {
        EXPECT_EQ(frames[0].payload, H264KeyPayload(c.payloadSize, 3));
    }
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes ZerosThen(size_t n, const std::string& id) {
    Bytes out = Zeros(n);
    AppendText(out, id);
    return out;
}

// Zeros behind the payload are skipped before the id is compared, but ten at most: with eleven the
// frame is dropped. The ids that pass here are 00dc, 00db, 01wb, idx1, indx, JUNK and ix with two
// digits. LIST and the ids of other streams fail, although they are well-formed chunk ids.
INSTANTIATE_TEST_SUITE_P(
    Followers, AviTail,
    ::testing::Values(TailCase{"AudioChunk", 40, Text("01wb"), true}, TailCase{"VideoChunk", 40, Text("00dc"), true},
                      TailCase{"UncompressedVideoChunk", 40, Text("00db"), true},
                      TailCase{"PadByteThenAudio", 41, ZerosThen(1, "01wb"), true},
                      TailCase{"TenZerosThenVideo", 40, ZerosThen(10, "00dc"), true},
                      TailCase{"ElevenZerosThenVideo", 40, ZerosThen(11, "00dc"), false},
                      TailCase{"IndexChunk", 40, Text("idx1"), true},
                      TailCase{"PadByteThenIndexChunk", 41, ZerosThen(1, "idx1"), true},
                      TailCase{"StandardIndexOfStreamZero", 40, Text("ix00"), true},
                      TailCase{"StandardIndexOfStreamOne", 41, ZerosThen(1, "ix01"), true},
                      TailCase{"StandardIndexWithoutDigits", 40, Text("ixab"), false},
                      TailCase{"IndexLookalike", 40, Text("idx2"), false},
                      TailCase{"JunkChunk", 40, Text("JUNK"), true},
                      TailCase{"SuperIndexChunk", 41, ZerosThen(1, "indx"), true},
                      TailCase{"JunkLookalike", 40, Text("JUNC"), false},
                      TailCase{"ListChunk", 40, Text("LIST"), false},
                      TailCase{"OtherVideoStream", 40, Text("01dc"), false},
                      TailCase{"OtherAudioStream", 40, Text("02wb"), false}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return info.param.name; });

struct EndCase {
    const char* name;
    Bytes behind;  // the last bytes of the data in hand
    bool kept;
};

class AviTailAtTheEnd : public AviParser, public ::testing::WithParamInterface<EndCase> {};

// Bytes that are not in hand are not waited for: a match of those there counts.
TEST_P(AviTailAtTheEnd, PartialIdAtTheEndOfTheDataCounts) {
    const EndCase& c = GetParam();
    Bytes stream = Chunk("00dc", H264KeyPayload(40, 5));
    Append(stream, c.behind);
    const std::vector<KeptFrame> frames = Cut(stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(!frames[0].dropped(), c.kept);
}

// The bytes in hand are compared with the accepted ids as far as they go. "i" still fits idx1,
// indx and ix00, but "iy" fits none of them, and "ixa" has a letter where a digit must stand. With
// zeros alone, the skip uses up the data and nothing is left to contradict the frame.
INSTANTIATE_TEST_SUITE_P(Ends, AviTailAtTheEnd,
                         ::testing::Values(EndCase{"Nothing", {}, true}, EndCase{"FirstByteOfIndex", Text("i"), true},
                                           EndCase{"IndexPrefix", Text("idx"), true},
                                           EndCase{"StandardIndexPrefix", Text("ix"), true},
                                           EndCase{"StandardIndexWithOneDigit", Text("ix0"), true},
                                           EndCase{"AudioPrefix", Text("01w"), true},
                                           EndCase{"WrongSecondByte", Text("iy"), false},
                                           EndCase{"StandardIndexWithLetter", Text("ixa"), false},
                                           EndCase{"ZerosOnly", Zeros(3), true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A small file with odd chunks, a standard index
// at the end of the data and the closing index.
AviFile SmallFile() {
    AviFile f;
    // Eight data chunks, five of them odd (301, 161, 1, 77 and 3 bytes), so pad bytes occur behind
    // both video and audio. WholeFileGivesEveryDataChunkTheLastOneIncluded checks the count of 8
    // and has to follow a change here.
    f.chunks = {{"00dc", H264KeyPayload(301, 1)}, {"01wb", Filler(161, 2)}, {"00dc", H264PPayload(40, 3)},
                {"00dc", Filler(1, 5)}, {"01wb", Filler(160, 6)},
                {"00dc", H264KeyPayload(77, 7)},  {"00dc", Filler(3, 8)}, {"00dc", H264PPayload(50, 9)}};
    return f;
}

// Works on a copy and puts an ix00 chunk behind the last data chunk, whose tail test then meets
// that id. The content names 00dc followed by zeros: a hunt that went inside would find a head
// with size 0.
Bytes WithStandardIndex(const AviFile& f) {
    AviFile withIx = f;
    Bytes ix = {4, 0, 0, 1};
    PutLe32(ix, 0);
    AppendText(ix, "00dc");
    Append(ix, Zeros(12));
    withIx.chunks.push_back({"ix00", ix});
    return BuildAvi(withIx);
}

TEST_F(AviParser, WholeFileGivesEveryDataChunkTheLastOneIncluded) {
    for (const Bytes& file : {BuildAvi(SmallFile()), WithStandardIndex(SmallFile())}) {
        Build();
        const RiffContents contents = WalkRiff(file);
        ASSERT_TRUE(contents.valid);
        // Without this count, a walk that found no data chunks could let an empty result pass as
        // exact.
        ASSERT_EQ(ExpectedAviFrames(file, contents).size(), 8u);
        EXPECT_TRUE(CutsExactly(Cut(file), file, contents));
    }
}

TEST_F(AviParser, EveryChunkingGivesTheSameDataChunks) {
    const Bytes file = WithStandardIndex(SmallFile());
    const RiffContents contents = WalkRiff(file);
    const std::vector<Chunking> plans = ManyChunkings(file.size());
    for (size_t plan = 0; plan < plans.size(); ++plan) {
        Build();
        EXPECT_TRUE(CutsExactly(Cut(file, plans[plan]), file, contents)) << "chunking " << plan;
    }
}

}  // namespace

namespace {

// Contents that read like data chunk heads: index entries begin with a data
// chunk id, and the super index and its filler placeholder name one.
Bytes EntriesLikeHeads() {
    Bytes out;
    // Four entries of 16 bytes, 64 in all. Read as a head, the first would be a video chunk of
    // 0x10 bytes ending at offset 24, in the middle of the second entry. No id stands there, so
    // the tail test would fail and leave a dropped record that the frame counts would show.
    for (const char* id : {"00dc", "01wb", "00db", "00dc"}) {
        AppendText(out, id);
        PutLe32(out, 0x10);
        PutLe32(out, 4);
        PutLe32(out, 8);
    }
    return out;
}

// Data chunks with every kind of chunk that is passed over between them, one
// of them of odd size with its pad byte.
Bytes WithChunksPassedOver() {
    Bytes stream = Chunk("00dc", H264KeyPayload(60, 1));
    Append(stream, Chunk("JUNK", EntriesLikeHeads()));
    Append(stream, Chunk("01wb", Filler(41, 2)));
    Append(stream, Chunk("ix00", EntriesLikeHeads()));
    Append(stream, Chunk("00dc", H264PPayload(50, 3)));
    // 64 + 1 = 65 bytes, so Chunk adds a pad byte, which the pass-over has to take along to land
    // on the ix01 head.
    Bytes odd = EntriesLikeHeads();
    odd.push_back('0');
    Append(stream, Chunk("indx", odd));
    Append(stream, Chunk("ix01", EntriesLikeHeads()));
    Append(stream, Chunk("00dc", H264PPayload(30, 4)));
    Append(stream, Chunk("idx1", EntriesLikeHeads()));
    return stream;
}

}  // namespace

TEST_F(AviParser, IndexAndFillerChunksArePassedOverWholeInEveryChunking) {
    const Bytes stream = WithChunksPassedOver();
    const std::vector<Bytes> payloads = {H264KeyPayload(60, 1), Filler(41, 2), H264PPayload(50, 3),
                                         H264PPayload(30, 4)};
    for (const Chunking& plan : ManyChunkings(stream.size())) {
        Build();
        const std::vector<KeptFrame> frames = Cut(stream, plan);
        // Dropped records count too, so a head found inside an index or filler chunk fails here
        // even if its frame was then dropped.
        ASSERT_EQ(frames.size(), payloads.size()) << "chunking starting " << (plan.empty() ? 0 : plan[0]);
        for (size_t i = 0; i < payloads.size(); ++i) {
            EXPECT_FALSE(frames[i].dropped()) << i;
            EXPECT_EQ(frames[i].payload, payloads[i]) << i;
        }
    }
}

TEST_F(AviParser, ChunkPassedOverAcrossManyInputsKeepsNothingOfThem) {
    // Larger than the work buffer: passed over without being held.
    const uint32_t junkSize = 3u << 20;
    Bytes stream = Chunk("00dc", H264KeyPayload(60, 1));
    Bytes junk;
    for (uint32_t i = 0; junk.size() < junkSize; ++i) Append(junk, EntriesLikeHeads());
    junk.resize(junkSize);
    Append(stream, Chunk("JUNK", junk));
    Append(stream, Chunk("01wb", Filler(40, 2)));
    for (const uint32_t size : {4096u, 65536u, 1u << 20}) {
        Build();
        // FeedAndDrain is called directly so that HeldBytes can be read after each InputData,
        // mostly while the JUNK chunk is still running. The limit of 80 has room for either data
        // chunk with its head (68 and 48 bytes), but is far below the smallest input of 4096.
        const std::vector<KeptFrame> frames = FeedAndDrain(
            stream, {size},
            [&](uint8_t* d, uint32_t n) {
                EXPECT_EQ(parser->InputData(d, n), 0);
                EXPECT_LE(parser->HeldBytes(), 80u);
            },
            [&] { return parser->GetNextFrame(); });
        ASSERT_EQ(frames.size(), 2u) << "chunks of " << size;
        EXPECT_EQ(frames[0].payload, H264KeyPayload(60, 1));
        EXPECT_FALSE(frames[1].dropped());
        EXPECT_EQ(frames[1].payload, Filler(40, 2));
    }
}

TEST_F(AviParser, SizeAboveTheBoundIsNotTrustedAndTheHuntGoesOnInside) {
    struct Case {
        uint32_t size;
        size_t records;  // of the data chunk inside the declared range
    };
    // kMostPassOverSize itself is accepted: the 68 bytes of the video chunk then lie inside the
    // declared range and give no record. One more, or 0xFFFFFFFF, is refused, and the chunk behind
    // the head is found.
    for (const Case c : {Case{NAVO_STREAM::AVIStream::kMostPassOverSize + 1, 1}, Case{0xFFFFFFFF, 1},
                         Case{NAVO_STREAM::AVIStream::kMostPassOverSize, 0}}) {
        Build();
        Bytes stream = Text("JUNK");
        PutLe32(stream, c.size);
        Append(stream, Chunk("00dc", H264KeyPayload(60, 5)));
        // The first seven bytes end inside the JUNK size field, so the size can be judged only
        // after the next piece.
        const std::vector<KeptFrame> frames = Cut(stream, {7});
        ASSERT_EQ(frames.size(), c.records) << c.size;
        if (c.records == 1) {
            EXPECT_EQ(frames[0].payload, H264KeyPayload(60, 5));
        }
    }
}

TEST_F(AviParser, ResetEndsAPassOver) {
    Bytes stream = Text("idx1");
    // 1000 bytes are declared and 40 given, so 960 are still to be passed over when Cut returns.
    // The 38 bytes of the audio chunk below would vanish in them if Reset left that count
    // standing.
    PutLe32(stream, 1000);
    Append(stream, Filler(40, 6));
    Cut(stream);
    parser->Reset(1);
    const Bytes after = Chunk("01wb", Filler(30, 7));
    const std::vector<KeptFrame> frames = Cut(after);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, Filler(30, 7));
}
