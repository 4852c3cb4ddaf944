// The carve on images laid out as a recorder's medium: every frame that
// survived whole is recovered, none is invented, a recording's blocks are
// joined in order, frames cut by a block's end are put back together where
// their split is known, and threads change nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "CarveImage.h"
#include "CarveScenes.h"
#include "JoinedFragments.h"
#include "api/FrameReader.h"
#include "support/AviBuilder.h"
#include "support/StartCodeBuilder.h"

namespace kelvara_carve_test {
namespace {

using kelvara_carve::CarvedImage;
using kelvara_carve::CarvedRecording;
using kelvara_carve::CarveImage;
using kelvara_carve::CarveSettings;

// The payloads of the frames of each recovered recording, in order.
std::vector<std::vector<Bytes>> RecoveredPayloads(const Bytes& image, const CarvedImage& carved) {
    struct Payloads final : NAVO_STREAM::ReadingObserver {
        std::vector<Bytes> payloads;
        uint32_t dropped = 0;
        void OnFrame(const H264_FRAME_INFO& record, const NAVO_STREAM::FrameDetail& detail) override {
            if (detail.Dropped()) {
                ++dropped;
                return;
            }
            payloads.emplace_back(record.pData, record.pData + record.nDataLen);
        }
    };
    std::vector<std::vector<Bytes>> all;
    for (const CarvedRecording& recording : carved.joined.recordings) {
        Bytes bytes;
        for (const auto& f : FragmentsOf(carved.joined, recording))
            bytes.insert(bytes.end(), image.begin() + long(f.offset), image.begin() + long(f.offset + f.length));
        Payloads seen;
        auto reader = NAVO_STREAM::FrameReader::Create(
            {recording.streamType, recording.variant, NAVO_STREAM::ReadingMode::kComplete}, seen);
        reader->Feed(bytes.data(), uint32_t(bytes.size()), 0);
        reader->EndOfInput();
        EXPECT_EQ(seen.dropped, 0u) << "a written recording holds only whole frames";
        EXPECT_EQ(seen.payloads.size(), recording.frames);
        all.push_back(seen.payloads);
    }
    return all;
}

struct Where {
    int recording;
    size_t frame;
};

struct Outcome {
    size_t wholeExpected = 0, wholeFound = 0, cutRestorable = 0, cutRestored = 0, recordings = 0;
};

// Checks what was recovered against what the image held, and counts.
Outcome Judge(const Scene& scene, const CarvedImage& carved) {
    std::map<Bytes, Where> made;
    for (int r = 0; r < int(scene.recordings.size()); ++r)
        for (size_t i = 0; i < scene.recordings[size_t(r)].frames.size(); ++i) {
            const MadeFrame& f = scene.recordings[size_t(r)].frames[i];
            made[f.payload] = {r, i};
            // A frame whose middle was overwritten but whose head and tail
            // stand is still a frame of the image, with other payload.
            const Bytes held = scene.AsInImage(r, f.offset, f.length);
            if (!held.empty())
                made[Bytes(held.end() - long(f.payload.size() + 8), held.end() - 8)] = {r, i};
        }
    Outcome outcome;
    std::map<Bytes, int> seen;
    for (const auto& payloads : RecoveredPayloads(scene.image, carved)) {
        ++outcome.recordings;
        int recording = -1;
        size_t last = 0;
        for (const Bytes& payload : payloads) {
            auto found = made.find(payload);
            if (found == made.end()) {
                ADD_FAILURE() << "a recovered frame is no frame of the image's recordings";
                continue;
            }
            ++seen[payload];
            const Where w = found->second;
            if (recording < 0) recording = w.recording;
            EXPECT_EQ(w.recording, recording) << "one recovered recording mixes two recordings";
            if (w.recording == recording && last > 0) {
                EXPECT_GT(w.frame, last - 1) << "frames out of order";
            }
            last = w.frame + 1;
        }
    }
    for (int r = 0; r < int(scene.recordings.size()); ++r)
        for (const MadeFrame& f : scene.recordings[size_t(r)].frames) {
            const int times = seen.count(f.payload) ? seen[f.payload] : 0;
            EXPECT_LE(times, 1) << "a frame recovered twice";
            if (scene.HeldWhole(r, f.offset, f.length)) {
                ++outcome.wholeExpected;
                outcome.wholeFound += times;
                EXPECT_EQ(times, 1) << "recording " << r << " frame at " << f.offset << " held whole, not recovered";
            } else if (scene.Restorable(r, f.offset, f.length)) {
                ++outcome.cutRestorable;
                outcome.cutRestored += times;
            } else if (!scene.HeldInTwo(r, f.offset, f.length)) {
                EXPECT_EQ(times, 0) << "a frame the image does not hold was recovered";
            }
        }
    return outcome;
}

// Two carves of one image found the same recordings, restored frames and
// findings.
void ExpectSameCarve(const CarvedImage& one, const CarvedImage& other) {
    ASSERT_EQ(other.joined.recordings.size(), one.joined.recordings.size());
    for (size_t r = 0; r < one.joined.recordings.size(); ++r) {
        const CarvedRecording &a = one.joined.recordings[r], &b = other.joined.recordings[r];
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.restored, b.restored);
        const auto fragmentsA = FragmentsOf(one.joined, a), fragmentsB = FragmentsOf(other.joined, b);
        ASSERT_EQ(fragmentsA.size(), fragmentsB.size());
        for (size_t f = 0; f < fragmentsA.size(); ++f) {
            EXPECT_EQ(fragmentsA[f].offset, fragmentsB[f].offset);
            EXPECT_EQ(fragmentsA[f].length, fragmentsB[f].length);
        }
    }
    ASSERT_EQ(other.joined.findings.size(), one.joined.findings.size());
    for (size_t f = 0; f < one.joined.findings.size(); ++f)
        EXPECT_EQ(other.joined.findings[f].offset, one.joined.findings[f].offset);
    EXPECT_EQ(other.sha256, one.sha256);
    EXPECT_EQ(other.bytesWithoutFrames, one.bytesWithoutFrames);
}

CarvedImage Carve(const Bytes& image, unsigned threads = 1, uint64_t smallestRange = 0) {
    MemoryImage source(image);
    CarveSettings settings;
    settings.threads = threads;
    if (smallestRange > 0) settings.smallestRange = smallestRange;
    CarvedImage carved;
    std::string error;
    EXPECT_TRUE(CarveImage(source, settings, carved, error)) << error;
    return carved;
}

const std::vector<size_t> kSmallBlocks = {4096, 8192, 16384, 32768};
const std::vector<size_t> kLargeBlocks = {65536, 131072, 262144};

TEST(CarveJoin, AmongEveryKindOfBytesEveryWholeFrameIsRecoveredAndNoneInvented) {
    struct Case {
        const char* what;
        std::vector<size_t> blocks;
        int overwritten;
        uint64_t seed;
    };
    const Case cases[] = {
        {"small blocks", kSmallBlocks, 0, 1},
        {"large blocks", kLargeBlocks, 0, 2},
        {"blocks partly overwritten", kSmallBlocks, 6, 3},
        // The last block of these ends inside a frame whose middle block is
        // lost and as long as the bytes between that block and the image's
        // end: the lengths add up over those bytes, which are not the
        // frame's.
        {"a frame over three small blocks, the first one last in the image", kSmallBlocks, 0, 52},
        {"a frame over three small blocks, the first one last in the image", kSmallBlocks, 0, 179},
        {"a frame over three small blocks, the first one last in the image", kSmallBlocks, 0, 232},
        {"a frame over three small blocks partly overwritten, the first one last", kSmallBlocks, 6, 200},
        // A cut frame's length lands on a head behind an audio frame that lies
        // whole inside it.
        {"blocks partly overwritten, a whole frame inside a cut one read as one", kSmallBlocks, 6, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 3, 0, 12, 1000, c.seed),
                              MakeRecording(kelvara_test::kJfavMagic, 5, 20, 8, 77, c.seed + 100)},
                             c.seed, c.blocks, {Filler::Random, Filler::Zeros, Filler::Text, Filler::Picture},
                             c.overwritten);
        const Outcome outcome = Judge(scene, Carve(scene.image));
        EXPECT_GT(outcome.wholeExpected, 300u);
        EXPECT_EQ(outcome.wholeFound, outcome.wholeExpected);
    }
}

