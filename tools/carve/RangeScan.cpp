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
        const bool cut = checksItself && detail.fields != 0 && (detail.dropReason == DropReason::kBadTail || unproven);
        if ((detail.Dropped() || unproven) && !cut) return;
        if (record.nFrameLen == 0) return;
        if (unproven) readAsOne.push_back({detail.offset, record.nFrameLen});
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

    // The frames the reader took whole where their length landed on another
    // head although their tail does not repeat that length: their bytes were
    // not hunted through.
    std::vector<Stretch> readAsOne;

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

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads [at, at + length) of the range's input: the image's bytes, and
// zeros past its end.
void ReadInput(ImageSource& image, uint64_t at, uint8_t* into, size_t length, std::vector<Stretch>& unreadable) {
    const uint64_t size = image.Size();
    const size_t inImage = at >= size ? 0 : size_t(std::min<uint64_t>(length, size - at));
    if (inImage > 0) ReadSkippingBadSectors(image, at, into, inImage, unreadable);
    std::fill(into + inImage, into + length, 0);
}

// The scan of one range: its chunks read, one search for where heads may
// begin over each, and each reader fed from its format's heads on.
class RangeScanner {
public:
    RangeScanner(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, RangeFindings& found,
                 ScanPace pace, const CarveHeads& heads, size_t partFrames)
        : image_(image),
          begin_(begin),
          size_(image.Size()),
          everyByte_(pace == ScanPace::kEveryByte),
          partFrames_(partFrames),
          progress_(progress),
          found_(found),
          candidates_(*heads.candidates),
          vectors_(heads.vectors),
          hunters_(kReaderKindCount),
          buffer_(kChunkSize + kLookBehindChunk) {
        EndAt(std::min(end, size_));
    }

    // Where the range ends: where it was asked to, or sooner, where its
    // findings grew to as many frames as a part holds.
    uint64_t End() const { return end_; }

    bool Run(std::string& error) {
        // The chunks follow each other from the range's start to its read
        // end, then from the image's end through the zeros behind it.
        for (uint64_t at = begin_; at < inputEnd_ && !AllAtRestPastEnd(at);) {
            TakeChunk(at);
            for (size_t k = 0; k < kReaderKindCount; ++k)
                if (!FeedReader(k)) {
                    error = "out of memory";
                    return false;
                }
            NoteAviFiles();
            // Only the range's own bytes count: those read past it are the
            // next range's.
            if (at < end_)
                progress_.bytes.fetch_add(std::min<uint64_t>(at + length_, end_) - at, std::memory_order_relaxed);
            at += length_;
            // A range that ended here from the start would have read the
            // same chunks so far: it ends here, and reads on past it only as
            // any range does past its end.
            if (at < end_ && found_.frames.size() >= partFrames_) EndAt(at);
        }
        for (Hunter& hunter : hunters_)
            if (hunter.reader != nullptr) hunter.reader->EndOfInput();
        for (size_t k = 0; k < kReaderKindCount; ++k)
            if (!LookInsideFramesReadAsOne(k)) {
                error = "out of memory";
                return false;
            }
        KeepOwnFindings();
        return true;
    }

private:
    void EndAt(uint64_t end) {
        end_ = end;
        readEnd_ = size_ - end_ < RangeReadsPast() ? size_ : end_ + RangeReadsPast();
        // Past the image's end the parsers read zeros, so that a frame the
        // end cuts off is told with its head's fields, as any frame that
        // does not end where its length says: its first part may be joined
        // to a rest found elsewhere.
        inputEnd_ = readEnd_ == size_ ? size_ + RangeReadsPast() : readEnd_;
    }

    // Past the range's end only what its heads began is read: once every
    // reader is at rest, nothing behind changes what the range found.
    bool AllAtRestPastEnd(uint64_t at) const {
        return !everyByte_ && at >= end_ &&
               std::all_of(hunters_.begin(), hunters_.end(), [at](const Hunter& h) { return h.busyUntil <= at; });
    }

    void TakeChunk(uint64_t at) {
        at_ = at;
        length_ = size_t(std::min<uint64_t>(kChunkSize, (at < readEnd_ ? readEnd_ : inputEnd_) - at));
        behind_ = size_t(std::min<uint64_t>(kLookBehindChunk, inputEnd_ - (at + length_)));
        ReadInput(image_, at, buffer_.data(), length_, found_.unreadable);
        // The bytes behind the chunk are read again with the next one.
        ReadInput(image_, at + length_, buffer_.data() + length_, behind_, readAgain_);
        readAgain_.clear();
        // Read every byte, the readers need no places; the AVI heads are
        // looked for behind them.
        if (everyByte_)
            heads_.assign(candidates_.KindCount(), {});
        else
            candidates_.Find(buffer_.data(), length_ + behind_, 0, length_, heads_);
        readFrom_ = length_;
    }

