#include "FrameSieve.h"

#include <algorithm>
#include <utility>

#include "api/FrameReader.h"

namespace kelvara_carve {

namespace {

bool ChecksItself(const CarvedFrame& frame) { return frame.streamType != STREAM_TYPE_STARTCODE; }

bool ByOffset(const CarvedFrame& a, const CarvedFrame& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    // At one offset the longer frame first: a shorter one is then inside it.
    return a.length > b.length;
}

// The stretches that kept frames hold, sorted and apart.
using Cover = std::vector<Stretch>;

Cover CoverOf(const Cover& carried, std::initializer_list<const std::vector<CarvedFrame>*> lists) {
    std::vector<Stretch> all(carried);
    for (const std::vector<CarvedFrame>* list : lists)
        for (const CarvedFrame& frame : *list) all.push_back({frame.offset, frame.length});
    std::sort(all.begin(), all.end(), [](const Stretch& a, const Stretch& b) { return a.offset < b.offset; });
    Cover cover;
    for (const Stretch& s : all) {
        if (!cover.empty() && s.offset <= cover.back().offset + cover.back().length) {
            Stretch& last = cover.back();
            last.length = std::max(last.offset + last.length, s.offset + s.length) - last.offset;
        } else {
            cover.push_back(s);
        }
    }
    return cover;
}

bool Overlaps(const Cover& cover, uint64_t offset, uint64_t end) {
    auto reaching = std::partition_point(cover.begin(), cover.end(),
                                         [offset](const Stretch& s) { return s.offset + s.length <= offset; });
    return reaching != cover.end() && reaching->offset < end;
}

// The stretches of `cover` that reach to `from` or past it.
Cover From(Cover cover, uint64_t from) {
    cover.erase(std::remove_if(cover.begin(), cover.end(), [from](const Stretch& s) { return s.offset + s.length <= from; }),
                cover.end());
    return cover;
}

// The frame's length is bounded by the work buffer a parser assembles it
// in, and a range reads past its end by more than that.
uint64_t LongestFrame() { return RangeReadsPast(); }

// Frames taken into the sieve at a time.
constexpr size_t kSlice = 1 << 16;

class StreamingSieve {
public:
    StreamingSieve(SievedImage& image) : image_(image) {}

    bool Add(RangeFindings& range, std::string& error) {
        std::sort(range.frames.begin(), range.frames.end(), ByOffset);
        if (!range.frames.empty() && range.frames.front().offset < horizon_) {
            error = "the ranges' findings are not in the image's order";
            return false;
        }
        // AVI files are found by the range their head lies in: in image
        // order range by range, each kept unless it begins inside one kept.
        std::sort(range.aviFiles.begin(), range.aviFiles.end(),
                  [](const AviFind& a, const AviFind& b) { return a.offset < b.offset; });
        for (const AviFind& file : range.aviFiles)
            if (image_.aviFiles.empty() ||
                file.offset >= image_.aviFiles.back().offset + image_.aviFiles.back().length)
                image_.aviFiles.push_back(file);
        image_.unreadable.insert(image_.unreadable.end(), range.unreadable.begin(), range.unreadable.end());
        // The range's frames a slice at a time: what is held to decide them
        // is a slice and the longest frames' reach behind it, however many
        // frames the range holds.
        const std::vector<CarvedFrame>& frames = range.frames;
        for (size_t from = 0; from < frames.size();) {
            size_t to = std::min(frames.size(), from + kSlice);
            // Heads at one offset go together: every head before the next
            // slice's first is then in.
            while (to < frames.size() && frames[to].offset == frames[to - 1].offset) ++to;
            pending_.insert(pending_.end(), frames.begin() + long(from), frames.begin() + long(to));
            horizon_ = to < frames.size() ? frames[to].offset : frames[to - 1].offset + 1;
            // A frame is decided by the heads up to two of the longest
            // frames behind it (a start-code frame by the one its end lands
            // on and by those that may hold its bytes, themselves decided by
            // theirs).
            const uint64_t reach = 2 * LongestFrame() + 1;
            if (horizon_ > reach) Decide(horizon_ - reach);
            from = to;
        }
        range = RangeFindings{};
        return true;
    }

    bool Finish(std::string& error) {
        Decide(UINT64_MAX);
        if (frameCount_ > 0) image_.runs.push_back(run_);
        if (image_.runs.Failed() || image_.cutHeads.Failed()) {
            error = kListsNotWritten;
            return false;
        }
        std::sort(image_.unreadable.begin(), image_.unreadable.end(),
                  [](const Stretch& a, const Stretch& b) { return a.offset < b.offset; });
        return image_.frames->Finish(error);
    }

private:
    bool InsideAvi(uint64_t offset) const {
        const std::vector<AviFind>& files = image_.aviFiles;
        auto after = std::upper_bound(files.begin(), files.end(), offset,
                                      [](uint64_t at, const AviFind& file) { return at < file.offset; });
        return after != files.begin() && std::prev(after)->offset + std::prev(after)->length > offset;
    }

    // The start-code frames of one variant (sorted) that chain, each
    // followed right at its end by another head of that variant, and that
    // lie where nothing of `cover` or an AVI file holds their bytes.
    std::vector<CarvedFrame> KeepCodes(const std::vector<CarvedFrame>& frames, const Cover& cover) const {
        std::vector<CarvedFrame> kept;
        for (const CarvedFrame& frame : frames) {
            auto next = std::lower_bound(frames.begin(), frames.end(), frame.End(),
                                         [](const CarvedFrame& f, uint64_t at) { return f.offset < at; });
            if (next != frames.end() && next->offset == frame.End() &&
                !Overlaps(cover, frame.offset, frame.End()) && !InsideAvi(frame.offset))
                kept.push_back(frame);
        }
        return kept;
    }