TEST(CarveJoin, BlocksAmongZerosAndTextJoinIntoOneRecordingEachWithEveryCutFrameRestored) {
    for (const auto& blocks : {kSmallBlocks, kLargeBlocks}) {
        Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 10, 1, 11),
                              MakeRecording(kelvara_test::kDhavMagic, 1, 0, 10, 1, 12)},
                             7, blocks, {Filler::Zeros, Filler::Text});
        const CarvedImage carved = Carve(scene.image);
        const Outcome outcome = Judge(scene, carved);
        EXPECT_GT(outcome.cutRestorable, 0u);
        EXPECT_EQ(outcome.cutRestored, outcome.cutRestorable);
        EXPECT_EQ(outcome.recordings, 2u) << "one recording per camera";
    }
}

TEST(CarveJoin, ANewerRecordingOverAnOlderOneOfTheSameCameraIsNotMixedWithIt) {
    // The newer recording numbers its frames from the same place; only its
    // time tells it from the older one.
    Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 2, 0, 10, 500, 21),
                          MakeRecording(kelvara_test::kDhavMagic, 2, 3 * 3600, 4, 500, 22)},
                         9, kSmallBlocks, {Filler::Zeros, Filler::Random}, 4);
    Judge(scene, Carve(scene.image));
}

TEST(CarveJoin, BlocksWhoseCutFramesAllHaveOneLengthJoinWithinTheirOwnTimeOnly) {
    // Every video frame of one size: the frame cut by a block's end has one
    // of two lengths, so each block's rest is a candidate for every block by
    // its length, and only time and numbers tell them apart. The camera
    // recorded three times an hour apart, numbering from the same place.
    constexpr uint32_t kPayload = 1200;
    Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 12, 1, 31, kPayload, kPayload),
                          MakeRecording(kelvara_test::kDhavMagic, 0, 3600, 12, 1, 32, kPayload, kPayload),
                          MakeRecording(kelvara_test::kDhavMagic, 0, 7200, 12, 1, 33, kPayload, kPayload),
                          MakeRecording(kelvara_test::kDhavMagic, 1, 0, 12, 1, 34, kPayload, kPayload)},
                         41, kSmallBlocks, {Filler::Zeros, Filler::Text});
    const Outcome outcome = Judge(scene, Carve(scene.image));
    EXPECT_GT(outcome.cutRestorable, 50u);
    EXPECT_EQ(outcome.cutRestored, outcome.cutRestorable);
    EXPECT_EQ(outcome.recordings, 4u);
}

