// Multi-byte fields of the formats' heads, read byte by byte.
#pragma once

#include <cstdint>

namespace kelvara_tool {

inline uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadLe24(const uint8_t* p) { return ReadLe16(p) | uint32_t(p[2]) << 16; }
inline uint32_t ReadLe32(const uint8_t* p) { return ReadLe24(p) | uint32_t(p[3]) << 24; }
inline uint32_t ReadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace kelvara_tool
