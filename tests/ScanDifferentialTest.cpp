// The fast paths against the plain ones: the head hunt that skips to the
// anchor byte against the hunt that asks about every byte, the carry held
// where it lies against the carry moved to the work buffer's start at every
// call, and the probe scan that skips to its anchors against the byte-by-byte
// scan. Random streams and random chunkings; after every chunk both sides must
// have handed out the same records and bytes and hold the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/VectorPaths.h"
#include "core/WorkBuffer.h"
#include "detect/ProbeScan.h"
#include "formats/AVIStream.h"
#include "formats/DhStdStream.h"
#include "formats/NewStream.h"
#include "formats/StdStream.h"
#include "support/FrameCompare.h"
#include "support/RandomAvFrameStream.h"
#include "support/StartCodeBuilder.h"
#include "support/TestFormat.h"

using namespace kelvara_test;
using NAVO_STREAM::StreamParser;

namespace {

// The same format with the hunt that asks IsFrameHead after every byte.
template <typename Format>
class PlainHunt : public Format {
public:
    explicit PlainHunt(uint8_t* work) : Format(work) { this->headAnchor = NAVO_STREAM::HeadAnchor{}; }
};

// The same format with the hunt that skips to the anchor with memchr alone,
// never sixteen bytes at a time.
template <typename Format>
class MemchrHunt : public Format {
public:
    explicit MemchrHunt(uint8_t* work) : Format(work) { this->vectorHunt = false; }
};

// The same format searching sixteen bytes at a time where the processor can,
// never thirty-two.
template <typename Format>
class SixteenAtATimeHunt : public Format {
public:
    explicit SixteenAtATimeHunt(uint8_t* work) : Format(work) { this->wideHunt = false; }
};

// The same format searching at most thirty-two bytes at a time.
template <typename Format>
class ThirtyTwoAtATimeHunt : public Format {
public:
    explicit ThirtyTwoAtATimeHunt(uint8_t* work) : Format(work) { this->widestHunt = false; }
};

// The same format with every carry written behind the bytes in use and moved
// to the start of the work buffer by the next call.
template <typename Format>
class MovesHeldToStart : public Format {
public:
    explicit MovesHeldToStart(uint8_t* work) : Format(work) {
        this->heldPlacement = StreamParser::HeldPlacement::kMoveToStart;
    }
};

// The AVI parser with the stream description of a small H.264 and G.711 file.
NAVO_STREAM::AviDescription AviDescription() {
    NAVO_STREAM::AviDescription d;
    d.width = 352;
    d.height = 288;
    d.frameRate = 25;
    d.videoEncodeType = 2;
    d.bitsPerSample = 8;
    d.sampleRate = 8000;
    d.audioCodec = 14;
    return d;
}
class AviWithDescription : public NAVO_STREAM::AVIStream {
public:
    explicit AviWithDescription(uint8_t* work) : AVIStream(work, AviDescription()) {}
};

// The test format with an anchor at a chosen place of its head "TFRM".
template <uint32_t Position>
class AnchoredTestFormat : public TestFormat {
public:
    explicit AnchoredTestFormat(uint8_t* work) : TestFormat(work) {
        SetHeadAnchor(Position, uint8_t(kTestHead >> (8 * (3 - Position))));
    }
};

// Where a record's address lies: in the chunk or in the parser's work buffer,
// and how far from its start.
struct Place {
    int where;  // 0 chunk, 1 work buffer, 2 elsewhere
    intptr_t offset;
    bool operator==(const Place& o) const { return where == o.where && offset == o.offset; }
};

Place PlaceOf(const uint8_t* p, const Bytes& chunk, const uint8_t* work) {
    std::less_equal<const uint8_t*> le;
    if (le(chunk.data(), p) && le(p, chunk.data() + chunk.size())) return {0, p - chunk.data()};
    if (le(work, p) && le(p, work + NAVO_STREAM::kWorkBufferSize)) return {1, p - work};
    return {2, 0};
}

struct Side {
    std::vector<uint8_t> work = std::vector<uint8_t>(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<StreamParser> parser;
};

// How the two sides may differ: in where within the work buffer they keep
// bytes (the placements), or not at all (the hunts). And how large the
// occasional large chunk may be.
struct Comparison {
    bool sameWorkBufferPlaces = true;
    size_t largestChunk = 20000;
};

// Whether two records lie alike: at the same places when the sides keep bytes
// alike; otherwise each in its chunk or its work buffer (a frame behind a carry
// may be cut from the chunk on one side and from the joined bytes on the
// other), with the payload at the same place in the frame.
bool LieAlike(const H264_FRAME_INFO& x, const H264_FRAME_INFO& y, const Bytes& chunk, const uint8_t* workX,
              const uint8_t* workY, const Comparison& how) {
    const Place frameX = PlaceOf(x.pFrame, chunk, workX), frameY = PlaceOf(y.pFrame, chunk, workY);
    const Place dataX = PlaceOf(x.pData, chunk, workX), dataY = PlaceOf(y.pData, chunk, workY);
    if (how.sameWorkBufferPlaces) return frameX == frameY && dataX == dataY;
    const bool inHand = frameX.where != 2 && frameY.where != 2 && dataX.where == frameX.where &&
                        dataY.where == frameY.where;
    return inHand && x.pData - x.pFrame == y.pData - y.pFrame;
}

// Feeds both parsers the same chunks and compares them after every one.
::testing::AssertionResult SameBehaviour(Side& fast, Side& plain, const Bytes& stream, std::mt19937& rng,
                                         const Comparison& how = {}) {
    std::uniform_int_distribution<int> kind(0, 9);
    size_t at = 0;
    size_t frames = 0;
    while (at < stream.size()) {
        // Mostly small chunks, which exercise every carry; now and then a large one.
        const int k = kind(rng);
        const size_t want = k < 4 ? 1 + rng() % 24 : k < 8 ? 1 + rng() % 700 : 1 + rng() % how.largestChunk;
        const size_t take = std::min(want, stream.size() - at);
        Bytes chunk(stream.begin() + long(at), stream.begin() + long(at + take));
        at += take;
        const int32_t a = fast.parser->InputData(chunk.data(), uint32_t(chunk.size()));
        const int32_t b = plain.parser->InputData(chunk.data(), uint32_t(chunk.size()));
        if (a != b) return ::testing::AssertionFailure() << "results differ at byte " << at;
        for (;;) {
            const H264_FRAME_INFO* x = fast.parser->GetNextFrame();
            const H264_FRAME_INFO* y = plain.parser->GetNextFrame();
            if ((x == nullptr) != (y == nullptr))
                return ::testing::AssertionFailure() << "frame counts differ at byte " << at;
            if (x == nullptr) break;
            ++frames;
            const KeptFrame kx = Keep(*x), ky = Keep(*y);
            ::testing::AssertionResult same = SameFrame(kx, ky);
            if (!same) return ::testing::AssertionFailure() << "frame " << frames << ": " << same.message();
            if (!LieAlike(*x, *y, chunk, fast.work.data(), plain.work.data(), how))
                return ::testing::AssertionFailure() << "frame " << frames << " lies elsewhere";
        }
        if (fast.parser->HeldBytes() != plain.parser->HeldBytes() ||
            fast.parser->NeedBytes() != plain.parser->NeedBytes())
            return ::testing::AssertionFailure() << "held state differs at byte " << at;
        if (std::memcmp(fast.parser->HeldData(), plain.parser->HeldData(), fast.parser->HeldBytes()) != 0)
            return ::testing::AssertionFailure() << "held bytes differ at byte " << at;
    }
    return ::testing::AssertionSuccess();
}

// Bytes rich in the bytes heads are made of, so that partial and false heads
// are met all the time.
Bytes Noise(std::mt19937& rng, size_t size, const Bytes& alphabet) {
    Bytes out(size);
    for (uint8_t& b : out) b = rng() % 3 == 0 ? uint8_t(rng()) : alphabet[rng() % alphabet.size()];
    return out;
}

Bytes RandomStartCodeStream(std::mt19937& rng, int32_t variant) {
    const StartCodes& c = variant == 0 ? kVariant0 : kVariant1;
    const Bytes alphabet = {0x00, 0x00, 0x01, c.key, c.p, c.b, c.audio, kDataCode, kExtKeyCode, kExtPCode,
                            kExtAudioCode, 0xFB, 0xF1};
    Bytes out;
    uint8_t sequence = 1;
    for (int i = 0; i < 120; ++i) {
        const uint32_t size = rng() % 3 == 0 ? rng() % 3000 : rng() % 60;
        Bytes payload = rng() % 4 == 0 ? Noise(rng, size, alphabet) : Filler(size, uint32_t(rng()));
        PictureHeader h;
        h.rate = uint8_t(rng() % 4 == 0 ? rng() : 25);
        h.date = PackDate(2000 + rng() % 60, rng() % 16, rng() % 32, rng() % 32, rng() % 64,
                          rng() % 64);
        h.sequence = sequence;
        switch (rng() % 10) {
            case 0: Append(out, PictureFrame(c.key, h, payload)); break;
            case 1: Append(out, PictureFrame(c.b, h, payload)); break;
            case 2: Append(out, ExtKeyFrame(h, payload)); break;
            case 3:
            case 4: Append(out, PFrame(c.p, sequence, payload)); break;
            case 5: Append(out, ExtPFrame(payload)); break;
            case 6: Append(out, ShortFrame(c.audio, 14, uint8_t(rng() % 12), payload)); break;
            case 7: Append(out, ShortFrame(kExtAudioCode, 7, 4, payload)); break;
            case 8: Append(out, ShortFrame(kDataCode, uint8_t(rng() % 4), 0, payload)); break;
            default: Append(out, Noise(rng, size, alphabet)); break;
        }
        sequence = uint8_t(sequence + (rng() % 8 == 0 ? 3 : 1));
        // A frame cut short now and then, so that tail checks fail.
        if (rng() % 12 == 0 && out.size() > 10) out.resize(out.size() - rng() % 10);
    }
    return out;
}

Bytes RandomTestFormatStream(std::mt19937& rng) {
    const Bytes alphabet = {'T', 'F', 'R', 'M', 0x00, 0xEE};
    Bytes out;
    for (int i = 0; i < 150; ++i) {
        const uint32_t size = rng() % 3 == 0 ? rng() % 2000 : rng() % 40;
        switch (rng() % 6) {
            case 0: Append(out, Noise(rng, size, alphabet)); break;
            case 1: Append(out, RefusedTestHead()); break;
            case 2: Append(out, TestFrame(Noise(rng, size, alphabet))); break;
            default: Append(out, TestFrame(Filler(size, uint32_t(rng())))); break;
        }
        if (rng() % 10 == 0 && out.size() > 6) out.resize(out.size() - rng() % 6);
    }
    return out;
}

class ScanDifferential : public ::testing::Test {
public:
    template <typename Fast, typename Plain>
    void Build(int32_t variant) {
        fast.parser = std::make_unique<Fast>(fast.work.data());
        plain.parser = std::make_unique<Plain>(plain.work.data());
        fast.parser->SetCodeVariant(variant);
        plain.parser->SetCodeVariant(variant);
    }
    Side fast, plain;
};


}  // namespace

TEST_F(ScanDifferential, StartCodeHuntSkippingToTheAnchorMatchesTheByteByByteHunt) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const int32_t variant = int32_t(seed % 3);  // 2 keeps the variant-0 table
        std::mt19937 rng(seed);
        Build<NAVO_STREAM::NewStream, PlainHunt<NAVO_STREAM::NewStream>>(variant);
        const Bytes stream = RandomStartCodeStream(rng, variant);
        for (int round = 0; round < 3; ++round) EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << "seed " << seed;
    }
}

