// Keeps the frames of one camera. DHAV and JFAV heads carry the channel
// number in header byte 6; frames of other formats have none and are all
// kept. Without a channel asked for, the channel of the first frame that is
// offered is kept, so that two interleaved cameras never end up in one track.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "KelvaraModule.h"

namespace kelvara_tool {

class ChannelFilter {
public:
    explicit ChannelFilter(std::optional<int> wanted) : wanted_(wanted) {}

    // The channel of a kept record, where its format has one.
    static std::optional<int> ChannelOf(const H264_FRAME_INFO& record, int32_t streamType) {
        const bool numbered = streamType == STREAM_TYPE_DHAV || streamType == STREAM_TYPE_JFAV;
        if (!numbered || record.nDataLen == 0 || record.nFrameLen < 24) return std::nullopt;
        return record.pFrame[6];
    }

    bool Admits(const H264_FRAME_INFO& record, int32_t streamType) {
        const std::optional<int> channel = ChannelOf(record, streamType);
        if (!channel) return true;
        if (!wanted_) wanted_ = *channel;
        if (*channel == *wanted_) return true;
        others_.insert(*channel);
        return false;
    }

    std::optional<int> Kept() const { return wanted_; }
    // Channels whose frames were left out.
    const std::set<int>& Others() const { return others_; }

private:
    std::optional<int> wanted_;
    std::set<int> others_;
};

}  // namespace kelvara_tool