    // A reader may write into the bytes it reads (a DHAV or JFAV text frame
    // gets a zero behind its text): the heads that the readers and the AVI
    // search after it would find there are looked for again.
    const std::vector<uint32_t>& HeadsOf(size_t kind) {
        std::vector<uint32_t>& places = heads_[kind];
        if (readFrom_ >= length_) return places;
        const size_t span = kind == kAviKind ? kAviFileHeadLength : kReaderHeadSpan;
        const size_t from = readFrom_ >= span - 1 ? readFrom_ - (span - 1) : 0;
        places.erase(std::lower_bound(places.begin(), places.end(), uint32_t(from)), places.end());
        candidates_.FindOf(kind, buffer_.data(), length_ + behind_, from, length_, again_, everyByte_);
        places.insert(places.end(), again_.begin(), again_.end());
        return places;
    }

    // A reader is made when its format first has something to read: over
    // bytes without frames most ranges need none.
    FrameReader* ReaderOf(size_t k) {
        Hunter& hunter = hunters_[k];
        if (hunter.reader == nullptr) {
            const ReaderKind& kind = kReaderKinds[k];
            hunter.keeper = std::make_unique<FrameKeeper>(kind.streamType, kind.variant, found_.frames, progress_);
            hunter.reader =
                FrameReader::Create({kind.streamType, kind.variant, ReadingMode::kComplete, vectors_}, *hunter.keeper);
        }
        return hunter.reader.get();
    }

    // False when memory for the reader runs out.
    bool FeedReader(size_t k) {
        Hunter& hunter = hunters_[k];
        const std::vector<uint32_t>& own = HeadsOf(k);
        // A reader still busy with what a head began, or fed the chunk
        // before, reads on from the chunk's start; one at rest begins at the
        // first head. In every other chunk nothing of its format begins or
        // goes on.
        const bool goesOn =
            everyByte_ || (hunter.fed && hunter.fedTo == at_ && (hunter.busyUntil > at_ || !own.empty()));
        if (!goesOn && own.empty()) return true;
        const uint64_t from = goesOn ? at_ : at_ + own.front();
        FrameReader* const reader = ReaderOf(k);
        if (reader == nullptr) return false;
        // A reader at rest has read all that its heads began: its input
        // ended there, and it reads on at the next head afresh, as a reader
        // fed the bytes between would, finding nothing in them.
        if (hunter.fed && hunter.fedTo != from) reader->EndOfInput();
        reader->Feed(buffer_.data() + (from - at_), uint32_t(at_ + length_ - from), from);
        hunter.fed = true;
        hunter.fedTo = at_ + length_;
        // What a head begins is read within the longest frame the work
        // buffer takes, and its tail behind it.
        if (!own.empty()) hunter.busyUntil = std::max(hunter.busyUntil, at_ + own.back() + RangeReadsPast());
        readFrom_ = std::min(readFrom_, size_t(from - at_));
        return true;
    }

    void NoteAviFiles() {
        for (const uint32_t head : HeadsOf(kAviKind)) {
            const uint64_t offset = at_ + head;
            if (offset < begin_ || offset >= end_ || offset + kAviFileHeadLength > size_) continue;
            AviFind file;
            file.offset = offset;
            const uint64_t stated = 8 + uint64_t(ReadLe32(buffer_.data() + head + 4));
            file.cutByImageEnd = stated > size_ - offset;
            file.length = file.cutByImageEnd ? size_ - offset : stated;
            found_.aviFiles.push_back(file);
        }
    }

