// `kelvara convert`: a recording to a standard container (MP4, Matroska or
// QuickTime) with its video as it was recorded and its audio beside it.
#pragma once

#include <optional>
#include <string>

#include "../CivilTime.h"
#include "../StreamReader.h"

namespace kelvara_tool {

struct ConvertRequest {
    std::string input, output;
    ReadOptions read;
    std::string format;  // "mp4", "mkv" or "mov"; empty: from the output's extension
    std::optional<CivilMillis> from, to;
    std::optional<int> channel;
    bool noAudio = false;
    bool force = false;
};

int RunConvert(const ConvertRequest& request);

}  // namespace kelvara_tool
