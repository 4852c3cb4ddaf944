// Where to start reading to show a given recording time. The recordings carry
// no index, so the key frames' own times are looked up: halving the byte
// range while it is large, then reading through what is left, each look a
// fresh reading from an offset that finds the next head by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CivilTime.h"

namespace kelvara_gst {

// Brings up to `length` bytes from `offset` on into `bytes`: fewer at the
// end of the input; false on a read error.
using ByteSource = std::function<bool(uint64_t offset, size_t length, std::vector<uint8_t>& bytes)>;

struct KeyFrameAt {
    uint64_t offset;
    kelvara_tool::CivilMillis time;
};

struct SeekScope {
    uint64_t size;         // of the input, in bytes
    int32_t streamType;    // as the reading found it
    int32_t variant;
    std::optional<int32_t> channel;  // the camera read; any when absent
};

// The last key frame recorded at or before `target`, or the first key frame
// when all are later; none when the input holds no key frame.
std::optional<KeyFrameAt> FindKeyFrameBefore(const ByteSource& source, const SeekScope& scope,
                                             kelvara_tool::CivilMillis target);

// Where the recording ends: the time of its last frame and the frame
// interval of its video (0 when it has none), from its last bytes.
struct RecordingEnd {
    kelvara_tool::CivilMillis lastTime;
    int64_t frameMillis;
};
std::optional<RecordingEnd> FindRecordingEnd(const ByteSource& source, const SeekScope& scope);

}  // namespace kelvara_gst