Bytes RandomAviStream(std::mt19937& rng) {
    const Bytes alphabet = {'0', '1', 'd', 'c', 'b', 'w', 'i', 'x', 'J', 0x00, 0x00, 0x01};
    static const char* const ids[] = {"00dc", "00db", "01wb", "idx1", "LIST", "JUNK", "indx", "ix00", "ix17"};
    Bytes out;
    for (int i = 0; i < 150; ++i) {
        const uint32_t size = rng() % 3 == 0 ? rng() % 2000 : rng() % 40;
        if (rng() % 5 == 0) {
            Append(out, Noise(rng, size, alphabet));
        } else {
            AppendText(out, ids[rng() % (sizeof ids / sizeof ids[0])]);
            PutLe32(out, size);
            Append(out, rng() % 4 == 0 ? Noise(rng, size, alphabet) : Filler(size, uint32_t(rng())));
            if (size % 2 == 1) out.push_back(0);
        }
        if (rng() % 10 == 0 && out.size() > 6) out.resize(out.size() - rng() % 6);
    }
    return out;
}

TEST_F(ScanDifferential, AviHuntSkippingToTheAnchorMatchesTheByteByByteHunt) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed * 13);
        Build<AviWithDescription, PlainHunt<AviWithDescription>>(0);
        const Bytes stream = RandomAviStream(rng);
        for (int round = 0; round < 3; ++round) EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << "seed " << seed;
    }
}