    // Decides every frame held, and gives to the image those whose heads
    // lie before `upTo`: the heads behind them that decide them are in.
    void Decide(uint64_t upTo) {
        std::sort(pending_.begin(), pending_.end(), ByOffset);
        std::vector<CarvedFrame> checked, codes[2], cuts;
        for (const CarvedFrame& frame : pending_) {
            if (frame.cut)
                cuts.push_back(frame);
            else if (ChecksItself(frame))
                checked.push_back(frame);
            else
                codes[frame.variant & 1].push_back(frame);
        }
        // Self-checking frames: a head inside a frame kept before it is part
        // of that frame's payload (or a range's view of it).
        std::vector<CarvedFrame> keptChecked;
        uint64_t coveredEnd = checkedEnd_;
        for (const CarvedFrame& frame : checked) {
            if (frame.offset < coveredEnd) continue;
            coveredEnd = frame.End();
            keptChecked.push_back(frame);
        }
        // Start-code frames, variant 0 first, where nothing else holds them.
        const std::vector<CarvedFrame> kept0 = KeepCodes(codes[0], CoverOf(carriedChecked_, {&keptChecked}));
        const std::vector<CarvedFrame> kept1 =
            KeepCodes(codes[1], CoverOf(carriedCheckedAndFirst_, {&keptChecked, &kept0}));
        std::vector<CarvedFrame> kept;
        kept.reserve(keptChecked.size() + kept0.size() + kept1.size());
        for (const std::vector<CarvedFrame>* list : {&std::as_const(keptChecked), &kept0, &kept1}) {
            const size_t before = kept.size();
            kept.insert(kept.end(), list->begin(), list->end());
            std::inplace_merge(kept.begin(), kept.begin() + long(before), kept.end(), ByOffset);
        }
        const Cover coverAll = CoverOf(carriedAll_, {&kept});

        std::vector<CarvedFrame> given, givenChecked, givenFirst;
        // Of the frames given, those that reach past `upTo` are carried as
        // what holds the bytes of the frames decided next.
        for (const CarvedFrame& frame : kept) {
            if (frame.offset >= upTo) break;
            Give(frame);
            if (frame.End() > upTo) given.push_back(frame);
        }
        for (const CarvedFrame& frame : keptChecked) {
            if (frame.offset >= upTo) break;
            if (frame.End() > upTo) givenChecked.push_back(frame);
            checkedEnd_ = frame.End();
        }
        for (const CarvedFrame& frame : kept0) {
            if (frame.offset >= upTo) break;
            if (frame.End() > upTo) givenFirst.push_back(frame);
        }
        for (const CarvedFrame& head : cuts) {
            if (head.offset >= upTo) break;
            if (Overlaps(coverAll, head.offset, head.offset + 1) || (hasCut_ && lastCut_ == head.offset)) continue;
            image_.cutHeads.push_back(head);
            hasCut_ = true;
            lastCut_ = head.offset;
        }
        carriedChecked_ = From(CoverOf(carriedChecked_, {&givenChecked}), upTo);
        carriedCheckedAndFirst_ = From(CoverOf(carriedCheckedAndFirst_, {&givenChecked, &givenFirst}), upTo);
        carriedAll_ = From(CoverOf(carriedAll_, {&given}), upTo);
        pending_.erase(pending_.begin(), std::partition_point(pending_.begin(), pending_.end(),
                                                              [upTo](const CarvedFrame& f) { return f.offset < upTo; }));
    }

    // A frame kept, in image order: into the spill (whose failure to write
    // its end tells) and its run, which goes to the image once it ends.
    void Give(const CarvedFrame& frame) {
        if (frameCount_ == 0 || last_.End() != frame.offset || last_.streamType != frame.streamType ||
            last_.variant != frame.variant) {
            if (frameCount_ > 0) image_.runs.push_back(run_);
            run_ = {frame.offset, frame.offset, frameCount_, 0};
        }
        run_.end = frame.End();
        ++run_.frames;
        image_.frames->Append(frame);
        ++frameCount_;
        last_ = frame;
    }

    SievedImage& image_;
    std::vector<CarvedFrame> pending_;  // the frames found, not yet given
    uint64_t horizon_ = 0;              // every head before it is in
    // Of the frames given: the end of the last self-checking one, and the
    // stretches that reach past the last decision, of the self-checking
    // ones, of those and the first code variant's, and of all.
    uint64_t checkedEnd_ = 0;
    Cover carriedChecked_, carriedCheckedAndFirst_, carriedAll_;
    CarvedFrame last_{};
    FrameRun run_;  // the run of the last frame given
    uint64_t frameCount_ = 0;
    bool hasCut_ = false;
    uint64_t lastCut_ = 0;
};

}  // namespace

bool Sieve(const NextRange& next, const std::string& spillFolder, SievedImage& image, std::string& error,
           size_t listMemory) {
    if (listMemory == 0) listMemory = kListMemory;
    image = SievedImage{};
    image.runs = PagedList<FrameRun>(spillFolder, "runs", listMemory);
    image.cutHeads = PagedList<CarvedFrame>(spillFolder, "cuts", listMemory);
    image.frames = std::make_unique<FrameSpill>();
    if (!image.frames->Create(spillFolder, "frames", error)) return false;
    StreamingSieve sieve(image);
    RangeFindings range;
    error.clear();
    while (next(range, error))
        if (!sieve.Add(range, error)) return false;
    if (!error.empty()) return false;
    return sieve.Finish(error);
}

}  // namespace kelvara_carve
