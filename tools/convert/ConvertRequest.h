// What `kelvara convert` asks of the converter module: a recording to a
// standard container (MP4, Matroska or QuickTime) with its video as it was
// recorded and its audio beside it. Several inputs are one recording, joined
// in recording-time order. The command line fills it in from its options;
// the module runs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Recording.h"
#include "TimeWindow.h"

namespace kelvara_tool {

struct ConvertRequest {
    // One input, or several (files, and folders of them) joined as one
    // recording.
    std::vector<std::string> inputs;
    // The output; with allChannels a pattern (ChannelOutputs.h) that names
    // one output per channel.
    std::string output;
    // Its channel, where given, is the one kept; without it a recording of
    // several cameras is refused unless allChannels is set.
    RecordingOptions recording;
    bool allChannels = false;
    // Every camera into the one Matroska output, each as its own video track
    // with its audio beside it.
    bool tracks = false;
    std::string format;  // "mp4", "mkv" or "mov"; empty: from the output's extension
    std::optional<TimePoint> from, to;
    bool noAudio = false;
    bool force = false;
    // Where to write the manifest (inputs and output with their digests, and
    // where each written packet comes from); empty: none.
    std::string manifest;
    std::string toolVersion;
};

// The conversion, inside the module; returns the exit status.
int RunConvert(const ConvertRequest& request);

}  // namespace kelvara_tool
