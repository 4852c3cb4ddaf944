// A bounded series of buckets over a position that only grows (the
// recording's running clock in milliseconds, or the record number). When a
// position falls past the last bucket the series can hold, neighbouring
// buckets are merged in pairs and the width doubles, so a recording of any
// length is kept in at most `capacity` buckets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "CivilTime.h"

namespace kelvara_tool {

// The lanes of channels that a timeline draws; frames of further channels
// share the last lane.
constexpr size_t kChannelLanes = 8;

struct Bucket {
    int64_t start = 0;  // position of the bucket's first unit
    uint64_t records = 0, dropped = 0;
    uint64_t videoFrames = 0, videoBytes = 0, keyFrames = 0;
    uint64_t audioFrames = 0;
    uint32_t sequenceBreaks = 0, timeJumps = 0, changes = 0;
    std::optional<int64_t> firstKeyAt;     // position of its first key frame
    std::optional<CivilMillis> firstTime;  // recording time of its first timed frame
    int64_t firstTimeAt = 0;               // and that frame's position
    std::optional<CivilMillis> jumpTime;   // recording time of its last time jump's frame
    int64_t jumpAt = 0;                    // and that frame's position
    std::array<uint64_t, kChannelLanes> laneFrames{};

    bool Empty() const { return records == 0; }
    // The recording time at `position` (at or after the bucket's start),
    // counted from the last timed frame the bucket knows before it.
    std::optional<CivilMillis> TimeAt(int64_t position) const;
    // What the bucket holds, taken together with the bucket that follows it.
    void Absorb(const Bucket& next);
};

class BucketSeries {
public:
    BucketSeries(int64_t baseWidth, size_t capacity) : width_(baseWidth), capacity_(capacity) {}

    // The bucket that holds `position` (never less than the last position asked).
    Bucket& At(int64_t position);

    int64_t Width() const { return width_; }
    const std::vector<Bucket>& Buckets() const { return buckets_; }
    // The bucket holding `position`, if the series reaches that far.
    const Bucket* Find(int64_t position) const;

private:
    void Halve();

    int64_t width_;
    size_t capacity_;
    std::vector<Bucket> buckets_;
};

}  // namespace kelvara_tool