TEST(CarveJoin, ListsPagedOutOfMemoryJoinAsListsInMemory) {
    // With 256 bytes of memory for each of the sieve's and the join's lists,
    // nearly all their pages lie in scratch files: small blocks partly
    // overwritten, and one camera three times an hour apart numbering from
    // the same place (whose pieces the join tells apart by time).
    const Scene scenes[] = {
        LayOut({MakeRecording(kelvara_test::kDhavMagic, 3, 0, 12, 1000, 3),
                MakeRecording(kelvara_test::kJfavMagic, 5, 20, 8, 77, 103)},
               3, kSmallBlocks, {Filler::Random, Filler::Zeros, Filler::Text, Filler::Picture}, 6),
        LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 12, 1, 31, 1200, 1200),
                MakeRecording(kelvara_test::kDhavMagic, 0, 3600, 12, 1, 32, 1200, 1200),
                MakeRecording(kelvara_test::kDhavMagic, 0, 7200, 12, 1, 33, 1200, 1200)},
               41, kSmallBlocks, {Filler::Zeros, Filler::Text}),
    };
    for (const Scene& scene : scenes) {
        const CarvedImage inMemory = Carve(scene.image);
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(threads);
            MemoryImage source(scene.image);
            CarveSettings settings;
            settings.threads = threads;
            settings.smallestRange = 64 * 1024;
            settings.listMemory = 256;
            CarvedImage paged;
            std::string error;
            ASSERT_TRUE(CarveImage(source, settings, paged, error)) << error;
            EXPECT_GT(paged.sieved.runs.size() * sizeof(kelvara_carve::FrameRun), 8 * paged.sieved.runs.Memory())
                << "the runs were paged";
            ExpectSameCarve(inMemory, paged);
            Judge(scene, paged);
        }
    }
}

