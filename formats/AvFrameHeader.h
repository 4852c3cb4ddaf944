// What the DHAV and JFAV parsers and the probe share about the frame header:
// the two magics and the header checksum.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

// The magics as the shift register holds them, the first character on top.
constexpr uint32_t kDhavMagic = 0x44484156;  // "DHAV"
constexpr uint32_t kJfavMagic = 0x4A464156;  // "JFAV"

constexpr uint32_t kAvHeaderLength = 24;
constexpr uint32_t kAvChecksumAt = 23;

// Whether the header's 24th byte is the 8-bit sum of the 23 before it, the
// four magic bytes included. `header` is the first magic byte; all 24 bytes
// must be readable.
inline bool AvHeaderChecksumHolds(const uint8_t* header) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kAvChecksumAt; ++i) sum = uint8_t(sum + header[i]);
    return sum == header[kAvChecksumAt];
}

}  // namespace NAVO_STREAM
