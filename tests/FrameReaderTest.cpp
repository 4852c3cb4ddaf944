// The reading interface: what it tells beside each record, and the complete
// reading, which keeps every intact frame of a damaged recording and gives the
// same records in every chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "api/FrameReader.h"
#include "core/WorkBuffer.h"
#include "support/AvFrameBuilder.h"
#include "support/AviBuilder.h"
#include "support/StartCodeBuilder.h"

namespace {

using namespace kelvara_test;
using NAVO_STREAM::DropReason;
using NAVO_STREAM::FrameDetail;
using NAVO_STREAM::FrameReader;
using NAVO_STREAM::ReadingMode;

// What one OnFrame call told, copied out so that it can be compared after the reader has gone on
// and reused its record.
struct Seen {
    FrameDetail detail;
    bool kept = false;
    int32_t mediaType = 0, frameType = 0;
    uint32_t frameLen = 0;
    Bytes payload;  // kept frames only

    // Two readings agree when their lists of these are equal, so dropped frames and their reasons
    // count as much as kept payloads.
    bool operator==(const Seen& o) const {
        const FrameDetail &a = detail, &b = o.detail;
        return a.offset == b.offset && a.headerLength == b.headerLength && a.fields == b.fields &&
               a.dropReason == b.dropReason && a.hasChannel == b.hasChannel && a.channel == b.channel &&
               a.counter == b.counter && a.sequence == b.sequence && a.referenceMissing == b.referenceMissing &&
               a.emptyChunk == b.emptyChunk && kept == o.kept && mediaType == o.mediaType &&
               frameType == o.frameType && frameLen == o.frameLen && payload == o.payload;
    }
};

// Writes down the reader's calls in the order they come; the tests look at the lists after Read
// has returned.
struct Reading : NAVO_STREAM::ReadingObserver {
    std::vector<Seen> frames;
    std::vector<std::pair<uint64_t, uint64_t>> skipped, passedOver, cutOff;
    std::vector<NAVO_STREAM::AviFileFacts> aviHeaders;

    void OnFrame(const H264_FRAME_INFO& r, const FrameDetail& d) override {
        Seen s;
        s.detail = d;
        s.kept = !d.Dropped();
        s.mediaType = r.nMediaType;
        // Other records carry the frame type of a record's earlier use.
        s.frameType = r.nMediaType == FRAME_MEDIA_VIDEO ? r.nFrameType : -1;
        s.frameLen = r.nFrameLen;
        // The payload is copied here because the record's pointer is good for this call, not for
        // the later comparison. Dropped frames leave it empty.
        if (s.kept) s.payload.assign(r.pData, r.pData + r.nDataLen);
        frames.push_back(s);
    }
    void OnBytesSkipped(uint64_t offset, uint64_t length) override { skipped.push_back({offset, length}); }
    void OnChunkPassedOver(uint64_t offset, uint64_t length, uint32_t) override {
        passedOver.push_back({offset, length});
    }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override { cutOff.push_back({offset, bytes}); }
    void OnAviHeader(const NAVO_STREAM::AviFileFacts& header) override { aviHeaders.push_back(header); }

