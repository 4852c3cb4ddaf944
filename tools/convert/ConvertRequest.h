// What `kelvara convert` asks of the converter module: a recording to a
// standard container (MP4, Matroska or QuickTime) with its video as it was
// recorded and its audio beside it. The command line fills it in from its
// options; the module runs it.
#pragma once

#include <optional>
#include <string>

#include "Recording.h"
#include "TimeWindow.h"

namespace kelvara_tool {

struct ConvertRequest {
    std::string input, output;
    // Its channel, where given, is the one kept; without it the channel of
    // the first frame is.
    RecordingOptions recording;
    std::string format;  // "mp4", "mkv" or "mov"; empty: from the output's extension
    std::optional<TimePoint> from, to;
    bool noAudio = false;
    bool force = false;
};

// The conversion, inside the module; returns the exit status.
int RunConvert(const ConvertRequest& request);

}  // namespace kelvara_tool
