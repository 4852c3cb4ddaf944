// Recordings made from the DHAV sample's own frames: its frames one by one,
// copies on another channel (a second camera), and parts cut at key frames
// (a recorder's export of a day as hourly files), with their times moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DhavEdit.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {

// The frames of a DHAV stream, each whole (head to tail).
inline std::vector<std::string> FramesOf(const std::string& stream) {
    std::vector<std::string> frames;
    for (size_t head : DhavHeads(stream)) {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(stream[head + 12 + i])) << (8 * i);
        frames.push_back(stream.substr(head, length));
    }
    return frames;
}

// The frames of samples/camera.dav.
inline std::vector<std::string> SampleFrames() { return FramesOf(Slurp(Sample("camera.dav"))); }

inline bool IsKeyFrame(const std::string& frame) { return uint8_t(frame[4]) == 0xFD; }

// The frame as camera `channel` would have sent it.
inline std::string OnChannel(std::string frame, uint8_t channel) {
    frame[6] = char(channel);
    Rechecksum(frame, 0);
    return frame;
}

// The sample as two cameras sending the same pictures: each frame on channel
// 0, then the same on channel 1.
inline std::string TwoCameraSample() {
    std::string stream;
    for (const std::string& frame : SampleFrames()) stream += frame + OnChannel(frame, 1);
    return stream;
}

// The sample's frames from its `from`th key frame up to its `to`th (the end
// where `to` is past the last), their times moved by `seconds`.
inline std::string SamplePart(size_t from, size_t to, int seconds = 0) {
    const std::vector<std::string> frames = SampleFrames();
    std::string part;
    size_t keys = 0;
    bool inside = from == 0;
    for (std::string frame : frames) {
        if (IsKeyFrame(frame)) {
            inside = keys >= from && keys < to;
            ++keys;
        }
        if (!inside) continue;
        if (seconds != 0) ShiftTime(frame, 0, seconds);
        part += frame;
    }
    return part;
}

// Writes `bytes` to the scratch folder as `name`; returns its path.
inline std::string Scratched(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    WriteFile(path, bytes);
    return path;
}

}  // namespace kelvara_tool_test
