// Presentation times for video whose frames are not recorded in the order
// they are shown (B frames). The recording gives each frame a time in the
// order the frames are decoded; shown in picture order, the k-th picture of a
// group (key frame to key frame) takes the k-th of those times, and decoding
// times run that far behind so that no frame is decoded after it is shown.
//
// The first group decides: when its pictures come in picture order, every
// later frame is written at once with its own time; otherwise each group is
// held until the next key frame and then written in this way.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "VideoBitstream.h"

namespace kelvara_tool {

class PresentationOrder {
public:
    // Writes one access unit with its presentation and decoding times.
    using Writer = std::function<bool(const uint8_t* data, size_t size, int64_t pts, int64_t dts, bool key)>;

    PresentationOrder(AVCodecID codec, Writer writer) : writer_(std::move(writer)), parser_(codec) {}
    PresentationOrder(const PresentationOrder&) = delete;
    PresentationOrder& operator=(const PresentationOrder&) = delete;

    // One access unit in decoding order, placed at `time` (milliseconds).
    bool Add(const uint8_t* data, size_t size, int64_t time, bool key);
    bool Finish();

    bool Reorders() const { return mode_ == Mode::Reorder; }

private:
    enum class Mode { Undecided, InOrder, Reorder };
    struct Frame {
        std::vector<uint8_t> bytes;
        int64_t time;
        int picture;  // picture order count
        bool key;
    };

    bool FlushGroup();

    Writer writer_;
    Mode mode_ = Mode::Undecided;
    AccessUnitParser parser_;
    std::vector<Frame> group_;
    int64_t decodeDelay_ = -1;  // how far decoding times run behind, in milliseconds; -1 until known
};

}  // namespace kelvara_tool
