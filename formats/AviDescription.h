// The stream parameters of an AVI file as its header lists give them. The
// probe reads them; the AVI parser is built with them and stamps them on its
// frames.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

struct AviDescription {
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    // kEncodeH264 or kEncodeH265 when the video handler names one, else 0.
    int32_t videoEncodeType = 0;
    // kAudioG711 when the audio handler names G.711, else 0.
    int32_t audioCodec = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t sampleRate = 0;
};

}  // namespace NAVO_STREAM
