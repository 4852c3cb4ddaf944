// The channels (cameras) a recording holds, and how the tool names them in
// its messages: "channel 0", "channels 0, 1 and 3".
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "FrameFacts.h"

namespace kelvara_tool {

using ChannelSet = std::set<int32_t>;

// The rule for recordings of several cameras, for the help of the
// subcommands that write one camera's stream.
extern const char* const kSeveralCamerasHelp;

// The channel a frame belongs to: its head's channel number, 0 for a format
// without channel numbers, none for a damaged head (nothing of it is known).
std::optional<int32_t> ChannelOf(const FrameFacts& facts);

// "channel 2" or "channels 0, 1 and 3".
std::string NameChannels(const ChannelSet& channels);

// Why a recording holding `channels` is turned down when one camera was
// wanted and none was named.
std::string SeveralCamerasRefusal(const ChannelSet& channels);

// Why a recording holding `channels` is turned down when `wanted` was asked.
std::string MissingChannelRefusal(int32_t wanted, const ChannelSet& channels);

}  // namespace kelvara_tool
