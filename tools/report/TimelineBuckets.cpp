/*
 * Sums what happens along a recording into buckets of equal width and doubles that width when the
 * series is full. Bucket i starts at i times the width, which lets lookups find a bucket by one
 * division.
 */
#include "TimelineBuckets.h"

namespace kelvara_tool {

void Bucket::Absorb(const Bucket& next) {
    records += next.records;
    dropped += next.dropped;
    videoFrames += next.videoFrames;
    videoBytes += next.videoBytes;
    keyFrames += next.keyFrames;
    audioFrames += next.audioFrames;
    sequenceBreaks += next.sequenceBreaks;
    timeJumps += next.timeJumps;
    changes += next.changes;
    // The later jump wins, while the first key frame and first time stay the earlier ones, so
    // `next` must be the following bucket.
    if (next.jumpTime) {
        jumpTime = next.jumpTime;
        jumpAt = next.jumpAt;
    }
    if (!firstKeyAt) firstKeyAt = next.firstKeyAt;
    if (!firstTime && next.firstTime) {
        firstTime = next.firstTime;
        firstTimeAt = next.firstTimeAt;
    }
    for (size_t lane = 0; lane < kChannelLanes; ++lane) laneFrames[lane] += next.laneFrames[lane];
}

std::optional<CivilMillis> Bucket::TimeAt(int64_t position) const {
    if (jumpTime && position >= jumpAt) return *jumpTime + (position - jumpAt);
    if (firstTime) return *firstTime + (position - firstTimeAt);
    return std::nullopt;
}

// The reference holds only until the next call, which may add or merge buckets.
Bucket& BucketSeries::At(int64_t position) {
    if (position < 0) position = 0;
    while (position / width_ >= int64_t(capacity_)) Halve();
    const size_t index = size_t(position / width_);
    // Skipped positions get empty buckets, so that index and start stay in step.
    while (buckets_.size() <= index) {
        Bucket empty;
        empty.start = int64_t(buckets_.size()) * width_;
        buckets_.push_back(empty);
    }
    return buckets_[index];
}

const Bucket* BucketSeries::Find(int64_t position) const {
    if (position < 0) return nullptr;
    const size_t index = size_t(position / width_);
    return index < buckets_.size() ? &buckets_[index] : nullptr;
}

// Five buckets of width 1000 become three, starting at 0, 2000 and 4000; the odd last one is kept
// unpaired.
void BucketSeries::Halve() {
    std::vector<Bucket> merged;
    merged.reserve(capacity_);
    for (size_t i = 0; i < buckets_.size(); i += 2) {
        Bucket pair = buckets_[i];
        pair.start = int64_t(i / 2) * width_ * 2;
        if (i + 1 < buckets_.size()) pair.Absorb(buckets_[i + 1]);
        merged.push_back(pair);
    }
    buckets_.swap(merged);
    width_ *= 2;
}

}  // namespace kelvara_tool
