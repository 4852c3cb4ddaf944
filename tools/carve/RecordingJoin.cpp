#include "RecordingJoin.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "api/FrameReader.h"

namespace kelvara_carve {

namespace {

using NAVO_STREAM::FrameDetail;
using NAVO_STREAM::FrameReader;
using NAVO_STREAM::ReadingMode;

// A time that follows another within this many frame intervals, on top of
// the second that the heads' dates are counted in.
constexpr int64_t kIntervalsAllowed = 4;
constexpr int32_t kUsualFrameRate = 25;
// Video frames that may be missing between two pieces of one recording.
constexpr uint32_t kFramesLostAllowed = 4;

// No run, cut head or piece.
constexpr uint64_t kNone = UINT64_MAX;

// What the matching needs of a piece, its run's and its cut head's with it:
// the pieces are looked at by the time they end, their runs and cut heads
// lie in image order. Its frames are read back from the sieve's spill only
// when its recording is put together.
struct Piece {
    kelvara_tool::CivilMillis firstTime = 0, lastTime = 0;
    // Its place among the pieces in image order (runs first, then the cut
    // heads alone), by which ties are decided.
    uint64_t number = 0;
    uint64_t run = kNone;
    uint64_t cut = kNone;  // a cut head of this channel right behind the run
    uint64_t next = kNone;  // where the piece it leads to lies
    // Where its run begins and ends; a piece of a cut head alone lies at
    // that head.
    uint64_t runBegin = 0, runEnd = 0;
    uint32_t firstSequence = 0, lastSequence = 0;
    // The four bytes before the run, as a frame tail's repeated length.
    uint32_t tailBefore = 0;
    uint32_t cutLength = 0, cutSequence = 0;  // of its cut head
    bool cutNumbered = false;  // a video frame with a sequence number
    int8_t streamType = 0;
    uint8_t variant = 0;
    uint8_t channel = 0;
    uint8_t frameRate = 0;
    bool hasPrevious : 1;  // another piece leads to it
    bool hasSequence : 1;
    bool hasTime : 1;
    bool leadsRun : 1;  // its first frame is its run's first
    bool hasTailBefore : 1;
    bool nextThroughCut : 1;

