#include "RangeScan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "CarveHeads.h"
#include "api/FrameReader.h"
#include "core/WorkBuffer.h"

namespace kelvara_carve {

using NAVO_STREAM::DropReason;
using NAVO_STREAM::FrameDetail;
using NAVO_STREAM::FrameReader;
using NAVO_STREAM::ReadingMode;

namespace {

constexpr size_t kChunkSize = 1 << 20;
// The bytes read behind a chunk, so that a head that begins in it is tested
// whole there.
constexpr size_t kLookBehindChunk = 16;

// Keeps the frames of one parser that matter to a carve: whole frames, and
// heads with sound fields whose frame did not end where it said.
class FrameKeeper final : public NAVO_STREAM::ReadingObserver {
public:
    FrameKeeper(int32_t streamType, uint8_t variant, std::vector<CarvedFrame>& frames, ScanProgress& progress)
        : streamType_(streamType), variant_(variant), frames_(frames), progress_(progress) {}

    void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) override {
        // Only a head that checks itself says enough to be the first part of
        // a cut frame; start codes turn up in any bytes.
        // A self-checking frame counts as whole only where its own tail
        // repeats its length: in an image a head can follow a frame's end by
        // chance, where a block of another recording begins.
        const bool checksItself = streamType_ != STREAM_TYPE_STARTCODE;
        const bool unproven = checksItself && !detail.Dropped() && !detail.tailRepeatsLength;
        const bool cut = checksItself && detail.fields != 0 &&
                         (detail.dropReason == DropReason::kBadTail || unproven);
        if ((detail.Dropped() || unproven) && !cut) return;
        if (record.nFrameLen == 0) return;
        CarvedFrame frame;
        frame.offset = detail.offset;
        frame.length = record.nFrameLen;
        frame.streamType = int8_t(streamType_);
        frame.variant = variant_;
        frame.mediaType = uint8_t(record.nMediaType);
        frame.keyFrame = record.nMediaType == 1 && record.nFrameType == 0;
        // A start-code P or audio head carries no date of its own: the reader
        // stamps it with the last key head's, which in an image may be another
        // recording's, or none where a range begins after that head; only a
        // date the head itself holds is kept, so that ranges and threads give
        // the same times.
        const bool ownDate =
            checksItself || (record.nMediaType == 1 && (record.nFrameType == 0 || record.nFrameType == 3));
        if ((detail.fields & NAVO_STREAM::kFieldDate) && ownDate)
            frame.time = kelvara_tool::CivilFromFields(record.nYear, record.nMonth, record.nDay, record.nHour,
                                                       record.nMinute, record.nSecond);
        if (detail.fields & NAVO_STREAM::kFieldFrameRate)
            frame.frameRate = uint8_t(std::clamp<int64_t>(record.nFrameRate, 0, 255));
        frame.channel = detail.hasChannel ? detail.channel : 0;
        frame.hasSequence = detail.hasSequence;
        frame.sequence = detail.sequence;
        frame.cut = cut;
        frames_.push_back(frame);
        if (!cut) progress_.frames.fetch_add(1, std::memory_order_relaxed);
    }

private:
    int32_t streamType_;
    uint8_t variant_;
    std::vector<CarvedFrame>& frames_;
    ScanProgress& progress_;
};

// One format's reader and where it stands in the range: the readers are fed
// only the stretches in which something of theirs may lie.
struct Hunter {
    std::unique_ptr<FrameKeeper> keeper;
    std::unique_ptr<FrameReader> reader;
    bool fed = false;
    // Where the bytes fed so far end.
    uint64_t fedTo = 0;
    // Until here the reader may still be reading what a head of its format
    // began: it is fed every byte up to there.
    uint64_t busyUntil = 0;
};

uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads [at, at + length) of the range's input: the image's bytes, and
// zeros past its end.
void ReadInput(ImageSource& image, uint64_t at, uint8_t* into, size_t length, std::vector<Stretch>& unreadable) {
    const uint64_t size = image.Size();
    const size_t inImage = at >= size ? 0 : size_t(std::min<uint64_t>(length, size - at));
    if (inImage > 0) ReadSkippingBadSectors(image, at, into, inImage, unreadable);
    std::fill(into + inImage, into + length, 0);
}

}  // namespace

uint64_t RangeReadsPast() { return NAVO_STREAM::kWorkBufferSize + (64u << 10); }