    // Keeps the order of reporting, so the result can be compared index by index with the frames a
    // recording still holds.
    std::vector<Seen> Kept() const {
        std::vector<Seen> out;
        std::copy_if(frames.begin(), frames.end(), std::back_inserter(out), [](const Seen& s) { return s.kept; });
        return out;
    }
};

// The first window holds the first head, so that the format is recognised
// in it; the rest comes `chunk` bytes at a time.
constexpr uint32_t kFirstWindow = 2048;

// Feeds a whole stream and returns what was told. With 5000 bytes and a chunk of 188, the windows
// are 2048 bytes, then fifteen of 188, then the last 132.
Reading Read(Bytes stream, uint32_t chunk, ReadingMode mode = ReadingMode::kComplete, int32_t variant = 0) {
    Reading reading;
    auto reader = FrameReader::Create({STREAM_TYPE_AUTO, variant, mode}, reading);
    EXPECT_NE(reader, nullptr);
    uint64_t at = 0;
    bool first = true;
    while (at < stream.size()) {
        const uint32_t length = uint32_t(std::min<uint64_t>(first ? kFirstWindow : chunk, stream.size() - at));
        // The third argument is the window's place in the stream; the tests expect frame offsets
        // counted from the stream's start, not from the window's.
        reader->Feed(stream.data() + at, length, at);
        at += length;
        first = false;
    }
    // Calls to the observer may still come from here, so the reading is returned after it.
    reader->EndOfInput();
    return reading;
}

// From single bytes, which split heads, payloads and tails at each position behind the first
// window, up to sizes that take the rest of a made recording in one piece.
const uint32_t kChunkings[] = {1, 13, 188, 4096, 65536, 1u << 20};

// A DHAV or JFAV recording of key, P and audio frames, each of which knows
// where it lies and what it carries.
struct Written {
    // Where the frame's head begins, counted from the start of the recording.
    uint64_t offset;
    Bytes payload;
};
// The list describes the bytes: whoever changes one must change the other, or the expected offsets
// and payloads no longer fit.
struct Recording {
    Bytes bytes;
    std::vector<Written> frames;
};

// Video and audio alternate, so video frame i is entry 2i and its audio entry 2i + 1, 48 in all.
// Keys are video frames 0, 8 and 16. The tests and the damages below pick frames by these indexes.
Recording MakeRecording(uint32_t magic, bool recorderTail) {
    Recording out;
    for (uint32_t i = 0; i < 24; ++i) {
        AvFrame video;
        video.magic = magic;
        video.recorderTail = recorderTail;
        const bool key = i % 8 == 0;
        video.type = key ? 0xFD : 0xFC;
        video.sequence = 100 + i;
        video.counter = uint16_t(i * 40);
        // Key frames alone carry the picture size, which lets a test tell a field read from a head
        // from one left over from an earlier frame.
        if (key) video.extension = PictureBlocks(0, 352, 288, 2, 25);
        // Lengths and seeds differ from frame to frame, so a payload taken from the wrong place
        // shows. Video frame 3, for instance, has 700 + 111 = 811 bytes; the seeds are 1 to 24 for
        // video and 99 to 122 for audio.
        video.payload = Filler(key ? 3000 : 700 + 37 * i, i + 1);
        AvFrame audio;
        audio.magic = magic;
        audio.recorderTail = recorderTail;
        audio.type = 0xF0;
        audio.extension = AudioExtension(1, 14, 2);
        audio.payload = Filler(320, i + 99);
        for (const AvFrame* frame : {&video, &audio}) {
            // The offset must be taken before the frame is appended, while the size still points
            // at its head.
            out.frames.push_back({out.bytes.size(), frame->payload});
            Append(out.bytes, AvFrameBytes(*frame));
        }
    }
    return out;
}

// One kind of damage: changes the bytes and the list of frames whose bytes
// stay intact (with their new offsets).
struct Damage {
    const char* name;
    std::function<void(Recording&)> apply;
};

// Removes the frames first to last, both included, with their bytes. For 5 to 8 the cut runs from
// the head of entry 5 to the head of entry 9, which then becomes entry 5 at the old offset of the
// removed one. Both ends are read before the list shrinks; a cut that includes the last frame runs
// to the end of the bytes.
void EraseFrames(Recording& r, size_t first, size_t last) {
    const uint64_t from = r.frames[first].offset;
    const uint64_t to = last + 1 < r.frames.size() ? r.frames[last + 1].offset : r.bytes.size();
    r.bytes.erase(r.bytes.begin() + from, r.bytes.begin() + to);
    r.frames.erase(r.frames.begin() + first, r.frames.begin() + last + 1);
    for (size_t i = first; i < r.frames.size(); ++i) r.frames[i].offset -= to - from;
}

// A frame that begins exactly at the place moves back with the bytes behind it. The place must be
// a frame's head or the end, since bytes put inside a frame would damage one that the list still
// calls intact.
void InsertAt(Recording& r, uint64_t at, const Bytes& bytes) {
    r.bytes.insert(r.bytes.begin() + at, bytes.begin(), bytes.end());
    for (Written& w : r.frames)
        if (w.offset >= at) w.offset += bytes.size();
}

// The tests below pick entries by number (0, 2, 4 and 5), so a new kind of damage belongs at the
// end.
const Damage kDamages[] = {
    {"zeros written over a frame",
     [](Recording& r) {
         // Entry 10 is video frame 5. The zeros take exactly its room, so the later offsets stay
         // as they are.
         const uint64_t from = r.frames[10].offset, to = r.frames[11].offset;
         std::fill(r.bytes.begin() + from, r.bytes.begin() + to, 0);
         r.frames.erase(r.frames.begin() + 10);
     }},
    {"zeros inserted", [](Recording& r) { InsertAt(r, r.frames[12].offset, Bytes(3000, 0)); }},
    {"flipped head bytes",
     [](Recording& r) {
         // XOR with a value other than 0 changes the byte whatever it held. Entry 14 is video
         // frame 7, a P frame, and the rest of its bytes stay as written.
         r.bytes[r.frames[14].offset + 9] ^= 0x5A;
         r.frames.erase(r.frames.begin() + 14);
     }},
    {"a cut-out", [](Recording& r) { EraseFrames(r, 5, 8); }},
    {"truncation",
     [](Recording& r) {
         // Entry 30 is video frame 15 with a payload of 1255 bytes; the first 100 bytes of the
         // frame remain, so it is no longer listed as intact.
         const uint64_t end = r.frames[30].offset + 100;
         r.bytes.resize(end);
         r.frames.resize(30);
     }},
    {"garbage before the first head", [](Recording& r) { InsertAt(r, 0, Filler(1500, 5)); }},
};

// One parameter set: a name for the test output, the magic of the heads and the form of the tails.
struct DamageCase {
    const char* format;
    uint32_t magic;
    bool recorderTail;
};

class CompleteReadingOfDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompleteReadingOfDamage, KeepsEveryIntactFrameInEveryChunking) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        Recording recording = MakeRecording(GetParam().magic, GetParam().recorderTail);
        damage.apply(recording);
        // The reading in the largest pieces is checked against the recording itself; the other
        // chunkings then need only equal it.
        const Reading whole = Read(recording.bytes, 1u << 20);
        // Every frame whose bytes are intact is kept where it lies, its
        // payload as written; nothing else is kept.
        const std::vector<Seen> kept = whole.Kept();
        // Stops on a different count, since the loop below indexes both lists alike.
        ASSERT_EQ(kept.size(), recording.frames.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].detail.offset, recording.frames[i].offset) << i;
            EXPECT_EQ(kept[i].payload, recording.frames[i].payload) << i;
        }
        for (uint32_t chunk : kChunkings) EXPECT_TRUE(Read(recording.bytes, chunk).frames == whole.frames) << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(TailForms, CompleteReadingOfDamage,
                         ::testing::Values(DamageCase{"dhav-fixture-tail", kDhavMagic, false},
                                           DamageCase{"jfav-recorder-tail", kJfavMagic, true},
                                           DamageCase{"dhav-recorder-tail", kDhavMagic, true}),
                         [](const auto& info) {
                             // Parameter names in GoogleTest may hold letters, digits and
                             // underscores, so the hyphens have to go.
                             std::string name = info.param.format;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(CompleteReading, ImmediateReadingDropsWhatTheCompleteOneKeeps) {
    Recording recording = MakeRecording(kDhavMagic, false);
    kDamages[0].apply(recording);  // video frame 5, a P frame, overwritten with zeros
    const Reading immediate = Read(recording.bytes, 65536, ReadingMode::kImmediate);
    const Reading complete = Read(recording.bytes, 65536);
    // The frame before the zeros is dropped for its tail and the P frame
    // behind the lost one for its sequence; the complete reading keeps both.
    std::vector<DropReason> reasons;
    for (const Seen& s : immediate.frames)
        if (!s.kept) reasons.push_back(s.detail.dropReason);
    // The order matters: audio frame 4 lies right before the zeros, and video frame 6 comes with
    // sequence 106 after 104. Video frame 7 continues from 106 and is not dropped.
    EXPECT_EQ(reasons, (std::vector<DropReason>{DropReason::kBadTail, DropReason::kSequenceBreak}));
    EXPECT_EQ(complete.Kept().size(), immediate.Kept().size() + 2);
    const auto marked = std::count_if(complete.frames.begin(), complete.frames.end(),
                                      [](const Seen& s) { return s.detail.referenceMissing; });
    // The gap is marked once, at the frame where the sequence jumps, not at each P frame up to the
    // next key.
    EXPECT_EQ(marked, 1);
}

TEST(CompleteReading, TellsTheHeadsOwnFields) {
    const Recording recording = MakeRecording(kDhavMagic, false);
    const Reading reading = Read(recording.bytes, 4096);
    ASSERT_EQ(reading.frames.size(), 48u);
    const FrameDetail& key = reading.frames[0].detail;
    EXPECT_EQ(key.offset, 0u);
    EXPECT_EQ(key.headerLength, 24u);
    EXPECT_TRUE(key.hasSequence);
    EXPECT_EQ(key.sequence, 100u);
    EXPECT_TRUE(key.hasChannel);
    const FrameDetail& p = reading.frames[6].detail;  // video frame 3
    // Follows from how the recording is made: 3 * 40 = 120 for the counter and 100 + 3 for the
    // sequence.
    EXPECT_EQ(p.counter, 120);
    EXPECT_EQ(p.sequence, 103u);
    EXPECT_EQ(p.fields & NAVO_STREAM::kFieldPictureSize, 0u);
    EXPECT_NE(key.fields & NAVO_STREAM::kFieldPictureSize, 0u);
    EXPECT_FALSE(reading.frames[1].detail.hasSequence);  // audio
    EXPECT_TRUE(reading.skipped.empty());
    EXPECT_TRUE(reading.cutOff.empty());
}

TEST(CompleteReading, TellsDamageAsEvents) {
    Recording garbage = MakeRecording(kDhavMagic, false);
    kDamages[5].apply(garbage);
    // The garbage is shorter than the 2048 bytes of the first window, so the first head still lies
    // in it. The run must be told once and as a whole, ending where that head begins.
    EXPECT_EQ(Read(garbage.bytes, 188).skipped, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1500}}));

    Recording cut = MakeRecording(kDhavMagic, false);
    kDamages[4].apply(cut);
    const Reading reading = Read(cut.bytes, 13);
    ASSERT_EQ(reading.cutOff.size(), 1u);
    // The cut left 100 bytes of the last frame, so its head lies 100 bytes before the end. Offset
    // and number of bytes present are told, not the length the head claims.
    EXPECT_EQ(reading.cutOff[0], std::make_pair(uint64_t(cut.bytes.size() - 100), uint64_t(100)));

    Recording flipped = MakeRecording(kDhavMagic, false);
    // Read before the damage is applied, because that removes the entry from the list.
    const uint64_t damagedAt = flipped.frames[14].offset;
    kDamages[2].apply(flipped);
    const Reading damaged = Read(flipped.bytes, 4096);
    const auto it = std::find_if(damaged.frames.begin(), damaged.frames.end(),
                                 [](const Seen& s) { return s.detail.dropReason == DropReason::kChecksum; });
    // Guards the uses of the iterator below.
    ASSERT_NE(it, damaged.frames.end());
    EXPECT_EQ(it->detail.offset, damagedAt);
    EXPECT_FALSE(it->detail.hasChannel);  // nothing of a damaged head is told
    EXPECT_EQ(it->detail.fields, 0u);
}

