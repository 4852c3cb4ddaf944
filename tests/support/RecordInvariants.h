// What every record a parser hands out must satisfy, whatever the input: the
// bytes it names lie in the chunk just fed or in the work buffer, the payload
// lies inside the frame, and the handle reports a known stream type. Shared by
// the fuzz targets and the property tests.
#pragma once

#include <cstdint>

#include "KelvaraModule.h"
#include "core/WorkBuffer.h"

namespace kelvara_test {

struct ByteRange {
    const uint8_t* begin = nullptr;
    uint32_t size = 0;

    // Whether [p, p + n) lies inside; compares addresses as integers, so any
    // pointer a faulty record holds can be judged without undefined behaviour.
    bool Holds(const uint8_t* p, uint32_t n) const {
        if (begin == nullptr) return false;
        const uintptr_t start = reinterpret_cast<uintptr_t>(begin), at = reinterpret_cast<uintptr_t>(p);
        return at >= start && at - start <= size && n <= size - (at - start);
    }
};

// Null when the record is sound, otherwise what is wrong with it. Dropped
// records (nDataLen 0) name no bytes and are not checked.
inline const char* RecordFault(const H264_FRAME_INFO& record, ByteRange chunk, const uint8_t* workBuffer) {
    if (record.nDataLen == 0) return nullptr;
    const ByteRange work{workBuffer, NAVO_STREAM::kWorkBufferSize};
    if (!chunk.Holds(record.pFrame, record.nFrameLen) && !work.Holds(record.pFrame, record.nFrameLen))
        return "frame lies outside the chunk and the work buffer";
    const ByteRange frame{record.pFrame, record.nFrameLen};
    if (!frame.Holds(record.pData, 0)) return "payload starts outside the frame";
    if (!frame.Holds(record.pData, record.nDataLen)) return "payload ends outside the frame";
    if (record.nReserved != 0) return "nReserved is not 0";
    return nullptr;
}

inline bool KnownStreamType(int32_t type) {
    return type == STREAM_TYPE_AUTO || type == STREAM_TYPE_STARTCODE || type == STREAM_TYPE_STARTCODE_TENTATIVE ||
           type == STREAM_TYPE_DHAV || type == STREAM_TYPE_JFAV || type == STREAM_TYPE_AVI;
}

}  // namespace kelvara_test