// DHAV and JFAV heads are hunted by the magic's last two bytes: among noise
// rich in the magic's letters and in frames whose heads are spoiled now and
// then, the hunt that skips to them finds what the byte-by-byte hunt finds,
// and the sixteen-at-a-time search what memchr finds.
TEST_F(ScanDifferential, AvFrameHuntSkippingToTheMagicsEndMatchesTheOtherHunts) {
    const Bytes alphabet = {'D', 'H', 'J', 'F', 'A', 'V', 0x00};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed * 17);
        const int32_t variant = int32_t(seed % 2);
        const GeneratedStream dhav = RandomAvFrameStream(seed, DhavCodes());
        const GeneratedStream jfav = RandomAvFrameStream(seed, JfavCodes(variant));
        for (const GeneratedStream* generated : {&dhav, &jfav}) {
            Bytes stream = Noise(rng, 300, alphabet);
            Append(stream, generated->bytes);
            Append(stream, Noise(rng, 500, alphabet));
            Append(stream, ShortenedAvFrame(*generated, seed % generated->frames.size(), 5));
            const bool isDhav = generated == &dhav;
            if (isDhav)
                Build<NAVO_STREAM::DhStdStream, PlainHunt<NAVO_STREAM::DhStdStream>>(0);
            else
                Build<NAVO_STREAM::StdStream, PlainHunt<NAVO_STREAM::StdStream>>(variant);
            EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << (isDhav ? "DHAV" : "JFAV") << " seed " << seed;
            if (isDhav)
                Build<NAVO_STREAM::DhStdStream, MemchrHunt<NAVO_STREAM::DhStdStream>>(0);
            else
                Build<NAVO_STREAM::StdStream, MemchrHunt<NAVO_STREAM::StdStream>>(variant);
            EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << (isDhav ? "DHAV" : "JFAV") << " seed " << seed;
        }
    }
}

