// Video whose header states one codec while its bytes hold another: a
// finding of `kelvara info`, one entry for each channel and pair of codecs,
// from the first frame that showed it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "FrameFacts.h"

namespace kelvara_tool {

class CodecFindings {
public:
    void Add(const FrameFacts& f) {
        if (!f.IsVideo() || !f.CodecDisagrees()) return;
        const auto key = std::make_tuple(f.channel.value_or(-1), f.statedCodec, f.heldCodec);
        auto [entry, added] = found_.try_emplace(key, Entry{f.index, 0});
        (void)added;
        ++entry->second.frames;
    }
    bool Empty() const { return found_.empty(); }

    // [{"channel", "stated", "held", "first_index", "count"}], by channel;
    // `count` is the frames that showed it.
    nlohmann::ordered_json Document(bool hasChannels) const {
        auto out = nlohmann::ordered_json::array();
        for (const auto& [key, entry] : found_) {
            const auto [channel, stated, held] = key;
            out.push_back({{"channel", hasChannels ? nlohmann::ordered_json(channel) : nlohmann::ordered_json(nullptr)},
                           {"stated", VideoCodecName(stated)},
                           {"held", VideoCodecName(held)},
                           {"first_index", entry.firstIndex},
                           {"count", entry.frames}});
        }
        return out;
    }

private:
    struct Entry {
        uint64_t firstIndex, frames;
    };
    std::map<std::tuple<int32_t, VideoCodec, VideoCodec>, Entry> found_;
};

}  // namespace kelvara_tool
