// The scan that feeds each reader only where a head of its format may begin
// finds exactly what the plain scan finds, in which every reader reads every
// byte: the same frames with the same facts, the same AVI files and the same
// unreadable sectors, over whole images and over ranges of them, on random
// bytes and on images with recordings of every format laid among filler.
#include <gtest/gtest.h>

#include <tuple>

#include "CarveScenes.h"
#include "RangeScan.h"
#include "api/FrameReader.h"
#include "support/RandomStartCodeStream.h"

namespace kelvara_carve_test {
namespace {

using kelvara_carve::CarvedFrame;
using kelvara_carve::RangeFindings;
using kelvara_carve::ScanPace;

constexpr size_t kMiB = 1 << 20;

auto FactsOf(const CarvedFrame& f) {
    return std::make_tuple(f.offset, f.time, f.length, f.sequence, f.streamType, f.frameRate, f.channel, f.variant,
                           f.mediaType, f.hasSequence, f.keyFrame, f.cut);
}

RangeFindings Scan(kelvara_carve::ImageSource& image, uint64_t begin, uint64_t end, ScanPace pace) {
    RangeFindings found;
    kelvara_carve::ScanProgress progress;
    std::string error;
    EXPECT_TRUE(kelvara_carve::ScanRange(image, begin, end, progress, found, error, pace)) << error;
    return found;
}

// Both scans over [begin, end); the count of frames found.
size_t ExpectSameFindings(kelvara_carve::ImageSource& image, uint64_t begin, uint64_t end) {
    SCOPED_TRACE("range " + std::to_string(begin) + " to " + std::to_string(end));
    const RangeFindings fast = Scan(image, begin, end, ScanPace::kWhereHeadsMayBegin);
    const RangeFindings plain = Scan(image, begin, end, ScanPace::kEveryByte);
    EXPECT_EQ(fast.frames.size(), plain.frames.size());
    for (size_t i = 0; i < std::min(fast.frames.size(), plain.frames.size()); ++i)
        if (FactsOf(fast.frames[i]) != FactsOf(plain.frames[i])) {
            ADD_FAILURE() << "frame " << i << " differs: at " << fast.frames[i].offset << " against "
                          << plain.frames[i].offset;
            break;
        }
    EXPECT_EQ(fast.aviFiles.size(), plain.aviFiles.size());
    for (size_t i = 0; i < std::min(fast.aviFiles.size(), plain.aviFiles.size()); ++i) {
        EXPECT_EQ(fast.aviFiles[i].offset, plain.aviFiles[i].offset);
        EXPECT_EQ(fast.aviFiles[i].length, plain.aviFiles[i].length);
        EXPECT_EQ(fast.aviFiles[i].cutByImageEnd, plain.aviFiles[i].cutByImageEnd);
    }
    EXPECT_EQ(fast.unreadable.size(), plain.unreadable.size());
    for (size_t i = 0; i < std::min(fast.unreadable.size(), plain.unreadable.size()); ++i) {
        EXPECT_EQ(fast.unreadable[i].offset, plain.unreadable[i].offset);
        EXPECT_EQ(fast.unreadable[i].length, plain.unreadable[i].length);
    }
    return plain.frames.size();
}

void Put(Bytes& image, size_t at, const Bytes& bytes) {
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + long(at));
}

Bytes AviFileHead(uint32_t statedSize, SeededRandom& random) {
    Bytes head = {'R',
                  'I',
                  'F',
                  'F',
                  uint8_t(statedSize),
                  uint8_t(statedSize >> 8),
                  uint8_t(statedSize >> 16),
                  uint8_t(statedSize >> 24),
                  'A',
                  'V',
                  'I',
                  ' '};
    const Bytes rest = FillerBytes(Filler::Random, 200, random);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

// Recordings of every format the carve reads, and AVI file heads, among
// filler: blocks of DHAV and JFAV recordings, start-code streams of both
// variants whose pieces lie further apart than a reader reads past a head
// (so a reader rests between them and takes up its sequence where it left
// it), heads across the scan's 1 MiB chunk seams and a frame cut by the
// image's end.
Bytes MixedImage(uint64_t seed) {
    SeededRandom random(seed);
    Scene scene =
        LayOut({MakeRecording(kelvara_test::kDhavMagic, 3, 0, 6, 1000, seed),
                MakeRecording(kelvara_test::kJfavMagic, 5, 20, 4, 77, seed + 1)},
               seed + 2, {4096, 16384, 65536}, {Filler::Random, Filler::Zeros, Filler::Text, Filler::Picture}, 2);
    Bytes image = std::move(scene.image);
    for (int variant : {0, 1}) {
        kelvara_test::RandomStreamShape shape;
        shape.frames = 60;
        const kelvara_test::GeneratedStream stream =
            kelvara_test::RandomStartCodeStream(uint32_t(seed) + 7, variant, shape);
        // Three pieces, each cut where a frame begins, 2.5 MiB of random
        // bytes apart.
        const size_t thirds[] = {0, stream.frames[20].offset, stream.frames[40].offset, stream.bytes.size()};
        for (int piece = 0; piece < 3; ++piece) {
            const Bytes gap = FillerBytes(Filler::Random, 5 * kMiB / 2, random);
            image.insert(image.end(), gap.begin(), gap.end());
            image.insert(image.end(), stream.bytes.begin() + long(thirds[piece]),
                         stream.bytes.begin() + long(thirds[piece + 1]));
        }
    }
    const Bytes tail = FillerBytes(Filler::Random, 2 * kMiB, random);
    image.insert(image.end(), tail.begin(), tail.end());
    // Heads whose bytes straddle a chunk seam of a scan from the image's
    // start, and one of each self-checking format cut by the image's end.
    const MadeRecording seamDhav = MakeRecording(kelvara_test::kDhavMagic, 1, 0, 1, 5, seed + 3, 400);
    for (size_t seam = kMiB; seam + kMiB < image.size(); seam += 3 * kMiB) {
        Put(image, seam - 2, Bytes(seamDhav.bytes.begin(), seamDhav.bytes.begin() + 2000));
        Put(image, seam + 100 - 7, AviFileHead(5000, random));
    }
    Put(image, 2 * kMiB + 500 - 5, AviFileHead(uint32_t(image.size()), random));
    // A large frame across a seam with random bytes behind it: its reader
    // reads on into the next chunk, in which nothing of its format begins.
    kelvara_test::AvFrame large;
    large.recorderTail = true;
    large.type = 0xFC;
    large.sequence = 9;
    large.payload = FillerBytes(Filler::Random, 100000, random);
    Put(image, 8 * kMiB - 50000, kelvara_test::AvFrameBytes(large));
    Put(image, image.size() - 300, Bytes(seamDhav.bytes.begin(), seamDhav.bytes.begin() + 2000));
    return image;
}

TEST(CarveScanPace, RandomBytesGiveWhatEveryReaderReadingEveryByteGives) {
    SeededRandom random(41);
    const Bytes bytes = FillerBytes(Filler::Random, 7 * kMiB + 123, random);
    MemoryImage image(bytes);
    ExpectSameFindings(image, 0, bytes.size());
    ExpectSameFindings(image, 3 * kMiB + 5, bytes.size());
}

TEST(CarveScanPace, ImagesWithRecordingsGiveWhatEveryReaderReadingEveryByteGives) {
    for (uint64_t seed : {3u, 8u}) {
        SCOPED_TRACE(seed);
        const Bytes bytes = MixedImage(seed);
        // Sectors that cannot be read, in filler, in a recording's block and
        // at a chunk seam.
        const std::set<uint64_t> bad = {kSector * 9, kSector * 10, (kMiB / kSector) * kSector,
                                        bytes.size() / 2 / kSector * kSector};
        MemoryImage image(bytes, bad);
        size_t startCodeFrames = 0, selfChecking = 0;
        {
            const RangeFindings whole = Scan(image, 0, bytes.size(), ScanPace::kEveryByte);
            for (const CarvedFrame& f : whole.frames)
                (f.streamType == STREAM_TYPE_STARTCODE ? startCodeFrames : selfChecking)++;
        }
        // What is compared holds frames of every format.
        EXPECT_GT(startCodeFrames, 100u);
        EXPECT_GT(selfChecking, 300u);
        ExpectSameFindings(image, 0, bytes.size());
        // Ranges as threads scan them, cut anywhere.
        const uint64_t rangeLength = 3 * kMiB + 777;
        for (uint64_t at = 0; at < bytes.size(); at += rangeLength)
            ExpectSameFindings(image, at, std::min<uint64_t>(bytes.size(), at + rangeLength));
    }
}

// A frame whose tail does not repeat its length is taken whole where the
// next head follows it, and its bytes are looked inside again; back to back,
// every frame is such a one, and some hold a whole frame in their payload (a
// block written over another). The faster scan looks inside only from a
// head of the format on, and finds what the plain one finds.
TEST(CarveScanPace, FramesReadAsOneAreLookedInsideAsThePlainScanLooks) {
    SeededRandom random(77);
    auto frame = [&random](uint32_t n, uint8_t channel, bool tailHolds, const Bytes& inside, uint32_t largest = 600) {
        AvFrame f;
        f.magic = kelvara_test::kDhavMagic;
        f.channel = channel;
        f.date = kelvara_test::PackDate(2024, 5, 10, 12, 0, n / 25 % 60);
        f.type = 0xFC;
        f.sequence = n + 1;
        f.recorderTail = true;
        const uint32_t size = random.Between(40, largest);
        for (uint32_t i = 0; i < size; ++i) f.payload.push_back(uint8_t(random.Next()));
        f.payload.insert(f.payload.begin() + size / 2, inside.begin(), inside.end());
        Bytes bytes = kelvara_test::AvFrameBytes(f);
        if (!tailHolds) bytes[bytes.size() - 2] ^= 0x5A;  // the tail's repeated length no longer holds
        return bytes;
    };
    Bytes bytes;
    size_t held = 0;
    for (uint32_t n = 0; n < 600; ++n) {
        Bytes inside;
        if (n % 10 == 3) {
            inside = frame(n, 2, n % 20 == 3, {}, 6000);
            // Inside a frame that proves itself whole nothing is looked for.
            if (n % 7 != 0) ++held;
        }
        kelvara_test::Append(bytes, frame(n, 1, n % 7 == 0, inside));
    }
    kelvara_test::Append(bytes, Bytes(4096, 0));
    MemoryImage image(bytes);
    const size_t found = ExpectSameFindings(image, 0, bytes.size());
    EXPECT_GE(found, 600 + held) << "the frames inside others are among those found";
}

TEST(CarveScanPace, AFrameWhoseHeadLiesInsideAFrameReadAsOneIsReadThroughPastItsEnd) {
    // The outer frame's length lands on a head inside the payload of a whole
    // frame that begins within the outer one and ends well behind it: that
    // frame is found only from bytes read past the outer frame's end.
    SeededRandom random(78);
    auto frame = [&random](uint8_t channel, const Bytes& payload) {
        AvFrame f;
        f.magic = kelvara_test::kDhavMagic;
        f.channel = channel;
        f.type = 0xFC;
        f.sequence = 7;
        f.recorderTail = true;
        f.payload = payload;
        return kelvara_test::AvFrameBytes(f);
    };
    auto randomBytes = [&random](size_t length) {
        Bytes bytes(length);
        for (uint8_t& b : bytes) b = uint8_t(random.Next());
        return bytes;
    };
    const Bytes landedOn = frame(3, randomBytes(200));
    Bytes innerPayload = randomBytes(900);
    kelvara_test::Append(innerPayload, landedOn);
    kelvara_test::Append(innerPayload, randomBytes(5000));
    const Bytes inner = frame(2, innerPayload);
    const size_t landedAt = 24 + 900;  // in the inner frame's bytes
    const size_t before = 300;         // of the outer frame's payload, before the inner frame
    const Bytes outer = frame(1, randomBytes(before + landedAt - 8));
    Bytes bytes(outer.begin(), outer.begin() + long(24 + before));
    kelvara_test::Append(bytes, inner);
    kelvara_test::Append(bytes, Bytes(4096, 0));
    MemoryImage image(bytes);
    EXPECT_GE(ExpectSameFindings(image, 0, bytes.size()), 3u);
}

// A range dense in frames is scanned in parts, each a range of its own that
// ends at a chunk's end: together they find what the range finds whole.
TEST(CarveScanPace, ARangeScannedInPartsFindsWhatItFindsWhole) {
    const Bytes bytes = MixedImage(5);
    MemoryImage image(bytes, {kSector * 40, (3 * kMiB / kSector) * kSector});
    const uint64_t begin = kMiB / 2, end = bytes.size() - kMiB / 3;
    RangeFindings whole = Scan(image, begin, end, ScanPace::kWhereHeadsMayBegin);
    RangeFindings inParts;
    size_t parts = 0;
    bool lastSeen = false;
    kelvara_carve::ScanProgress progress;
    std::string error;
    ASSERT_TRUE(kelvara_carve::ScanRangeInParts(
        image, begin, end, progress,
        [&](RangeFindings& part, bool last, std::string&) {
            EXPECT_FALSE(lastSeen) << "a part after the last";
            lastSeen = last;
            ++parts;
            kelvara_carve::Gather(inParts, part);
            return true;
        },
        error, ScanPace::kWhereHeadsMayBegin, nullptr, 40))
        << error;
    EXPECT_TRUE(lastSeen);
    EXPECT_GT(parts, 4u);
    // A start-code P or audio frame takes the frame rate of the key head
    // its reader read last, which a part that begins after that head has
    // not read: what a carve keeps of it is its place and its own fields.
    auto facts = [](const CarvedFrame& f) {
        return std::make_tuple(f.offset, f.length, f.streamType, f.variant, f.cut, f.time, f.sequence, f.channel,
                               f.mediaType, f.hasSequence, f.keyFrame,
                               f.streamType == STREAM_TYPE_STARTCODE ? 0 : f.frameRate);
    };
    auto byFacts = [&](const CarvedFrame& a, const CarvedFrame& b) { return facts(a) < facts(b); };
    std::sort(whole.frames.begin(), whole.frames.end(), byFacts);
    std::sort(inParts.frames.begin(), inParts.frames.end(), byFacts);
    ASSERT_GT(whole.frames.size(), 300u);
    ASSERT_EQ(inParts.frames.size(), whole.frames.size());
    for (size_t i = 0; i < whole.frames.size(); ++i)
        ASSERT_EQ(facts(inParts.frames[i]), facts(whole.frames[i])) << "frame " << i;
    ASSERT_EQ(inParts.aviFiles.size(), whole.aviFiles.size());
    for (size_t i = 0; i < whole.aviFiles.size(); ++i) EXPECT_EQ(inParts.aviFiles[i].offset, whole.aviFiles[i].offset);
    ASSERT_EQ(inParts.unreadable.size(), whole.unreadable.size());
    for (size_t i = 0; i < whole.unreadable.size(); ++i)
        EXPECT_EQ(inParts.unreadable[i].offset, whole.unreadable[i].offset);
}

}  // namespace
}  // namespace kelvara_carve_test
