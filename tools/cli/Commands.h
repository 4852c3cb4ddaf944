// The three subcommands and what they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Recording.h"
#include "TimeWindow.h"
#include "TimeZone.h"

namespace kelvara_tool {

// Exit statuses: 2 for a wrong command line, 1 for an input that cannot be read
// or holds no stream, or an output that cannot be written.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class RowFormat { Text, Csv, Json };

struct FramesRequest {
    std::string input;
    RecordingOptions recording;
    RowFormat format = RowFormat::Text;
    std::optional<TimePoint> from, to;
    TimeZone zone = TimeZone::Utc();
};

struct InfoRequest {
    std::vector<std::string> inputs;
    RecordingOptions recording;
    bool json = false;
    double jumpSeconds = 3.0;
};

struct ExtractRequest {
    std::string input;
    RecordingOptions recording;
    std::string videoOut, audioOut;
    std::optional<TimePoint> from, to;
};

int RunFrames(const FramesRequest& request);
int RunInfo(const InfoRequest& request);
int RunExtract(const ExtractRequest& request);

// The one-line messages of the tool, on standard error.
void Complain(const std::string& what, const std::string& why);
// The hints that a finished reading of `name` gives (the other variant, a
// time window of the other kind).
void GiveHints(const std::string& name, const Recording& recording, const TimeWindow* window);

}  // namespace kelvara_tool
