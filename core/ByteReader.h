// Little-endian reads byte by byte, so no alignment is ever assumed.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

inline uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t ReadLe24(const uint8_t* p) { return ReadLe16(p) | uint32_t(p[2]) << 16; }

inline uint32_t ReadLe32(const uint8_t* p) { return ReadLe24(p) | uint32_t(p[3]) << 24; }

// Four bytes in stream order as the scan's shift register holds them: the
// earliest byte in the top eight bits.
inline uint32_t ReadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace NAVO_STREAM