// A start-code stream cannot prove a frame whole by itself: the frame before
// inserted zeros is dropped for its tail, in every chunking alike.
TEST(CompleteReading, StartCodeFrameBeforeInsertedZerosIsDroppedInEveryChunking) {
    Bytes stream;
    std::vector<uint64_t> heads;
    for (uint32_t i = 0; i < 12; ++i) {
        // Heads are noted for the dropped frame too, as the reader reports it in its place and the
        // indexes stay in step.
        heads.push_back(stream.size());
        PictureHeader key;
        key.sequence = uint8_t(i + 1);
        Append(stream, i % 4 == 0 ? PictureFrame(kVariant0.key, key, Filler(900, i + 1))
                                  : PFrame(kVariant0.p, uint8_t(i + 1), Filler(400 + i, i + 1)));
        // Entry 6 is a P frame between the keys 4 and 8; the zeros stand where the next head would
        // begin.
        if (i == 6) Append(stream, Bytes(2000, 0));
    }
    const Reading whole = Read(stream, 1u << 20);
    ASSERT_EQ(whole.frames.size(), 12u);
    for (size_t i = 0; i < whole.frames.size(); ++i) {
        EXPECT_EQ(whole.frames[i].detail.offset, heads[i]);
        // Frame 7 must be kept although frame 6 before it was dropped: here the complete reading
        // does not let one loss spread.
        EXPECT_EQ(whole.frames[i].kept, i != 6) << i;
    }
    EXPECT_EQ(whole.frames[6].detail.dropReason, DropReason::kBadTail);
    // The last frame ends the input: its length lands on the end.
    EXPECT_TRUE(whole.frames.back().kept);
    for (uint32_t chunk : kChunkings) EXPECT_TRUE(Read(stream, chunk).frames == whole.frames) << chunk;
}

