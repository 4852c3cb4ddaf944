#pragma once

#include <cstdint>

#include "FrameInfo.h"

namespace NAVO_STREAM {

// Sample rate from a header's one-byte rate code, and bits per sample from the
// record's nEncodeType, which the caller has already set.
void FillAudioParams(H264_FRAME_INFO* record, uint8_t rateCode);

}  // namespace NAVO_STREAM