TEST(CarveJoin, RangesOnThreadsFindWhatOneThreadFinds) {
    Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 20, 1, 31, 20000),
                          MakeRecording(kelvara_test::kJfavMagic, 1, 0, 20, 1, 32, 20000)},
                         13, kLargeBlocks, {Filler::Random, Filler::Zeros, Filler::Text});
    const CarvedImage one = Carve(scene.image);
    for (unsigned threads : {2u, 5u, 8u}) {
        SCOPED_TRACE(threads);
        ExpectSameCarve(one, Carve(scene.image, threads, 64 * 1024));
    }
}

// Images the fuzzing found that gave other recordings on threads over small
// ranges than on one thread: mostly zeros with DHAV heads among them; in the
// second a key frame's length lands on the head of a P frame's neighbour and
// the P frame whole inside it was seen only by a range that began within.
TEST(CarveJoin, TheFuzzedImagesCarveAlikeOnOneThreadAndOnSeveral) {
    for (const char* name : {"fuzzed-threads.img", "fuzzed-threads-2.img"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(KELVARA_FIXTURES) + "/carve/" + name, std::ios::binary);
        const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(image.size(), 10000u);
        const CarvedImage one = Carve(image, 1, 512);
        ExpectSameCarve(one, Carve(image, 2, 512));
        ExpectSameCarve(one, Carve(image, 3, 512));
        ExpectSameCarve(one, Carve(image, 2, 1024));
    }
}

TEST(CarveJoin, FramesAroundWhereTheSieveDecidesAreKeptAsInOneRange) {
    // The sieve decides a frame once the heads up to two of the longest
    // frames behind it are in, range after range: in an image longer than
    // that, with chained start-code frames and blocks of a recording among
    // random bytes all through it, small ranges decide as one range does.
    using namespace kelvara_test;
    SeededRandom random(71);
    const MadeRecording recording = MakeRecording(kDhavMagic, 4, 0, 8, 1, 72);
    const Bytes payload(700, 0x37);
    Bytes image;
    auto padToSector = [&image] { image.resize((image.size() + kSector - 1) / kSector * kSector, 0); };
    for (size_t from = 0; image.size() < (5u << 20);) {
        Append(image, FillerBytes(Filler::Random, kSector * random.Between(1, 64), random));
        Append(image, PictureFrame(kVariant0.key, PictureHeader{}, payload));
        for (uint8_t n = 1; n <= 40; ++n) Append(image, PFrame(kVariant0.p, n, payload));
        padToSector();
        Append(image, FillerBytes(Filler::Zeros, kSector * random.Between(1, 8), random));
        const size_t length = std::min<size_t>(64 * 1024, recording.bytes.size() - from);
        image.insert(image.end(), recording.bytes.begin() + long(from), recording.bytes.begin() + long(from + length));
        from += length;
        padToSector();
    }
    const CarvedImage one = Carve(image);
    size_t startCode = 0, dhav = 0;
    for (const CarvedRecording& r : one.joined.recordings)
        ++(r.streamType == STREAM_TYPE_STARTCODE ? startCode : dhav);
    EXPECT_GT(startCode, 20u);
    EXPECT_EQ(dhav, 1u) << "the recording's blocks joined";
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        MemoryImage source(image);
        CarveSettings settings;
        settings.threads = threads;
        settings.rangeLength = 64 * 1024;
        CarvedImage ranged;
        std::string error;
        ASSERT_TRUE(CarveImage(source, settings, ranged, error)) << error;
        ExpectSameCarve(one, ranged);
    }
}