// Heads of several first bytes with their followers (AVI), and start codes by
// their 00 01, are searched sixteen bytes at a time where the processor can;
// memchr finds the same.
TEST_F(ScanDifferential, HuntInBlocksMatchesTheMemchrHunt) {
    ASSERT_TRUE(NAVO_STREAM::ProcessorRunsSse2() || !KELVARA_SSE2_PATHS);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed * 13);
        Build<AviWithDescription, MemchrHunt<AviWithDescription>>(0);
        const Bytes stream = RandomAviStream(rng);
        for (int round = 0; round < 3; ++round) EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << "seed " << seed;
        // Start codes are hunted by their 00 01 the same two ways.
        const int32_t variant = int32_t(seed % 2);
        Build<NAVO_STREAM::NewStream, MemchrHunt<NAVO_STREAM::NewStream>>(variant);
        const Bytes startCodes = RandomStartCodeStream(rng, variant);
        EXPECT_TRUE(SameBehaviour(fast, plain, startCodes, rng)) << "start codes, seed " << seed;
    }
}

TEST_F(ScanDifferential, AnchorAtEveryPlaceOfTheHeadMatchesTheByteByByteHunt) {
    using Build0 = AnchoredTestFormat<0>;
    using Build1 = AnchoredTestFormat<1>;
    using Build2 = AnchoredTestFormat<2>;
    using Build3 = AnchoredTestFormat<3>;
    const std::vector<std::function<void(ScanDifferential&)>> builds = {
        [](ScanDifferential& t) { t.Build<Build0, TestFormat>(0); },
        [](ScanDifferential& t) { t.Build<Build1, TestFormat>(0); },
        [](ScanDifferential& t) { t.Build<Build2, TestFormat>(0); },
        [](ScanDifferential& t) { t.Build<Build3, TestFormat>(0); },
    };
    for (size_t position = 0; position < builds.size(); ++position) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            std::mt19937 rng(seed * 7 + uint32_t(position));
            builds[position](*this);
            const Bytes stream = RandomTestFormatStream(rng);
            for (int round = 0; round < 3; ++round)
                EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << "position " << position << " seed " << seed;
        }
    }
}

