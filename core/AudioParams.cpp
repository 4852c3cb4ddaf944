#include "AudioParams.h"

namespace NAVO_STREAM {

void FillAudioParams(H264_FRAME_INFO* record, uint8_t rateCode) {
    static const int32_t kRates[] = {8000, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000};
    record->nSampleRate = rateCode < sizeof kRates / sizeof kRates[0] ? kRates[rateCode] : 8000;
    // Codecs 7 and 30 carry 8-bit samples; all others 16-bit.
    record->nBitsPerSample = record->nEncodeType == 7 || record->nEncodeType == 30 ? 8 : 16;
}

}  // namespace NAVO_STREAM
