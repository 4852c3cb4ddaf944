// Byte strings for building test streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvara_test {

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutLe24(Bytes& out, uint32_t v) {
    PutLe16(out, v);
    out.push_back(uint8_t(v >> 16));
}
inline void PutLe32(Bytes& out, uint32_t v) {
    PutLe24(out, v);
    out.push_back(uint8_t(v >> 24));
}
inline void PutBe32(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void Append(Bytes& out, std::initializer_list<uint8_t> more) { out.insert(out.end(), more); }
inline void AppendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Payload bytes that never contain a zero byte, so no head or start code can
// appear inside them by accident; `seed` makes payloads of one stream differ.
inline Bytes Filler(uint32_t size, uint32_t seed = 1) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = uint8_t(0x10 + (state >> 16) % 0xE0);
    }
    return out;
}

// The packed date word: bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day,
// 22-25 month, 26-31 year - 2000.
inline uint32_t PackDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                         uint32_t second) {
    return (year - 2000) << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second;
}

}  // namespace kelvara_test
