/*
 * Decides which channel a frame belongs to and words the messages about the channels a recording
 * holds. Both refusals start at the verb and embed the list from NameChannels, so they need a
 * subject, such as a file name, put in front.
 */
#include "ChannelList.h"

namespace kelvara_tool {

const char* const kSeveralCamerasHelp =
    "Several cameras: a recording whose frames belong to more than one channel (camera) is refused before "
    "anything is written (exit status 2), naming the channels it holds; choose one with --channel N or write "
    "each with --all-channels. --channel N on a recording without channel N lists the channels it holds.";

std::optional<int32_t> ChannelOf(const FrameFacts& facts) {
    if (facts.channel) return facts.channel;
    if (facts.described) return 0;
    return std::nullopt;
}

std::string NameChannels(const ChannelSet& channels) {
    if (channels.empty()) return "no channel";
    std::string text = channels.size() == 1 ? "channel " : "channels ";
    size_t left = channels.size();
    for (int32_t channel : channels) {
        text += std::to_string(channel);
        // Counts the names still to come: for 0, 1 and 3, `left` is 2 after the 0 (comma), 1 after
        // the 1 ("and") and 0 after the 3 (nothing).
        --left;
        text += left > 1 ? ", " : left == 1 ? " and " : "";
    }
    return text;
}

std::string SeveralCamerasRefusal(const ChannelSet& channels) {
    return "holds " + NameChannels(channels) +
           " (one camera each): choose one with --channel N, or write each with --all-channels";
}

std::string MissingChannelRefusal(int32_t wanted, const ChannelSet& channels) {
    return "has no channel " + std::to_string(wanted) + "; it holds " + NameChannels(channels);
}

}  // namespace kelvara_tool
