// What the DHAV and JFAV parsers, the probe and the tool share about the
// frame header: the two magics, where its fields lie, and the checksum.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

// The magics as the shift register holds them, the first character on top.
constexpr uint32_t kDhavMagic = 0x44484156;  // "DHAV"
constexpr uint32_t kJfavMagic = 0x4A464156;  // "JFAV"

constexpr uint32_t kAvHeaderLength = 24;
// Byte offsets of the header's fields, counted from the first magic byte.
constexpr uint32_t kAvTypeAt = 4;
constexpr uint32_t kAvSubtypeAt = 5;
constexpr uint32_t kAvChannelAt = 6;
constexpr uint32_t kAvSequenceAt = 8;      // 32-bit, little-endian
constexpr uint32_t kAvFrameLengthAt = 12;  // 32-bit, little-endian
constexpr uint32_t kAvDateAt = 16;         // 32-bit packed date
constexpr uint32_t kAvCounterAt = 20;      // 16-bit, little-endian
constexpr uint32_t kAvExtensionLengthAt = 22;
constexpr uint32_t kAvChecksumAt = 23;

// The frame types that a data frame's record carries: a text block, and a
// frame of subtype 5. Any other data frame leaves the field as it was.
constexpr int32_t kAvTextFrameType = 5;
constexpr int32_t kAvSubtypeFiveFrameType = 6;

// Whether the header's 24th byte is the 8-bit sum of the 23 before it, the
// four magic bytes included. `header` is the first magic byte; all 24 bytes
// must be readable.
inline bool AvHeaderChecksumHolds(const uint8_t* header) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kAvChecksumAt; ++i) sum = uint8_t(sum + header[i]);
    return sum == header[kAvChecksumAt];
}

}  // namespace NAVO_STREAM