TEST_F(ScanDifferential, CarryHeldWhereItLiesMatchesTheCarryMovedToTheStartInEveryFormat) {
    const Comparison placements{false, 20000};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed * 31);
        const int32_t variant = int32_t(seed % 2);
        Build<NAVO_STREAM::NewStream, MovesHeldToStart<NAVO_STREAM::NewStream>>(variant);
        const Bytes startCodes = RandomStartCodeStream(rng, variant);
        for (int round = 0; round < 2; ++round)
            EXPECT_TRUE(SameBehaviour(fast, plain, startCodes, rng, placements)) << "start codes, seed " << seed;

        Build<AviWithDescription, MovesHeldToStart<AviWithDescription>>(0);
        const Bytes avi = RandomAviStream(rng);
        for (int round = 0; round < 2; ++round)
            EXPECT_TRUE(SameBehaviour(fast, plain, avi, rng, placements)) << "AVI, seed " << seed;

        Build<TestFormat, MovesHeldToStart<TestFormat>>(0);
        const Bytes test = RandomTestFormatStream(rng);
        for (int round = 0; round < 2; ++round)
            EXPECT_TRUE(SameBehaviour(fast, plain, test, rng, placements)) << "test format, seed " << seed;

        // Whole frames and shortened ones, so that tail checks fail across chunks.
        const GeneratedStream dhav = RandomAvFrameStream(seed, DhavCodes());
        Build<NAVO_STREAM::DhStdStream, MovesHeldToStart<NAVO_STREAM::DhStdStream>>(0);
        EXPECT_TRUE(SameBehaviour(fast, plain, dhav.bytes, rng, placements)) << "DHAV, seed " << seed;
        EXPECT_TRUE(SameBehaviour(fast, plain, ShortenedAvFrame(dhav, seed % dhav.frames.size(), 3), rng, placements))
            << "DHAV shortened, seed " << seed;
        const GeneratedStream jfav = RandomAvFrameStream(seed, JfavCodes(variant));
        Build<NAVO_STREAM::StdStream, MovesHeldToStart<NAVO_STREAM::StdStream>>(variant);
        EXPECT_TRUE(SameBehaviour(fast, plain, jfav.bytes, rng, placements)) << "JFAV, seed " << seed;
    }
}

TEST_F(ScanDifferential, CarryHeldWhereItLiesMatchesNearTheWorkBuffersLimit) {
    // Frames of up to half the work buffer and chunks of up to all of it, so
    // that carries drift to the buffer's end, must move, or find no room.
    const Comparison placements{false, NAVO_STREAM::kWorkBufferSize};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed * 101);
        Bytes stream;
        for (int i = 0; i < 40; ++i) {
            const uint32_t size = rng() % 3 == 0 ? 200000 + rng() % 600000 : rng() % 30000;
            switch (rng() % 8) {
                case 0: Append(stream, Filler(rng() % 50, uint32_t(rng()))); break;
                case 1: Append(stream, RefusedTestHead()); break;
                default: Append(stream, TestFrame(Filler(size, uint32_t(rng())))); break;
            }
            if (rng() % 6 == 0 && stream.size() > 6) stream.resize(stream.size() - rng() % 6);
        }
        Build<TestFormat, MovesHeldToStart<TestFormat>>(0);
        EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng, placements)) << "seed " << seed;
    }
}

