// Finds and edits the frame heads of a DHAV stream held as bytes, for tests
// that damage copies of the samples.
#pragma once

#include <cstdint>
#include <string>

#include "ToolFixtures.h"

namespace kelvara_tool_test {

inline void Rechecksum(std::string& stream, size_t head) {
    unsigned sum = 0;
    for (size_t i = 0; i < 23; ++i) sum += uint8_t(stream[head + i]);
    stream[head + 23] = char(sum & 0xFF);
}

// Moves the recording time of the head at `head` by `seconds` (within its
// day) and mends its checksum.
inline void ShiftTime(std::string& stream, size_t head, int seconds) {
    uint32_t date = 0;
    for (int i = 0; i < 4; ++i) date |= uint32_t(uint8_t(stream[head + 16 + i])) << (8 * i);
    const int second = int(date & 63), minute = int(date >> 6 & 63), hour = int(date >> 12 & 31);
    const int total = (hour * 60 + minute) * 60 + second + seconds;
    date = (date & ~uint32_t(0x1FFFF)) | uint32_t(total / 3600) << 12 | uint32_t(total / 60 % 60) << 6 |
           uint32_t(total % 60);
    for (int i = 0; i < 4; ++i) stream[head + 16 + i] = char(date >> (8 * i));
    Rechecksum(stream, head);
}

// Moves the day of the head at `head` by `days` (within its month) and mends
// its checksum: bits 17-21 of the date word.
inline void ShiftDay(std::string& stream, size_t head, int days) {
    uint32_t date = 0;
    for (int i = 0; i < 4; ++i) date |= uint32_t(uint8_t(stream[head + 16 + i])) << (8 * i);
    const uint32_t day = uint32_t(int(date >> 17 & 31) + days);
    date = (date & ~(uint32_t(31) << 17)) | (day & 31) << 17;
    for (int i = 0; i < 4; ++i) stream[head + 16 + i] = char(date >> (8 * i));
    Rechecksum(stream, head);
}

// Sets the millisecond counter (bytes 20-21) of the head at `head`.
inline void SetCounter(std::string& stream, size_t head, uint16_t counter) {
    stream[head + 20] = char(counter & 0xFF);
    stream[head + 21] = char(counter >> 8);
    Rechecksum(stream, head);
}

}  // namespace kelvara_tool_test
