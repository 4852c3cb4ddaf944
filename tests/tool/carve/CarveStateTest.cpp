// The state a carve keeps in its folder: a carve that goes on from a state
// left by a stop (its last record cut short or damaged) scans again only the
// ranges not recorded whole, and ends as a carve that was never stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CarveImage.h"
#include "CarveScenes.h"
#include "JoinedFragments.h"
#include "StateRecords.h"
#include "ToolRunner.h"

namespace kelvara_carve_test {
namespace {

using kelvara_carve::CarvedImage;
using kelvara_carve::CarveSettings;
using kelvara_carve::CarveState;

// A small range makes a small image span many of them: the two recordings of the first test alone
// hold over 2 MB, so dozens of ranges of 64 KiB.
constexpr uint64_t kRange = 64 * 1024;

// Binary, so that no byte of a state is translated. A file that cannot be opened gives an empty
// string and no error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The stream is a temporary, so the file is written out and closed when
// the statement ends, before a test opens it as a state.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Flattens a carve into pairs that can be compared with one EXPECT_EQ: for each recording its
// frames and restored frames, then the offset and length of each of its fragments. The order
// counts too, so two carves are equal only if they list the same recordings and fragments in the
// same order.
std::vector<std::pair<uint64_t, uint64_t>> Layout(const CarvedImage& carved) {
    std::vector<std::pair<uint64_t, uint64_t>> all;
    for (const auto& recording : carved.joined.recordings) {
        all.push_back({recording.frames, recording.restored});
        for (const auto& f : FragmentsOf(carved.joined, recording)) all.push_back({f.offset, f.length});
    }
    return all;
}

// The first carve runs without a state and is the measure for all later ones. A second one records
// a full state, and each case then goes on from a cut or changed copy of that state and must reach
// the same layout, digest and counts.
TEST(CarveState, ACarveGoesOnFromTheRangesRecordedWholeToTheResultOfOneNeverStopped) {
    Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 8, 1, 51, 12000),
                          MakeRecording(kelvara_test::kJfavMagic, 1, 0, 8, 1, 52, 12000)},
                         17, {16384, 65536, 131072}, {Filler::Zeros, Filler::Text, Filler::Random});
    // Keeps a reference to the image's bytes, not a copy, so the scene has to outlive the source.
    MemoryImage source(scene.image);
    CarveSettings settings;
    settings.threads = 3;
    // With the smallest and largest range equal, the carve has no choice of length and its ranges
    // are those the state is created for below.
    settings.smallestRange = settings.largestRange = kRange;
    settings.digestSavedEvery = kRange;
    CarvedImage inMemory;
    std::string error;
    ASSERT_TRUE(kelvara_carve::CarveImage(source, settings, inMemory, error)) << error;
    ASSERT_GT(inMemory.joined.recordings.size(), 1u);

    const std::string path = kelvara_tool_test::Scratch("carve-state.state");
    {
        // Lives in a block of its own: a state still held refuses to be resumed, so it must be
        // gone before the next block opens the same path.
        CarveState state;
        ASSERT_TRUE(state.Create(path, source.Size(), kRange, error)) << error;
        settings.state = &state;
        CarvedImage carved;
        ASSERT_TRUE(kelvara_carve::CarveImage(source, settings, carved, error)) << error;
        EXPECT_EQ(Layout(carved), Layout(inMemory));
    }
    uint64_t frames = 0, pieces = 0;  // as the progress line counts them
    {
        CarveState state;
        uint64_t rangeLength = 0;
        ASSERT_TRUE(state.Resume(path, source.Size(), rangeLength, error)) << error;
        frames = state.ScannedFrames();
        pieces = state.ScannedPieces();
        uint64_t digested = 0;
        std::string digestState;
        EXPECT_TRUE(state.SavedDigest(digested, digestState));
        EXPECT_GT(digested, 0u) << "the image's digest part way is in the state";
        // Each recording has 37 frames a second (25 video, 12 audio), so 296 in 8 seconds. More
        // than 300 can only be reached with frames of both counted.
        EXPECT_GT(frames, 300u);
        EXPECT_GE(pieces, inMemory.joined.recordings.size());
    }
    const std::string full = ReadAll(path);
    const std::vector<RecordPlace> records = RecordsOf(full);
    const size_t ranges = RangesWithin(records, full.size());
    // Rounded up, since a last range shorter than kRange is recorded as well: 131073 bytes make
    // (131073 + 65535) / 65536 = 3 ranges.
    ASSERT_EQ(ranges, (source.Size() + kRange - 1) / kRange);
    ASSERT_GT(records.size(), ranges) << "the digest part way is recorded too";
    ASSERT_GT(records.size(), 4u);


    struct Case {
        const char* what;
        std::string state;
        // Counts ranges, not records: the state also holds records of the digest, which
        // RangesWithin leaves out.
        size_t wholeRecords;
    };
    std::string flipped = full;
    // Changes a byte behind the record's head, so the head still reads well and only a check of
    // the content can tell. The xor makes the byte differ whatever it was.
    flipped[records[3].begin + kRecordHead + 1] ^= 0x40;
    // The length in the fourth record's head made to run far past the end.
    std::string overlong = full;
    overlong[records[3].begin + 8 + 4] = char(0x20);
    // The expected count stops at the first record that is cut or damaged. Records behind the
    // fourth are intact in the last two cases, yet they are not counted and their ranges are
    // scanned again.
    const Case cases[] = {
        {"every range recorded", full, ranges},
        {"only the header", full.substr(0, kHeader), 0},
        {"the last record cut inside its payload", full.substr(0, full.size() - 3),
         RangesWithin(records, full.size() - 3)},
        {"a record cut inside its head", full.substr(0, records[2].begin + 7), RangesWithin(records, records[2].begin)},
        {"a byte of the fourth record changed", flipped, RangesWithin(records, records[3].begin)},
        {"the fourth record's length past the state's end", overlong, RangesWithin(records, records[3].begin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, c.state);
        CarveState state;
        uint64_t rangeLength = 0;
        ASSERT_TRUE(state.Resume(path, source.Size(), rangeLength, error)) << error;
        EXPECT_EQ(rangeLength, kRange);
        EXPECT_EQ(state.ScannedCount(), c.wholeRecords);
        CarveSettings goOn;
        goOn.threads = 2;
        goOn.digestSavedEvery = kRange;
        // The length comes from the state, as the recorded ranges fit only an image divided in the
        // same way. The settings here name no length of their own.
        goOn.rangeLength = rangeLength;
        goOn.state = &state;
        CarvedImage carved;
        ASSERT_TRUE(kelvara_carve::CarveImage(source, goOn, carved, error)) << error;
        EXPECT_EQ(Layout(carved), Layout(inMemory));
        EXPECT_EQ(carved.bytesWithoutFrames, inMemory.bytesWithoutFrames);
        EXPECT_EQ(carved.sha256, inMemory.sha256);
        // After going on, the state counts each range once. Frames and pieces must equal those of
        // the full state too, so ranges taken over and ranges scanned again add up without being
        // counted twice.
        EXPECT_EQ(state.ScannedCount(), ranges);
        EXPECT_EQ(state.ScannedFrames(), frames);
        EXPECT_EQ(state.ScannedPieces(), pieces);
    }

    WriteAll(path, full);
    CarveState other;
    uint64_t rangeLength = 0;
    // One byte more is enough to refuse the state, as its ranges and digest belong to an image of
    // the recorded size.
    EXPECT_FALSE(other.Resume(path, source.Size() + 1, rangeLength, error));
    EXPECT_NE(error.find("another size"), std::string::npos) << error;
    WriteAll(path, "not a state at all, just some text of the examiner's");
    CarveState text;
    EXPECT_FALSE(text.Resume(path, source.Size(), rangeLength, error));
    std::filesystem::remove(path);
}