TEST_F(ScanDifferential, HeadWaitingForItsHeaderBehindACarryIsKeptOrDroppedAsIfJoinedAtTheBrim) {
    // A carry of a few bytes, then a chunk that nearly fills the work buffer
    // and ends in a DHAV head whose extension area is cut off: whether the
    // head and the bytes behind it can be kept is judged on the carry and the
    // chunk together, as when they were joined, also where the chunk is
    // parsed where it lies. Then the rest of the frame and one more.
    AvFrame key;
    key.type = 0xFD;
    key.extension = PictureBlocks(0, 352, 288, 2, 25, false);
    Append(key.extension, Filler(255 - uint32_t(key.extension.size())));
    key.payload = Filler(300);
    const Bytes frame = AvFrameBytes(key);
    for (const uint32_t cutAfter : {20u, 60u, 150u, 270u}) {
        for (const uint32_t room : {0u, 10u, 100u, 200u, 300u}) {
            Build<NAVO_STREAM::DhStdStream, MovesHeldToStart<NAVO_STREAM::DhStdStream>>(0);
            const Bytes carry = Filler(6, 3);
            Bytes chunk = Filler(NAVO_STREAM::kWorkBufferSize - uint32_t(carry.size()) - cutAfter - room, 4);
            Append(chunk, Bytes(frame.begin(), frame.begin() + cutAfter));
            Bytes rest(frame.begin() + cutAfter, frame.end());
            Append(rest, frame);
            Append(rest, Filler(40, 5));
            const Bytes* pieces[] = {&carry, &chunk, &rest};
            for (const Bytes* piece : pieces) {
                Side* sides[] = {&fast, &plain};
                Bytes copy = *piece;
                std::vector<KeptFrame> out[2];
                for (int k = 0; k < 2; ++k) {
                    ASSERT_EQ(sides[k]->parser->InputData(copy.data(), uint32_t(copy.size())), 0);
                    while (const H264_FRAME_INFO* r = sides[k]->parser->GetNextFrame()) out[k].push_back(Keep(*r));
                }
                EXPECT_TRUE(SameFrames(out[0], out[1])) << "cut after " << cutAfter << ", room " << room;
                EXPECT_EQ(fast.parser->HeldBytes(), plain.parser->HeldBytes()) << cutAfter << " " << room;
            }
        }
    }
}

