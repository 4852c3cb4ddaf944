// Where the records of a carve's state file lie, read from its bytes as the
// tests that stop and cut states need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara_carve_test {

constexpr size_t kHeader = 24, kRecordHead = 40;

struct RecordPlace {
    size_t begin, end;
    bool ofRange;  // else of the image's digest part way
    bool lastPart;  // of its range
};

// The records of a state, in the file's order.
inline std::vector<RecordPlace> RecordsOf(const std::string& state) {
    std::vector<RecordPlace> records;
    for (size_t at = kHeader; at + kRecordHead <= state.size();) {
        uint64_t range = 0, part = 0, length = 0;
        for (int i = 0; i < 4; ++i) range |= uint64_t(uint8_t(state[at + size_t(i)])) << (8 * i);
        for (int i = 0; i < 4; ++i) part |= uint64_t(uint8_t(state[at + 4 + size_t(i)])) << (8 * i);
        for (int i = 0; i < 8; ++i) length |= uint64_t(uint8_t(state[at + 8 + size_t(i)])) << (8 * i);
        records.push_back(
            {at, at + kRecordHead + size_t(length), range != UINT32_MAX, range != UINT32_MAX && (part >> 31) != 0});
        at = records.back().end;
    }
    return records;
}

// The ranges whose last parts' records lie whole in the first `bytes` of a
// state (each range's parts are recorded in their order).
inline size_t RangesWithin(const std::vector<RecordPlace>& records, size_t bytes) {
    size_t count = 0;
    for (const RecordPlace& r : records) count += r.lastPart && r.end <= bytes;
    return count;
}

}  // namespace kelvara_carve_test
