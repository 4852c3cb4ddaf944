// The parameter sets of an H.264 or H.265 elementary stream (Annex B byte
// stream), so that a cut that starts at a key frame can be decoded from its
// first frame even where the key frame does not repeat them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Codecs.h"

namespace kelvara_tool {

// The offset of the first byte behind the next 00 00 01 from `at`, or
// `length`.
size_t NextUnit(const uint8_t* p, size_t length, size_t at);

// The codec whose parameter sets open an access unit: an H.264 sequence and
// picture parameter set, or an H.265 video, sequence and picture parameter
// set, each behind a start code before the first picture's data. Unknown
// where the unit opens with neither.
VideoCodec VideoCodecOfParameterSets(const uint8_t* payload, size_t length);

class ParameterSets {
public:
    explicit ParameterSets(bool h265) : h265_(h265) {}

    // Remembers the latest of each parameter set that `payload` holds.
    void Note(const uint8_t* payload, size_t length);
    // True when `payload` holds a sequence parameter set of its own.
    bool HasSequenceSet(const uint8_t* payload, size_t length) const;
    // The latest parameter sets, each behind a start code, in decoding order.
    std::string Latest() const;
    // True once every kind a decoder needs was noted (H.264: sequence and
    // picture sets; H.265: video, sequence and picture sets).
    bool Complete() const;

private:
    template <typename Visit>
    void ForEachUnit(const uint8_t* payload, size_t length, Visit visit) const;
    int UnitType(uint8_t firstByte) const { return h265_ ? (firstByte >> 1) & 0x3F : firstByte & 0x1F; }
    bool IsParameterSet(int type) const { return h265_ ? type >= 32 && type <= 34 : type == 7 || type == 8; }
    int SequenceSetType() const { return h265_ ? 33 : 7; }

    bool h265_;
    std::map<int, std::string> latest_;  // by unit type, which is also their decoding order
};

}  // namespace kelvara_tool