    // A cut frame whose length happens to land on another head (where a block
    // of another recording begins) is read as one frame: the frames whole
    // inside its bytes, which a range beginning among them finds, would be
    // lost to a range that began before it. Its bytes behind its head are
    // read again by a reader of its format of their own, and the frames whose
    // heads lie inside it are kept (those behind it were found already), and
    // looked inside in turn. False when memory for a reader runs out.
    bool LookInsideFramesReadAsOne(size_t k) {
        if (hunters_[k].keeper == nullptr) return true;
        const ReaderKind& kind = kReaderKinds[k];
        std::vector<Stretch> pending = std::move(hunters_[k].keeper->readAsOne);
        std::vector<uint8_t> bytes;
        while (!pending.empty()) {
            const Stretch outer = pending.back();
            pending.pop_back();
            if (outer.offset >= end_) continue;  // the next range's
            uint64_t from = outer.offset + 1, to = std::min(outer.offset + outer.length + RangeReadsPast(), inputEnd_);
            if (from >= to) continue;
            std::vector<Stretch> readBefore;  // told by the range's own reading
            bytes.clear();
            if (!everyByte_) {
                // A reader finds frames only at heads: where none of its
                // format begins inside the frame, nothing is read again, and
                // else from the first such head to the reach of the last.
                // Frames read as one back to back (tails that do not repeat
                // their lengths) would each be read again through the
                // longest frame's reach behind them.
                const uint64_t insideEnd = std::min(outer.offset + outer.length, inputEnd_);
                bytes.resize(size_t(std::min(insideEnd + kReaderHeadSpan - 1, inputEnd_) - from));
                ReadInput(image_, from, bytes.data(), bytes.size(), readBefore);
                candidates_.FindOf(k, bytes.data(), bytes.size(), 0, size_t(insideEnd - from), again_);
                if (again_.empty()) continue;
                to = std::min(to, from + again_.back() + RangeReadsPast());
                // What was read from the first head on is kept; only the
                // bytes behind it are read.
                bytes.erase(bytes.begin(), bytes.begin() + long(again_.front()));
                from += again_.front();
                bytes.resize(std::min<size_t>(bytes.size(), size_t(to - from)));
            }
            const size_t held = bytes.size();
            bytes.resize(size_t(to - from));
            ReadInput(image_, from + held, bytes.data() + held, bytes.size() - held, readBefore);
            std::vector<CarvedFrame> inner;
            ScanProgress counted;  // only the frames kept count in the range's
            FrameKeeper keeper(kind.streamType, kind.variant, inner, counted);
            auto reader =
                FrameReader::Create({kind.streamType, kind.variant, ReadingMode::kComplete, vectors_}, keeper);
            if (reader == nullptr) return false;
            for (size_t at = 0; at < bytes.size(); at += kChunkSize) {
                const size_t length = std::min(kChunkSize, bytes.size() - at);
                reader->Feed(bytes.data() + at, uint32_t(length), from + at);
            }
            reader->EndOfInput();
            const auto inside = [&outer](uint64_t offset) {
                return offset > outer.offset && offset < outer.offset + outer.length;
            };
            for (const CarvedFrame& frame : inner)
                if (inside(frame.offset)) {
                    found_.frames.push_back(frame);
                    if (!frame.cut) progress_.frames.fetch_add(1, std::memory_order_relaxed);
                }
            for (const Stretch& again : keeper.readAsOne)
                if (inside(again.offset)) pending.push_back(again);
        }
        return true;
    }

    // The frames and unreadable sectors past the range are the next range's.
    void KeepOwnFindings() {
        auto& frames = found_.frames;
        frames.erase(std::remove_if(frames.begin(), frames.end(),
                                    [this](const CarvedFrame& f) { return f.offset < begin_ || f.offset >= end_; }),
                     frames.end());
        auto& unreadable = found_.unreadable;
        unreadable.erase(std::remove_if(unreadable.begin(), unreadable.end(),
                                        [this](const Stretch& s) { return s.offset < begin_ || s.offset >= end_; }),
                         unreadable.end());
    }

    ImageSource& image_;
    const uint64_t begin_, size_;
    uint64_t end_ = 0, readEnd_ = 0, inputEnd_ = 0;
    const bool everyByte_;
    const size_t partFrames_;
    ScanProgress& progress_;
    RangeFindings& found_;
    const HeadCandidates& candidates_;
    const NAVO_STREAM::VectorSupport vectors_;
    std::vector<Hunter> hunters_;
    std::vector<uint8_t> buffer_;
    std::vector<Stretch> readAgain_;
    HeadPlaces heads_;
    std::vector<uint32_t> again_;
    // The chunk in hand: where it lies, its bytes and those behind it, and
    // from where in it a reader has read (and may have written).
    uint64_t at_ = 0;
    size_t length_ = 0, behind_ = 0;
    size_t readFrom_ = 0;
};

}  // namespace

uint64_t RangeReadsPast() { return NAVO_STREAM::kWorkBufferSize + (64u << 10); }

void Gather(RangeFindings& range, RangeFindings& part) {
    range.frames.insert(range.frames.end(), part.frames.begin(), part.frames.end());
    range.aviFiles.insert(range.aviFiles.end(), part.aviFiles.begin(), part.aviFiles.end());
    range.unreadable.insert(range.unreadable.end(), part.unreadable.begin(), part.unreadable.end());
    part = RangeFindings{};
}

bool ScanRangeInParts(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, const FoundPart& take,
                      std::string& error, ScanPace pace, const CarveHeads* searched, size_t partFrames) {
    std::unique_ptr<CarveHeads> ownHeads;
    if (searched == nullptr) {
        ownHeads = MakeCarveHeads(error);
        if (ownHeads == nullptr) return false;
        searched = ownHeads.get();
    }
    end = std::min(end, image.Size());
    // An empty range (of an empty image) is one part with nothing found.
    uint64_t from = begin;
    do {
        RangeFindings part;
        RangeScanner scanner(image, from, end, progress, part, pace, *searched, std::max<size_t>(1, partFrames));
        if (!scanner.Run(error)) return false;
        from = std::max(scanner.End(), from);
        if (!take(part, from >= end, error)) return false;
    } while (from < end);
    return true;
}

bool ScanRange(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, RangeFindings& found,
               std::string& error, ScanPace pace, const CarveHeads* searched) {
    found = RangeFindings{};
    return ScanRangeInParts(
        image, begin, end, progress,
        [&found](RangeFindings& part, bool, std::string&) {
            Gather(found, part);
            return true;
        },
        error, pace, searched, SIZE_MAX);
}

}  // namespace kelvara_carve