namespace {

// A chunk of the pieces the probe looks for, at random places and cut off at
// random lengths, between bytes of every kind.
Bytes RandomProbeChunk(std::mt19937& rng) {
    static const Bytes pieces[] = {
        {0x00, 0x00, 0x01, 0xFD}, {0x00, 0x00, 0x01, 0xFC}, {0x00, 0x00, 0x01, 0xFB}, {0x00, 0x00, 0x01, 0xFA},
        {0x00, 0x00, 0x01, 0xFE}, {0x00, 0x00, 0x01, 0xF9}, {0x00, 0x00, 0x01, 0xF0}, {0x00, 0x00, 0x01, 0xF2},
        {0x00, 0x00, 0x01, 0xAD}, {0x00, 0x00, 0x01, 0xAC}, {0x00, 0x00, 0x01, 0xB6}, {0x00, 0x00, 0x01, 0xBA},
        {'D', 'H', 'A', 'V'},     {'J', 'F', 'A', 'V'},     {'D', 'H', 'P', 'T'},     {'R', 'I', 'F', 'F'},
        {'A', 'V', 'I', ' '},     {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00,
                                   0x62, 0xCE, 0x6C},
        {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B},
        {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B},
    };
    const Bytes alphabet = {0x00, 0x01, 0x56, 0x46, 0x75, 0xBC, 0xF8, 0x19, 0x20, 0x30};
    Bytes out;
    const size_t target = rng() % 4 == 0 ? 51200 + rng() % 20000 : rng() % 3000;
    while (out.size() < target) {
        const uint32_t k = rng() % 10;
        if (k < 4) {
            const Bytes& piece = pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            Append(out, piece);
            // A DHAV or JFAV header whose checksum holds, now and then.
            if (piece.size() == 4 && piece[3] == 'V' && piece[2] == 'A' && rng() % 2 == 0) {
                uint32_t sum = piece[0] + piece[1] + piece[2] + piece[3];
                for (int i = 0; i < 19; ++i) {
                    const uint8_t b = uint8_t(rng());
                    out.push_back(b);
                    sum += b;
                }
                out.push_back(uint8_t(sum));
            }
        } else if (k < 7) {
            Append(out, Noise(rng, rng() % 40, alphabet));
        } else {
            for (uint32_t n = rng() % (rng() % 8 == 0 ? 60000 : 300); n > 0; --n) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(rng() % 2 == 0 ? target : out.size());
    if (out.empty()) out.push_back(uint8_t(rng()));
    return out;
}

std::string Describe(const NAVO_STREAM::ProbeEvidence& e) {
    return std::to_string(e.jfav) + std::to_string(e.dhav) + std::to_string(e.startCode) +
           std::to_string(e.audioCode) + std::to_string(e.avi) + std::to_string(e.foreign) +
           std::to_string(e.asfHeader) + " avi header at " + std::to_string(e.aviHeaderFrom);
}

}  // namespace

TEST(ProbeScanDifferential, SkippingToTheAnchorsFindsWhatTheByteByByteScanFinds) {
    std::mt19937 rng(11);
    int withEvidence = 0;
    for (int i = 0; i < 1000; ++i) {
        const Bytes chunk = RandomProbeChunk(rng);
        for (const int32_t variant : {0, 1, 2}) {
            const std::string plain =
                Describe(NAVO_STREAM::ScanForEvidenceEveryByte(chunk.data(), uint32_t(chunk.size()), variant));
            // The memchr path everywhere, the SSE2 path where the processor
            // runs it, and the AVX2 path in front of it where it runs that.
            const bool sse2 = NAVO_STREAM::ProcessorRunsSse2(), avx2 = sse2 && NAVO_STREAM::ProcessorRunsAvx2();
            for (const auto& [vectors, wide] : {std::pair(false, false), std::pair(sse2, false), std::pair(sse2, avx2)}) {
                const std::string fast = Describe(
                    NAVO_STREAM::ScanForEvidence(chunk.data(), uint32_t(chunk.size()), variant, vectors, wide));
                ASSERT_EQ(fast, plain) << "chunk " << i << " variant " << variant << " vectors " << vectors << " wide "
                                       << wide;
            }
            withEvidence += plain.compare(0, 7, "0000000") != 0;
        }
    }
    // The chunks must show the evidence of every kind often enough to matter.
    EXPECT_GT(withEvidence, 1000);
}

// Where the processor runs AVX2 the hunt searches thirty-two bytes at a time
// (sixty-four with AVX-512 BW, for several values and followers): it finds
// what the sixteen-at-a-time search finds, for heads of several first
// bytes with their followers (AVI), start codes by their 00 01 and DHAV and
// JFAV by the magic's end, in streams dense with the anchor's bytes.
TEST_F(ScanDifferential, HuntThirtyTwoAtATimeMatchesTheSixteenAtATimeHunt) {
    if (!NAVO_STREAM::ProcessorRunsAvx2()) GTEST_SKIP() << "the processor or the build has no AVX2 paths";
    const Bytes magicLetters = {'D', 'H', 'J', 'F', 'A', 'V', 0x00};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed * 29);
        Build<AviWithDescription, SixteenAtATimeHunt<AviWithDescription>>(0);
        const Bytes avi = RandomAviStream(rng);
        EXPECT_TRUE(SameBehaviour(fast, plain, avi, rng)) << "AVI, seed " << seed;
        // Where the processor runs AVX-512 BW, the fast side above went
        // sixty-four at a time: thirty-two at a time alone finds the same.
        Build<ThirtyTwoAtATimeHunt<AviWithDescription>, SixteenAtATimeHunt<AviWithDescription>>(0);
        EXPECT_TRUE(SameBehaviour(fast, plain, avi, rng)) << "AVI thirty-two at a time, seed " << seed;
        const int32_t variant = int32_t(seed % 2);
        Build<NAVO_STREAM::NewStream, SixteenAtATimeHunt<NAVO_STREAM::NewStream>>(variant);
        const Bytes startCodes = RandomStartCodeStream(rng, variant);
        EXPECT_TRUE(SameBehaviour(fast, plain, startCodes, rng)) << "start codes, seed " << seed;
        const GeneratedStream dhav = RandomAvFrameStream(seed, DhavCodes());
        Bytes stream = Noise(rng, 3000, magicLetters);
        Append(stream, dhav.bytes);
        Append(stream, Noise(rng, 700, magicLetters));
        Build<NAVO_STREAM::DhStdStream, SixteenAtATimeHunt<NAVO_STREAM::DhStdStream>>(0);
        EXPECT_TRUE(SameBehaviour(fast, plain, stream, rng)) << "DHAV, seed " << seed;
    }
}
