// The codec numbers the records carry in nEncodeType and nVideoCodec, named
// once for every format that reports them.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

constexpr int32_t kEncodeH264 = 2;
constexpr int32_t kEncodeH265 = 4;
// Audio: G.711, and any other audio codec of a file that does not name it.
constexpr int32_t kAudioG711 = 14;
constexpr int32_t kAudioOther = 15;
// G.711 µ-law: JFAV keeps the recorder's own number, which DHAV turns into 22.
constexpr int32_t kAudioG711MuLaw = 22;
constexpr int32_t kAudioG711MuLawAsRecorded = 10;

}  // namespace NAVO_STREAM