// Ranges of several chunks recorded in parts of a few dozen frames: a stop
// between the parts of a range leaves it to be scanned again, and the carve
// that goes on gives what a carve of whole ranges in memory gives.
TEST(CarveState, ARangeStoppedBetweenItsPartsIsScannedAgain) {
    // Each recording has 60 * 37 = 2220 frames. Both together take roughly 30 MB, some ten ranges
    // of 3 MiB with about 400 frames each, which is several parts of 97.
    Scene scene = LayOut({MakeRecording(kelvara_test::kDhavMagic, 0, 0, 60, 1, 61, 20000),
                          MakeRecording(kelvara_test::kJfavMagic, 1, 0, 60, 1, 62, 20000)},
                         19, {16384, 65536, 131072}, {Filler::Zeros, Filler::Text, Filler::Random});
    MemoryImage source(scene.image);
    const uint64_t range = 3u << 20;
    ASSERT_GT(source.Size(), 2 * range);
    CarveSettings settings;
    settings.rangeLength = range;
    CarvedImage inMemory;
    std::string error;
    ASSERT_TRUE(kelvara_carve::CarveImage(source, settings, inMemory, error)) << error;

    const std::string path = kelvara_tool_test::Scratch("carve-parts.state");
    // Set only after the carve in memory, so that the measure is taken without this limit.
    settings.framesOfAPart = 97;
    settings.threads = 2;
    {
        CarveState state;
        ASSERT_TRUE(state.Create(path, source.Size(), range, error)) << error;
        settings.state = &state;
        CarvedImage carved;
        ASSERT_TRUE(kelvara_carve::CarveImage(source, settings, carved, error)) << error;
        EXPECT_EQ(Layout(carved), Layout(inMemory));
    }
    const std::string full = ReadAll(path);
    const std::vector<RecordPlace> records = RecordsOf(full);
    const size_t ranges = RangesWithin(records, full.size());
    ASSERT_EQ(ranges, (source.Size() + range - 1) / range);
    // The first record that is not a range's last part: the state cut behind
    // it holds a range begun and not ended.
    size_t cutAfter = 0;
    while (cutAfter < records.size() && (!records[cutAfter].ofRange || records[cutAfter].lastPart)) ++cutAfter;
    ASSERT_LT(cutAfter, records.size()) << "the ranges are recorded in parts";
    ASSERT_GT(records.size(), 2 * ranges);
    // The cut falls exactly on a record's end, so nothing in the state is damaged. Only the
    // absence of the range's last part tells that the range is not done.
    WriteAll(path, full.substr(0, records[cutAfter].end));
    CarveState state;
    uint64_t rangeLength = 0;
    ASSERT_TRUE(state.Resume(path, source.Size(), rangeLength, error)) << error;
    EXPECT_EQ(state.ScannedCount(), RangesWithin(records, records[cutAfter].end));
    // The settings still point to the state of the block above, which no longer exists, so this
    // has to be set before the next carve.
    settings.state = &state;
    CarvedImage carved;
    ASSERT_TRUE(kelvara_carve::CarveImage(source, settings, carved, error)) << error;
    EXPECT_EQ(Layout(carved), Layout(inMemory));
    EXPECT_EQ(carved.bytesWithoutFrames, inMemory.bytesWithoutFrames);
    EXPECT_EQ(state.ScannedCount(), ranges);
    state.Remove();
}

