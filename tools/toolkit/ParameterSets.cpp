#include "ParameterSets.h"

namespace kelvara_tool {

namespace {

// The offset of the first byte behind the next 00 00 01 from `at`, or `length`.
size_t NextUnit(const uint8_t* p, size_t length, size_t at) {
    for (size_t i = at; i + 3 <= length; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i + 3;
    return length;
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

}  // namespace kelvara_tool