TEST(CarveJoin, HeadsInsideAStartCodeFrameWhoseFollowerLiesInTheNextRangeArePartOfIt) {
    // A start-code frame near a range's end holds the heads of two cut
    // self-checking frames in its payload; the head its end lands on lies in
    // the next range. The heads are part of the frame, as in one range:
    // they are decided only once the frame is.
    using namespace kelvara_test;
    const MadeRecording recording = MakeRecording(kDhavMagic, 1, 0, 1, 1, 81);
    Bytes payload(1000, 0x37);
    for (size_t f : {2u, 4u})
        payload.insert(payload.end(), recording.bytes.begin() + long(recording.frames[f].offset),
                       recording.bytes.begin() + long(recording.frames[f].offset + 200));
    payload.resize(payload.size() + 6000, 0x37);
    const uint64_t rangeLength = 64 * 1024;
    Bytes image(rangeLength - 4096, 0);
    Append(image, PictureFrame(kVariant0.key, PictureHeader{}, payload));
    for (uint8_t n = 1; n <= 3; ++n) Append(image, PFrame(kVariant0.p, n, Bytes(700, 0x37)));
    image.resize(image.size() + 8 * kSector, 0);
    ASSERT_GT(image.size(), rangeLength + 4096);

    const CarvedImage one = Carve(image);
    ASSERT_EQ(one.joined.recordings.size(), 1u);
    EXPECT_TRUE(one.joined.findings.empty()) << "the cut heads are the start-code frame's payload";
    MemoryImage source(image);
    CarveSettings settings;
    settings.rangeLength = rangeLength;
    CarvedImage ranged;
    std::string error;
    ASSERT_TRUE(CarveImage(source, settings, ranged, error)) << error;
    ExpectSameCarve(one, ranged);
}

TEST(CarveJoin, StartCodeFramesWithoutAKeyHeadOfTheirOwnAreUndatedOnOneThreadAsOnSeveral) {
    // A key head dates itself; the P heads behind it take its date from the
    // reader only where the scan read that key head first. The second block
    // holds P frames alone: whether its range began after the first block's
    // key head must not change what the carve says of it.
    using namespace kelvara_test;
    const Bytes payload(200, 0x55);
    Bytes image(kSector, 0);
    Append(image, PictureFrame(kVariant0.key, PictureHeader{}, payload));
    for (uint8_t n = 1; n <= 10; ++n) Append(image, PFrame(kVariant0.p, n, payload));
    image.insert(image.end(), 2 * kSector, 0);
    for (uint8_t n = 11; n <= 20; ++n) Append(image, PFrame(kVariant0.p, n, payload));
    image.insert(image.end(), kSector, 0);
    const CarvedImage one = Carve(image);
    ASSERT_FALSE(one.joined.recordings.empty());
    const CarvedImage many = Carve(image, 3, kSector);
    ASSERT_EQ(many.joined.recordings.size(), one.joined.recordings.size());
    for (size_t r = 0; r < one.joined.recordings.size(); ++r) {
        SCOPED_TRACE(r);
        const CarvedRecording &a = one.joined.recordings[r], &b = many.joined.recordings[r];
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.firstTime, b.firstTime);
        EXPECT_EQ(a.lastTime, b.lastTime);
    }
}

TEST(CarveJoin, AFrameCutByABlocksEndWithItsRestNowhereIsAFindingAndNoEmptyRecording) {
    const MadeRecording recording = MakeRecording(kelvara_test::kDhavMagic, 0, 0, 1, 1, 51);
    const auto frame = std::find_if(recording.frames.begin(), recording.frames.end(),
                                    [](const MadeFrame& f) { return f.length > 2 * kSector; });
    ASSERT_NE(frame, recording.frames.end());
    Bytes image(kSector, 0);
    image.insert(image.end(), recording.bytes.begin() + long(frame->offset),
                 recording.bytes.begin() + long(frame->offset + kSector));
    image.insert(image.end(), 4 * kSector, 0);
    const CarvedImage carved = Carve(image);
    for (const CarvedRecording& r : carved.joined.recordings) EXPECT_GT(r.frames, 0u) << "an empty recording";
    ASSERT_EQ(carved.joined.findings.size(), 1u);
    EXPECT_EQ(carved.joined.findings[0].offset, kSector);
}

