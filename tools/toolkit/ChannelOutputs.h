// Outputs of one file per channel (camera), as --all-channels writes them:
// the names that a pattern gives, and the opening of each under the tool's
// output rules (never an input, never a file that exists unless --force).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SafeOutput.h"

namespace kelvara_tool {

// How --all-channels names its outputs, for the help.
extern const char* const kChannelPatternHelp;

// The name for `channel`: every "%d" in `pattern` replaced by the channel's
// number; a pattern without "%d" gets "-chN" before its extension
// (cam.mkv: cam-ch0.mkv). The pattern is only searched, never handed to a
// formatting function, so any other "%" stands as it is.
std::string ChannelOutputName(const std::string& pattern, int32_t channel);

// The one-line reason why `pattern` cannot name one file per channel (it is
// standard output); empty when it can.
std::string ChannelPatternRefusal(const std::string& pattern);

// Opens `file` for `name` under the output rules; 0 on success, or the exit
// status with the reason told on standard error.
int OpenCheckedOutput(OutputFile& file, const std::string& name, const std::vector<std::string>& inputs, bool force);

}  // namespace kelvara_tool