// Eight bytes of name and 16 more make up the file. The refusal has to speak of the version, so
// that a person can tell an old state from a file that is no state.
TEST(CarveState, AStateOfTheLayoutBeforePartsIsRefusedByName) {
    const std::string path = kelvara_tool_test::Scratch("carve-old.state");
    std::string old = "KVCARVE1";
    old.append(16, '\0');
    WriteAll(path, old);
    CarveState state;
    uint64_t rangeLength = 0;
    std::string error;
    EXPECT_FALSE(state.Resume(path, 0, rangeLength, error));
    EXPECT_NE(error.find("another version"), std::string::npos) << error;
    std::filesystem::remove(path);
}

// Both states are in one process, so the hold has to work between two objects and not only between
// two processes.
TEST(CarveState, ASecondCarveIntoTheSameFolderIsRefusedWhileTheFirstHoldsTheState) {
    const std::string path = kelvara_tool_test::Scratch("carve-held.state");
    std::string error;
    CarveState first;
    ASSERT_TRUE(first.Create(path, 1000, kRange, error)) << error;
    // Range 0 with part 0 as its last part and no findings: enough to give the file a record that
    // a wrongly admitted second carve could destroy.
    ASSERT_TRUE(first.Save({0, 0, true}, {}, 0, 0, error)) << error;
    const auto written = std::filesystem::file_size(path);

    CarveState second;
    uint64_t rangeLength = 0;
    // Create would start a new state, so it must be refused before it empties the file. The size
    // compared below shows that neither attempt cut or lengthened it.
    EXPECT_FALSE(second.Create(path, 1000, kRange, error));
    EXPECT_NE(error.find("another carve"), std::string::npos) << error;
    EXPECT_FALSE(second.Resume(path, 1000, rangeLength, error));
    EXPECT_EQ(std::filesystem::file_size(path), written) << "the state held by the first carve was changed";
    // The refused attempts must not have disturbed the holder: it can still add a range and read
    // back the one saved before them.
    ASSERT_TRUE(first.Save({1, 0, true}, {}, 0, 0, error)) << error;
    kelvara_carve::RangeFindings saved;
    EXPECT_TRUE(first.Load(0, 0, saved, error)) << error;
    EXPECT_TRUE(first.Load(1, 0, saved, error)) << error;
    EXPECT_FALSE(first.Load(2, 0, saved, error)) << "a range never recorded";
    first.Remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kelvara_carve_test