TEST(CarveJoin, AFrameCutByTheImagesEndIsAFindingReadWithoutReadingPastTheEnd) {
    // The recording's second block comes first; the first block is the
    // image's last bytes, which end inside a frame whose rest begins the
    // second block. The image's end is no evidence that the block ends
    // there (other bytes may lie between), so the frame is not put
    // together; the blocks are still joined.
    const MadeRecording recording = MakeRecording(kelvara_test::kDhavMagic, 0, 0, 2, 1, 61);
    const auto cut = std::find_if(recording.frames.begin() + 10, recording.frames.end(),
                                  [](const MadeFrame& f) { return f.length > 3 * kSector; });
    ASSERT_NE(cut, recording.frames.end());
    const size_t at = cut->offset + kSector + 100;
    Bytes image(kSector, 0);
    image.insert(image.end(), recording.bytes.begin() + long(at), recording.bytes.end());
    image.resize((image.size() / kSector + 2) * kSector, 0);
    const size_t firstBlockAt = image.size();
    image.insert(image.end(), recording.bytes.begin(), recording.bytes.begin() + long(at));
    const CarvedImage carved = Carve(image);
    ASSERT_EQ(carved.joined.recordings.size(), 1u);
    EXPECT_EQ(carved.joined.recordings[0].restored, 0u);
    EXPECT_EQ(carved.joined.recordings[0].frames, recording.frames.size() - 1);
    ASSERT_EQ(carved.joined.findings.size(), 1u);
    EXPECT_EQ(carved.joined.findings[0].offset, firstBlockAt + cut->offset);
    EXPECT_STREQ(carved.joined.findings[0].text, "a frame runs over the end of the image");
}

TEST(CarveJoin, AFrameCutByABlocksEndIsNotPutTogetherOverAnAviFileInsideIt) {
    // A recording in two blocks among zeros, the frame cut between them
    // holding a whole AVI file in its first part or in its rest: the file is
    // written as found, and the frame is not put together over it (its bytes
    // would be in two files). The same frame with other bytes in the AVI
    // file's place is put together.
    using namespace kelvara_test;
    AviFile avi;
    avi.withAudio = false;
    avi.chunks = {{"00dc", H264KeyPayload(400, 1)}, {"00dc", H264PPayload(300, 2)}};
    const Bytes aviBytes = BuildAvi(avi);
    enum class Avi { None, InFirstPart, InRest };
    for (const Avi where : {Avi::None, Avi::InFirstPart, Avi::InRest}) {
        SCOPED_TRACE(int(where));
        const bool holdsAvi = where != Avi::None;
        SeededRandom random(91);
        Bytes recording;
        size_t cutFrom = 0, cutEnd = 0;
        for (uint32_t n = 0; n < 8; ++n) {
            AvFrame f;
            f.recorderTail = true;
            f.type = n == 0 ? 0xFD : 0xFC;
            f.sequence = n + 1;
            f.counter = uint16_t(n * 40);
            if (n == 0) f.extension = PictureBlocks(0, 352, 288, 2, 25);
            f.payload = FillerBytes(Filler::Random, 700, random);
            if (n == 3) {
                const Bytes other = FillerBytes(Filler::Random, aviBytes.size(), random);
                Append(f.payload, where == Avi::InFirstPart ? aviBytes : other);
                Append(f.payload, FillerBytes(Filler::Random, 3000, random));
                Append(f.payload, where == Avi::InRest ? aviBytes : other);
                Append(f.payload, FillerBytes(Filler::Random, 300, random));
                cutFrom = recording.size();
            }
            Append(recording, AvFrameBytes(f));
            if (n == 3) cutEnd = recording.size();
        }
        // The first block ends on the sector bound past the first place of
        // an AVI file, inside the frame, before the second.
        const size_t cut = (cutFrom + 24 + 700 + aviBytes.size()) / kSector * kSector + kSector;
        ASSERT_LT(cut + kSector, cutEnd);
        Bytes image(kSector, 0);
        image.insert(image.end(), recording.begin(), recording.begin() + long(cut));
        image.resize(image.size() + 2 * kSector, 0);
        image.insert(image.end(), recording.begin() + long(cut), recording.end());
        image.resize((image.size() / kSector + 2) * kSector, 0);
        const CarvedImage carved = Carve(image);
        ASSERT_EQ(carved.joined.recordings.size(), 1u) << "the blocks are joined";
        EXPECT_EQ(carved.joined.recordings[0].restored, holdsAvi ? 0u : 1u);
        EXPECT_EQ(carved.joined.recordings[0].frames, holdsAvi ? 7u : 8u);
        EXPECT_EQ(carved.sieved.aviFiles.size(), holdsAvi ? 1u : 0u);
        EXPECT_EQ(carved.joined.findings.size(), holdsAvi ? 1u : 0u);
    }
}

