#include "ParameterSets.h"

#include <cstring>
#include <initializer_list>

namespace kelvara_tool {

// The search goes from one byte 01 to the next (memchr reads many bytes at a
// time): a key frame's picture data, searched to its end where it opens with
// no parameter sets, is most of the bytes a reading touches.
size_t NextUnit(const uint8_t* p, size_t length, size_t at) {
    size_t i = at + 2;
    while (i < length) {
        const void* one = std::memchr(p + i, 1, length - i);
        if (one == nullptr) break;
        i = size_t(static_cast<const uint8_t*>(one) - p);
        if (p[i - 1] == 0 && p[i - 2] == 0) return i + 1;
        ++i;
    }
    return length;
}

namespace {

// Parameter sets come first in an access unit; a unit that opens with more
// units than this before them is not looked at further.
constexpr int kUnitsLookedAt = 16;

// The parameter sets found under each codec's reading of the unit headers:
// bit k set for a unit of type k.
struct SetsSeen {
    uint64_t h264 = 0, h265 = 0;
};

// An H.264 unit header: forbidden bit clear; parameter sets are reference
// units (nal_ref_idc above 0).
void NoteH264Unit(uint8_t header, SetsSeen& seen) {
    const int type = header & 0x1F;
    if ((header & 0x80) == 0 && (header & 0x60) != 0 && (type == 7 || type == 8)) seen.h264 |= uint64_t(1) << type;
}

// An H.265 unit header of two bytes: forbidden bit clear, layer 0 and a
// temporal id plus one of at least 1.
void NoteH265Unit(uint8_t first, uint8_t second, SetsSeen& seen) {
    const int type = (first >> 1) & 0x3F;
    const bool layerZero = (first & 1) == 0 && (second >> 3) == 0;
    if ((first & 0x80) == 0 && layerZero && (second & 7) != 0 && type >= 32 && type <= 34)
        seen.h265 |= uint64_t(1) << type;
}

bool HasAll(uint64_t seen, std::initializer_list<int> types) {
    for (int type : types)
        if ((seen & (uint64_t(1) << type)) == 0) return false;
    return true;
}

}  // namespace

template <typename Visit>
void ParameterSets::ForEachUnit(const uint8_t* payload, size_t length, Visit visit) const {
    size_t begin = NextUnit(payload, length, 0);
    while (begin < length) {
        const size_t next = NextUnit(payload, length, begin);
        size_t end = next == length ? length : next - 3;
        while (end > begin && payload[end - 1] == 0) --end;  // the zero byte of a four-byte start code
        visit(UnitType(payload[begin]), payload + begin, end - begin);
        begin = next;
    }
}

void ParameterSets::Note(const uint8_t* payload, size_t length) {
    ForEachUnit(payload, length, [this](int type, const uint8_t* unit, size_t size) {
        if (IsParameterSet(type)) latest_[type].assign(reinterpret_cast<const char*>(unit), size);
    });
}

bool ParameterSets::HasSequenceSet(const uint8_t* payload, size_t length) const {
    bool found = false;
    ForEachUnit(payload, length, [&](int type, const uint8_t*, size_t) { found = found || type == SequenceSetType(); });
    return found;
}

std::string ParameterSets::Latest() const {
    std::string out;
    for (const auto& [type, unit] : latest_) out += std::string("\0\0\0\1", 4) + unit;
    return out;
}

bool ParameterSets::Complete() const {
    for (int type = h265_ ? 32 : 7; type <= (h265_ ? 34 : 8); ++type)
        if (latest_.count(type) == 0) return false;
    return true;
}

VideoCodec VideoCodecOfParameterSets(const uint8_t* payload, size_t length) {
    SetsSeen seen;
    size_t begin = NextUnit(payload, length, 0);
    for (int unit = 0; unit < kUnitsLookedAt && begin + 2 <= length; ++unit) {
        NoteH264Unit(payload[begin], seen);
        NoteH265Unit(payload[begin], payload[begin + 1], seen);
        const bool h264 = HasAll(seen.h264, {7, 8});
        const bool h265 = HasAll(seen.h265, {32, 33, 34});
        // Decided once one codec's sets are all there: the picture data
        // behind them is not searched for start codes.
        if (h264 != h265) return h264 ? VideoCodec::H264 : VideoCodec::H265;
        begin = NextUnit(payload, length, begin);
    }
    return VideoCodec::Unknown;
}

}  // namespace kelvara_tool
