// What `kelvara info` gathers about one input while its frames stream past:
// counts, stream parameters, channels, recording times and integrity
// findings, and the one document that tells them (Writer.h renders it as
// text; `info --json`, the report page and the Python package read it as it
// is). Sequence numbers and recording times are judged within each
// channel, so that interleaved cameras do not break each other's sequence.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "CodecFindings.h"
#include "FindingList.h"
#include "FrameFacts.h"
#include "StreamReader.h"

namespace kelvara_tool {

// A run of dropped records one after the other.
struct DroppedRun {
    uint64_t first, last;
    std::optional<uint64_t> offset;            // of the first one's head
    std::map<std::string, uint64_t> reasons;   // by reason; "unknown" where none shows
    std::optional<CivilMillis> before, after;  // recording times of the nearest kept frames around it
};

struct SequenceBreak {
    uint64_t index;
    std::optional<int32_t> channel;
    uint32_t from, to;
};

struct TimeJump {
    uint64_t index;
    std::optional<int32_t> channel;
    CivilMillis from, to;
};

// A frame whose head's time disagreed with the frames around it: `stated` is
// the head's, `time` the one taken from its neighbours.
struct BadTime {
    uint64_t index;
    std::optional<int32_t> channel;
    CivilMillis stated, time;
};

// The jump threshold that `text` names, a number of seconds from 0 to 10^9;
// false when it names none.
bool ParseJumpSeconds(const std::string& text, double& seconds);
// Why `text` names no jump threshold, as the tool says it.
std::string JumpSecondsRefusal(const std::string& text);

// How many findings a summary document holds in `list` ("time_jumps"):
// those listed and those only counted.
uint64_t FindingCount(const nlohmann::ordered_json& summary, const char* list);

class Summary {
public:
    // Jumps of recording time by more than `jumpSeconds` are findings.
    explicit Summary(double jumpSeconds);

    void Add(const FrameFacts& facts);
    void Finish(const std::string& name, const ReadResult& result, const std::optional<IncompleteTail>& tail,
                std::optional<uint32_t> aviHandler);

    // The summary as one document: the JSON object of `info --json`.
    nlohmann::ordered_json Document() const;

    // The findings listed so far, for views that place them (the report's
    // timeline): the first FindingList::kListed of each kind.
    const std::vector<DroppedRun>& DroppedRuns() const { return droppedRuns_.Listed(); }
    const std::vector<SequenceBreak>& SequenceBreaks() const { return sequenceBreaks_.Listed(); }
    const std::vector<TimeJump>& TimeJumps() const { return timeJumps_.Listed(); }
    const std::vector<BadTime>& BadTimes() const { return badTimes_.Listed(); }

private:
    // What is judged within one channel (formats without channels have one).
    struct Channel {
        uint64_t frames = 0, videoFrames = 0;
        std::optional<uint64_t> lastKeyAt;  // count of video frames at the last key frame
        std::optional<uint32_t> lastSequence;
        std::optional<CivilMillis> lastTime;          // of the frame before, for the jumps
        std::optional<CivilMillis> earliest, latest;  // of all its frames
        // The continuous runs between time jumps: the earliest and latest
        // time of the current one, and the lengths of those before it.
        std::optional<CivilMillis> runEarliest, runLatest;
        int64_t runsBeforeMillis = 0;
        uint64_t runs = 0;
    };

    void NoteKeyFrame(Channel& channel);
    void NoteSequence(const FrameFacts& facts, Channel& channel);
    void NoteTime(const FrameFacts& facts, Channel& channel);
    void NoteDropped(const FrameFacts& facts);
    std::string FormatTimeOf(CivilMillis t) const { return FormatTime(t, timeBase_); }
    nlohmann::ordered_json TimeOrNull(const std::optional<CivilMillis>& t) const;
    // The recording's earliest and latest time, over all its channels.
    std::pair<std::optional<CivilMillis>, std::optional<CivilMillis>> Span() const;
    // The sum of the continuous runs of recording time, each to the end of
    // its last video frame; with several channels, that of the longest.
    std::optional<int64_t> DurationMillis() const;
    int64_t VideoFrameMillis() const;
    const char* Integrity() const;

    int64_t jumpMillis_;
    std::string name_;
    ReadResult result_;
    std::optional<IncompleteTail> tail_;
    std::optional<uint32_t> aviHandler_;
    TimeBase timeBase_ = TimeBase::Calendar;

    uint64_t records_ = 0, dropped_ = 0;
    uint64_t byKind_[int(FrameKind::Unknown) + 1] = {};
    std::map<std::string, uint64_t> dropsByReason_;
    // Names are the codec tables' own strings, or null.
    std::map<std::pair<int32_t, const char*>, uint64_t> videoCodecs_;  // codec and its name
    std::map<std::pair<int32_t, int32_t>, uint64_t> pictureSizes_;
    std::map<FrameRate, uint64_t> frameRates_;
    // codec, channels, stored bits, rate, and the codec's name
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t, const char*>, uint64_t> audio_;

    std::optional<uint64_t> keyMin_, keyMax_;
    uint64_t keyIntervals_ = 0, keySum_ = 0;

    std::map<int32_t, Channel> channels_;  // by channel; -1 for a format without channels
    bool hasChannels_ = false;
    std::optional<CivilMillis> lastAnyTime_;
    CodecFindings codecFindings_;
    FindingList<DroppedRun> droppedRuns_;
    std::optional<uint64_t> lastDropped_;  // the index of the last dropped record
    bool runListed_ = false;   // the run that the last dropped record is in is listed
    bool runWaiting_ = false;  // the last listed run still waits for a recording time after it
    FindingList<SequenceBreak> sequenceBreaks_;
    FindingList<TimeJump> timeJumps_;
    FindingList<BadTime> badTimes_;
};

}  // namespace kelvara_tool