TEST(CarveJoin, UnreadableSectorsAreSkippedNamedAndCostOnlyTheFramesOverThem) {
    const MadeRecording recording = MakeRecording(kelvara_test::kDhavMagic, 0, 0, 4, 1, 41);
    Bytes image(kSector * 16, 0);
    const size_t at = image.size();
    image.insert(image.end(), recording.bytes.begin(), recording.bytes.end());
    image.resize(image.size() + kSector * 16, 0);
    // Two sectors in the middle of the recording cannot be read.
    const uint64_t bad = (at + recording.bytes.size() / 2) / kSector * kSector;
    MemoryImage source(image, {bad, bad + kSector});
    CarvedImage carved;
    std::string error;
    ASSERT_TRUE(CarveImage(source, {}, carved, error)) << error;
    ASSERT_EQ(carved.sieved.unreadable.size(), 1u);
    EXPECT_EQ(carved.sieved.unreadable[0].offset, bad);
    EXPECT_EQ(carved.sieved.unreadable[0].length, 2 * kSector);
    size_t expected = 0;
    for (const MadeFrame& f : recording.frames) {
        const uint64_t begin = at + f.offset, end = begin + f.length;
        if (end <= bad || begin >= bad + 2 * kSector) ++expected;
    }
    uint64_t found = 0;
    for (const CarvedRecording& r : carved.joined.recordings) found += r.frames;
    EXPECT_EQ(found, expected);
    bool named = false;
    for (const auto& finding : carved.joined.findings)
        named |= std::string(finding.text).find("read error") != std::string::npos;
    EXPECT_TRUE(named) << "the frame over the unreadable sectors is a finding";
}

TEST(CarveJoin, TheProgressCountsThePiecesOfRecordingsInARange) {
    auto frame = [](uint64_t offset, uint32_t length, uint8_t channel, int32_t type = STREAM_TYPE_DHAV,
                    bool cut = false) {
        kelvara_carve::CarvedFrame f;
        f.offset = offset;
        f.length = length;
        f.channel = channel;
        f.streamType = type;
        f.cut = cut;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<kelvara_carve::CarvedFrame> frames;
        uint64_t pieces;
    };
    const Case cases[] = {
        {"one camera back to back, found out of order", {frame(200, 100, 0), frame(0, 100, 0), frame(100, 100, 0)}, 1},
        {"two cameras in one run", {frame(0, 100, 0), frame(100, 100, 1), frame(200, 100, 0)}, 2},
        {"a gap begins another run", {frame(0, 100, 0), frame(612, 100, 0)}, 2},
        {"a head inside a frame is its payload", {frame(0, 300, 0), frame(50, 10, 1), frame(300, 20, 0)}, 1},
        {"start-code frames and cut heads are no pieces",
         {frame(0, 100, 0, STREAM_TYPE_STARTCODE), frame(100, 100, 0, STREAM_TYPE_STARTCODE),
          frame(400, 900, 2, STREAM_TYPE_JFAV, true)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvara_carve::RangeFindings found;
        found.frames = c.frames;
        EXPECT_EQ(kelvara_carve::PiecesIn(found), c.pieces);
    }
}

}  // namespace
}  // namespace kelvara_carve_test
