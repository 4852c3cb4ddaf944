// A generated stream that knows where its frames lie and where each frame's
// length field is, so tests can damage or cut one frame on purpose.
#pragma once

#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace kelvara_test {

struct FrameSpan {
    size_t offset = 0;       // first byte of the frame in the stream
    size_t size = 0;         // the whole frame
    size_t lengthAt = 0;     // offset of the payload length field, from the frame's start
    uint32_t lengthBytes = 0;  // width of that field, little-endian
};

struct GeneratedStream {
    Bytes bytes;
    std::vector<FrameSpan> frames;

    void Add(const Bytes& frame, size_t lengthAt, uint32_t lengthBytes) {
        frames.push_back({bytes.size(), frame.size(), lengthAt, lengthBytes});
        Append(bytes, frame);
    }

    // The stream with frame `index` announcing `shortBy` fewer payload bytes
    // than it brings, so the check behind it fails where the frame really
    // goes on.
    Bytes WithShortenedFrame(size_t index, uint32_t shortBy) const {
        Bytes out = bytes;
        const FrameSpan& f = frames[index];
        uint8_t* field = out.data() + f.offset + f.lengthAt;
        uint32_t length = 0;
        for (uint32_t i = 0; i < f.lengthBytes; ++i) length |= uint32_t(field[i]) << (8 * i);
        length -= shortBy;
        for (uint32_t i = 0; i < f.lengthBytes; ++i) field[i] = uint8_t(length >> (8 * i));
        return out;
    }

    // The stream cut `keep` bytes into its last frame.
    Bytes CutInLastFrame(size_t keep) const {
        return Bytes(bytes.begin(), bytes.begin() + long(frames.back().offset + keep));
    }
};

}  // namespace kelvara_test
