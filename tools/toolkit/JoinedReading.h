// Several inputs read as one recording, in the order a join plan gives: the
// frames of each in turn, numbered on from the records before them, where a
// frame that an earlier input held already (the same channel, kind, sequence
// number, time and payload: the overlap of two exports) is handed on once.
// The channel options hold for the whole set: --channel N keeps channel N of
// every input that has it, and one camera wanted means one in all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "JoinPlan.h"
#include "Recording.h"

namespace kelvara_tool {

// One input of the set as it was read.
struct JoinedPart {
    std::string name;
    bool ok = false;
    std::string error;        // why it could not be read (it is left out)
    uint64_t firstIndex = 0;  // the set's record number of its first record
    // Its records in the set, and those left out as the same frames as an
    // earlier input's.
    uint64_t records = 0, duplicates = 0;
    std::optional<CivilMillis> firstTime, lastTime;
    Recording recording;
};

// A frame with its record number in the set, the format of its input and
// which part it comes from.
using JoinedSink = std::function<void(const FrameFacts& facts, int32_t streamType, size_t part)>;

struct JoinedResult {
    std::vector<JoinedPart> parts;
    // The set was turned down as a whole (several cameras where one was
    // wanted, a channel none holds, a window of the other kind of time):
    // the one line that says why ("WHAT: WHY"), for exit status kExitUsage.
    std::string refusal;
    ChannelSet channels;
    bool Refused() const { return !refusal.empty(); }
    // Whether any input failed to be read.
    bool AnyFailed() const;
    // The set's reading as one: the first part's format, the bytes and
    // records of all.
    ReadResult Read() const;
};

JoinedResult ReadJoined(const JoinPlan& plan, const RecordingOptions& options, const JoinedSink& sink);

// The parts as the joined summary lists them ("files": where each lies in
// the set, its times, and what was left out), with each input that could not
// be read.
nlohmann::ordered_json PartsDocument(const JoinPlan& plan, const JoinedResult& joined, TimeBase base);

}  // namespace kelvara_tool