// A head too large to assemble is given up and the hunt goes on behind its
// header, in every chunking alike: a head that begins in the header's last
// byte is not one, also where a chunk ends with that header.
TEST(CompleteReading, HeadBeginningInsideTooLargeHeaderIsNoHeadInEveryChunking) {
    Bytes stream;
    for (uint32_t i = 0; i < 4; ++i) {
        PictureHeader key;
        key.sequence = uint8_t(i + 1);
        Append(stream, i == 0 ? PictureFrame(kVariant0.key, key, Filler(900, i + 1))
                              : PFrame(kVariant0.p, uint8_t(i + 1), Filler(700, i + 1)));
    }
    const uint64_t tooLarge = stream.size();
    // With an empty payload the frame is nothing but its header, so its last byte is the last of
    // the header.
    Bytes head = PictureFrame(kVariant0.key, PictureHeader{}, {});
    const uint32_t claimed = NAVO_STREAM::kLargeFrameLimit + 4096;
    // Writes the low three bytes of the claimed length, lowest first, over the true one. It
    // exceeds the limit by 4096, while no such payload follows.
    head[12] = uint8_t(claimed), head[13] = uint8_t(claimed >> 8), head[14] = uint8_t(claimed >> 16);
    ASSERT_EQ(head.back(), 0);  // the header's last byte: 00 as a head's first
    Append(stream, head);
    // 00 01 FD and a key header behind that byte.
    const Bytes inner = PictureFrame(kVariant0.key, PictureHeader{}, Filler(300, 9));
    // The inner frame goes in without its first 00, and the header's last byte takes that place. A
    // hunt that resumed one byte early would find a complete key frame there.
    Append(stream, Bytes(inner.begin() + 1, inner.end()));
    for (uint32_t i = 0; i < 3; ++i) {
        PictureHeader key;
        key.sequence = uint8_t(i + 1);
        Append(stream, PictureFrame(kVariant0.key, key, Filler(800, i + 20)));
    }

    const Reading whole = Read(stream, 1u << 20);
    const auto at = [&](uint64_t offset) {
        return std::count_if(whole.frames.begin(), whole.frames.end(),
                             [&](const Seen& s) { return s.detail.offset == offset; });
    };
    // The head given up is still reported once, while nothing may be reported at the header's last
    // byte.
    ASSERT_EQ(at(tooLarge), 1);
    EXPECT_EQ(at(tooLarge + head.size() - 1), 0);
    // The four frames before and the three behind; neither the large head nor the inner frame
    // counts.
    EXPECT_EQ(whole.Kept().size(), 7u);
    // The large header lies beyond the first window, so with chunks of one byte some chunk surely
    // ends with it.
    for (uint32_t chunk : {1u, 2u, 3u, 5u, 13u, 188u})
        EXPECT_TRUE(Read(stream, chunk).frames == whole.frames) << chunk;
}

