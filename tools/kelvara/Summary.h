// What `kelvara info` gathers about one input while its frames stream past:
// counts, stream parameters, recording times and integrity findings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "FrameFacts.h"
#include "StreamReader.h"

namespace kelvara_tool {

// A run of dropped records one after the other.
struct DroppedRun {
    uint64_t first, last;
    std::optional<CivilMillis> before, after;  // recording times of the nearest kept frames around it
};

struct SequenceBreak {
    uint64_t index;
    uint32_t from, to;
};

struct TimeJump {
    uint64_t index;
    CivilMillis from, to;
};

// "H.264" and "H.265" for the video codec numbers that name them; null otherwise.
const char* VideoCodecName(int32_t code);

class Summary {
public:
    explicit Summary(double jumpSeconds) : jumpMillis_(int64_t(jumpSeconds * 1000)) {}

    void Add(const FrameFacts& facts);
    void Finish(const std::string& name, const ReadResult& result);

    nlohmann::ordered_json ToJson() const;
    std::string ToText() const;

    // The findings so far, for views that place them (the report's timeline).
    const std::vector<DroppedRun>& DroppedRuns() const { return droppedRuns_; }
    const std::vector<SequenceBreak>& SequenceBreaks() const { return sequenceBreaks_; }
    const std::vector<TimeJump>& TimeJumps() const { return timeJumps_; }

private:
    void NoteTime(const FrameFacts& facts);
    void NoteSequence(const FrameFacts& facts);

    int64_t jumpMillis_;
    std::string name_;
    ReadResult result_;

    uint64_t records_ = 0, dropped_ = 0;
    std::map<std::string, uint64_t> byKind_;
    std::map<int32_t, uint64_t> videoCodecs_;
    std::map<std::pair<int32_t, int32_t>, uint64_t> pictureSizes_;
    std::map<int32_t, uint64_t> frameRates_;
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, uint64_t> audio_;  // codec, channels, bits, rate

    uint64_t videoFrames_ = 0;
    std::optional<uint64_t> lastKeyAt_;  // count of video frames at the last key frame
    std::optional<uint64_t> keyMin_, keyMax_;
    uint64_t keyIntervals_ = 0, keySum_ = 0;

    std::optional<CivilMillis> firstTime_, lastTime_;
    std::optional<uint32_t> lastSequence_;
    std::vector<DroppedRun> droppedRuns_;
    bool runWaiting_ = false;  // the last run still waits for a recording time after it
    std::vector<SequenceBreak> sequenceBreaks_;
    std::vector<TimeJump> timeJumps_;
};

}  // namespace kelvara_tool
