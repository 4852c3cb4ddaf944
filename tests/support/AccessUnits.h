// Cuts an H.264 or H.265 elementary stream (Annex B) into access units at
// its access unit delimiters, for the writers that wrap one access unit into
// each video frame of a sample or fixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace kelvara_test {

struct AccessUnit {
    Bytes bytes;
    bool key = false;
};

// Each unit begins at a delimiter (H.264 NAL type 9, H.265 type 35); one
// that holds an IDR slice (H.264 type 5) or an intra random access point
// (H.265 types 16 to 21) is a key frame.
inline std::vector<AccessUnit> SplitAccessUnits(const Bytes& stream, bool h265 = false) {
    std::vector<size_t> starts;  // offsets of the start codes of delimiter NALs
    std::vector<AccessUnit> units;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        const uint8_t header = stream[i + 3];
        const int type = h265 ? (header >> 1) & 0x3F : header & 0x1F;
        const bool delimiter = type == (h265 ? 35 : 9);
        const bool key = h265 ? type >= 16 && type <= 21 : type == 5;
        const size_t codeStart = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
        if (delimiter) starts.push_back(codeStart);
        if (key && !starts.empty()) {
            units.resize(starts.size());
            units.back().key = true;
        }
    }
    units.resize(starts.size());
    for (size_t u = 0; u < starts.size(); ++u) {
        const size_t end = u + 1 < starts.size() ? starts[u + 1] : stream.size();
        units[u].bytes.assign(stream.begin() + long(starts[u]), stream.begin() + long(end));
    }
    return units;
}

}  // namespace kelvara_test
