// What the report keeps of one input while its frames stream past, each frame
// seen once: bounded buckets over the recording's running clock and over the
// record numbers, the first findings with the place where each happened, and
// the changes of stream parameters. The memory it takes does not grow with
// the input beyond the listed findings and changes, which are capped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CivilTime.h"
#include "FrameFacts.h"
#include "TimelineBuckets.h"

namespace kelvara_tool {

// One frame as the collector needs it. The parameters are the names the page
// shows ("H.264", "352x288", "25 fps"), set only where the frame itself carries
// them.
struct ReportFrame {
    uint64_t index = 0;
    bool dropped = false;
    bool video = false, key = false, audio = false;
    uint64_t payloadBytes = 0;
    std::optional<CivilMillis> time;
    TimeBase timeBase = TimeBase::Calendar;
    std::optional<uint64_t> offset;  // byte offset of the frame's head in the input
    std::optional<int32_t> channel;
    std::optional<std::string> videoCodec, pictureSize, frameRate, audioFormat;
};

// The findings of the input's summary that begin at this frame.
struct FindingsAtFrame {
    bool droppedRun = false, sequenceBreak = false, timeJump = false, badTime = false;
};

enum class FindingKind { DroppedRun, SequenceBreak, TimeJump, IncompleteTail, BadTime };
constexpr size_t kFindingKinds = 5;

struct PlacedFinding {
    FindingKind kind = FindingKind::DroppedRun;
    size_t ordinal = 0;  // its place among the summary's findings of its kind
    uint64_t record = 0;
    std::optional<uint64_t> offset;
    int64_t at = 0;                       // position on the running clock
    std::optional<int64_t> until;         // end of a dropped run's span: the next timed frame
    std::optional<uint64_t> untilRecord;  // and the next kept record
    std::optional<CivilMillis> time;      // the frame's recording time, or the last one before it
    std::string detail;                   // what the summary says of it, once the input is read
};

struct ParameterChange {
    std::string what, from, to;
    std::optional<int32_t> channel;  // the camera whose parameter changed
    uint64_t record = 0;
    std::optional<CivilMillis> time;
    std::optional<uint64_t> offset;
    int64_t at = 0;
};

// Where one file of several read as one begins.
struct FileMark {
    std::string name;
    uint64_t record = 0;
    std::optional<CivilMillis> time;
    int64_t at = 0;
};

// The first value of a parameter in one channel.
struct FirstParameter {
    std::string what, value;
    std::optional<int32_t> channel;
};

class RecordingCollector {
public:
    static constexpr size_t kBuckets = 300;
    static constexpr size_t kListedFindings = 200;  // per kind
    static constexpr size_t kListedChanges = 100;

    explicit RecordingCollector(size_t buckets = kBuckets);

    void Add(const ReportFrame& frame, const FindingsAtFrame& findings);
    // The input ended inside a frame whose head lies at `offset`: a finding
    // after the last frame.
    void AddIncompleteTail(uint64_t offset);

    // The running clock: milliseconds of recording from the first timed
    // frame, advancing with the recording times, and by one usual step across
    // a time jump, so that a clock set back or forward leaves no hole or
    // overlap.
    const BucketSeries& ByTime() const { return byTime_; }
    const BucketSeries& ByRecord() const { return byRecord_; }
    bool HasTimes() const { return clockStarted_; }
    // Whether the times are the recorder's calendar clock or offsets from the
    // start (AVI).
    TimeBase Base() const { return timeBase_; }
    // Where the time axis ends: the last frame's position plus one typical step.
    int64_t ClockEnd() const;
    uint64_t Records() const { return records_; }

    std::vector<PlacedFinding>& Findings() { return findings_; }
    const std::vector<PlacedFinding>& Findings() const { return findings_; }
    uint64_t FindingCount(FindingKind kind) const { return findingCounts_[size_t(kind)]; }

    const std::vector<ParameterChange>& Changes() const { return changes_; }
    uint64_t ChangeCount() const { return changeCount_; }
    // The first value of each parameter in each channel: ("video codec",
    // "H.264") and so on. Parameters are followed per channel, so cameras of
    // different kinds that share a file change nothing.
    const std::vector<FirstParameter>& FirstParameters() const { return firstParameters_; }
    // The next frame added is the first of the file `name` (of several read
    // as one recording).
    void BeginFile(const std::string& name) { pendingFile_ = name; }
    const std::vector<FileMark>& Files() const { return files_; }

    // Whether the recording numbers more than one camera.
    bool SeveralChannels() const { return parameters_.size() > 1; }
    // "video codec", or "channel 1 video codec" where cameras share the file.
    std::string ParameterName(const std::string& what, const std::optional<int32_t>& channel) const {
        return SeveralChannels() && channel ? "channel " + std::to_string(*channel) + " " + what : what;
    }

    // The channel numbers of the lanes, in the order they were first seen; the
    // last lane also takes every channel beyond the lanes there are.
    const std::vector<int32_t>& LaneChannels() const { return laneChannels_; }

private:
    struct Parameter {
        const char* what;
        std::optional<std::string> last;
    };

    void AdvanceClock(const ReportFrame& frame, bool timeJump);
    // The clock's last advance (a second until it has moved): the frame
    // interval as the recording went just before, where a mean would take in
    // every hole of it.
    int64_t TypicalStep() const;
    void Place(const ReportFrame& frame, const FindingsAtFrame& findings);
    void NoteChange(Parameter& parameter, const std::optional<std::string>& value, const ReportFrame& frame);
    void Count(Bucket& bucket, int64_t position, const ReportFrame& frame, const FindingsAtFrame& findings,
               uint32_t changes, std::optional<size_t> lane) const;
    size_t LaneOf(int32_t channel);

    BucketSeries byTime_, byRecord_;
    uint64_t records_ = 0;

    bool clockStarted_ = false;
    int64_t clock_ = 0;          // position of the latest frame
    CivilMillis clockBase_ = 0;  // latest recording time the clock has reached since the last jump
    int64_t lastStep_ = 0;       // the clock's last advance
    std::optional<CivilMillis> lastTime_;
    TimeBase timeBase_ = TimeBase::Calendar;

    std::vector<PlacedFinding> findings_;
    std::array<uint64_t, kFindingKinds> findingCounts_{};
    std::optional<size_t> openRun_;  // the listed dropped run still waiting for its end

    // The parameters of each channel (-1 for a format without channels).
    struct Parameters {
        Parameter videoCodec{"video codec", {}}, pictureSize{"picture size", {}}, frameRate{"frame rate", {}},
            audioFormat{"audio", {}};
    };
    std::map<int32_t, Parameters> parameters_;
    std::vector<ParameterChange> changes_;
    uint64_t changeCount_ = 0;
    std::vector<FirstParameter> firstParameters_;

    std::vector<int32_t> laneChannels_;

    std::optional<std::string> pendingFile_;
    std::vector<FileMark> files_;
};

}  // namespace kelvara_tool
