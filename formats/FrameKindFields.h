// Which record fields each format sets on each kind of frame: a fact of the
// formats alone, read by the format table, the tool and the tests.
#pragma once

#include <cstdint>
#include <cstring>

namespace NAVO_STREAM {

// The record's fields past the five that every taken head sets (pFrame,
// pData, nFrameLen, nDataLen, nMediaType), one bit each.
enum RecordField : uint32_t {
    kFieldFrameType = 1u << 0,
    kFieldEncodeType = 1u << 1,
    kFieldDate = 1u << 2,  // nYear to nSecond
    kFieldTimeStamp = 1u << 3,
    kFieldFrameRate = 1u << 4,
    kFieldPictureSize = 1u << 5,  // nWidth and nHeight
    kFieldAudioParams = 1u << 6,  // nChannels, nBitsPerSample, nSampleRate
    kFieldScanMode = 1u << 7,
    kFieldVideoCodec = 1u << 8,
};

// The fields a format sets on one kind of frame. Records are reused without
// being cleared, so a field not named holds whatever an earlier frame wrote.
struct FrameKindFields {
    const char* kind;
    uint32_t fields;
    // Set as well once the stream has shown a key head (the start-code clock
    // stamps P and audio frames only from then on).
    uint32_t fieldsOnceKeySeen;
};

// The entry of `kinds` named `kind`; null when there is none.
inline const FrameKindFields* FindKind(const FrameKindFields* kinds, uint32_t count, const char* kind) {
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(kinds[i].kind, kind) == 0) return &kinds[i];
    return nullptr;
}

constexpr uint32_t kPictureFields = kFieldFrameType | kFieldEncodeType | kFieldDate | kFieldTimeStamp |
                                    kFieldFrameRate | kFieldPictureSize | kFieldScanMode | kFieldVideoCodec;

// Key and type-3 heads carry a whole picture header; P and audio heads take
// date, time and picture from the clock that a key head starts.
constexpr FrameKindFields kStartCodeFrameKinds[] = {
    {"key", kPictureFields, 0},
    {"type three", kPictureFields, 0},
    {"P", kFieldFrameType | kFieldEncodeType, kFieldDate | kFieldTimeStamp | kFieldFrameRate | kFieldPictureSize},
    {"audio", kFieldEncodeType | kFieldAudioParams, kFieldDate | kFieldTimeStamp},
    {"extended audio", kFieldEncodeType | kFieldAudioParams, 0},
    {"data", kFieldFrameType, 0},
};

// Every head dates its frame. Scan mode and codec code, set for some header
// values only, are not named.
constexpr FrameKindFields kAvFrameKinds[] = {
    {"key", kFieldDate | kFieldTimeStamp | kFieldFrameType | kFieldEncodeType | kFieldFrameRate | kFieldPictureSize, 0},
    {"P or B", kFieldDate | kFieldTimeStamp | kFieldFrameType | kFieldEncodeType, 0},
    {"audio", kFieldDate | kFieldTimeStamp | kFieldEncodeType | kFieldAudioParams, 0},
    {"data", kFieldDate | kFieldTimeStamp, 0},
};

// Video chunks carry the file's description and their kind.
constexpr FrameKindFields kAviFrameKinds[] = {
    {"video", kFieldFrameType | kFieldEncodeType | kFieldFrameRate | kFieldPictureSize | kFieldVideoCodec, 0},
    {"audio", kFieldEncodeType | kFieldAudioParams, 0},
};

}  // namespace NAVO_STREAM
