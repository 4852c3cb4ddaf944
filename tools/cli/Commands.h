// The three subcommands and what they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Messages.h"
#include "Recording.h"
#include "TimeWindow.h"
#include "TimeZone.h"
#include "Writer.h"

namespace kelvara_tool {

// Plain parameter sets, one for each of the three commands declared below. A set pairs what to
// read and how to read it with that command's own settings, and the Run functions take it by const
// reference, so they cannot change the caller's copy.
struct FramesRequest {
    std::string input;
    RecordingOptions recording;
    Form format = Form::Text;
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

}  // namespace kelvara_tool
