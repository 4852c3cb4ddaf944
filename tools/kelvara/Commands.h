// The three subcommands and what they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CivilTime.h"
#include "StreamReader.h"

namespace kelvara_tool {

// Exit statuses: 2 for a wrong command line, 1 for an input that cannot be read
// or holds no stream.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Keeps the frames recorded inside [from, to). A frame without a recording
// time of its own takes the time of the last frame that had one; a frame
// before any such frame has no time and is outside every window.
class TimeWindow {
public:
    TimeWindow(std::optional<CivilMillis> from, std::optional<CivilMillis> to) : from_(from), to_(to) {}
    bool Admits(const std::optional<CivilMillis>& ownTime) {
        if (ownTime) last_ = ownTime;
        if (!from_ && !to_) return true;
        if (!last_) return false;
        return (!from_ || *last_ >= *from_) && (!to_ || *last_ < *to_);
    }

private:
    std::optional<CivilMillis> from_, to_, last_;
};

enum class RowFormat { Text, Csv, Json };

struct FramesRequest {
    std::string input;
    ReadOptions read;
    RowFormat format = RowFormat::Text;
    std::optional<CivilMillis> from, to;
};

struct InfoRequest {
    std::vector<std::string> inputs;
    ReadOptions read;
    bool json = false;
    double jumpSeconds = 3.0;
};

struct ExtractRequest {
    std::string input;
    ReadOptions read;
    std::string videoOut, audioOut;
    std::optional<CivilMillis> from, to;
};

int RunFrames(const FramesRequest& request);
int RunInfo(const InfoRequest& request);
int RunExtract(const ExtractRequest& request);

// Opens and reads one input; on failure prints the one-line message that names
// it and returns false.
bool ReadInput(const std::string& name, const ReadOptions& options, const RecordSink& sink, ReadResult& result);

// Why a read failed, as the messages of the subcommands say it ("empty input").
const char* ReadFailureText(ReadStatus status);

}  // namespace kelvara_tool
