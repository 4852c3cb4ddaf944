// The frame record that crosses the exported boundary, and the facts about its
// layout that hosts rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KelvaraModule.h"

namespace NAVO_STREAM {

// 23 consecutive 32-bit fields on the 32-bit targets; on 64-bit targets the
// two pointers widen and the order of the fields stays.
static_assert(offsetof(H264_FRAME_INFO, pFrame) == 0, "pFrame leads the record");
static_assert(offsetof(H264_FRAME_INFO, nFrameLen) == 2 * sizeof(void*), "lengths follow the pointers");
static_assert(offsetof(H264_FRAME_INFO, nVideoCodec) - offsetof(H264_FRAME_INFO, nFrameLen) == 20 * 4,
              "21 32-bit fields follow the pointers without gaps");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(H264_FRAME_INFO) == 92, "the record is 92 bytes on 32-bit targets");
static_assert(offsetof(H264_FRAME_INFO, pData) == 4, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nDataLen) == 12, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nYear) == 28, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nTimeStamp) == 52, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nReserved) == 68, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nScanMode) == 84, "record layout");
static_assert(offsetof(H264_FRAME_INFO, nVideoCodec) == 88, "record layout");
#endif

}  // namespace NAVO_STREAM