// A file that cannot be opened gives an empty result, which the caller must check for.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// On intact recordings both readings keep the same frames.
TEST(CompleteReading, IntactSamplesReadAlikeInBothReadingsAndEveryChunking) {
    for (const char* name : {"camera.dav", "camera-jfav.dav", "startcode-v0.bin", "camera.avi"}) {
        SCOPED_TRACE(name);
        const Bytes stream = ReadFile(std::string(KELVARA_SAMPLES_DIR) + "/" + name);
        // Without this a missing sample would pass, as two readings of nothing are equal.
        ASSERT_FALSE(stream.empty());
        const Reading complete = Read(stream, 65536);
        const Reading immediate = Read(stream, 65536, ReadingMode::kImmediate);
        EXPECT_TRUE(complete.frames == immediate.frames);
        EXPECT_TRUE(std::all_of(complete.frames.begin(), complete.frames.end(), [](const Seen& s) { return s.kept; }));
        for (uint32_t chunk : {1u, 188u, 4096u}) EXPECT_TRUE(Read(stream, chunk).frames == complete.frames) << chunk;
    }
}

TEST(CompleteReading, AviHeaderIndexAndEmptyChunksAreTold) {
    AviFile file;
    file.withAudio = false;
    // The empty chunk stands between two full ones, so that its report can be told from the end of
    // the data.
    file.chunks = {{"00dc", H264KeyPayload(500, 1)}, {"00dc", Bytes()}, {"00dc", H264PPayload(301, 3)}};
    const Bytes stream = BuildAvi(file);
    const Reading reading = Read(stream, 188);
    ASSERT_EQ(reading.aviHeaders.size(), 1u);
    const NAVO_STREAM::AviFileFacts& header = reading.aviHeaders[0];
    ASSERT_FALSE(header.streams.empty());
    // Rate over scale is frames per second, compared crosswise to stay in whole numbers: at 40000
    // microseconds a frame, rate 25 and scale 1 give 1000000 on both sides.
    EXPECT_EQ(header.streams[0].rate * file.microsPerFrame, header.streams[0].scale * 1000000u);
    EXPECT_TRUE(header.hasMovi);
    ASSERT_EQ(reading.frames.size(), 3u);
    // An empty chunk still counts as a kept frame; the mark tells it from one with data.
    EXPECT_TRUE(reading.frames[1].kept);
    EXPECT_TRUE(reading.frames[1].detail.emptyChunk);
    EXPECT_FALSE(reading.frames[0].detail.emptyChunk);
    // The index behind the data chunks is passed over whole.
    ASSERT_EQ(reading.passedOver.size(), 1u);
    // Offset plus length lands on the end of the stream, so the pass covers the index to its last
    // byte.
    EXPECT_EQ(reading.passedOver[0].first + reading.passedOver[0].second, stream.size());
}

}  // namespace
