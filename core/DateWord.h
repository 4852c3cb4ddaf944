// The packed date word of the DHAV, JFAV and start-code headers: bits 0-5
// second, 6-11 minute, 12-16 hour, 17-21 day, 22-25 month, 26-31 year - 2000.
// Header-only, so that the tool reads the word the way the parsers do.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

struct DateFields {
    int32_t year, month, day, hour, minute, second;
};

// The six fields as they stand, the year plus 2000.
constexpr DateFields UnpackDateWord(uint32_t packed) {
    return {int32_t(packed >> 26) + 2000, int32_t(packed >> 22 & 0x0F), int32_t(packed >> 17 & 0x1F),
            int32_t(packed >> 12 & 0x1F), int32_t(packed >> 6 & 0x3F),  int32_t(packed & 0x3F)};
}

}  // namespace NAVO_STREAM
