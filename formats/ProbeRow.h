// One row of the probe's table: a four-byte code that, where the bytes behind
// it pass the row's test, is evidence of a format. Each format names its rows
// in the format table; the probe adds the rows of the formats it only tells
// apart from them.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

// When a row's code counts at all.
enum class ProbeGate : uint8_t { kAlways, kVariantZero, kAfterAsfHeader };

// What the scan does once a row's evidence is noted.
enum class ProbeThen : uint8_t {
    kStopBeyondLimit,  // the scan ends if the code lies beyond its first stretch
    kGoOn,             // the scan goes on whatever was read
    kEndScan,          // the scan ends at once
};

// What a row is evidence of, besides the stream types the formats serve.
constexpr int32_t kNoEvidence = 0;
constexpr int32_t kForeignEvidence = -1;
constexpr int32_t kAsfHeaderEvidence = -2;

// `after` is the first byte behind the code; the scan guarantees that the
// row's `bytesAfter` bytes are in the chunk, and the code's four bytes just
// before `after`.
using ProbeTest = bool (*)(const uint8_t* after, uint32_t code, int32_t variant);

struct ProbeRow {
    uint32_t code;
    ProbeGate gate;
    uint32_t bytesAfter;
    ProbeTest test;      // null: the code alone is enough
    int32_t evidenceOf;  // a stream type, or one of the values above
    ProbeThen then;
};

}  // namespace NAVO_STREAM