bool ScanRange(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, RangeFindings& found,
               std::string& error, ScanPace pace, const CarveHeads* searched) {
    const uint64_t size = image.Size();
    if (end > size) end = size;
    const uint64_t readEnd = size - end < RangeReadsPast() ? size : end + RangeReadsPast();
    // Past the image's end the parsers read zeros, so that a frame the end
    // cuts off is told with its head's fields, as any frame that does not
    // end where its length says: its first part may be joined to a rest
    // found elsewhere.
    const uint64_t inputEnd = readEnd == size ? size + RangeReadsPast() : readEnd;
    const bool everyByte = pace == ScanPace::kEveryByte;

    std::unique_ptr<CarveHeads> ownHeads;
    if (searched == nullptr) {
        ownHeads = MakeCarveHeads(error);
        if (ownHeads == nullptr) return false;
        searched = ownHeads.get();
    }
    const HeadCandidates* const candidates = searched->candidates.get();
    // A reader is made when its format first has something to read: over
    // bytes without frames most ranges need none.
    std::vector<Hunter> hunters(kReaderKindCount);
    auto readerOf = [&](size_t k) -> FrameReader* {
        Hunter& hunter = hunters[k];
        if (hunter.reader == nullptr) {
            const ReaderKind& kind = kReaderKinds[k];
            hunter.keeper = std::make_unique<FrameKeeper>(kind.streamType, kind.variant, found.frames, progress);
            hunter.reader =
                FrameReader::Create({kind.streamType, kind.variant, ReadingMode::kComplete}, *hunter.keeper);
        }
        return hunter.reader.get();
    };

    std::vector<uint8_t> chunk(kChunkSize + kLookBehindChunk);
    std::vector<Stretch> readAgain;
    HeadPlaces heads;
    std::vector<uint32_t> again;
    // The chunks follow each other from the range's start to its read end,
    // then from the image's end through the zeros behind it.
    for (uint64_t at = begin; at < inputEnd;) {
        // Past the range's end only what its heads began is read: once every
        // reader is at rest, nothing behind changes what the range found.
        if (!everyByte && at >= end &&
            std::all_of(hunters.begin(), hunters.end(), [at](const Hunter& h) { return h.busyUntil <= at; }))
            break;
        const uint64_t chunkEnd = at < readEnd ? readEnd : inputEnd;
        const size_t length = size_t(std::min<uint64_t>(kChunkSize, chunkEnd - at));
        const size_t behind = size_t(std::min<uint64_t>(kLookBehindChunk, inputEnd - (at + length)));
        // The chunk and the bytes behind it where the image lies in memory
        // already; read otherwise. The readers read a copy: they may write
        // into what they read.
        const uint8_t* bytes = at + length + behind <= size ? image.View(at, length + behind) : nullptr;
        if (bytes == nullptr) {
            ReadInput(image, at, chunk.data(), length, found.unreadable);
            // The bytes behind the chunk are read again with the next one.
            ReadInput(image, at + length, chunk.data() + length, behind, readAgain);
            readAgain.clear();
            bytes = chunk.data();
        }
        auto forReaders = [&]() -> uint8_t* {
            if (bytes != chunk.data()) std::memcpy(chunk.data(), bytes, length + behind);
            bytes = chunk.data();
            return chunk.data();
        };
        // Read every byte, the readers need no places; the AVI heads are
        // looked for behind them.
        if (everyByte) heads.assign(candidates->KindCount(), {});
        else candidates->Find(bytes, length + behind, 0, length, heads);

        // A reader may write into the bytes it reads (a DHAV or JFAV text
        // frame gets a zero behind its text): the heads that the readers and
        // the AVI search after it would find there are looked for again.
        size_t readFrom = length;
        auto headsOf = [&](size_t kind) -> std::vector<uint32_t>& {
            std::vector<uint32_t>& places = heads[kind];
            if (readFrom >= length) return places;
            const size_t span = kind == kAviKind ? kAviFileHeadLength : 4;
            const size_t from = readFrom >= span - 1 ? readFrom - (span - 1) : 0;
            places.erase(std::lower_bound(places.begin(), places.end(), uint32_t(from)), places.end());
            candidates->FindOf(kind, bytes, length + behind, from, length, again, everyByte);
            places.insert(places.end(), again.begin(), again.end());
            return places;
        };
        for (size_t k = 0; k < kReaderKindCount; ++k) {
            Hunter& hunter = hunters[k];
            const std::vector<uint32_t>& own = headsOf(k);
            // A reader still busy with what a head began, or fed the chunk
            // before, reads on from the chunk's start; one at rest begins at
            // the first head. In every other chunk nothing of its format
            // begins or goes on.
            const bool goesOn = everyByte || (hunter.fed && hunter.fedTo == at && (hunter.busyUntil > at || !own.empty()));
            if (!goesOn && own.empty()) continue;
            const uint64_t from = goesOn ? at : at + own.front();
            // A reader at rest has read all that its heads began: its input
            // ended there, and it reads on at the next head afresh, as a
            // reader fed the bytes between would, finding nothing in them.
            FrameReader* const reader = readerOf(k);
            if (reader == nullptr) {
                error = "out of memory";
                return false;
            }
            if (hunter.fed && hunter.fedTo != from) reader->EndOfInput();
            reader->Feed(forReaders() + (from - at), uint32_t(at + length - from), from);
            hunter.fed = true;
            hunter.fedTo = at + length;
            // What a head begins is read within the longest frame the work
            // buffer takes, and its tail behind it.
            if (!own.empty()) hunter.busyUntil = std::max(hunter.busyUntil, at + own.back() + RangeReadsPast());
            readFrom = std::min(readFrom, size_t(from - at));
        }
        for (const uint32_t head : headsOf(kAviKind)) {
            const uint64_t offset = at + head;
            if (offset < begin || offset >= end || offset + kAviFileHeadLength > size) continue;
            AviFind file;
            file.offset = offset;
            const uint64_t stated = 8 + uint64_t(ReadLe32(bytes + head + 4));
            file.cutByImageEnd = stated > size - offset;
            file.length = file.cutByImageEnd ? size - offset : stated;
            found.aviFiles.push_back(file);
        }
        // Only the range's own bytes count: those read past it are the next
        // range's.
        if (at < end) progress.bytes.fetch_add((at + length < end ? at + length : end) - at, std::memory_order_relaxed);
        at += length;
    }
    for (Hunter& hunter : hunters)
        if (hunter.reader != nullptr) hunter.reader->EndOfInput();

    // The frames whose heads lie past the range are the next range's.
    std::vector<CarvedFrame> own;
    own.reserve(found.frames.size());
    for (const CarvedFrame& frame : found.frames)
        if (frame.offset >= begin && frame.offset < end) own.push_back(frame);
    found.frames.swap(own);
    std::vector<Stretch> unreadable;
    for (const Stretch& stretch : found.unreadable)
        if (stretch.offset >= begin && stretch.offset < end) unreadable.push_back(stretch);
    found.unreadable.swap(unreadable);
    return true;
}

}  // namespace kelvara_carve