    Piece()
        : hasPrevious(false),
          hasSequence(false),
          hasTime(false),
          leadsRun(false),
          hasTailBefore(false),
          nextThroughCut(false) {}
};

// What the join's lists keep in memory where the caller names no figure for
// each: the pieces most, as they are looked at out of order (48 MiB hold
// some 500,000, the blocks of 125 GB of recordings in blocks of 256 KB), the
// lookups by key somewhat less, and the lists read in order a few pages.
struct JoinMemory {
    size_t pieces, lookups, inOrder;
    explicit JoinMemory(size_t each)
        : pieces(each > 0 ? each : 48u << 20),
          lookups(each > 0 ? each : kListMemory),
          inOrder(each > 0 ? each : kListMemory / 4) {}
};

// The first index in [0, size) for which `after` holds, where it holds for
// every index from some on (of a list in order).
template <typename After>
uint64_t FirstWhere(uint64_t size, After after) {
    uint64_t low = 0, high = size;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (after(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The piece's place, its cut head's facts and the four bytes before its run,
// where it leads the run.
void Complete(const SievedImage& image, ImageSource& source, uint64_t number, Piece& piece) {
    piece.number = number;
    if (piece.cut != kNone) {
        const CarvedFrame cut = image.cutHeads[piece.cut];
        piece.cutLength = cut.length;
        piece.cutSequence = cut.sequence;
        piece.cutNumbered = cut.mediaType == 1 && cut.hasSequence;
        if (piece.run == kNone) piece.runBegin = piece.runEnd = cut.offset;
    }
    uint8_t tail[4];
    const uint64_t runBegin = piece.runBegin;
    if (piece.leadsRun && runBegin >= 4 && source.ReadAt(runBegin - 4, tail, 4)) {
        piece.hasTailBefore = true;
        piece.tailBefore =
            uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24;
    }
}

// The pieces of the runs, read from the spill in one pass: a piece for the
// frames of each channel in each run, then one for each cut head behind no
// run. False with `error` where the frames cannot be read back or the list
// of cut heads behind runs cannot be written.
bool PiecesOf(const SievedImage& image, ImageSource& source, PagedList<Piece>& pieces, size_t memory,
              std::string& error) {
    PagedList<uint8_t> attached(pieces.Folder(), "attached", memory);  // whether each cut head is behind a run
    std::vector<Piece> ofRun;
    std::map<uint8_t, size_t> ofChannel;  // in `ofRun`
    SpillReader<CarvedFrame> frames(*image.frames, 0, image.frames->Count());
    uint64_t nextCut = 0;  // the first cut head at or after the run's end
    for (uint64_t c = 0; c < image.cutHeads.size(); ++c) attached.push_back(0);
    for (uint64_t run = 0; run < image.runs.size(); ++run) {
        const FrameRun stretch = image.runs[run];
        ofRun.clear();
        ofChannel.clear();
        for (uint64_t i = 0; i < stretch.frames; ++i) {
            const CarvedFrame* read = frames.Next();
            if (read == nullptr) {
                error = "cannot read the carve's frames back";
                return false;
            }
            const CarvedFrame& frame = *read;
            auto found = ofChannel.find(frame.channel);
            if (found == ofChannel.end()) {
                Piece piece;
                piece.run = run;
                piece.runBegin = stretch.begin;
                piece.runEnd = stretch.end;
                piece.streamType = frame.streamType;
                piece.variant = frame.variant;
                piece.channel = frame.channel;
                piece.leadsRun = i == 0;
                found = ofChannel.emplace(frame.channel, ofRun.size()).first;
                ofRun.push_back(piece);
            }
            Piece& piece = ofRun[found->second];
            if (frame.mediaType == 1 && frame.hasSequence) {
                if (!piece.hasSequence) piece.firstSequence = frame.sequence;
                piece.lastSequence = frame.sequence;
                piece.hasSequence = true;
            }
            if (frame.time != 0) {
                if (!piece.hasTime) piece.firstTime = frame.time;
                piece.lastTime = frame.time;
                piece.hasTime = true;
            }
            if (frame.frameRate > 0) piece.frameRate = frame.frameRate;
        }
        // Runs and cut heads are both in image order.
        while (nextCut < image.cutHeads.size() && image.cutHeads[nextCut].offset < stretch.end) ++nextCut;
        const CarvedFrame cut = nextCut < image.cutHeads.size() ? image.cutHeads[nextCut] : CarvedFrame{};
        for (Piece& piece : ofRun) {
            if (nextCut < image.cutHeads.size() && cut.offset == stretch.end && cut.channel == piece.channel &&
                cut.streamType == piece.streamType) {
                piece.cut = nextCut;
                attached.Set(nextCut, 1);
            }
            Complete(image, source, pieces.size(), piece);
            pieces.push_back(piece);
        }
    }
    // A block that holds no whole frame, only the rest of one frame and the
    // start of the next, is a piece of its own: the cut head alone.
    for (uint64_t c = 0; c < image.cutHeads.size(); ++c) {
        if (attached[c] != 0) continue;
        const CarvedFrame cut = image.cutHeads[c];
        Piece piece;
        piece.streamType = cut.streamType;
        piece.variant = cut.variant;
        piece.channel = cut.channel;
        piece.leadsRun = true;
        piece.cut = c;
        if (cut.mediaType == 1 && cut.hasSequence) {
            // No frame of its own: it begins with the cut frame's number and
            // ends before it.
            piece.hasSequence = true;
            piece.firstSequence = cut.sequence;
            piece.lastSequence = cut.sequence - 1;
        }
        piece.hasTime = cut.time != 0;
        piece.firstTime = piece.lastTime = cut.time;
        Complete(image, source, pieces.size(), piece);
        pieces.push_back(piece);
    }
    if (attached.Failed()) {
        error = kListsNotWritten;
        return false;
    }
    return true;
}

// The pieces, by the time they end (then by their number): the matching
// goes through them in that order and looks for followers among those that
// begin within seconds of that end, and so end soon after too: the pages it
// reaches lie together.
struct Pieces {
    const SievedImage& image;
    PagedList<Piece> all;

    Piece operator[](uint64_t p) const { return all[p]; }
    CarvedFrame CutOf(const Piece& piece) const { return image.cutHeads[piece.cut]; }
};

// The sequence number that the piece continuing `piece` begins with, with
// and without the cut frame behind it.
uint32_t NextSequence(const Piece& piece, bool throughCut) {
    if (!throughCut) return piece.lastSequence + 1;
    return piece.cutNumbered ? piece.cutSequence + 1 : piece.lastSequence + 1;
}

// How much later than `before` ends a piece may begin to follow it.
int64_t TimeAllowedAfter(const Piece& before) {
    const int32_t rate = before.frameRate > 0 ? before.frameRate : kUsualFrameRate;
    return 1000 + kIntervalsAllowed * 1000 / rate;
}

bool TimeFollows(const Piece& before, const Piece& after) {
    if (!before.hasTime || !after.hasTime) return true;
    const int64_t gap = after.firstTime - before.lastTime;
    return gap >= 0 && gap <= TimeAllowedAfter(before);
}

bool SameRecordingKind(const Piece& a, const Piece& b) {
    return a.streamType == b.streamType && a.variant == b.variant && a.channel == b.channel;
}

// Whether `after` may follow `before`: the same camera and format, time
// that follows, and sequence numbers that follow where both have them.
bool MayFollow(const Piece& before, const Piece& after, bool throughCut, uint32_t lost) {
    if (!SameRecordingKind(before, after) || !TimeFollows(before, after)) return false;
    if (before.hasSequence && after.hasSequence)
        return after.firstSequence == NextSequence(before, throughCut) + lost;
    return true;
}

// The pieces by a key, the pieces of one key together and by the time they
// begin (then by their numbers): a sorted list of keys, times, numbers and
// where the pieces lie. A piece's key and time do not change once it is
// listed.
class PieceIndex {
public:
    struct Entry {
        uint64_t key;
        kelvara_tool::CivilMillis time;
        uint64_t number, piece;
    };
    struct Found {
        uint64_t first, last;  // of the entries
    };
    PieceIndex(const std::string& folder, const std::string& kind, size_t memory)
        : entries_(folder, kind, memory), fences_(folder, "fences-" + kind, memory / 4), memory_(memory) {}
    void Add(uint64_t key, const Piece& piece, uint64_t at) {
        entries_.push_back({key, piece.firstTime, piece.number, at});
    }
    void Sort() {
        SortPaged(
            entries_,
            [](const Entry& a, const Entry& b) {
                return std::tie(a.key, a.time, a.number) < std::tie(b.key, b.time, b.number);
            },
            memory_);
        for (uint64_t e = 0; e < entries_.size(); e += entries_.RecordsPerPage()) fences_.push_back(PlaceOf(e));
    }
    // The pieces of `key` that begin in [from, to].
    Found Of(uint64_t key, kelvara_tool::CivilMillis from, kelvara_tool::CivilMillis to) const {
        const Place low{key, from}, high{key, to};
        return {FirstEntryWhere([&](const Place& at) { return !(at < low); }),
                FirstEntryWhere([&](const Place& at) { return high < at; })};
    }
    Found Of(uint64_t key) const {
        return Of(key, std::numeric_limits<kelvara_tool::CivilMillis>::min(),
                  std::numeric_limits<kelvara_tool::CivilMillis>::max());
    }
    uint64_t PieceAt(uint64_t entry) const { return entries_[entry].piece; }
    bool Failed() const { return entries_.Failed() || fences_.Failed(); }

private:
    struct Place {
        uint64_t key;
        kelvara_tool::CivilMillis time;
        bool operator<(const Place& other) const { return std::tie(key, time) < std::tie(other.key, other.time); }
    };
    Place PlaceOf(uint64_t e) const {
        const Entry entry = entries_[e];
        return {entry.key, entry.time};
    }
    // The first entry whose place is `after` (which holds for every place
    // from some on): found among the pages' first places, then within one
    // page, so that a search that does not fit in memory reads one page of
    // entries rather than one for each step.
    template <typename After>
    uint64_t FirstEntryWhere(After after) const {
        const uint64_t page = FirstWhere(fences_.size(), [&](uint64_t f) { return after(fences_[f]); });
        if (page == 0) return 0;
        const uint64_t from = (page - 1) * entries_.RecordsPerPage();
        const uint64_t to = std::min(entries_.size(), from + entries_.RecordsPerPage());
        return from + FirstWhere(to - from, [&](uint64_t e) { return after(PlaceOf(from + e)); });
    }
    PagedList<Entry> entries_;
    PagedList<Place> fences_;  // the first place of each page of entries
    size_t memory_;
};

uint64_t SequenceKey(uint8_t channel, uint32_t sequence) { return uint64_t(channel) << 32 | sequence; }

// Links `before` to the best of the pieces of `key` in `index` that may
// follow it: the nearest in time, then the nearest behind it in the image,
// then the first listed. Where `before` has a time, only pieces without one
// (whose time is 0) and those that begin within the time a link may bridge
// are looked at: the pieces of a key (frames of one length) may be hundreds
// of thousands.
bool LinkToBest(Pieces& pieces, uint64_t before, const PieceIndex& index, uint64_t key, bool throughCut,
                uint32_t lost = 0) {
    const Piece a = pieces[before];
    PieceIndex::Found near[2];
    size_t lists = 0;
    if (!a.hasTime) {
        near[lists++] = index.Of(key);
    } else {
        const kelvara_tool::CivilMillis from = a.lastTime, to = a.lastTime + TimeAllowedAfter(a);
        if (from > 0 || to < 0) near[lists++] = index.Of(key, 0, 0);  // else among those in time
        near[lists++] = index.Of(key, from, to);
    }
    const uint64_t aEnd = a.runEnd;
    uint64_t best = kNone;
    int64_t bestGap = 0;
    uint64_t bestDistance = 0;
    for (size_t list = 0; list < lists; ++list)
        for (uint64_t e = near[list].first; e < near[list].last; ++e) {
            const uint64_t b = index.PieceAt(e);
            const Piece after = pieces[b];
            if (b == before || after.hasPrevious || !MayFollow(a, after, throughCut, lost)) continue;
            const int64_t gap = after.firstTime - a.lastTime;
            if (best != kNone && gap > bestGap) continue;
            const uint64_t afterBegin = after.runBegin;
            const uint64_t distance = aEnd <= afterBegin ? afterBegin - aEnd : UINT64_MAX - aEnd;
            if (best == kNone || gap < bestGap || distance < bestDistance) {
                best = b;
                bestGap = gap;
                bestDistance = distance;
            }
        }
    if (best == kNone) return false;
    // No circle: the piece must not already lead to the one it follows.
    for (uint64_t p = best; p != kNone; p = pieces[p].next)
        if (p == before) return false;
    Piece linked = a;
    linked.next = best;
    linked.nextThroughCut = throughCut && lost == 0;
    pieces.all.Set(before, linked);
    Piece followed = pieces[best];
    followed.hasPrevious = true;
    pieces.all.Set(best, followed);
    return true;
}

// Links the pieces. First by the frames cut between two blocks: the rest of
// such a frame ends with its tail, which repeats the frame's length, right
// before the first frame of the block that continues it. Then by sequence
// numbers alone, for blocks that end on a frame's end.
void LinkPieces(Pieces& pieces, const JoinMemory& memory, bool& failed) {
    const std::string& folder = pieces.all.Folder();
    PieceIndex byTailBefore(folder, "tails", memory.lookups), bySequence(folder, "numbers", memory.lookups);
    const uint64_t count = pieces.all.size();
    for (uint64_t p = 0; p < count; ++p) {
        const Piece piece = pieces[p];
        if (piece.leadsRun && piece.hasTailBefore) byTailBefore.Add(piece.tailBefore, piece, p);
        if (piece.hasSequence) bySequence.Add(SequenceKey(piece.channel, piece.firstSequence), piece, p);
    }
    byTailBefore.Sort();
    bySequence.Sort();
    // A piece without video frames learns the numbers around it from the
    // piece it follows, so that the one it leads to is chosen by them too;
    // it is linked onwards only once it knows them, or at the end by time.
    std::vector<uint64_t> queue;
    PagedList<uint64_t> unnumbered(folder, "unnumbered", memory.inOrder);
    auto linkByTail = [&](uint64_t a) {
        const Piece piece = pieces[a];
        if (piece.cut == kNone || piece.next != kNone) return;
        if (!LinkToBest(pieces, a, byTailBefore, piece.cutLength, true)) return;
        const uint64_t next = pieces[a].next;
        Piece after = pieces[next];
        if (!after.hasSequence && piece.hasSequence) {
            after.hasSequence = true;
            after.firstSequence = NextSequence(piece, true);
            after.lastSequence = after.firstSequence - 1;
            pieces.all.Set(next, after);
            queue.push_back(next);
        }
    };
    for (uint64_t a = 0; a < count; ++a) {
        if (pieces[a].hasSequence)
            linkByTail(a);
        else
            unnumbered.push_back(a);
        while (!queue.empty()) {
            const uint64_t next = queue.back();
            queue.pop_back();
            linkByTail(next);
        }
    }
    for (const uint64_t a : unnumbered) linkByTail(a);
    // Frames lost between two blocks (a block that is gone, a frame that
    // spans three) leave a gap in the numbers: the nearest numbers first.
    for (uint32_t gap = 0; gap <= kFramesLostAllowed; ++gap)
        for (uint64_t a = 0; a < count; ++a) {
            const Piece piece = pieces[a];
            if (piece.next != kNone || !piece.hasSequence) continue;
            const bool throughCut = piece.cut != kNone;
            LinkToBest(pieces, a, bySequence, SequenceKey(piece.channel, NextSequence(piece, throughCut) + gap),
                       throughCut, gap);
        }
    failed = byTailBefore.Failed() || bySequence.Failed() || unnumbered.Failed();
}

// Tells whether bytes hold exactly one whole frame of a format, each format
// by one reader kept for every frame it checks: an image in small blocks has
// hundreds of thousands of frames put together, and a reader made for each
// cost more than the rest of the join (its work buffer's pages came fresh
// from the system each time). A reader whose input has ended reads what
// comes next afresh.
class WholeFrameCheck {
public:
    WholeFrameCheck() : vectors_(NAVO_STREAM::VectorSupport::OfProcessor()) {}

    bool HoldsOneWholeFrame(std::vector<uint8_t>& bytes, int32_t streamType, uint8_t variant, uint32_t length) {
        Kept* kept = ReaderOf(streamType, variant);
        if (kept == nullptr) return false;
        counter_.Clear();
        kept->reader->Feed(bytes.data(), uint32_t(bytes.size()), kept->fedTo);
        kept->reader->EndOfInput();
        kept->fedTo += bytes.size();
        return counter_.whole == 1 && counter_.other == 0 && counter_.length == length;
    }

private:
    struct Counter final : NAVO_STREAM::ReadingObserver {
        uint32_t whole = 0, other = 0, length = 0;
        void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) override {
            if (detail.Dropped()) {
                ++other;
            } else {
                ++whole;
                length = record.nFrameLen;
            }
        }
        void Clear() { whole = other = length = 0; }
    };
    struct Kept {
        int32_t streamType;
        uint8_t variant;
        std::unique_ptr<FrameReader> reader;
        uint64_t fedTo;
    };

    // Null when memory for the reader runs out.
    Kept* ReaderOf(int32_t streamType, uint8_t variant) {
        for (Kept& kept : readers_)
            if (kept.streamType == streamType && kept.variant == variant) return &kept;
        auto reader = FrameReader::Create({streamType, variant, ReadingMode::kComplete, vectors_}, counter_);
        if (reader == nullptr) return nullptr;
        readers_.push_back({streamType, variant, std::move(reader), 0});
        return &readers_.back();
    }

    const NAVO_STREAM::VectorSupport vectors_;
    Counter counter_;  // told by every reader of the frame being checked
    std::vector<Kept> readers_;
};

class Restorer {
public:
    Restorer(const SievedImage& sieved, ImageSource& image) : sieved_(sieved), image_(image) {}

    // The frame cut at `cut`, behind a piece's run, whose rest lies right
    // before `restEnd`, where the run of the piece that follows begins.
    bool Restore(const CarvedFrame& cut, uint64_t restEnd, RestoredFrame& restored) {
        const uint64_t head = cut.offset, length = cut.length;
        // The first part ends before anything else known begins behind it,
        // and the rest begins after anything known before the other run.
        // A block of the recording ends where bytes begin that no payload
        // holds (a sector of zeros or of text), and the next block begins
        // after such bytes. Only a frame whose first part and rest are each
        // bounded so, within the frame's length and with no other frame
        // inside the bounds, is put together: a bound of anything else could
        // let a part run over a block that is not the frame's (a frame may
        // span three blocks). The image's own end and start bound nothing:
        // the bytes before its end (or after its start) may be another
        // file's that look like payload, of any length, even that of the
        // frame's lost middle block, and the lengths would add up over them.
        // Such a frame is a finding (one that runs over the image's end).
        const uint64_t firstEnd = FirstForeignSectorAfter(head, head + length);
        const uint64_t restFloor = restEnd > length ? restEnd - length : 0;
        const uint64_t restBegin = LastForeignSectorBefore(restEnd, restFloor);
        if (firstEnd >= head + length || firstEnd >= image_.Size() || restBegin <= restFloor) return false;
        if (NextKnownAfter(head) < firstEnd || LastKnownBefore(restEnd) > restBegin) return false;
        if (firstEnd <= head || restBegin >= restEnd) return false;
        const uint64_t most = firstEnd - head;  // of the first part
        const uint64_t restMost = restEnd - restBegin;
        const uint64_t least = length > restMost ? length - restMost : 1;
        if (least > most) return false;
        // Blocks start and end on sector bounds.
        auto aligned = [&](uint64_t first) {
            return (head + first) % kSectorSize == 0 && (restEnd - (length - first)) % kSectorSize == 0;
        };
        std::vector<uint64_t> splits;
        if (least == most) {
            splits.push_back(least);
        } else if (most - least < kSectorSize) {
            // Bounds within a sector of the frame's length: the split on
            // sector bounds.
            for (uint64_t first = least; first <= most && splits.size() < 2; ++first) {
                const uint64_t cutAt = head + first;
                if (cutAt % kSectorSize != 0) {
                    first += kSectorSize - cutAt % kSectorSize - 1;
                    continue;
                }
                if (aligned(first)) splits.push_back(first);
            }
        }
        if (splits.size() != 1) return false;
        const uint64_t first = splits[0];
        restored.first = {head, first};
        restored.rest = {restEnd - (length - first), length - first};
        std::vector<uint8_t> bytes(length);
        if (!image_.ReadAt(restored.first.offset, bytes.data(), restored.first.length) ||
            !image_.ReadAt(restored.rest.offset, bytes.data() + first, restored.rest.length))
            return false;
        return check_.HoldsOneWholeFrame(bytes, cut.streamType, cut.variant, cut.length);
    }

private:
    // Runs are apart and hold their frames back to back, and `at` lies in
    // no frame: the next frame after it begins the next run.
    uint64_t NextKnownAfter(uint64_t at) const {
        uint64_t next = image_.Size();
        const PagedList<FrameRun>& runs = sieved_.runs;
        const uint64_t run = FirstWhere(runs.size(), [&](uint64_t r) { return runs[r].begin > at; });
        if (run < runs.size()) next = std::min(next, runs[run].begin);
        // AVI files and unreadable stretches are in image order and apart,
        // so their ends are in order too.
        const std::vector<AviFind>& files = sieved_.aviFiles;
        const auto file = std::partition_point(files.begin(), files.end(), [at](const AviFind& f) { return f.offset <= at; });
        if (file != files.end()) next = std::min(next, file->offset);
        const std::vector<Stretch>& bad = sieved_.unreadable;
        const auto reaching =
            std::partition_point(bad.begin(), bad.end(), [at](const Stretch& b) { return b.offset + b.length <= at; });
        if (reaching != bad.end()) next = std::min(next, std::max(reaching->offset, at + 1));
        return next;
    }

    // `at` begins a run or lies in no frame: the last frame before it ends
    // the run before.
    uint64_t LastKnownBefore(uint64_t at) const {
        uint64_t last = 0;
        const PagedList<FrameRun>& runs = sieved_.runs;
        const uint64_t run = FirstWhere(runs.size(), [&](uint64_t r) { return runs[r].begin >= at; });
        if (run > 0) last = std::max(last, runs[run - 1].end);
        const std::vector<AviFind>& files = sieved_.aviFiles;
        const auto ended =
            std::partition_point(files.begin(), files.end(), [at](const AviFind& f) { return f.offset + f.length <= at; });
        if (ended != files.begin()) last = std::max(last, std::prev(ended)->offset + std::prev(ended)->length);
        const std::vector<Stretch>& bad = sieved_.unreadable;
        const auto begun = std::partition_point(bad.begin(), bad.end(), [at](const Stretch& b) { return b.offset < at; });
        if (begun != bad.begin()) last = std::max(last, std::min(at, std::prev(begun)->offset + std::prev(begun)->length));
        return std::min(last, at);
    }

    // The first sector in [from, to) that no payload holds, or `to`: one
    // wholly of zeros (an erased or unwritten block) or wholly of text.
    uint64_t FirstForeignSectorAfter(uint64_t from, uint64_t to) {
        for (uint64_t sector = (from / kSectorSize + 1) * kSectorSize; sector < to; sector += kSectorSize)
            if (Foreign(sector)) return sector;
        return to;
    }

    // The end of the last sector before `to` that no payload holds, if it
    // ends past `from`; else `from`.
    uint64_t LastForeignSectorBefore(uint64_t to, uint64_t from) {
        for (uint64_t end = to / kSectorSize * kSectorSize; end > from && end >= kSectorSize; end -= kSectorSize)
            if (Foreign(end - kSectorSize)) return end;
        return from;
    }

    // Compressed audio and video never fill a sector with zeros or with
    // printable text.
    // Past the image's end nothing is read: a sector there is foreign, a
    // bound that Restore refuses. Of a last sector that the end cuts short,
    // the bytes inside the image are judged.
    bool Foreign(uint64_t sector) {
        const uint64_t size = image_.Size();
        if (sector >= size) return true;
        const size_t length = size_t(std::min<uint64_t>(kSectorSize, size - sector));
        uint8_t bytes[kSectorSize];
        if (!image_.ReadAt(sector, bytes, length)) return false;
        const bool zeros = std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
        const bool text = std::all_of(bytes, bytes + length, [](uint8_t b) {
            return (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
        });
        return zeros || text;
    }

    const SievedImage& sieved_;
    ImageSource& image_;
    WholeFrameCheck check_;
};

// Writes a recording's fragments into the join's spill as they come,
// touching stretches as one.
class FragmentWriter {
public:
    FragmentWriter(Spill<Fragment>& spill, CarvedRecording& recording) : spill_(spill), recording_(recording) {
        recording_.firstFragment = spill.Count();
    }
    void Add(uint64_t offset, uint64_t length) {
        recording_.bytes += length;
        if (any_ && last_.offset + last_.length == offset) {
            last_.length += length;
            return;
        }
        Flush();
        last_ = {offset, length};
        any_ = true;
        if (recording_.fragments == 0) recording_.offset = offset;
    }
    // The last fragment written; the spill tells a failed write at its end.
    void Flush() {
        if (!any_) return;
        spill_.Append(last_);
        ++recording_.fragments;
        any_ = false;
    }

private:
    Spill<Fragment>& spill_;
    CarvedRecording& recording_;
    Fragment last_{0, 0};
    bool any_ = false;
};

const char* CutFinding(const CarvedFrame& cut, uint64_t imageSize, const std::vector<Stretch>& unreadable) {
    if (cut.End() > imageSize) return "a frame runs over the end of the image";
    for (const Stretch& bad : unreadable)
        if (bad.offset < cut.End() && bad.offset + bad.length > cut.offset) return "a frame runs over a read error";
    return "a frame ends where its length does not say (cut by a block's end, or damaged); not recovered";
}

template <typename Record>
bool ReadOf(const Spill<Record>* spill, uint64_t first, uint64_t count, std::vector<Record>& into) {
    into.resize(size_t(count));
    return count == 0 || (spill != nullptr && spill->Read(first, into));
}

}  // namespace

bool JoinedImage::FragmentsOf(const CarvedRecording& recording, std::vector<Fragment>& into) const {
    return ReadOf(fragments.get(), recording.firstFragment, recording.fragments, into);
}

bool JoinedImage::RestoredOf(const CarvedRecording& recording, std::vector<RestoredFrame>& into) const {
    return ReadOf(restored.get(), recording.firstRestored, recording.restored, into);
}

bool JoinRecordings(const SievedImage& sieved, ImageSource& image, const std::string& spillFolder, JoinedImage& joined,
                    std::string& error, size_t listMemory) {
    const JoinMemory memory(listMemory);
    joined = JoinedImage{};
    joined.fragments = std::make_unique<Spill<Fragment>>();
    joined.restored = std::make_unique<Spill<RestoredFrame>>();
    joined.recordings = PagedList<CarvedRecording>(spillFolder, "recordings", memory.inOrder);
    joined.findings = PagedList<JoinFinding>(spillFolder, "findings", memory.inOrder);
    if (!joined.fragments->Create(spillFolder, "fragments", error) ||
        !joined.restored->Create(spillFolder, "restored", error))
        return false;
    Pieces pieces{sieved, PagedList<Piece>(spillFolder, "pieces", memory.pieces)};
    if (!PiecesOf(sieved, image, pieces.all, memory.inOrder, error)) return false;
    // Whether each cut head's frame was put back together.
    PagedList<uint8_t> cutUsed(spillFolder, "used", memory.inOrder);
    for (uint64_t c = 0; c < sieved.cutHeads.size(); ++c) cutUsed.push_back(0);
    SortPaged(
        pieces.all,
        [](const Piece& a, const Piece& b) { return std::tie(a.lastTime, a.number) < std::tie(b.lastTime, b.number); },
        memory.lookups);
    bool failed = false;
    LinkPieces(pieces, memory, failed);
    if (failed || pieces.all.Failed()) {
        error = kListsNotWritten;
        return false;
    }
    Restorer restorer(sieved, image);
    for (uint64_t start = 0; start < pieces.all.size(); ++start) {
        if (pieces[start].hasPrevious) continue;
        CarvedRecording recording;
        const Piece first = pieces[start];
        recording.streamType = first.streamType;
        recording.variant = first.variant;
        recording.channel = first.channel;
        recording.firstTime = first.firstTime;
        recording.firstPiece = first.number;
        recording.firstRestored = joined.restored->Count();
        FragmentWriter fragments(*joined.fragments, recording);
        for (uint64_t p = start; p != kNone; p = pieces[p].next) {
            const Piece piece = pieces[p];
            if (piece.run != kNone) {
                const FrameRun run = sieved.runs[piece.run];
                SpillReader<CarvedFrame> frames(*sieved.frames, run.firstFrame, run.frames);
                for (const CarvedFrame* frame = frames.Next(); frame != nullptr; frame = frames.Next())
                    if (frame->channel == piece.channel) {
                        fragments.Add(frame->offset, frame->length);
                        ++recording.frames;
                    }
                if (frames.Failed()) {
                    error = "cannot read the carve's frames back";
                    return false;
                }
            }
            recording.lastTime = piece.hasTime ? piece.lastTime : recording.lastTime;
            if (piece.next != kNone && piece.nextThroughCut) {
                RestoredFrame restored;
                if (restorer.Restore(pieces.CutOf(piece), pieces[piece.next].runBegin, restored)) {
                    fragments.Add(restored.first.offset, restored.first.length);
                    fragments.Add(restored.rest.offset, restored.rest.length);
                    joined.restored->Append(restored);
                    ++recording.restored;
                    ++recording.frames;
                    cutUsed.Set(piece.cut, 1);
                }
            }
        }
        fragments.Flush();
        // A chain of cut heads alone whose frames could not be put back
        // together holds nothing: each is a finding, not an empty recording.
        if (recording.frames > 0) joined.recordings.push_back(recording);
    }
    if (!joined.fragments->Finish(error) || !joined.restored->Finish(error)) return false;
    // The pieces are done with before the findings are made.
    pieces.all = PagedList<Piece>();
    for (uint64_t c = 0; c < sieved.cutHeads.size(); ++c)
        if (cutUsed[c] == 0) {
            const CarvedFrame cut = sieved.cutHeads[c];
            joined.findings.push_back({cut.offset, CutFinding(cut, image.Size(), sieved.unreadable)});
        }
    // By camera and time; recordings of one camera that begin at one time
    // come in the image's order of their first pieces.
    SortPaged(
        joined.recordings,
        [](const CarvedRecording& a, const CarvedRecording& b) {
            return std::tie(a.channel, a.firstTime, a.firstPiece) < std::tie(b.channel, b.firstTime, b.firstPiece);
        },
        memory.lookups);
    if (cutUsed.Failed() || joined.recordings.Failed() || joined.findings.Failed() || sieved.runs.Failed() ||
        sieved.cutHeads.Failed()) {
        error = kListsNotWritten;
        return false;
    }
    return true;
}

}  // namespace kelvara_carve
