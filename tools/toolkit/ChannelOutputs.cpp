/*
 * Turns one name pattern into a file name for each channel and opens an output only once its name
 * has passed the output rules. ChannelPatternRefusal is a separate step: ChannelOutputName would
 * turn "-" into a name like any other.
 */
#include "ChannelOutputs.h"

#include "Messages.h"

namespace kelvara_tool {

const char* const kChannelPatternHelp =
    "one output per channel (camera): %d in each output name stands for the channel number (cam-ch%d.mkv: "
    "cam-ch0.mkv, cam-ch1.mkv); a name without %d gets -chN before its extension";

std::string ChannelOutputName(const std::string& pattern, int32_t channel) {
    const std::string number = std::to_string(channel);
    std::string name;
    bool substituted = false;
    // A number put in is not scanned again, and "%%" is no escape: "%%d" for channel 1 gives "%1".
    for (size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 2, "%d") == 0) {
            name += number;
            substituted = true;
            at += 2;
        } else {
            name += pattern[at++];
        }
    }
    if (substituted) return name;
    const size_t slash = pattern.find_last_of("/\\");
    const size_t dot = pattern.rfind('.');
    // A dot in a directory name or at the start of the file name begins no extension: "a.b/cam"
    // becomes "a.b/cam-ch1" and ".cam" becomes ".cam-ch1".
    const bool hasExtension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const size_t cut = hasExtension ? dot : pattern.size();
    return pattern.substr(0, cut) + "-ch" + number + pattern.substr(cut);
}

std::string ChannelPatternRefusal(const std::string& pattern) {
    if (pattern == "-") return "-: one file per channel cannot go to standard output; give a file name pattern";
    return "";
}

int OpenCheckedOutput(OutputFile& file, const std::string& name, const std::vector<std::string>& inputs, bool force) {
    if (const int refused = RefuseOutputs({name}, inputs, force)) return refused;
    std::string error;
    if (!file.Open(name, error)) {
        Tell(name, error);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace kelvara_tool
