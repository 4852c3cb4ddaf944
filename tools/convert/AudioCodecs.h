// The audio codecs that a recording's audio frames can be carried as, from
// the library's codec number and the stream's format.
//
// DHAV, JFAV and start-code: 14 is G.711 A-law; 22 (and 10, the number a JFAV
// head gives it) G.711 µ-law. AVI: 14 marks G.711, taken as A-law; 15 with
// 16 bits per sample is 16-bit little-endian PCM. Every other number is a
// codec the tool does not carry.
#pragma once

#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kelvara_tool {

struct AudioCodec {
    AVCodecID id;
    const char* name;
    int bytesPerSample;  // per channel
};

std::optional<AudioCodec> AudioCodecOf(int32_t encodeType, int32_t bitsPerSample, int32_t streamType);

}  // namespace kelvara_tool
