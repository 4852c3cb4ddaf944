/*
 * Folds frames, taken in stream order, into tallies and short lists. A frame first moves the
 * running clock, then has its parameters compared with the last ones of its channel, then closes
 * or opens findings, and is finally counted into two bucket series, one by clock position and one
 * by record number. The later steps read clock_, so the clock has to move first. Counters run on
 * after the lists of changes and of findings at frames reach their caps, which lets the page tell
 * how many it left out.
 */
#include "RecordingCollector.h"

#include <algorithm>

namespace kelvara_tool {

RecordingCollector::RecordingCollector(size_t buckets) : byTime_(1000, buckets), byRecord_(1, buckets) {}

void RecordingCollector::Add(const ReportFrame& frame, const FindingsAtFrame& findings) {
    ++records_;
    AdvanceClock(frame, findings.timeJump);
    // Changes past the listing cap still raise changeCount_, so the difference is this frame's own
    // number of changes, from 0 to 4.
    const uint64_t changesBefore = changeCount_;
    if (!frame.dropped) {
        Parameters& p = parameters_[frame.channel.value_or(-1)];
        NoteChange(p.videoCodec, frame.videoCodec, frame);
        NoteChange(p.pictureSize, frame.pictureSize, frame);
        NoteChange(p.frameRate, frame.frameRate, frame);
        NoteChange(p.audioFormat, frame.audioFormat, frame);
    }
    const uint32_t changes = uint32_t(changeCount_ - changesBefore);
    if (pendingFile_) {
        files_.push_back({*pendingFile_, frame.index, frame.time, clock_});
        pendingFile_.reset();
    }
    Place(frame, findings);
    if (frame.time) lastTime_ = frame.time;
    // A dropped frame gets no lane, so a channel seen only in dropped frames takes up none of
    // them.
    const std::optional<size_t> lane =
        frame.channel && !frame.dropped ? std::optional<size_t>(LaneOf(*frame.channel)) : std::nullopt;
    Count(byTime_.At(clock_), clock_, frame, findings, changes, lane);
    Count(byRecord_.At(int64_t(frame.index)), int64_t(frame.index), frame, findings, changes, lane);
}

void RecordingCollector::AddIncompleteTail(uint64_t offset) {
    PlacedFinding f;
    f.kind = FindingKind::IncompleteTail;
    f.ordinal = size_t(findingCounts_[size_t(f.kind)]++);
    f.record = records_;  // the number the frame would have had
    f.offset = offset;
    f.at = clock_;
    f.time = lastTime_;
    findings_.push_back(f);
}

void RecordingCollector::AdvanceClock(const ReportFrame& frame, bool timeJump) {
    if (!frame.time) return;
    const CivilMillis t = *frame.time;
    if (!clockStarted_) {
        clockStarted_ = true;
        timeBase_ = frame.timeBase;
        clockBase_ = t;
    } else if (timeJump) {
        // The frame after a jump takes the place one usual step on, so that
        // the second it opens has a bucket of its own.
        clock_ += TypicalStep();
        // The new time becomes the base even when it is earlier; otherwise a clock set back would
        // stand still until it passed the old time.
        clockBase_ = t;
    } else if (t > clockBase_) {
        // Equal or earlier times move nothing: 1000, 1040, 1020, 1080 put the clock at 0, 40, 40,
        // 80.
        lastStep_ = t - clockBase_;
        clock_ += lastStep_;
        clockBase_ = t;
    }
}

int64_t RecordingCollector::TypicalStep() const { return lastStep_ > 0 ? lastStep_ : 1000; }

int64_t RecordingCollector::ClockEnd() const { return clock_ + TypicalStep(); }

void RecordingCollector::Place(const ReportFrame& frame, const FindingsAtFrame& findings) {
    // The next kept frame gives the run its untilRecord, but if it has no time the run stays open
    // until a kept frame with a time sets until. The run is held by index because findings_ may
    // reallocate as it grows.
    if (openRun_) {
        PlacedFinding& run = findings_[*openRun_];
        if (!frame.dropped && !run.untilRecord) run.untilRecord = frame.index;
        if (frame.time && !frame.dropped) {
            run.until = clock_;
            openRun_.reset();
        }
    }
    auto place = [&](FindingKind kind) {
        const size_t ordinal = size_t(findingCounts_[size_t(kind)]++);
        // Ordinals 0 to 199 are listed. A run past that is counted but never becomes openRun_.
        if (ordinal >= kListedFindings) return;
        PlacedFinding f;
        f.kind = kind;
        f.ordinal = ordinal;
        f.record = frame.index;
        f.offset = frame.offset;
        f.at = clock_;
        f.time = frame.time ? frame.time : lastTime_;
        findings_.push_back(f);
        if (kind == FindingKind::DroppedRun) openRun_ = findings_.size() - 1;
    };
    if (findings.droppedRun) place(FindingKind::DroppedRun);
    if (findings.sequenceBreak) place(FindingKind::SequenceBreak);
    if (findings.timeJump) place(FindingKind::TimeJump);
    if (findings.badTime) place(FindingKind::BadTime);
}

void RecordingCollector::NoteChange(Parameter& parameter, const std::optional<std::string>& value,
                                    const ReportFrame& frame) {
    if (!value || frame.dropped) return;
    if (!parameter.last) {
        firstParameters_.push_back({parameter.what, *value, frame.channel});
    } else if (*parameter.last != *value) {
        if (changeCount_ < kListedChanges)
            changes_.push_back({parameter.what, *parameter.last, *value, frame.channel, frame.index, frame.time,
                                frame.offset, clock_});
        ++changeCount_;
    }
    parameter.last = value;
}

size_t RecordingCollector::LaneOf(int32_t channel) {
    for (size_t lane = 0; lane < laneChannels_.size(); ++lane)
        if (laneChannels_[lane] == channel) return lane;
    if (laneChannels_.size() < kChannelLanes) {
        laneChannels_.push_back(channel);
        return laneChannels_.size() - 1;
    }
    // The shared last lane keeps the number of the channel that opened it.
    return kChannelLanes - 1;
}

void RecordingCollector::Count(Bucket& bucket, int64_t position, const ReportFrame& frame,
                               const FindingsAtFrame& findings, uint32_t changes, std::optional<size_t> lane) const {
    ++bucket.records;
    bucket.sequenceBreaks += findings.sequenceBreak ? 1 : 0;
    bucket.timeJumps += findings.timeJump ? 1 : 0;
    bucket.changes += changes;
    if (frame.time && !bucket.firstTime) {
        bucket.firstTime = frame.time;
        bucket.firstTimeAt = position;
    }
    // The latest jump in a bucket overwrites earlier ones, while firstTime keeps the first time
    // seen.
    if (frame.time && findings.timeJump) {
        bucket.jumpTime = frame.time;
        bucket.jumpAt = position;
    }
    // A dropped frame counts as a record, with its breaks, jumps and time, but adds nothing to the
    // video, key, audio or lane tallies.
    if (frame.dropped) {
        ++bucket.dropped;
        return;
    }
    if (frame.video) {
        ++bucket.videoFrames;
        bucket.videoBytes += frame.payloadBytes;
        if (frame.key) {
            ++bucket.keyFrames;
            if (!bucket.firstKeyAt) bucket.firstKeyAt = position;
        }
    }
    if (frame.audio) ++bucket.audioFrames;
    if (lane) ++bucket.laneFrames[*lane];
}

}  // namespace kelvara_tool
