#include "FrameSieve.h"

#include <algorithm>

#include "api/FrameReader.h"

namespace kelvara_carve {

namespace {

bool ChecksItself(const CarvedFrame& frame) { return frame.streamType != STREAM_TYPE_STARTCODE; }

bool ByOffset(const CarvedFrame& a, const CarvedFrame& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    // At one offset the longer frame first: a shorter one is then inside it.
    return a.length > b.length;
}

using FrameIterator = std::vector<CarvedFrame>::const_iterator;

// Whether [offset, end) overlaps one of [first, last) (sorted, not
// overlapping).
bool Overlaps(FrameIterator first, FrameIterator last, uint64_t offset, uint64_t end) {
    auto after = std::upper_bound(first, last, offset,
                                  [](uint64_t at, const CarvedFrame& frame) { return at < frame.offset; });
    if (after != last && after->offset < end) return true;
    return after != first && std::prev(after)->End() > offset;
}

bool InsideAvi(const std::vector<AviFind>& files, uint64_t offset) {
    auto after = std::upper_bound(files.begin(), files.end(), offset,
                                  [](uint64_t at, const AviFind& file) { return at < file.offset; });
    return after != files.begin() && std::prev(after)->offset + std::prev(after)->length > offset;
}

// Keeps, in place, the start-code frames of one variant that chain: each is
// followed, right at its end, by another head of that variant. A frame's
// follower lies behind it, where nothing is moved yet.
void KeepChained(std::vector<CarvedFrame>& frames) {
    size_t kept = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CarvedFrame frame = frames[i];
        auto next = std::lower_bound(frames.begin() + long(i) + 1, frames.end(), frame.End(),
                                     [](const CarvedFrame& f, uint64_t at) { return f.offset < at; });
        if (next != frames.end() && next->offset == frame.End()) frames[kept++] = frame;
    }
    frames.resize(kept);
}

}  // namespace

SievedImage Sieve(std::vector<RangeFindings>& ranges) {
    SievedImage image;
    // Every frame is held once here, and the frames of an image are many:
    // the vectors are made to measure and sieved in place.
    size_t counts[4] = {0, 0, 0, 0};  // cut heads, self-checking, start-code variants 0 and 1
    for (const RangeFindings& range : ranges)
        for (const CarvedFrame& frame : range.frames)
            ++counts[frame.cut ? 0 : ChecksItself(frame) ? 1 : 2 + (frame.variant & 1)];
    std::vector<CarvedFrame> checked, codes[2];
    image.cutHeads.reserve(counts[0]);
    checked.reserve(counts[1] + counts[2] + counts[3]);
    codes[0].reserve(counts[2]);
    codes[1].reserve(counts[3]);
    for (RangeFindings& range : ranges) {
        for (const CarvedFrame& frame : range.frames) {
            if (frame.cut)
                image.cutHeads.push_back(frame);
            else if (ChecksItself(frame))
                checked.push_back(frame);
            else
                codes[frame.variant & 1].push_back(frame);
        }
        image.aviFiles.insert(image.aviFiles.end(), range.aviFiles.begin(), range.aviFiles.end());
        image.unreadable.insert(image.unreadable.end(), range.unreadable.begin(), range.unreadable.end());
        range = RangeFindings{};
    }

    std::sort(image.aviFiles.begin(), image.aviFiles.end(),
              [](const AviFind& a, const AviFind& b) { return a.offset < b.offset; });
    std::vector<AviFind> outer;
    for (const AviFind& file : image.aviFiles)
        if (outer.empty() || file.offset >= outer.back().offset + outer.back().length) outer.push_back(file);
    image.aviFiles.swap(outer);
    std::sort(image.unreadable.begin(), image.unreadable.end(),
              [](const Stretch& a, const Stretch& b) { return a.offset < b.offset; });

    // Self-checking frames: a head inside a frame kept before it is part of
    // that frame's payload (or a range's view of it).
    std::sort(checked.begin(), checked.end(), ByOffset);
    size_t keptCount = 0;
    uint64_t coveredEnd = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
        if (keptCount > 0 && checked[i].offset < coveredEnd) continue;
        coveredEnd = checked[i].End();
        checked[keptCount++] = checked[i];
    }
    checked.resize(keptCount);
    std::vector<CarvedFrame> kept = std::move(checked);

    // Start-code frames, variant 0 first, where nothing else holds them.
    for (auto& variantFrames : codes) {
        std::sort(variantFrames.begin(), variantFrames.end(), ByOffset);
        KeepChained(variantFrames);
        const size_t before = kept.size();
        for (const CarvedFrame& frame : variantFrames)
            if (!Overlaps(kept.begin(), kept.begin() + long(before), frame.offset, frame.End()) &&
                !InsideAvi(image.aviFiles, frame.offset))
                kept.push_back(frame);
        variantFrames = std::vector<CarvedFrame>{};
        std::inplace_merge(kept.begin(), kept.begin() + long(before), kept.end(), ByOffset);
    }
    image.frames.swap(kept);

    std::sort(image.cutHeads.begin(), image.cutHeads.end(), ByOffset);
    std::vector<CarvedFrame> cuts;
    for (const CarvedFrame& head : image.cutHeads)
        if (!Overlaps(image.frames.begin(), image.frames.end(), head.offset, head.offset + 1) &&
            (cuts.empty() || cuts.back().offset != head.offset))
            cuts.push_back(head);
    image.cutHeads.swap(cuts);

    image.runOf.resize(image.frames.size());
    uint32_t run = 0;
    for (size_t i = 0; i < image.frames.size(); ++i) {
        const CarvedFrame& frame = image.frames[i];
        if (i > 0) {
            const CarvedFrame& before = image.frames[i - 1];
            if (before.End() != frame.offset || before.streamType != frame.streamType ||
                before.variant != frame.variant)
                ++run;
        }
        image.runOf[i] = run;
    }
    return image;
}

}  // namespace kelvara_carve
